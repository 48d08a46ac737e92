/*
 * Picks symbols and line styles for the current feature from its attributes and edge flags. The
 * choosing functions yield names, which the makers of cs_context.h turn into instructions, or into
 * null when the library lacks them. Centred symbols go back to the caller, while lines go edge by
 * edge or as a whole to the S57Draw pass through EdgeListHandOff. The entry points that read
 * attributes do nothing without a dictionary.
 */
#include "chart/cs_areas.h"

#include <string>

#include "chart/cell_geometry.h"
#include "chart/s57_draw.h"
#include "chart/vec_file.h"
#include "s52/display_settings.h"
#include "s52/well_known_symbols.h"

namespace Velmar {
namespace {

constexpr int32_t kLowAccuracyGroup = 31011;

// The CATREA and RESTRN groups the restriction symbols are chosen by.
const std::initializer_list<int> kCatreaA = {1, 8, 9, 12, 14, 18, 19, 21, 24, 25, 26};
const std::initializer_list<int> kCatreaB = {4, 5, 6, 7, 10, 20, 22, 23};
const std::initializer_list<int> kRestrn61e = {1, 2, 3, 4, 5, 6, 13, 16, 17, 23, 24, 25, 26, 27};
const std::initializer_list<int> kRestrn61a = {3, 4, 5, 6, 13, 16, 17, 23, 24, 25, 26, 27};
const std::initializer_list<int> kRestrn71 = {9, 10, 11, 12, 15, 18, 19, 20, 21, 22};
const std::initializer_list<int> kEntry = {7, 8, 14};
const std::initializer_list<int> kAnchoring = {1, 2};
const std::initializer_list<int> kFishing = {3, 4, 5, 6, 24};
const std::initializer_list<int> kCaution = {13, 16, 17, 23, 25, 26, 27};

// The values index flags directly, without the range test of CsFlags::Any, so each list must stay
// within 0 to 31.
bool Has(const bool flags[32], std::initializer_list<int> values) {
  for (int v : values) {
    if (flags[v]) return true;
  }
  return false;
}

// The restricted-area boundary, alone in its list, to every edge of the area.
void HandRestrictedBoundary(S57Draw& pass, const char* lineStyle, uint8_t priority) {
  std::unique_ptr<InstBS> boundary;
  if (CsSettings().symbolizedBoundaries) {
    boundary = MakeCsComplexLine(lineStyle);
  } else {
    boundary = MakeCsLine(kDash, 2, "CHMGD");
  }
  // Null when the library lacks the line style or the colour; the area then gets no boundary, but
  // its symbol is unaffected.
  if (!boundary) return;
  EdgeListHandOff(pass, std::make_unique<InstList>(MakeInstList(std::move(boundary))))
      .AddFeatureEdges(3, 1, priority, 0);
}

// The outcome of the choice for a restricted area: the centred symbol, the complex line for
// symbolized boundaries, and whether CsResare raises the priority to 6.
struct ResareCase {
  const char* symbol;
  const char* boundary;
  bool raise;
};

// Used when RESTRN is absent; the priority is never raised here. CATREA 1 with 4 gives CTYARE71, 1
// alone CTYARE51, 4 alone INFARE51, and a value of neither group RSRDEF51.
ResareCase CategoryCase(const CsFlags& catrea) {
  if (!catrea.present) return {"RSRDEF51", "CTYARE51", false};
  const bool a = Has(catrea.flags, kCatreaA);
  const bool b = Has(catrea.flags, kCatreaB);
  if (a) return {b ? "CTYARE71" : "CTYARE51", "CTYARE51", false};
  return {b ? "INFARE51" : "RSRDEF51", "CTYARE51", false};
}

// The first group that matches wins, in the order entry, anchoring, fishing, caution, so
// reordering the tests changes the symbol. Within a group the 61 form goes before the 71 form, and
// 51 is left. RESTRN 7 with 3 gives ENTRES61, because 7 is an entry value and 3 is in kRestrn61e;
// RESTRN 1 with 9 and no CATREA gives ACHRES71.
ResareCase ChooseResareCase(const CsFlags& restrn, const CsFlags& catrea) {
  if (!restrn.present) return CategoryCase(catrea);
  const bool* r = restrn.flags;
  const bool ca = catrea.present && Has(catrea.flags, kCatreaA);
  const bool cb = catrea.present && Has(catrea.flags, kCatreaB);
  // CATREA can bring in the 71 form by itself: RESTRN 7 with CATREA 4 gives ENTRES71, though 7
  // alone gives ENTRES51.
  const bool r71 = Has(r, kRestrn71) || cb;
  if (Has(r, kEntry)) {
    const char* s = Has(r, kRestrn61e) || ca ? "ENTRES61" : r71 ? "ENTRES71" : "ENTRES51";
    return {s, "CTYARE51", true};
  }
  if (Has(r, kAnchoring)) {
    const char* s = Has(r, kRestrn61a) || ca ? "ACHRES61" : r71 ? "ACHRES71" : "ACHRES51";
    return {s, "ACHRES51", true};
  }
  if (Has(r, kFishing)) {
    // Values 3 to 6 are left out of this list because they are what leads into this branch; with
    // them in it, a plain 3 would give FSHRES61 instead of FSHRES51.
    const char* s = Has(r, {13, 16, 17, 23, 24, 25, 26, 27}) || ca ? "FSHRES61" : r71 ? "FSHRES71" : "FSHRES51";
    return {s, "FSHRES51", true};
  }
  if (Has(r, kCaution)) return {r71 ? "CTYARE71" : "CTYARE51", "CTYARE51", true};
  return {Has(r, kRestrn71) ? "INFARE51" : "RSRDEF51", "CTYARE51", false};
}

// Shape n uses row n - 1. The last row doubles as the default, so 0, which CsTopmar passes for a
// null value, and numbers above 33 give TMARDEF2 or TMARDEF1. Shape 1 gives TOPMAR02 when floating
// and TOPMAR22 when rigid. Both tables must keep 33 rows in the same order.
const char* TopmarkName(int32_t shape, bool floating) {
  static const char* const kFloating[33] = {
      "TOPMAR02", "TOPMAR04", "TOPMAR10", "TOPMAR12", "TOPMAR13", "TOPMAR14", "TOPMAR65", "TOPMAR17", "TOPMAR16",
      "TOPMAR08", "TOPMAR07", "TOPMAR14", "TOPMAR05", "TOPMAR06", "TMARDEF2", "TMARDEF2", "TMARDEF2", "TOPMAR10",
      "TOPMAR13", "TOPMAR14", "TOPMAR13", "TOPMAR14", "TOPMAR14", "TOPMAR02", "TOPMAR04", "TOPMAR10", "TOPMAR17",
      "TOPMAR18", "TOPMAR02", "TOPMAR17", "TOPMAR14", "TOPMAR10", "TMARDEF2"};
  static const char* const kRigid[33] = {
      "TOPMAR22", "TOPMAR24", "TOPMAR30", "TOPMAR32", "TOPMAR33", "TOPMAR34", "TOPMAR85", "TOPMAR86", "TOPMAR36",
      "TOPMAR28", "TOPMAR27", "TOPMAR14", "TOPMAR25", "TOPMAR26", "TOPMAR88", "TOPMAR87", "TMARDEF1", "TOPMAR30",
      "TOPMAR33", "TOPMAR34", "TOPMAR33", "TOPMAR34", "TOPMAR34", "TOPMAR22", "TOPMAR24", "TOPMAR30", "TOPMAR86",
      "TOPMAR89", "TOPMAR22", "TOPMAR86", "TOPMAR14", "TOPMAR30", "TMARDEF1"};
  const int32_t row = shape >= 1 && shape <= 33 ? shape - 1 : 32;
  return floating ? kFloating[row] : kRigid[row];
}

// The attributes are tried in the order CONDTN, CATSLC, WATLEV, and the first match decides:
// CONDTN 1 with CATSLC 6 gives the thin dashed line, not the 4-wide solid one. Without a match the
// line is solid and 2 wide.
std::unique_ptr<InstLS> ShorelineStyle() {
  const CsInt condtn = ReadCsInt("CONDTN");
  std::unique_ptr<InstLS> line;
  if (condtn.Is(1) || condtn.Is(2)) {
    line = MakeCsLine(kDash, 1, "CSTLN");
  } else if (const CsInt catslc = ReadCsInt("CATSLC"); catslc.Is(6) || catslc.Is(15) || catslc.Is(16)) {
    line = MakeCsLine(kSolid, 4, "CSTLN");
  } else if (const CsInt watlev = ReadCsInt("WATLEV"); watlev.Is(2)) {
    line = MakeCsLine(kSolid, 2, "CSTLN");
  } else if (watlev.Is(3) || watlev.Is(4)) {
    line = MakeCsLine(kDash, 2, "CSTLN");
  }
  return line ? std::move(line) : MakeCsLine(kSolid, 2, "CSTLN");
}

// Builds a list of the given instructions plus clones of others, sorted for
// display; null when it comes out empty.
std::unique_ptr<InstList> EdgeList(InstList base, const InstList* others) {
  auto list = std::make_unique<InstList>(std::move(base));
  if (others != nullptr) {
    // Cloned, not moved, because HandQualityEdges puts the same others into both of its lists.
    for (size_t i = 0; i < others->size(); ++i) list->Append((*others)[i]->Clone());
    list->SortForDisplay();
  }
  if (list->empty()) return nullptr;
  return list;
}

// Hands normal and weak (low accuracy) lists to the drawn edges of the
// current record.
void HandQualityEdges(S57Draw& pass, InstList normal, const InstList* others, uint8_t edgeSkip, uint8_t tileOnly,
                      uint8_t priority, int32_t record) {
  // Slot 0 serves normal edges and slot 1 low-accuracy ones. One hand-off per quality is shared by
  // all edges, so each list is looked up in the pass once. A slot stays null when its list is
  // empty, and its edges are then passed over.
  std::unique_ptr<EdgeListHandOff> lists[2];
  if (auto n = EdgeList(std::move(normal), others)) lists[0] = std::make_unique<EdgeListHandOff>(pass, std::move(n));
  if (auto w = EdgeList(MakeInstList(MakeCsComplexLine("LOWACC21")), others)) {
    lists[1] = std::make_unique<EdgeListHandOff>(pass, std::move(w));
  }
  const VECFile::AreaData& area = g_cellRecords.area;
  for (int32_t i = 0; i < area.edgeCount(); ++i) {
    const uint8_t flags = area.EdgeFlags(i);
    // edgeSkip is a mask and any shared bit drops the edge: 0x90 drops edges with 0x10 or 0x80
    // set, while 0x10 leaves those with only 0x80.
    if (flags & edgeSkip) continue;
    auto& list = lists[IsLowAccuracy(flags) ? 1 : 0];
    if (list) list->AddEdge(i, tileOnly, priority, record);
  }
}

}  // namespace

void CsResare(S57Draw& pass, InstList& out, uint8_t& priority) {
  if (CsDictionary() == nullptr) return;
  const CsFlags restrn = ReadCsFlags("RESTRN");
  const CsFlags catrea = ReadCsFlags("CATREA");
  const ResareCase c = ChooseResareCase(restrn, catrea);
  // Raised before the boundary is handed over, so that the boundary and the caller's area item get
  // the same priority.
  if (c.raise) priority = 6;
  out.Append(MakeSymbolByName(c.symbol));
  HandRestrictedBoundary(pass, c.boundary, priority);
}

// Follows the group order of ChooseResareCase, but without a category and without touching
// boundary or priority. The caller has already read the flags, so no dictionary is needed. RESTRN
// 7 with 9 gives ENTRES71.
std::unique_ptr<InstSY> CsRescsp(const bool restrn[32]) {
  const char* name = "RSRDEF51";
  const bool r71 = Has(restrn, kRestrn71);
  if (Has(restrn, kEntry)) {
    name = Has(restrn, kRestrn61e) ? "ENTRES61" : r71 ? "ENTRES71" : "ENTRES51";
  } else if (Has(restrn, kAnchoring)) {
    name = Has(restrn, kRestrn61a) ? "ACHRES61" : r71 ? "ACHRES71" : "ACHRES51";
  } else if (Has(restrn, kFishing)) {
    name = Has(restrn, kCaution) ? "FSHRES61" : r71 ? "FSHRES71" : "FSHRES51";
  } else if (Has(restrn, kCaution)) {
    name = r71 ? "CTYARE71" : "CTYARE51";
  } else {
    name = r71 ? "INFARE51" : "RSRDEF51";
  }
  return MakeSymbolByName(name);
}

std::unique_ptr<InstSY> CsTopmar() {
  if (CsDictionary() == nullptr) return nullptr;
  const CsInt topshp = ReadCsInt("TOPSHP");
  // An absent TOPSHP gives the question mark, whereas one that is present but null falls through
  // to the default topmark.
  if (!topshp.present) return MakeSymbolByName("QUESMRK1");
  const CellGeometry* context = CsContextRecord();
  const bool floating =
      context != nullptr && context->kind == 1 && static_cast<const CellGeometryKind1*>(context)->onFloatingObject != 0;
  return MakeSymbolByName(TopmarkName(topshp.isNull ? 0 : topshp.value, floating));
}

void CsSlconsLine(S57Draw& pass, uint8_t priority, const InstList& others, int32_t record) {
  if (CsDictionary() == nullptr) return;
  HandQualityEdges(pass, MakeInstList(ShorelineStyle()), &others, 0x10, 0, priority, record);
}

void CsSlconsArea(S57Draw& pass, uint8_t priority) {
  if (CsDictionary() == nullptr) return;
  // Unlike the line form, this also skips edges with 0x80, adds no other instructions and hands
  // the edges over as tile only with record 0.
  HandQualityEdges(pass, MakeInstList(ShorelineStyle()), nullptr, 0x90, 1, priority, 0);
}

void CsQualin(S57Draw& pass, int32_t objectClass, uint8_t priority, const InstList& others, int32_t record) {
  if (CsDictionary() == nullptr) return;
  InstList normal;
  // The test against 0 keeps a coalneCode of 0 from matching an object class of 0.
  if (objectClass != 0 && objectClass == CsSymbols().coalneCode && ReadCsInt("CONRAD").Is(1)) {
    normal.Append(MakeCsLine(kSolid, 3, "CHMGF"));
    normal.Append(MakeCsLine(kSolid, 1, "CSTLN"));
  }
  if (normal.empty()) normal.Append(MakeCsLine(kSolid, 1, "CSTLN"));
  HandQualityEdges(pass, std::move(normal), &others, 0x10, 0, priority, record);
}

std::unique_ptr<InstSY> CsQuapnt(uint8_t geometry) {
  // The group has to be listed and on; a group the settings do not mention counts as off here.
  if (!IsViewingGroupSwitchedOn(kLowAccuracyGroup)) return nullptr;
  bool low = false;
  if (geometry == 1) {
    low = IsLowAccuracy(g_csPoint.quality);
  } else if (geometry == 3) {
    const VECFile::AreaData& area = g_cellRecords.area;
    // One low-accuracy edge is enough to mark the whole area, so the loop ends at the first.
    for (int32_t i = 0; i < area.edgeCount() && !low; ++i) low = IsLowAccuracy(area.EdgeFlags(i));
  }
  return low ? MakeSymbolByName("LOWACC01") : nullptr;
}

}  // namespace Velmar
