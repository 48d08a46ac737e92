/*
 * Replays the symbology of an open cell and writes it as JSON instead of drawing it. PortrayCell
 * sets up the library, the environment and the scale, then walks the features of each group;
 * PortrayFeature makes one line of each. ReadCurrent must run before any procedure, since it fills
 * the shared g_cellRecords and g_csPoint, and calls such as CsLights take no feature argument.
 * Results come back in two ways: as instructions appended to the item list, or as edge marks kept
 * by the S57Draw pass, so both are written out.
 */
#include "tools/cell_dump/portray.h"

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "chart/cell_layout.h"
#include "chart/conditional_symbology.h"
#include "chart/lookup_cache.h"
#include "chart/render_context.h"
#include "chart/s57_draw.h"
#include "chart/vec_file.h"
#include "s52/display_settings.h"
#include "s52/pres_lib_loader.h"
#include "s52/well_known_symbols.h"
#include "tools/cell_dump/s52_text.h"

namespace Velmar {
namespace {

using json = nlohmann::ordered_json;

constexpr int32_t kLightsClass = 75;

// Points and areas carry two lookup indexes and the settings pick one: slot 0 for simplified
// points or symbolized boundaries, else slot 1. An area with symbolizedBoundaries off thus uses
// lookupIndex[1]. Lines have a single choice, slot 0.
int32_t ChosenLookup(const ObjectGroup& g, const DisplaySettings& s) {
  if (g.primitive == 1) return g.lookupIndex[s.simplifiedPoints ? 0 : 1];
  if (g.primitive == 3) return g.lookupIndex[s.symbolizedBoundaries ? 0 : 1];
  return g.lookupIndex[0];
}

// The lookup's instructions other than procedure calls, as the procedures
// that clone them expect.
void CopyOthers(const InstList& lookup, InstList& others) {
  for (size_t i = 0; i < lookup.size(); ++i) {
    // Cloned, because the originals belong to the lookup entry, which later features use again.
    if (lookup[i]->type != InstBS::kCS) others.Append(lookup[i]->Clone());
  }
}

void RunDanger(S57Draw& pass, const ObjectGroup& g, const LookupEntry& e, uint8_t code, InstList& out) {
  DangerItemParams params;
  params.priority = e.displayPriority;
  params.category = e.displayCategory;
  params.viewingGroup = e.viewingGroup;
  params.scamin = g.scamin;
  const bool kept =
      code == 9 ? CsObstrn(pass, g.objectClass, g.primitive, params) : CsWrecks(pass, g.primitive, params);
  // On false, whatever the procedure left in params.list is dropped.
  if (!kept) return;
  for (size_t i = 0; i < params.list.size(); ++i) out.Append(params.list[i]->Clone());
}

// Runs one CS instruction, numbered as in ProcedureName (3 is DEPARE, 28 is WRECKS). A primitive
// the case does not name adds nothing, so code 4 on an area is silent, and so is a code without a
// case.
void RunProcedure(S57Draw& pass, const ObjectGroup& g, const LookupEntry& e, uint8_t code, int32_t feature,
                  InstList& out) {
  uint8_t priority = e.displayPriority;
  InstList others;
  CopyOthers(e.instructions, others);
  switch (code) {
    case 3:
      if (g.primitive == 3) {
        CsDepare(pass, g.objectClass, priority, IsLookupVisible(g, e), IsViewingGroupVisible(1, 0, 13010), out);
      }
      break;
    case 4:
      if (g.primitive == 2) CsDepcnt(pass, priority);
      break;
    case 7:
      if (g.primitive == 1 && g.objectClass == kLightsClass) CsLights(out);
      break;
    case 9:
    case 28: RunDanger(pass, g, e, code, out); break;
    case 12:
      // QUAPOS has no body of its own: lines go to QUALIN and points to QUAPNT.
      if (g.primitive == 2) CsQualin(pass, g.objectClass, priority, others, feature);
      if (g.primitive == 1) out.Append(CsQuapnt(1));
      break;
    case 15:
      if (g.primitive == 3) CsResare(pass, out, priority);
      break;
    case 16:
      if (g.primitive == 3) {
        const CsFlags restrn = ReadCsFlags("RESTRN");
        if (restrn.present) out.Append(CsRescsp(restrn.flags));
      }
      break;
    case 19:
      if (g.primitive == 2) CsSlconsLine(pass, priority, others, feature);
      if (g.primitive == 3) CsSlconsArea(pass, priority);
      break;
    case 23: CsSymins(out); break;
    case 24:
      if (g.primitive == 1) out.Append(CsTopmar());
      break;
    default: break;
  }
}

bool ReadCurrent(const VECFile& cell, const ObjectGroup& g, const VECFile::Iterator& it) {
  if (!cell.ReadFeature(it.FeatureOffset(), g_cellRecords.feature)) return false;
  // Both are emptied for each feature, so that a point never sees the depth or geometry of the one
  // before.
  g_csPoint = CsPointState();
  g_cellRecords.area.Clear();
  if (g.primitive == 1) {
    // Only the entry size tells a sounding from another point. Other points keep their quality in
    // the low four flag bits: flags 0x35 give 5.
    if (it.entrySize() == CellLayout::kSoundingEntrySize) {
      g_csPoint.storedDepth = it.StoredDepth();
      g_csPoint.soundingFlags = it.SoundingFlags();
    } else {
      g_csPoint.quality = it.PointFlags() & 0x0F;
    }
    return true;
  }
  return g.primitive == 3 ? g_cellRecords.area.Read(cell, it.GeometryOffset(), it.GeometrySize())
                          : g_cellRecords.area.ReadLine(cell, it.GeometryOffset(), it.GeometrySize());
}

json EdgesJson(const S57Draw& pass, const PresLib* lib) {
  json edges = json::array();
  for (const auto& [block, mark] : pass.edgeMap) {
    edges.push_back({{"block", block},
                     {"priority", mark->priority},
                     {"tileOnly", mark->tileOnly},
                     {"reversed", mark->reversed},
                     {"list", mark->instructions ? InstructionListText(*mark->instructions, lib) : ""}});
  }
  return edges;
}

json PortrayFeature(const VECFile& cell, size_t index, const VECFile::Iterator& it, S57Draw& pass) {
  const ObjectGroup& g = cell.groups()[index];
  const PresLib* lib = CsLibrary();
  json line{{"group", index}, {"featureOffset", it.FeatureOffset()}};
  if (!ReadCurrent(cell, g, it)) {
    line["portray"] = "unreadable";
    return line;
  }
  InstList out;
  if (g.primitive == 1 && it.entrySize() == CellLayout::kSoundingEntrySize) {
    std::vector<uint16_t> digits;
    // A negative divisor becomes 0 here, since the cast alone would wrap -1 to 4294967295.
    CsSndfrmCurrent(uint32_t(cell.soundingDivisor() > 0 ? cell.soundingDivisor() : 0), digits);
    auto sys = std::make_unique<InstSYS>();
    sys->symbols = digits;
    out.Append(std::move(sys));
  } else if (const LookupEntry* e = cell.Lookup(ChosenLookup(g, CsSettings()))) {
    const int32_t feature = int32_t(it.FeatureOffset());
    for (size_t i = 0; i < e->instructions.size(); ++i) {
      const InstBS* inst = e->instructions[i];
      if (inst->type == InstBS::kCS) {
        // The procedure's output takes the place of its CS instruction: SY, CS, LS gives the SY,
        // the procedure's items, then the LS.
        RunProcedure(pass, g, *e, static_cast<const InstCS*>(inst)->procedure, feature, out);
      } else {
        out.Append(inst->Clone());
      }
    }
  }
  line["items"] = InstructionListText(out, lib);
  line["edges"] = EdgesJson(pass, lib);
  if (g.objectClass == kLightsClass) {
    std::string description;
    CsLitdsn(description);
    line["light"] = description;
  }
  // Must follow EdgesJson, which reads the pass; without it these edge marks would show up under
  // the next feature.
  pass.Reset();
  return line;
}

}  // namespace

bool PortrayCell(const VECFile& cell, const DisplaySettings& settings, double scaleDenominator,
                 const std::function<void(const std::string&)>& emit, std::string& why) {
  if (!InitPresentationLibrary(why)) return false;
  ResolveWellKnownSymbols(settings);
  const CsEnvironment environment{LoadedPresLib(), LoadedDictionary(), &settings, nullptr};
  UseCsEnvironment(&environment);
  CellScaleDenominator = scaleDenominator;
  S57Draw pass;
  for (size_t g = 0; g < cell.groups().size(); ++g) {
    VECFile::Iterator it;
    it.Init(cell, cell.groups()[g]);
    while (it.Next()) {
      // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them.
      emit(PortrayFeature(cell, g, it, pass).dump(-1, ' ', false, json::error_handler_t::replace));
    }
  }
  // The environment is a local of this function, so the global pointer to it must not outlive the
  // call.
  UseCsEnvironment(nullptr);
  return true;
}

}  // namespace Velmar
