/*
 * Gives the symbology procedures their surroundings: library, dictionary, settings, readers for
 * the current feature's attributes, and makers of instructions. The accessors look first at the
 * environment set by UseCsEnvironment, then at the loaded globals. Readers go from acronym to code
 * to g_cellRecords.feature, makers from name to index in CsLibrary, and a failed step comes back
 * as absent or null rather than as an error. EdgeListHandOff takes its edges before Finish, which
 * settles who keeps the list.
 */
#include "chart/cs_context.h"

#include <locale.h>

#include "chart/lookup_cache.h"
#include "chart/render_context.h"
#include "chart/s57_draw.h"
#include "chart/vec_file.h"
#include "s52/display_settings.h"
#include "s52/pres_lib_loader.h"
#include "s52/s57_dictionary.h"
#include "s52/well_known_symbols.h"

namespace Velmar {

CsPointState g_csPoint;

namespace {

// Borrowed, never freed here: the environment must outlive its use, and null brings back the
// loaded globals.
const CsEnvironment* g_environment = nullptr;

// Returns 0 both without a dictionary and for an acronym it does not hold; the readers take 0 as
// attribute absent.
int32_t AttributeCode(std::string_view acronym) {
  const S57Dictionary* dictionary = CsDictionary();
  if (dictionary == nullptr) return 0;
  const S57DictEntry* entry = dictionary->FindAttribute(acronym);
  return entry != nullptr ? entry->code : 0;
}

// Created on the first call and kept for the life of the process; null if newlocale fails, which
// CNumericScope allows for.
locale_t ClassicNumericLocale() {
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return classic;
}

}  // namespace

void UseCsEnvironment(const CsEnvironment* environment) { g_environment = environment; }

// An environment with a null library hides the loaded one, and CsDictionary works alike; for
// settings and symbols a null member falls back instead.
const PresLib* CsLibrary() { return g_environment ? g_environment->library : LoadedPresLib(); }

const S57Dictionary* CsDictionary() { return g_environment ? g_environment->dictionary : LoadedDictionary(); }

const DisplaySettings& CsSettings() {
  if (g_environment && g_environment->settings) return *g_environment->settings;
  // Second choice: the settings tied to the symbols in use, which may themselves come from the
  // environment. The global settings come last.
  const WellKnownSymbols& symbols = CsSymbols();
  return symbols.settings ? *symbols.settings : GlobalDisplaySettings();
}

const WellKnownSymbols& CsSymbols() {
  return g_environment && g_environment->symbols ? *g_environment->symbols : GetWellKnownSymbols();
}

bool CsFlags::Any(std::initializer_list<int> values) const {
  for (int v : values) {
    // Values outside 0 to 31 are passed over, so callers may give lists that are wider than the
    // flags.
    if (v >= 0 && v < 32 && flags[v]) return true;
  }
  return false;
}

CsInt ReadCsInt(std::string_view acronym) {
  CsInt out;
  const int32_t code = AttributeCode(acronym);
  if (code == 0) return out;
  out.present = g_cellRecords.feature.GetInt(code, out.value, out.isNull);
  return out;
}

CsDouble ReadCsDouble(std::string_view acronym) {
  CsDouble out;
  // GetDouble takes the acronym itself, but this test also makes sure that the dictionary handed
  // to it is not null.
  if (AttributeCode(acronym) == 0) return out;
  out.present = g_cellRecords.feature.GetDouble(CsDictionary(), acronym, out.value, out.isNull);
  return out;
}

bool ReadCsText(std::string_view acronym, std::string& out) {
  // Cleared first, so an unknown acronym does not leave the text of an earlier read behind.
  out.clear();
  const int32_t code = AttributeCode(acronym);
  return code != 0 && g_cellRecords.feature.GetText(code, out);
}

CsFlags ReadCsFlags(std::string_view acronym) {
  CsFlags out;
  const int32_t code = AttributeCode(acronym);
  if (code != 0) out.present = g_cellRecords.feature.GetFlags(code, out.flags);
  return out;
}

const CellGeometry* CsContextRecord() { return g_cellRecords.feature.context(); }

std::unique_ptr<InstSY> MakeSymbolByName(std::string_view name) {
  const PresLib* lib = CsLibrary();
  if (lib == nullptr) return nullptr;
  const uint16_t index = LookupSymbolIndex(lib, name);
  // 0xFFFF is the lookup's answer for a name that is not in the library.
  if (index == 0xFFFF) return nullptr;
  auto sy = std::make_unique<InstSY>();
  sy->symbol = index;
  return sy;
}

// Negative means no library or no such colour; MakeCsLine and MakeCsFill then return null.
int16_t CsColourIndex(std::string_view colour) {
  const PresLib* lib = CsLibrary();
  return lib != nullptr ? LookupColourIndex(lib, colour) : int16_t(-1);
}

std::unique_ptr<InstLS> MakeCsLine(uint8_t pattern, uint8_t width, std::string_view colour) {
  const int16_t index = CsColourIndex(colour);
  if (index < 0) return nullptr;
  auto ls = std::make_unique<InstLS>();
  ls->pstyle = pattern;
  ls->width = width;
  ls->colour = index;
  return ls;
}

std::unique_ptr<InstLC> MakeCsComplexLine(std::string_view name) {
  const PresLib* lib = CsLibrary();
  if (lib == nullptr) return nullptr;
  const uint16_t index = LookupLineStyleIndex(lib, name);
  if (index == 0xFFFF) return nullptr;
  auto lc = std::make_unique<InstLC>();
  lc->lineStyle = index;
  return lc;
}

std::unique_ptr<InstAC> MakeCsFill(std::string_view colour) {
  const int16_t index = CsColourIndex(colour);
  if (index < 0) return nullptr;
  auto ac = std::make_unique<InstAC>();
  ac->colour = index;
  ac->alpha = 255;
  return ac;
}

std::unique_ptr<InstAP> MakeCsPattern(std::string_view name) {
  const PresLib* lib = CsLibrary();
  if (lib == nullptr) return nullptr;
  const uint16_t index = LookupPatternIndex(lib, name);
  if (index == 0xFFFF) return nullptr;
  auto ap = std::make_unique<InstAP>();
  ap->pattern = index;
  return ap;
}

// Looks for an equal list in the pass before keeping its own. used_ points either at the pass's
// list, in which case the one given here is dropped, or at fresh_. A null list is treated as an
// empty one.
EdgeListHandOff::EdgeListHandOff(S57Draw& pass, std::unique_ptr<InstList> list) : pass_(pass) {
  if (!list) list = std::make_unique<InstList>();
  used_ = pass_.FindInstList(*list);
  if (used_ == nullptr) {
    fresh_ = std::move(list);
    used_ = fresh_.get();
  }
}

bool EdgeListHandOff::AddEdge(int32_t edge, uint8_t tileOnly, uint8_t priority, int32_t featureOffset) {
  if (used_ == nullptr) return false;
  const VECFile::AreaData& record = g_cellRecords.area;
  const uint8_t reversed = (record.EdgeFlags(edge) & 0x20) ? 1 : 0;
  const bool taken =
      pass_.AddEdge(record.EdgeOffset(edge), record.EdgeSize(edge), tileOnly, reversed, priority, used_, featureOffset);
  // Once one edge is taken this stays true, whatever later edges return; Finish depends on it.
  accepted_ = accepted_ || taken;
  return taken;
}

bool EdgeListHandOff::AddFeatureEdges(uint8_t geometryType, uint8_t tileOnly, uint8_t priority, int32_t featureOffset) {
  if (used_ == nullptr) return false;
  const bool taken = pass_.AddFeatureEdges(geometryType, tileOnly, priority, used_, featureOffset);
  accepted_ = accepted_ || taken;
  return taken;
}

void EdgeListHandOff::Finish() {
  // The pass was given used_ as a raw pointer with each edge, so a fresh list that an edge was
  // accepted with must move into the pass instead of being freed. If no edge was accepted it is
  // dropped. Afterwards used_ is null, so later adds return false and a second Finish does
  // nothing.
  if (fresh_ && accepted_) pass_.InternInstList(std::move(fresh_));
  fresh_.reset();
  used_ = nullptr;
}

// A negative scamin hides the object and 0 sets no limit; 50000 shows it up to a denominator of
// 50001. Display category 1 admits only category 1, category 2 admits 1, 2 and 4, and other
// settings admit all. A viewing group missing from the settings counts as on.
bool IsViewingGroupVisible(uint8_t category, int32_t scamin, int32_t viewingGroup) {
  if (scamin < 0) return false;
  if (scamin > 0 && CellScaleDenominator > double(scamin) + 1) return false;
  const DisplaySettings& settings = CsSettings();
  if (settings.displayCategory == 1 && category != 1) return false;
  if (settings.displayCategory == 2 && category != 1 && category != 2 && category != 4) return false;
  const auto it = settings.viewingGroups.find(viewingGroup);
  return it == settings.viewingGroups.end() || it->second;
}

bool IsLookupVisible(const ObjectGroup& group, const LookupEntry& lookup) {
  return IsViewingGroupVisible(lookup.displayCategory, group.scamin, lookup.viewingGroup);
}

bool IsViewingGroupSwitchedOn(int32_t viewingGroup) {
  const DisplaySettings& settings = CsSettings();
  const auto it = settings.viewingGroups.find(viewingGroup);
  // The opposite default to IsViewingGroupVisible: a group that is not listed is off.
  return it != settings.viewingGroups.end() && it->second;
}

CNumericScope::CNumericScope() {
  const locale_t classic = ClassicNumericLocale();
  // uselocale changes the calling thread only and returns the locale it replaces, so a scope must
  // end on the thread it began on, and nested scopes in reverse order. If the locale could not be
  // made, nothing is switched or restored.
  previous_ = classic != static_cast<locale_t>(nullptr) ? static_cast<void*>(uselocale(classic)) : nullptr;
}

CNumericScope::~CNumericScope() {
  if (previous_ != nullptr) uselocale(static_cast<locale_t>(previous_));
}

}  // namespace Velmar
