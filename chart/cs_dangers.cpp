#include "chart/cs_dangers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "chart/cell_geometry.h"
#include "chart/cs_areas.h"
#include "chart/cs_context.h"
#include "chart/cs_depth.h"
#include "chart/s57_draw.h"
#include "chart/vec_file.h"
#include "core/feature_geometry.h"
#include "s52/display_settings.h"
#include "s52/well_known_symbols.h"

namespace Velmar {
namespace {

constexpr int32_t kSoundedDangerGroup = 34051;

// The attributes both danger procedures read.
struct DangerAttributes {
  CsInt category;  // CATOBS or CATWRK
  CsInt watlev;
  CsDouble valsou;
  bool HasValsou() const { return valsou.Has(); }
  // Means something only once HasValsou holds, so callers test that first. Exactly 20 counts as
  // shallow.
  bool Shallow20() const { return LessEqualEps(valsou.value, 20); }
};

DangerAttributes ReadDangerAttributes(const char* categoryAcronym) {
  DangerAttributes a;
  a.category = ReadCsInt(categoryAcronym);
  a.watlev = ReadCsInt("WATLEV");
  a.valsou = ReadCsDouble("VALSOU");
  return a;
}

// An area sounding belongs to no single edge, so one edge of low accuracy is enough to mark it. A
// record without edges gives false.
bool AnyEdgeLowAccuracy() {
  const VECFile::AreaData& record = g_cellRecords.area;
  for (int32_t i = 0; i < record.edgeCount(); ++i) {
    if (IsLowAccuracy(record.EdgeFlags(i))) return true;
  }
  return false;
}

std::unique_ptr<InstSYS> MakeSounding(double valsou, bool positionLowAccuracy) {
  const SoundingQuality q = CsQuasou(positionLowAccuracy);
  std::vector<uint16_t> digits;
  CsSndfrm(q.swept, q.lowAccuracy, valsou, digits);
  // A depth that yields no digits, such as a non-finite VALSOU, gives null rather than an empty
  // symbol group.
  if (digits.empty()) return nullptr;
  auto sys = std::make_unique<InstSYS>();
  sys->symbols = std::move(digits);
  return sys;
}

// Steps shared by both procedures: the isolated-danger answer replaces the
// item's parameters, then the visibility test.
bool ApplyDanger(const DangerResult& r, DangerItemParams& params) {
  // Only fields the test has set replace the item's own. A scamin of 0 is a real answer (every
  // scale), which is why "not set" is the largest int32 instead. The parameters stay changed even
  // when the result is false.
  if (r.priority != 255) params.priority = r.priority;
  if (r.category != 255) params.category = r.category;
  if (r.viewingGroup != 2147483647) params.viewingGroup = r.viewingGroup;
  if (r.scamin != 2147483647) params.scamin = r.scamin;
  return IsViewingGroupVisible(params.category, params.scamin, params.viewingGroup);
}

// Requires a VALSOU. Beyond 20 the water level and class no longer matter. For example, a rock
// with VALSOU 3 and WATLEV 5 gives UWTROC04 without a number, while WATLEV 3 gives DANGER01 with
// the sounding beside it. A foul area skips the WATLEV tests and ends at DANGER01.
const char* ObstructionPointSymbol(const DangerAttributes& a, bool rock, bool foul, bool& withSounding) {
  withSounding = true;
  if (!a.Shallow20()) return "DANGER02";
  if (rock) {
    if (a.watlev.Is(4) || a.watlev.Is(5)) {
      withSounding = false;
      return "UWTROC04";
    }
    return "DANGER01";
  }
  if (!foul) {
    if (a.watlev.Is(1) || a.watlev.Is(2)) {
      withSounding = false;
      return "OBSTRN11";
    }
    if (a.watlev.Is(4) || a.watlev.Is(5)) return "DANGER03";
  }
  return "DANGER01";
}

const char* UnsoundedObstructionSymbol(const DangerAttributes& a, bool rock, bool foul) {
  // For a rock only WATLEV 3 makes a difference; a missing water level gets the same symbol as the
  // remaining values.
  if (rock) return a.watlev.Is(3) ? "UWTROC03" : "UWTROC04";
  if (foul) return "OBSTRN01";
  if (a.watlev.Is(1) || a.watlev.Is(2)) return "OBSTRN11";
  if (a.watlev.Is(4) || a.watlev.Is(5)) return "OBSTRN03";
  return "OBSTRN01";
}

void ObstructionPoint(const DangerAttributes& a, bool rock, bool foul, DangerResult& r, InstList& out) {
  auto q = CsQuapnt(1);
  // An isolated danger shows its symbol alone: neither the ordinary symbol nor the sounding is
  // added, even when VALSOU is known.
  if (r.danger == 1) {
    out.Append(std::move(r.symbol));
  } else if (a.HasValsou()) {
    bool withSounding = true;
    out.Append(MakeSymbolByName(ObstructionPointSymbol(a, rock, foul, withSounding)));
    if (withSounding) out.Append(MakeSounding(a.valsou.value, IsLowAccuracy(g_csPoint.quality)));
  } else {
    out.Append(MakeSymbolByName(UnsoundedObstructionSymbol(a, rock, foul)));
  }
  out.Append(std::move(q));
}

void ObstructionLine(S57Draw& pass, const DangerAttributes& a, const DangerResult& r, uint8_t priority) {
  const VECFile::AreaData& line = g_cellRecords.area;
  const bool danger = r.danger == 1;
  for (int32_t i = 0; i < line.edgeCount(); ++i) {
    const uint8_t flags = line.EdgeFlags(i);
    // The low four bits of the flag byte hold the position quality, and bit 4 excludes the edge.
    if (flags & 0x10) continue;
    const bool weak = IsLowAccuracy(flags);
    auto list = std::make_unique<InstList>();
    if (weak) {
      list->Append(MakeCsComplexLine(danger ? "LOWACC41" : "LOWACC31"));
    } else if (danger || !a.HasValsou() || a.Shallow20()) {
      list->Append(MakeCsLine(kDot, 2, "CHBLK"));
    } else {
      list->Append(MakeCsLine(kDash, 2, "CHBLK"));
    }
    if (danger) {
      // Each edge list owns its instructions, so the symbol is cloned; moving it would leave the
      // second and later edges without one.
      if (r.symbol) list->Append(r.symbol->Clone());
    } else if (a.HasValsou()) {
      list->Append(MakeSounding(a.valsou.value, weak));
    }
    if (list->empty()) continue;
    // The temporary ends with this statement, and its destructor settles the list before the next
    // edge is looked at.
    EdgeListHandOff(pass, std::move(list)).AddEdge(i, 0, priority, 0);
  }
}

void ObstructionArea(S57Draw& pass, const DangerAttributes& a, bool foul, DangerResult& r, DangerItemParams& params) {
  auto q = CsQuapnt(3);
  std::unique_ptr<InstLS> boundary;
  InstList& out = params.list;
  // The isolated danger comes first and wins over VALSOU and WATLEV. Its fill and pattern go in
  // before the symbol.
  if (r.danger == 1) {
    out.Append(MakeCsFill("DEPVS"));
    out.Append(MakeCsPattern("FOULAR01"));
    out.Append(std::move(r.symbol));
    boundary = MakeCsLine(kDot, 2, "CHBLK");
  } else if (!a.HasValsou()) {
    if (foul) {
      out.Append(MakeCsPattern("FOULAR01"));
      boundary = MakeCsLine(kDot, 2, "CHBLK");
    } else if (a.watlev.Is(1) || a.watlev.Is(2)) {
      out.Append(MakeCsFill("CHBRN"));
      boundary = MakeCsLine(kSolid, 2, "CSTLN");
    } else if (a.watlev.Is(4)) {
      out.Append(MakeCsFill("DEPIT"));
      boundary = MakeCsLine(kDash, 2, "CSTLN");
    } else {
      out.Append(MakeCsFill("DEPVS"));
      boundary = MakeCsLine(kDot, 2, "CHBLK");
    }
  } else {
    // A sounded area gets a boundary and a number but no fill, so the colour beneath it is not
    // replaced here.
    boundary = a.Shallow20() ? MakeCsLine(kDot, 2, "CHBLK") : MakeCsLine(kDash, 2, "CHGRD");
    out.Append(MakeSounding(a.valsou.value, AnyEdgeLowAccuracy()));
  }
  out.Append(std::move(q));
  if (boundary) {
    // One list serves the whole boundary, because its style does not depend on the accuracy of
    // single edges. The priority is the one ApplyDanger may have raised.
    EdgeListHandOff(pass, std::make_unique<InstList>(MakeInstList(std::move(boundary))))
        .AddFeatureEdges(3, 1, params.priority, 0);
  }
}

// The tests run from specific to general. CATWRK 1 with WATLEV 3 gives WRECKS04; with WATLEV 4 it
// falls through to the loop and gives WRECKS01; with no WATLEV it reaches the last line and gives
// WRECKS05.
const char* UnsoundedWreckSymbol(const DangerAttributes& a) {
  if (a.category.Is(1) && a.watlev.Is(3)) return "WRECKS04";
  if (a.category.Is(2) && a.watlev.Is(3)) return "WRECKS05";
  if (a.category.Is(4) || a.category.Is(5)) return "WRECKS01";
  for (int w : {1, 2, 4, 5}) {
    if (a.watlev.Is(w)) return "WRECKS01";
  }
  return "WRECKS05";
}

void WreckPoint(const DangerAttributes& a, DangerResult& r, InstList& out) {
  auto q = CsQuapnt(1);
  if (r.danger == 1) {
    out.Append(std::move(r.symbol));
  } else if (!a.HasValsou()) {
    out.Append(MakeSymbolByName(UnsoundedWreckSymbol(a)));
  } else {
    out.Append(MakeSymbolByName(a.Shallow20() ? "DANGER01" : "DANGER02"));
    out.Append(MakeSounding(a.valsou.value, IsLowAccuracy(g_csPoint.quality)));
  }
  out.Append(std::move(q));
}

// The order is the precedence: low accuracy hides every other distinction, then come the isolated
// danger, the sounding and the water level.
std::unique_ptr<InstBS> WreckEdgeLine(const DangerAttributes& a, bool danger, bool weak) {
  if (weak) return MakeCsComplexLine("LOWACC41");
  if (danger) return MakeCsLine(kDot, 2, "CHBLK");
  if (a.HasValsou()) return MakeCsLine(a.Shallow20() ? kDot : kDash, 2, "CHBLK");
  if (a.watlev.Is(1) || a.watlev.Is(2)) return MakeCsLine(kSolid, 2, "CSTLN");
  if (a.watlev.Is(4)) return MakeCsLine(kDash, 2, "CSTLN");
  return MakeCsLine(kDot, 2, "CSTLN");
}

void WreckArea(S57Draw& pass, const DangerAttributes& a, DangerResult& r, DangerItemParams& params) {
  const VECFile::AreaData& area = g_cellRecords.area;
  const bool danger = r.danger == 1;
  for (int32_t i = 0; i < area.edgeCount(); ++i) {
    const uint8_t flags = area.EdgeFlags(i);
    // Area edges are excluded by bit 7 as well as by bit 4, unlike the edges of a line
    // obstruction.
    if (flags & 0x90) continue;
    auto line = WreckEdgeLine(a, danger, IsLowAccuracy(flags));
    if (!line) continue;
    EdgeListHandOff(pass, std::make_unique<InstList>(MakeInstList(std::move(line)))).AddEdge(i, 1, params.priority, 0);
  }
  InstList& out = params.list;
  if (!a.HasValsou()) {
    const bool dry = a.watlev.Is(1) || a.watlev.Is(2);
    out.Append(MakeCsFill(dry ? "CHBRN" : a.watlev.Is(4) ? "DEPIT" : "DEPVS"));
    // An unsounded wreck keeps its fill under the danger symbol; a sounded one gets the symbol or
    // the number, without a fill.
    if (danger) out.Append(std::move(r.symbol));
  } else if (!danger) {
    out.Append(MakeSounding(a.valsou.value, AnyEdgeLowAccuracy()));
  } else {
    out.Append(std::move(r.symbol));
  }
  out.Append(CsQuapnt(3));
}

double WreckDepth(const DangerAttributes& a) {
  const DepthResult d = CsDepval();
  if (!d.leastDepthNull) return d.leastDepth;
  if (!a.category.present || a.category.isNull) return a.watlev.Is(3) || a.watlev.Is(5) ? 0 : -15;
  if (a.category.value != 1) return -15;
  // Category 1 estimates the depth from the seabed, never below 20.1. A seabed of 100 gives 34; a
  // seabed of 50 gives -16 and so 20.1. With a safety contour of 30, the first is no isolated
  // danger and the second goes on to the test.
  if (d.seabedDepthNull) return 20.1;
  const double below = d.seabedDepth - 66;
  return GreaterEqualEps(below, 20.1) ? below : 20.1;
}

double ObstructionDepth(const DangerAttributes& a, bool foul) {
  const DepthResult d = CsDepval();
  if (!d.leastDepthNull) return d.leastDepth;
  if (foul) return 0.01;
  if (a.watlev.Is(5)) return 0;
  if (a.watlev.Is(3)) return 0.01;
  // With a safety contour of 0 or more, -15 always passes the depth test of CsIsolatedDanger, so
  // an unknown depth is treated as dangerous.
  return -15;
}

}  // namespace

bool CsObstrn(S57Draw& pass, int32_t objectClass, uint8_t geometry, DangerItemParams& params) {
  const WellKnownSymbols& known = CsSymbols();
  // Class 0 is refused before the comparison, so it cannot match a known code that is itself 0.
  if (CsDictionary() == nullptr || objectClass == 0) return false;
  const bool rock = objectClass == known.uwtrocCode;
  if (!rock && objectClass != known.obstrnCode) return false;
  const DangerAttributes a = ReadDangerAttributes("CATOBS");
  const bool foul = a.category.Is(6);
  double depth = 0;
  if (a.HasValsou()) {
    params.viewingGroup = kSoundedDangerGroup;
    depth = a.valsou.value;
  } else {
    depth = ObstructionDepth(a, foul);
  }
  DangerResult r = CsIsolatedDanger(depth);
  // Must come before the builders, which use the changed priority. The isolated-danger group also
  // replaces the sounded group set above: 34051 can become 14010.
  if (!ApplyDanger(r, params)) return false;
  switch (geometry) {
    case 1: ObstructionPoint(a, rock, foul, r, params.list); break;
    case 2: ObstructionLine(pass, a, r, params.priority); break;
    case 3: ObstructionArea(pass, a, foul, r, params); break;
    default: break;
  }
  return true;
}

bool CsWrecks(S57Draw& pass, uint8_t geometry, DangerItemParams& params) {
  if (geometry != 1 && geometry != 3) return false;
  if (CsDictionary() == nullptr) return false;
  const DangerAttributes a = ReadDangerAttributes("CATWRK");
  double depth = 0;
  if (a.HasValsou()) {
    params.viewingGroup = kSoundedDangerGroup;
    depth = a.valsou.value;
  } else {
    depth = WreckDepth(a);
  }
  DangerResult r = CsIsolatedDanger(depth);
  if (!ApplyDanger(r, params)) return false;
  if (geometry == 1) {
    WreckPoint(a, r, params.list);
  } else {
    WreckArea(pass, a, r, params);
  }
  return true;
}

DepthResult CsDepval() {
  DepthResult d;
  const CellGeometry* context = CsContextRecord();
  if (context != nullptr && context->kind == 3) {
    const auto& record = static_cast<const CellGeometryKind3&>(*context);
    if (record.flags == 0 && !record.depthsM.empty()) {
      d.leastDepth = *std::min_element(record.depthsM.begin(), record.depthsM.end());
      d.leastDepthNull = false;
    }
  }
  if (d.leastDepthNull) return d;
  const CsInt watlev = ReadCsInt("WATLEV");
  const CsInt expsou = ReadCsInt("EXPSOU");
  d.seabedDepth = d.leastDepth;
  d.seabedDepthNull = false;
  // The minimum is always kept as the seabed depth, but counts as the least depth only for WATLEV
  // 3 with EXPSOU 1 or 3. With depths 12 and 30, the seabed is 12 either way, and otherwise
  // leastDepth is null again.
  if (!(watlev.Is(3) && (expsou.Is(1) || expsou.Is(3)))) {
    d.leastDepthNull = true;
    d.leastDepth = 0;
  }
  return d;
}

DangerResult CsIsolatedDanger(double depth) {
  DangerResult r;
  const DisplaySettings& s = CsSettings();
  if (CsDictionary() == nullptr || depth > s.safetyContour) return r;
  const CellGeometry* context = CsContextRecord();
  if (context == nullptr || context->kind != 3) return r;
  const auto& depths = static_cast<const CellGeometryKind3&>(*context).depthsM;
  const CsInt watlev = ReadCsInt("WATLEV");
  const bool dries = watlev.Is(1) || watlev.Is(2);
  const bool safe =
      std::any_of(depths.begin(), depths.end(), [&s](double d) { return GreaterEqualEps(d, s.safetyContour); });
  // One depth at or beyond the contour is enough, and this branch wins over the shallow one. With
  // a contour of 10, a danger at 4 and depths 5 and 15, the result is category 1 and group 14010.
  // With 5 and 8 it is category 2 and group 24020, if shallow dangers are switched on.
  if (safe) {
    r.category = 1;
    // WATLEV 1 or 2 changes category and group but leaves danger at 0, so the builders draw their
    // ordinary symbol.
    if (dries) {
      r.viewingGroup = 14050;
      return r;
    }
    r.danger = 1;
    r.priority = 8;
    r.viewingGroup = 14010;
    r.symbol = MakeSymbolByName("ISODGR01");
    if (s.isolatedDangersAtAllScales) r.scamin = 0;
    return r;
  }
  const bool shallow = s.shallowWaterDangers && std::any_of(depths.begin(), depths.end(), [&s](double d) {
                         return GreaterEqualEps(d, 0) && d < s.safetyContour;
                       });
  if (!shallow) return r;
  r.category = 2;
  if (dries) {
    r.viewingGroup = 24050;
    return r;
  }
  r.danger = 1;
  r.priority = 8;
  r.viewingGroup = 24020;
  r.symbol = MakeSymbolByName("ISODGR01");
  return r;
}

SoundingQuality CsQuasou(bool positionLowAccuracy) {
  SoundingQuality q;
  if (CsDictionary() == nullptr) return q;
  q.swept = ReadCsFlags("TECSOU").Any({6});
  // Any one of the three sources is enough: the position, QUASOU or STATUS.
  q.lowAccuracy = positionLowAccuracy || ReadCsFlags("QUASOU").Any({3, 4, 5, 8, 9}) || ReadCsFlags("STATUS").Any({18});
  return q;
}

}  // namespace Velmar
