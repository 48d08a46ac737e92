#include "chart/cell_outlines.h"

#include <algorithm>
#include <utility>

#include "chart/vec_file.h"
#include "core/geometry_i.h"

namespace Velmar {

namespace {

constexpr uint8_t kCoverageAreas = 1;  // CATCOV 1

}  // namespace

bool CellOutline::Polygon::CopyToScratch() const {
  GeometryI& g = g_scratchGeometry;
  g.Clear();
  const auto n = static_cast<int32_t>(points.size());
  const auto m = static_cast<int32_t>(partSizes.size());
  if (!g.Reserve(n, m == 0 ? -1 : m)) return false;
  std::copy(points.begin(), points.end(), g.points);
  std::copy(partSizes.begin(), partSizes.end(), g.partSizes);
  g.pointCount = n;
  g.partCount = m;
  return true;
}

bool ReadCellOutline(const VECFile& cell, CellOutline& out, const std::function<bool()>& cancelled) {
  out.polygons.clear();
  bool stopped = false;
  cell.ForEachCoverage(
      kCoverageAreas,
      [&out](const GeometryI& polygon, uint8_t) {
        CellOutline::Polygon& kept = out.polygons.emplace_back();
        kept.points.assign(polygon.points, polygon.points + std::max(polygon.pointCount, 0));
        if (polygon.partCount > 0) kept.partSizes.assign(polygon.partSizes, polygon.partSizes + polygon.partCount);
        return true;
      },
      [&] { return stopped = stopped || (cancelled && cancelled()); });
  return !stopped;
}

std::shared_ptr<const CellOutline> CellOutlineCache::Find(const std::string& name, const FileIdentity& id) {
  MutexLock lock(mutex_);
  const auto it = kept_.find(name);
  if (it == kept_.end() || !(it->second.id == id)) return nullptr;
  it->second.lastUse = ++clock_;
  return it->second.outline;
}

void CellOutlineCache::Keep(const std::string& name, const FileIdentity& id,
                            std::shared_ptr<const CellOutline> outline) {
  MutexLock lock(mutex_);
  ++reads_;
  if (kept_.size() >= kCapacity && kept_.count(name) == 0) {
    const auto oldest = std::min_element(
        kept_.begin(), kept_.end(), [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    kept_.erase(oldest);
  }
  kept_[name] = Kept{id, std::move(outline), ++clock_};
}

bool CellOutlineCache::Drop(const std::string& name) {
  MutexLock lock(mutex_);
  return kept_.erase(name) != 0;
}

void CellOutlineCache::Clear() {
  MutexLock lock(mutex_);
  kept_.clear();
}

size_t CellOutlineCache::size() const {
  MutexLock lock(mutex_);
  return kept_.size();
}

uint64_t CellOutlineCache::reads() const {
  MutexLock lock(mutex_);
  return reads_;
}

}  // namespace Velmar
