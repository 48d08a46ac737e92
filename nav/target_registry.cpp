#include "nav/target_registry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "core/chart_view_params.h"
#include "core/engine_state.h"
#include "core/mercator.h"
#include "core/planar.h"
#include "nav/history_hooks.h"
#include "nav/ship_symbol.h"

namespace Velmar {

namespace {

// A record's name up to its terminator (at most the field's size).
std::string NameOf(const Target& t) { return std::string(t.name, strnlen(t.name, sizeof t.name)); }

}  // namespace

TargetRegistry g_targetRegistry;

namespace {

// The name entries the index may hold before those of records that are gone
// are dropped.
constexpr size_t kMaxNameEntries = 3 * kMaxTargets;

// Removes the record of the MMSI from an index, its hearing order and its
// owning vector, keeping the order of the rest.
template <class Record>
bool RemoveRecord(std::unordered_map<uint32_t, Record*>& index, std::vector<std::unique_ptr<Record>>& owned,
                  HeardOrder& heard, uint32_t mmsi) {
  const auto it = index.find(mmsi);
  if (it == index.end()) return false;
  Record* record = it->second;
  index.erase(it);
  heard.Forget(mmsi);
  const auto pos = std::find_if(owned.begin(), owned.end(),
                                [record](const std::unique_ptr<Record>& p) { return p.get() == record; });
  if (pos != owned.end()) owned.erase(pos);
  return true;
}

template <class Record>
Record* FindRecord(const std::unordered_map<uint32_t, Record*>& index, uint32_t mmsi) {
  const auto it = index.find(mmsi);
  return it == index.end() ? nullptr : it->second;
}

// Returns the record of the MMSI, counted as heard now; when there is none,
// a new one (null for kNoMmsi), after removing, while the kind holds its
// most records, the one heard longest ago that kept does not hold on to.
template <class Record>
Record* GetOrCreateRecord(std::unordered_map<uint32_t, Record*>& index, std::vector<std::unique_ptr<Record>>& owned,
                          HeardOrder& heard, size_t most, uint32_t mmsi, const std::function<bool(uint32_t)>& kept,
                          const std::function<void(uint32_t)>& remove) {
  if (mmsi == kNoMmsi) return nullptr;
  if (Record* found = FindRecord(index, mmsi)) {
    heard.Heard(mmsi);
    return found;
  }
  uint32_t oldest = kNoMmsi;
  while (index.size() >= most && heard.Oldest(kept, oldest)) remove(oldest);
  auto record = std::make_unique<Record>();
  record->mmsi = mmsi;
  Record* raw = record.get();
  owned.push_back(std::move(record));
  index.emplace(mmsi, raw);
  heard.Heard(mmsi);
  return raw;
}

}  // namespace

bool TargetRegistry::Kept(uint32_t mmsi) const { return mmsi == pickedMmsi || excluded.count(mmsi) != 0; }

Target* TargetRegistry::GetOrCreate(uint32_t mmsi) {
  return GetOrCreateRecord(
      byMmsi, targets, heardTargets_, kMaxTargets, mmsi, [this](uint32_t m) REQUIRES(mutex) { return Kept(m); },
      [this](uint32_t m) REQUIRES(mutex) { RemoveTarget(m); });
}

AtoNRecord* TargetRegistry::GetOrCreateAtoN(uint32_t mmsi) {
  return GetOrCreateRecord(
      atonsByMmsi, atons, heardAtoNs_, kMaxAtoNs, mmsi, [this](uint32_t m) REQUIRES(mutex) { return Kept(m); },
      [this](uint32_t m) REQUIRES(mutex) { RemoveAtoN(m); });
}

CompactTarget* TargetRegistry::GetOrCreateCompact(uint32_t mmsi) {
  return GetOrCreateRecord(
      compactsByMmsi, compacts, heardCompacts_, kMaxCompacts, mmsi,
      [this](uint32_t m) REQUIRES(mutex) { return Kept(m); }, [this](uint32_t m) REQUIRES(mutex) { RemoveCompact(m); });
}

Target* TargetRegistry::Find(uint32_t mmsi) { return FindRecord(byMmsi, mmsi); }

CompactTarget* TargetRegistry::FindCompact(uint32_t mmsi) { return FindRecord(compactsByMmsi, mmsi); }

AtoNRecord* TargetRegistry::FindAtoN(uint32_t mmsi) { return FindRecord(atonsByMmsi, mmsi); }

bool TargetRegistry::RemoveTarget(uint32_t mmsi) {
  const Target* target = Find(mmsi);
  if (target == nullptr) return false;
  RemoveName(target->name, mmsi);
  // What waits to be recorded of it goes with it.
  History::OnTargetGone(mmsi);
  return RemoveRecord(byMmsi, targets, heardTargets_, mmsi);
}

bool TargetRegistry::RemoveAtoN(uint32_t mmsi) { return RemoveRecord(atonsByMmsi, atons, heardAtoNs_, mmsi); }

bool TargetRegistry::RemoveCompact(uint32_t mmsi) {
  return RemoveRecord(compactsByMmsi, compacts, heardCompacts_, mmsi);
}

void TargetRegistry::Clear() {
  MutexLock lock(mutex);
  for (const auto& t : targets) History::OnTargetGone(t->mmsi);
  byMmsi.clear();
  atonsByMmsi.clear();
  compactsByMmsi.clear();
  heardTargets_.Clear();
  heardAtoNs_.Clear();
  heardCompacts_.Clear();
  targets.clear();
  atons.clear();
  compacts.clear();
  overviewCells.clear();
  detailCells.clear();
  pickedMmsi = kNoMmsi;
  pickedRange = -1.0;
  pickedCpa = -1.0;
  pickedTcpa = -1.0;
  pickedBcr = kUnsetValue;
  pickedBct = kUnsetValue;
}

void TargetRegistry::SetOwnExcluded(bool insert) {
  if (insert) {
    excluded.insert(excludedOwnMmsi);
  } else {
    excluded.erase(excludedOwnMmsi);
  }
}

void TargetRegistry::RemoveName(const std::string& name, uint32_t mmsi) {
  if (name.empty()) return;
  auto [first, last] = nameIndex.equal_range(name);
  for (auto it = first; it != last; ++it) {
    if (it->second == mmsi) {
      nameIndex.erase(it);
      return;
    }
  }
}

void TargetRegistry::RenameTarget(const std::string& oldName, const std::string& newName, uint32_t mmsi) {
  RemoveName(oldName, mmsi);
  if (newName.empty()) return;
  auto [first, last] = nameIndex.equal_range(newName);
  for (auto it = first; it != last; ++it) {
    if (it->second == mmsi) return;
  }
  // A multimap inserts after equal keys, so older entries of the name come first.
  nameIndex.emplace(newName, mmsi);
  if (nameIndex.size() > kMaxNameEntries) PruneNames();
}

void TargetRegistry::PruneNames() {
  for (auto it = nameIndex.begin(); it != nameIndex.end();) {
    const bool keep = byMmsi.count(it->second) != 0 || it->second == excludedOwnMmsi;
    it = keep ? std::next(it) : nameIndex.erase(it);
  }
}

void TargetRegistry::ChangeNamed(Target& target, const std::function<void(Target&)>& change) {
  const std::string oldName = NameOf(target);
  change(target);
  const std::string newName = NameOf(target);
  if (newName != oldName) RenameTarget(oldName, newName, target.mmsi);
}

namespace {

// Scales smaller than these pick nothing, or draw targets as triangles.
constexpr double kNoPickScale = 1000000.0;
constexpr double kTriangleOnlyScale = 500000.0;
// The pick radius: at least 10 mm on screen or 500 m on the ground.
constexpr double kPickRadiusMm = 10.0;
constexpr double kPickRadiusGroundM = 500.0;
constexpr double kTriangleSizeMm = 2.0;
// Hulls shorter than this on screen are drawn as triangles.
constexpr double kMinHullMm = 3.0;

// What one tap needs of the view, worked out once per tap.
struct TapContext {
  const ChartViewParams* view = nullptr;
  const Mercator* proj = nullptr;
  double sx = 0;
  double sy = 0;
  double pixelSizeMm = 0.2;
  double scaleDenominator = 0;
};

bool UseHull(const Target& t) {
  return t.length != 0 && t.width != 0 && t.length > 2 * t.width && t.length < 5000 && t.length < 20 * t.width;
}

// Returns the screen angle (radians, anticlockwise from the x axis) of the
// target's heading, else its course, else north.
double ScreenAngle(const Target& t, int32_t rotationCentiDeg) {
  double directionCentiDeg = 0;
  if (HeadingSent(t.heading)) {
    directionCentiDeg = t.heading;
  } else if (CourseSent(t.cog)) {
    directionCentiDeg = t.cog;
  }
  return (90.0 - (directionCentiDeg - rotationCentiDeg) / 100.0) * kDegToRad;
}

// Writes the outline the target is drawn with at the tap's scale; returns
// its point count and bounding box.
int32_t SymbolOutline(const Target& t, const TapContext& tap, IntPoint screen, std::array<IntPoint, 8>& outline,
                      RectI& box) {
  const double angle = ScreenAngle(t, tap.view->rotationCentiDeg);
  if (tap.scaleDenominator <= kTriangleOnlyScale && UseHull(t)) {
    const double pxPerGroundM = tap.proj->a / tap.proj->ParallelRadius(t.lat / 1e6) * tap.view->scalePxPerM;
    const double lengthPx = t.length / 10.0 * pxPerGroundM;
    const double widthPx = t.width / 10.0 * pxPerGroundM;
    if (lengthPx * tap.pixelSizeMm >= kMinHullMm) {
      double cx = screen.x;
      double cy = screen.y;
      if (t.width >= t.left && t.length >= t.trail) {
        // From the reference point to the hull's centre: ahead and to starboard.
        const double ahead = lengthPx / 2 - t.trail * lengthPx / t.length;
        const double starboard = widthPx / 2 - t.left * widthPx / t.width;
        cx += ahead * std::cos(angle) + starboard * std::sin(angle);
        cy += -ahead * std::sin(angle) + starboard * std::cos(angle);
      }
      box = MakeShipOutline(cx, cy, angle, lengthPx, widthPx, outline);
      return 8;
    }
  }
  std::array<IntPoint, 4> triangle;
  box = MakeTargetTriangle(angle, kTriangleSizeMm, screen.x, screen.y, tap.pixelSizeMm, triangle);
  std::copy(triangle.begin(), triangle.end(), outline.begin());
  return 4;
}

// How a tap meets one symbol.
enum class Touch { None, NearMiss, Inside };

Touch TouchSymbol(const Target& t, const TapContext& tap, IntPoint screen) {
  std::array<IntPoint, 8> outline;
  RectI box;
  const int32_t n = SymbolOutline(t, tap, screen, outline, box);
  const double half = std::max(box.right - box.left, box.bottom - box.top) / 2.0;
  const double cx = (box.left + box.right) / 2.0;
  const double cy = (box.top + box.bottom) / 2.0;
  if (std::fabs(tap.sx - cx) > half || std::fabs(tap.sy - cy) > half) return Touch::None;
  return PointInPolygon(outline.data(), n, tap.sx, tap.sy) ? Touch::Inside : Touch::NearMiss;
}

}  // namespace

uint32_t TargetRegistry::HitTest(const ChartViewParams& view, double sx, double sy, float pixelSizeMm,
                                 const Mercator& proj, bool& changed) {
  changed = false;
  TapContext tap{&view, &proj, sx, sy, pixelSizeMm, view.ScaleDenominatorAt(0, 0, pixelSizeMm, proj)};
  if (tap.scaleDenominator > kNoPickScale) {
    MutexLock lock(mutex);
    return pickedMmsi;
  }
  const PointD world = view.ScreenToWorld(sx, sy);
  double lonDeg = 0;
  double latDeg = 0;
  proj.Inverse(world.x, world.y, lonDeg, latDeg);
  const double radiusPx = std::max(kPickRadiusMm / pixelSizeMm,
                                   kPickRadiusGroundM * proj.a / proj.ParallelRadius(latDeg) * view.scalePxPerM);

  MutexLock lock(mutex);
  uint32_t hit = kNoMmsi;
  uint32_t nearest = kNoMmsi;
  double nearestPx = 0;
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    const Target& t = **it;
    if (IsUnsetValue(t.x) || IsUnsetValue(t.y)) continue;
    const IntPoint screen = view.WorldToScreen(t.x, t.y);
    const double distancePx = std::hypot(screen.x - sx, screen.y - sy);
    if (distancePx > radiusPx) continue;
    const Touch touch = TouchSymbol(t, tap, screen);
    if (touch == Touch::Inside) {
      hit = t.mmsi;
      // Taking the next hit symbol lets repeated taps cycle through a pile.
      if (t.mmsi != pickedMmsi) break;
    } else if (touch == Touch::NearMiss && (nearest == kNoMmsi || distancePx < nearestPx)) {
      nearest = t.mmsi;
      nearestPx = distancePx;
    }
  }
  const uint32_t result = hit != kNoMmsi ? hit : nearest;
  changed = result != pickedMmsi;
  pickedMmsi = result;
  return result;
}

uint32_t TargetRegistry::HitTest(const ChartViewParams& view, double sx, double sy, bool& changed) {
  return HitTest(view, sx, sy, DisplayScale(), Mercator::Wgs84(), changed);
}

}  // namespace Velmar
