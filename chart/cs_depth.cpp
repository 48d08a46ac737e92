/*
 * Turns depth areas, depth contours and soundings into colour fills, lines and digit symbols.
 * CsDepare fills an area through CsSeabed and then walks its edges for the safety contour, while
 * CsDepcnt styles the edges of a contour line. Contour labels and soundings go through
 * CsSafconDigits and CsSndfrm, which turn a number into a list of symbol indices. CsSymins instead
 * takes instructions from the feature's own text. Edges and context come from the global records
 * of the current feature, and the limits from the mariner's settings.
 */
#include "chart/cs_depth.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "chart/cell_geometry.h"
#include "chart/cs_areas.h"
#include "chart/cs_context.h"
#include "chart/s57_draw.h"
#include "chart/vec_file.h"
#include "core/feature_geometry.h"
#include "core/geodesy.h"
#include "s52/display_settings.h"
#include "s52/inst.h"
#include "s52/inst_parser.h"
#include "s52/well_known_symbols.h"

namespace Velmar {
namespace {

constexpr int32_t kContourLabelGroup = 33022;

// Appends digit d of the family whose first symbol is first; a family the
// library lacks gives nothing.
void PushDigit(std::vector<uint16_t>& symbols, int16_t first, int64_t digit) {
  // The ten digits of a family have consecutive indices: with first at 120, digit 7 is 127.
  // Anything outside 0 to 9 would land in another family, so it is dropped.
  if (first < 0 || digit < 0 || digit > 9) return;
  symbols.push_back(uint16_t(first + digit));
}

void PushSymbol(std::vector<uint16_t>& symbols, int16_t index) {
  if (index >= 0) symbols.push_back(uint16_t(index));
}

// Tenths of the fractional part, rounded half away from zero.
int64_t Tenths(double value, double whole) { return int64_t(std::round((value - whole) * 10)); }

std::unique_ptr<InstSYS> MakeDigitGroup(const std::vector<uint16_t>& symbols) {
  if (symbols.empty()) return nullptr;
  auto sys = std::make_unique<InstSYS>();
  sys->symbols = symbols;
  return sys;
}

std::unique_ptr<InstSYS> MakeContourLabel(double value) {
  std::vector<uint16_t> digits;
  CsSafconDigits(value, digits);
  return MakeDigitGroup(digits);
}

// One edge of a depth area as the edge depth record sees it.
struct EdgeDepth {
  bool hasContour = false;
  double contour = 0;
  bool hasNeighbour = false;
  double neighbour = -1;
  bool bordersOther = false;  // bit 2
  bool otherIsSafe = false;   // bit 3
};

// The values are packed without gaps: contour first, then neighbour, and only for bits that are
// set. Entries 1, 0 and 3 use value 0, nothing, and values 1 and 2. valueIndex therefore has to
// pass through every edge in order.
EdgeDepth ReadEdgeDepth(const CellGeometryKind4& record, size_t edge, size_t& valueIndex) {
  EdgeDepth e;
  const uint8_t bits = record.Entry(edge);
  auto next = [&record, &valueIndex](double& out, double unset) {
    // A list that is too short reads as unset, and the index still advances.
    const double v = valueIndex < record.values.size() ? record.values[valueIndex] : kUnsetValue;
    ++valueIndex;
    out = IsUnsetValue(v) ? unset : v;
  };
  if (bits & 1) {
    e.hasContour = true;
    next(e.contour, 0);
  }
  if (bits & 2) {
    e.hasNeighbour = true;
    next(e.neighbour, -1);
  }
  e.bordersOther = (bits & 4) != 0;
  e.otherIsSafe = (bits & 8) != 0;
  return e;
}

bool OnSafetyContour(const EdgeDepth& e, double drval1, double safety) {
  const bool shallow = drval1 < safety;
  if (e.hasContour && e.contour + 1e-6 >= safety && safety >= e.contour - 1e-6) return true;
  // The edge is on the contour when its two sides fall on different sides of the safety value.
  // With safety 10 and drval1 10, a neighbour of 5 qualifies and one of 20 does not. An unset
  // neighbour is -1, so it counts as shallow for any contour above that.
  if (e.hasNeighbour) return e.neighbour < safety ? !shallow : shallow;
  if (e.bordersOther && !e.otherIsSafe) return !shallow;
  return false;
}

void HandSafetyContourEdge(S57Draw& pass, int32_t edge, const EdgeDepth& depth) {
  auto list = std::make_unique<InstList>();
  const bool weak = IsLowAccuracy(g_cellRecords.area.EdgeFlags(edge));
  list->Append(MakeCsLine(weak ? kDash : kSolid, 2, "DEPSC"));
  if (depth.hasContour) list->Append(MakeContourLabel(depth.contour));
  if (list->empty()) return;
  EdgeListHandOff handOff(pass, std::move(list));
  // The priority is fixed at 8 and does not follow the area's own.
  handOff.AddEdge(edge, 0, 8, 0);
}

void DrawSafetyContour(S57Draw& pass, double drval1) {
  const CellGeometry* context = CsContextRecord();
  if (context == nullptr || context->kind != 4) return;
  const auto& record = static_cast<const CellGeometryKind4&>(*context);
  const VECFile::AreaData& area = g_cellRecords.area;
  // Entries are matched to edges by position, so a differing count makes the record unusable and
  // nothing is drawn.
  if (int64_t(record.nibbles.size()) != int64_t(area.edgeCount())) return;
  const double safety = CsSettings().safetyContour;
  size_t valueIndex = 0;
  for (int32_t i = 0; i < area.edgeCount(); ++i) {
    const EdgeDepth depth = ReadEdgeDepth(record, size_t(i), valueIndex);
    // The skip must stay after ReadEdgeDepth: skipping first would leave that edge's values unread
    // and shift those of all later edges.
    if (area.EdgeFlags(i) & 0x90) continue;
    if (OnSafetyContour(depth, drval1, safety)) HandSafetyContourEdge(pass, i, depth);
  }
}

void AddDredgedArea(S57Draw& pass, uint8_t priority, InstList& out) {
  out.Append(MakeCsPattern("DRGARE01"));
  auto boundary = std::make_unique<InstList>();
  boundary->Append(MakeCsLine(kDash, 1, "CHGRF"));
  if (!boundary->empty()) EdgeListHandOff(pass, std::move(boundary)).AddFeatureEdges(3, 1, priority, 0);
  const CsFlags restrn = ReadCsFlags("RESTRN");
  if (restrn.present) out.Append(CsRescsp(restrn.flags));
}

}  // namespace

void CsDepare(S57Draw& pass, int32_t objectClass, uint8_t priority, bool fillVisible, bool safetyContourVisible,
              InstList& out) {
  const WellKnownSymbols& known = CsSymbols();
  if (CsDictionary() == nullptr || objectClass == 0) return;
  const bool dredged = objectClass == known.drgareCode;
  if (!dredged && objectClass != known.depareCode) return;
  const CsDouble d1 = ReadCsDouble("DRVAL1");
  const CsDouble d2 = ReadCsDouble("DRVAL2");
  const double drval1 = d1.Has() ? d1.value : -1;
  // The small step keeps the range open upwards. With DRVAL1 10 and no DRVAL2, 10.01 lies above a
  // contour of 10, so the strict test in CsSeabed can still succeed.
  const double drval2 = d2.Has() ? d2.value : drval1 + 0.01;
  if (fillVisible) {
    CsSeabed(out, drval1, drval2);
    if (dredged) AddDredgedArea(pass, priority, out);
  }
  if (safetyContourVisible) DrawSafetyContour(pass, drval1);
}

void CsSeabed(InstList& out, double drval1, double drval2) {
  const DisplaySettings& s = CsSettings();
  const char* colour = "DEPIT";
  bool shallow = true;
  // The area must start at the contour or deeper and also extend beyond it; a range of 10 to 10
  // does not reach 10.
  auto reaches = [drval1, drval2](double contour) { return GreaterEqualEps(drval1, contour) && drval2 > contour; };
  if (reaches(0)) colour = "DEPVS";
  if (s.twoShades) {
    if (reaches(s.safetyContour)) {
      colour = "DEPDW";
      shallow = false;
    }
  } else {
    // Later matches overwrite earlier ones, so the contours are expected in ascending order. With
    // 5, 10 and 20, an area of 10 to 20 passes DEPVS and DEPMS and ends at DEPMD, without the
    // shallow pattern.
    if (reaches(s.shallowContour)) colour = "DEPMS";
    if (reaches(s.safetyContour)) {
      colour = "DEPMD";
      shallow = false;
    }
    if (reaches(s.deepContour)) {
      colour = "DEPDW";
      shallow = false;
    }
  }
  out.Append(MakeCsFill(colour));
  if (s.shallowPattern && shallow) out.Append(MakeCsPattern("DIAMOND1"));
}

void CsDepcnt(S57Draw& pass, uint8_t priority) {
  if (CsDictionary() == nullptr) return;
  std::unique_ptr<InstSYS> label;
  if (IsViewingGroupSwitchedOn(kContourLabelGroup)) {
    const CsDouble valdco = ReadCsDouble("VALDCO");
    label = MakeContourLabel(valdco.Has() ? valdco.value : 0);
  }
  // At most two lists exist, each made at its first edge and shared by the rest of that accuracy.
  // They are settled when the array goes out of scope.
  std::unique_ptr<EdgeListHandOff> lists[2];  // [0] accurate, [1] low accuracy
  const VECFile::AreaData& line = g_cellRecords.area;
  for (int32_t i = 0; i < line.edgeCount(); ++i) {
    const uint8_t flags = line.EdgeFlags(i);
    if (flags & 0x10) continue;
    const int weak = IsLowAccuracy(flags) ? 1 : 0;
    if (!lists[weak]) {
      auto list = std::make_unique<InstList>();
      list->Append(MakeCsLine(weak ? kDash : kSolid, 1, "DEPCN"));
      if (label) list->Append(label->Clone());
      lists[weak] = std::make_unique<EdgeListHandOff>(pass, std::move(list));
    }
    lists[weak]->AddEdge(i, 0, priority, 0);
  }
}

void CsSafconDigits(double value, std::vector<uint16_t>& symbols) {
  symbols.clear();
  // Labels exist only from 0 to just under 100; a contour of 250 leaves the list empty.
  if (!std::isfinite(value) || value < 0 || value > 100 || std::fabs(value - 100) <= 1e-6) return;
  const WellKnownSymbols& k = CsSymbols();
  const double whole = std::trunc(value);
  const int64_t w = int64_t(whole);
  int64_t t = Tenths(value, whole);
  // Rounding can give 10 tenths, which is no digit. The cap turns 3.97 into 3 and 9 without
  // carrying into the whole part.
  if (t >= 10) t = 9;
  if (value < 10) {
    // The family depends on the digit's place: 7.5 uses families 0 and 6, 24.3 uses 2, 1 and 5.
    // From 31 on the tenths are dropped, so 45.6 shows 45.
    PushDigit(symbols, k.safconFamily[0], w);
    if (t != 0) PushDigit(symbols, k.safconFamily[6], t);
    return;
  }
  PushDigit(symbols, k.safconFamily[2], w / 10);
  PushDigit(symbols, k.safconFamily[1], w % 10);
  if (value < 31 && t != 0) PushDigit(symbols, k.safconFamily[5], t);
}

namespace {

// The five leading digits of a depth of 10000 or more.
bool LeadingFiveDigits(double e, int digits[5]) {
  char buffer[32];
  {
    CNumericScope numbers;
    // The buffer may cut off a very large number, but the leading digits survive.
    std::snprintf(buffer, sizeof buffer, "%f", e);
  }
  for (int i = 0; i < 5; ++i) {
    if (buffer[i] < '0' || buffer[i] > '9') return false;
    digits[i] = buffer[i] - '0';
  }
  return true;
}

// Expects e without a sign. The same digit has a family for each place: 24.3 uses f[2], f[1] and
// f[5], whereas 24 has no tenths and moves to f[1] and f[0]. 1234 uses f[2], f[1], f[0] and f[4].
void AppendDepthDigits(const int16_t* f, double e, std::vector<uint16_t>& symbols) {
  if (e >= 10000) {
    int d[5];
    if (!LeadingFiveDigits(e, d)) return;
    PushDigit(symbols, f[3], d[0]);
    PushDigit(symbols, f[2], d[1]);
    PushDigit(symbols, f[1], d[2]);
    PushDigit(symbols, f[0], d[3]);
    PushDigit(symbols, f[4], d[4]);
    return;
  }
  const double whole = std::trunc(e);
  const int64_t w = int64_t(whole);
  const int64_t t = std::min<int64_t>(Tenths(e, whole), 9);
  if (e < 10) {
    PushDigit(symbols, f[1], w);
    if (t > 0) PushDigit(symbols, f[5], t);
  } else if (e < 31 && t != 0) {
    PushDigit(symbols, f[2], w / 10);
    PushDigit(symbols, f[1], w % 10);
    PushDigit(symbols, f[5], t);
  } else if (e < 100) {
    PushDigit(symbols, f[1], w / 10);
    PushDigit(symbols, f[0], w % 10);
  } else if (e < 1000) {
    PushDigit(symbols, f[2], w / 100);
    PushDigit(symbols, f[1], (w % 100) / 10);
    PushDigit(symbols, f[0], w % 10);
  } else {
    PushDigit(symbols, f[2], w / 1000);
    PushDigit(symbols, f[1], (w % 1000) / 100);
    PushDigit(symbols, f[0], (w % 100) / 10);
    PushDigit(symbols, f[4], w % 10);
  }
}

}  // namespace

void CsSndfrm(bool swept, bool lowAccuracy, double depth, std::vector<uint16_t>& symbols) {
  symbols.clear();
  if (!std::isfinite(depth)) return;
  const WellKnownSymbols& k = CsSymbols();
  const double safety = CsSettings().safetyDepth;
  // A depth equal to the safety depth, within 1e-6, counts as shallow. The result selects one
  // symbol set for both the marks and the digits.
  const bool shallow = depth < safety || (depth + 1e-6 >= safety && safety >= depth - 1e-6);
  if (swept) PushSymbol(symbols, shallow ? k.soundsB1 : k.soundgB1);
  if (lowAccuracy) PushSymbol(symbols, shallow ? k.soundsC2 : k.soundgC2);
  // The sign is a symbol of its own, so the digits come from the absolute value: -1.5 gives the A1
  // symbol, then 1 and 5.
  if (depth < 0) PushSymbol(symbols, k.soundsA1);
  AppendDepthDigits(shallow ? k.soundsFamily : k.soundgFamily, std::fabs(depth), symbols);
}

void CsSndfrmCurrent(uint32_t divisor, std::vector<uint16_t>& symbols) {
  symbols.clear();
  if (divisor == 0) return;
  // Undoes the cell's scaling: a stored 125 with divisor 10 is 12.5. A zero divisor has already
  // returned with an empty list.
  const double depth = double(g_csPoint.storedDepth) / double(divisor);
  CsSndfrm((g_csPoint.soundingFlags & 0x40) != 0, (g_csPoint.soundingFlags & 0x80) != 0, depth, symbols);
}

void CsSymins(InstList& list) {
  const PresLib* lib = CsLibrary();
  if (lib == nullptr || CsDictionary() == nullptr) return;
  std::string text;
  if (!ReadCsText("SYMINS", text) || text.empty()) return;
  InstList parsed;
  ParseS52Instructions(text, lib, parsed);
  for (size_t i = 0; i < parsed.size(); ++i) {
    // Conditional-procedure instructions are left out, so the text cannot start another procedure.
    // The others are cloned because parsed owns them and is destroyed on return.
    if (parsed[i]->type != InstBS::kCS) list.Append(parsed[i]->Clone());
  }
  // Sorts the whole list, including what the caller had put in before.
  list.SortForDisplay();
}

}  // namespace Velmar
