/*
 * Carries out the ruler and notice actions on process-wide stores, then has the main chart redraw
 * or recentre. What is needed after a lock is copied out while it is held, so no chart call or
 * projection here runs under a store's mutex.
 */
#include "app/shell_operations.h"

#include <cmath>
#include <utility>

#include "app/render_driver.h"
#include "layers/ruler_layer.h"
#include "nav/notice_store.h"
#include "view/chart.h"

namespace Velmar {
namespace {

void Redraw() { MainChart().Invalidate(false); }

}  // namespace

void AddRulerPoint(float x, float y) {
  g_ruler.AddPoint(int32_t(std::trunc(x)), int32_t(std::trunc(y)));
  Redraw();
}

void RemoveLastRulerPoint() {
  {
    // The lock covers just this test and ends with the block, before RemoveLast is called. An
    // empty ruler returns without a redraw.
    MutexLock lock(g_ruler.mutex);
    if (g_ruler.points.empty()) return;
  }
  g_ruler.RemoveLast();
  Redraw();
}

void ClearRuler() {
  g_ruler.Clear();
  Redraw();
}

bool GotoNextNotice() {
  NoticeStore& store = Notices();
  double x = 0, y = 0;
  {
    MutexLock lock(store.mutex);
    const int32_t count = static_cast<int32_t>(store.notices.size());
    if (count == 0) {
      store.current = -1;
    } else if (store.current < 0) {
      store.current = 0;
    } else {
      // With three notices, index 1 steps to 2 and 2 wraps to 0. An index left at 4 by a longer
      // list also goes to 0.
      store.current = store.current + 1 >= count ? 0 : store.current + 1;
    }
    if (store.current < 0 || store.current >= count) return false;
    const Notice& notice = *store.notices[static_cast<size_t>(store.current)];
    x = notice.anchorX;
    y = notice.anchorY;
  }
  MainChart().CenterOnWorld(x, y);
  return true;
}

void GetNoticeScreenPoints(std::vector<double>& out) { GetNoticeScreenPoints(MainChart().Snapshot(), out); }

void GetNoticeScreenPoints(const ChartViewParams& view, std::vector<double>& out) {
  out.clear();
  std::vector<std::pair<double, double>> world;
  {
    NoticeStore& store = Notices();
    MutexLock lock(store.mutex);
    for (const auto& notice : store.notices) {
      // A notice without a finite anchor is skipped, so positions in the result need not match
      // indexes in the store.
      if (std::isfinite(notice->anchorX) && std::isfinite(notice->anchorY)) {
        world.emplace_back(notice->anchorX, notice->anchorY);
      }
    }
  }
  for (const auto& [x, y] : world) {
    const PointD p = ProjectToScreen(view, x, y);
    out.push_back(p.x);
    out.push_back(p.y);
  }
}

}  // namespace Velmar
