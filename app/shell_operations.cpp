#include "app/shell_operations.h"

#include <cmath>
#include <utility>

#include "core/ellipsoid.h"

namespace Velmar {
namespace {

ShellStores& Stores() {
  static ShellStores stores;
  return stores;
}

void Redraw() {
  if (Stores().invalidateMainChart) Stores().invalidateMainChart();
}

void ZeroLegs(Ruler& r) REQUIRES(r.mutex) {
  r.totalM = 0;
  r.lastLegM = 0;
  r.lastCourseDeg = 0;
}

}  // namespace

void SetShellStores(ShellStores stores) { Stores() = std::move(stores); }

void AddRulerPoint(float x, float y) {
  if (Stores().addRulerPoint) Stores().addRulerPoint(x, y);
  Redraw();
}

void RemoveLastRulerPoint() {
  Ruler* r = Stores().ruler;
  if (r == nullptr) return;
  {
    MutexLock lock(r->mutex);
    if (r->points.empty()) return;
    r->points.pop_back();
    if (r->points.size() < 2) {
      ZeroLegs(*r);
    } else {
      r->totalM -= r->lastLegM;
      const RulerPoint& a = r->points[r->points.size() - 2];
      const RulerPoint& b = r->points.back();
      double courseDeg = 0;
      double distanceM = 0;
      if (Ellipsoid::Wgs84().RhumbInverse(a.latDeg, a.lonDeg, b.latDeg, b.lonDeg, courseDeg, distanceM)) {
        r->lastCourseDeg = courseDeg;
        r->lastLegM = distanceM;
      }
    }
  }
  Redraw();
}

void ClearRuler() {
  if (Ruler* r = Stores().ruler) {
    MutexLock lock(r->mutex);
    std::vector<RulerPoint>().swap(r->points);
    ZeroLegs(*r);
  }
  if (Stores().clearRulerLabels) Stores().clearRulerLabels();
  Redraw();
}

bool GotoNextNotice() {
  NoticePoints* n = Stores().notices;
  if (n == nullptr) return false;
  std::pair<double, double> target;
  {
    MutexLock lock(n->mutex);
    const int32_t count = static_cast<int32_t>(n->worldM.size());
    if (count == 0) {
      n->current = -1;
    } else if (n->current < 0) {
      n->current = 0;
    } else {
      n->current = n->current + 1 >= count ? 0 : n->current + 1;
    }
    if (n->current < 0 || n->current >= count) return false;
    target = n->worldM[static_cast<size_t>(n->current)];
  }
  if (Stores().centerMainChart) Stores().centerMainChart(target.first, target.second);
  return true;
}

void GetNoticeScreenPoints(std::vector<double>& out) {
  out.clear();
  NoticePoints* n = Stores().notices;
  if (n == nullptr) return;
  {
    MutexLock lock(n->mutex);
    for (const auto& [x, y] : n->worldM) {
      out.push_back(x);
      out.push_back(y);
    }
  }
  const ChartViewTransform v = Stores().viewTransform ? Stores().viewTransform() : ChartViewTransform();
  const double c = std::cos(v.angleRad);
  const double s = std::sin(v.angleRad);
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    double x = out[i];
    double y = out[i + 1];
    if (v.angleRad != 0) {
      const double dx = x - v.centreX;
      const double dy = y - v.centreY;
      x = dx * c - dy * s + v.centreX;
      y = dy * c + dx * s + v.centreY;
    }
    out[i] = x * v.scalePxPerM + v.offsetX;
    out[i + 1] = v.offsetY - y * v.scalePxPerM;
  }
}

}  // namespace Velmar
