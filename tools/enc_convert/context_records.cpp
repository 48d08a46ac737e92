/*
 * Works out, for one cell, the extra facts about a feature that depend on its neighbours. The
 * constructor scans the features once and indexes floating objects and lights by position and
 * depth areas by feature index. Of then picks a builder by object class. Topmarks and lights are
 * answered from the position maps, dangers by exact geometry against each depth area, and depth
 * areas by walking their edges and the other users of those edges. Nothing changes after
 * construction, so Of can be called in any order.
 */
#include "tools/enc_convert/context_records.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/geodesy.h"
#include "core/planar.h"
#include "tools/enc_convert/enc_converter.h"

namespace Velmar {
namespace {

// rfind with position 0 can match only at the start, so this is a prefix test: BOYLAT and BOYCAR
// both pass.
bool IsFloating(const std::string& c) { return c.rfind("BOY", 0) == 0 || c == "LITFLT" || c == "LITVES"; }
bool IsDepthArea(const S57Cell::Feature& f) {
  return f.prim == 3 && (f.objectClass == "DEPARE" || f.objectClass == "DRGARE");
}
bool IsDanger(const std::string& c) { return c == "OBSTRN" || c == "UWTROC" || c == "WRECKS"; }

// Touching boxes count as meeting. InOrOn relies on this, as it passes a single point as a box of
// no size, which may lie right on the border.
bool BoxesMeet(const RectI& a, const RectI& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The exact orientation test only for segments whose box holds the point.
bool OnSegment(IntPoint a, IntPoint b, IntPoint p) {
  // The box test is needed for the result too: with a (0,0), b (10,0) and p (20,0) the orientation
  // is 0, yet p lies beyond the segment.
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y) && Orientation(a, b, p) == 0;
}

// Inside by the even-odd rule over all rings, or on one of their edges.
bool InOrOn(const CellTopology::Shape& area, IntPoint p) {
  if (!BoxesMeet(area.box, RectI{p.x, p.y, p.x, p.y})) return false;
  bool inside = false;
  for (const std::vector<IntPoint>& ring : area.runs) {
    // Only consecutive points are paired, so a ring's closing edge is tested only if the ring
    // repeats its first point at the end.
    for (size_t i = 1; i < ring.size(); ++i) {
      if (OnSegment(ring[i - 1], ring[i], p)) return true;
    }
    // Each ring that holds the point flips the answer: inside the outer ring only gives true,
    // inside a hole as well flips it back to false.
    if (PointInPolygon(ring.data(), static_cast<int32_t>(ring.size()), p.x, p.y)) inside = !inside;
  }
  return inside;
}

// Compares edges only, so a shape lying wholly inside the other is not found here. Meets therefore
// tests the vertices first.
bool Crosses(const CellTopology::Shape& a, const CellTopology::Shape& b) {
  for (const std::vector<IntPoint>& ra : a.runs) {
    for (size_t i = 1; i < ra.size(); ++i) {
      const RectI seg{std::min(ra[i - 1].x, ra[i].x), std::min(ra[i - 1].y, ra[i].y), std::max(ra[i - 1].x, ra[i].x),
                      std::max(ra[i - 1].y, ra[i].y)};
      if (!BoxesMeet(seg, b.box)) continue;
      for (const std::vector<IntPoint>& rb : b.runs) {
        for (size_t j = 1; j < rb.size(); ++j) {
          if (SegmentIntersection(ra[i - 1], ra[i], rb[j - 1], rb[j]) != 0) return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

double DepthAttribute(const S57Cell::Feature& feature, std::string_view acronym) {
  const std::string* text = S57Cell::AttributeOf(feature, acronym);
  if (text == nullptr || text->empty()) return kUnsetValue;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  // No number at the start of the text leaves end where it began. "12.5 m" gives 12.5, "abc" gives
  // kUnsetValue, and "0" stays a real depth of 0.
  return end == text->c_str() ? kUnsetValue : v;
}

// The maps and the list hold indexes into cell.features, so that vector must keep its order while
// this object lives.
ContextRecords::ContextRecords(const S57Cell& cell, const CellTopology& topology) : cell_(cell), topology_(topology) {
  for (size_t i = 0; i < cell.features.size(); ++i) {
    const S57Cell::Feature& f = cell.features[i];
    if (f.prim == 1 && f.hasPoint && IsFloating(f.objectClass)) floating_[PositionOf(i)] = true;
    if (f.prim == 1 && f.hasPoint && f.objectClass == "LIGHTS") lights_[PositionOf(i)].push_back(i);
    if (IsDepthArea(f)) depthAreas_.push_back(i);
  }
}

// Whole centimetres serve as the map key, so features at the same degrees get equal keys without
// comparing doubles.
ContextRecords::Position ContextRecords::PositionOf(size_t feature) const {
  const S57Cell::Feature& f = cell_.features[feature];
  const IntPoint p = EncConverter::ToWorld(f.lonDeg, f.latDeg);
  return {p.x, p.y};
}

std::shared_ptr<const CellGeometry> ContextRecords::Of(size_t feature) const {
  const S57Cell::Feature& f = cell_.features[feature];
  if (f.objectClass == "TOPMAR" && f.hasPoint) return Topmark(feature);
  if (f.objectClass == "LIGHTS" && f.hasPoint) return Light(feature);
  if (IsDanger(f.objectClass) && f.prim >= 1 && f.prim <= 3) return Danger(feature);
  if (IsDepthArea(f)) return DepthArea(feature);
  return nullptr;
}

// The topmark is tied to its carrier by position alone. Without a floating object at that spot
// there is no record, rather than one with a 0.
std::shared_ptr<const CellGeometry> ContextRecords::Topmark(size_t feature) const {
  if (floating_.count(PositionOf(feature)) == 0) return nullptr;
  auto record = std::make_shared<CellGeometryKind1>();
  record->onFloatingObject = 1;
  return record;
}

std::shared_ptr<const CellGeometry> ContextRecords::Light(size_t feature) const {
  const auto it = lights_.find(PositionOf(feature));
  // The list normally holds the light itself, so fewer than two entries means that it stands
  // alone.
  if (it == lights_.end() || it->second.size() < 2) return nullptr;
  auto record = std::make_shared<CellGeometryKind2>();
  for (size_t other : it->second) {
    if (other == feature) continue;
    const S57Cell::Feature& o = cell_.features[other];
    // A neighbour without sectors still adds an item, with both limits unset: three lights at one
    // position give each of them two items.
    record->items.push_back({DepthAttribute(o, "SECTR1"), DepthAttribute(o, "SECTR2")});
  }
  return record;
}

// A point needs one test. Lines and areas are tried from cheap to costly: boxes, then each vertex,
// then edge against edge.
bool ContextRecords::Meets(size_t feature, size_t area) const {
  const S57Cell::Feature& f = cell_.features[feature];
  const CellTopology::Shape& a = topology_.ShapeOf(area);
  if (f.prim == 1) {
    const Position p = PositionOf(feature);
    return InOrOn(a, IntPoint{p.first, p.second});
  }
  const CellTopology::Shape& s = topology_.ShapeOf(feature);
  if (s.runs.empty() || !BoxesMeet(s.box, a.box)) return false;
  for (const std::vector<IntPoint>& run : s.runs) {
    for (IntPoint p : run) {
      if (InOrOn(a, p)) return true;
    }
  }
  return Crosses(s, a);
}

// Always returns a record, even with no depths in it. A danger on the border of two depth areas
// gets the values of both, in cell order, and an area without DRVAL1 adds an unset value.
std::shared_ptr<const CellGeometry> ContextRecords::Danger(size_t feature) const {
  auto record = std::make_shared<CellGeometryKind3>();
  for (size_t area : depthAreas_) {
    if (Meets(feature, area)) record->depthsM.push_back(DepthAttribute(cell_.features[area], "DRVAL1"));
  }
  return record;
}

// Per edge use: bit 0 with the VALDCO of a depth contour on the edge, bit 1
// with the DRVAL1 of the depth area across it, bit 2 when another area of the
// skin of the earth lies across.
std::shared_ptr<const CellGeometry> ContextRecords::DepthArea(size_t feature) const {
  auto record = std::make_shared<CellGeometryKind4>();
  for (int32_t rcid : topology_.ShapeOf(feature).edgeRcids) {
    uint8_t bits = 0;
    double contour = kUnsetValue, across = kUnsetValue;
    for (size_t user : topology_.UsersOf(rcid)) {
      if (user == feature) continue;
      const S57Cell::Feature& u = cell_.features[user];
      // The first contour and the first depth area found on the edge win. A second depth area
      // falls through to the last test, which excludes depth areas so that it cannot set bit 2.
      if (!(bits & 1) && u.objectClass == "DEPCNT") {
        bits |= 1;
        contour = DepthAttribute(u, "VALDCO");
      } else if (!(bits & 2) && IsDepthArea(u)) {
        bits |= 2;
        across = DepthAttribute(u, "DRVAL1");
      } else if (u.prim == 3 && u.grup == 1 && !IsDepthArea(u)) {
        bits |= 4;
      }
    }
    // An edge with no other user still adds a 0, which keeps the entries in step with the edge
    // uses. The values carry no marker of their own, so a reader must use the bits: a contour of
    // 10 with an area of 5 across gives 3 and the values 10, 5; land alone gives 4 and no value.
    record->nibbles.push_back(bits);
    if (bits & 1) record->values.push_back(contour);
    if (bits & 2) record->values.push_back(across);
  }
  return record;
}

}  // namespace Velmar
