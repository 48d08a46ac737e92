// The route, mark, notice and correction drawing on a render thread while the
// UI thread reloads notices and corrections item by item under their mutexes
// and changes marks and routes inside the render pause, as the stores do.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/planar.h"
#include "layers/correction_layer.h"
#include "layers/notice_layer.h"
#include "layers/overlay_sink.h"
#include "layers/route_layer.h"
#include "layers/user_mark_layer.h"
#include "nav/correction_store.h"
#include "nav/notice_store.h"
#include "nav/route.h"
#include "nav/route_store.h"
#include "nav/user_mark.h"
#include "tests/layers/overlay_fixture.h"
#include "view/render_thread.h"

namespace Velmar {
namespace {

// Turns a pixel column and row into integer coordinates of 10000 units a pixel, with y flipped so
// that a larger row gives a smaller y: Cm(10, 100) is (100000, 9000000).
IntPoint Cm(int32_t px, int32_t py) { return IntPoint{px * 10000, (1000 - py) * 10000}; }

class OverlayThreadsTest : public testdata::OverlayLayerTest {
 protected:
  void SetUp() override {
    OverlayLayerTest::SetUp();
    // The names "p", "l" and "a" must match those that ReloadLists and ChangeMarksAndRoutes give
    // their items.
    LoadStyles(points_, R"j([{"name":"p","inst":"SY(BOYLAT13)"}])j");
    LoadStyles(lines_, R"j([{"name":"l","inst":"LS(SOLD,1,CHRED)"}])j");
    LoadStyles(areas_, R"j([{"name":"a","inst":"AC(CHYLW)"}])j");
  }

  // One render step of all four drawings.
  void RenderStep(OverlayRecorder& sink, std::vector<IntPoint>& scratch) {
    const StylePaint paint{day_, 1.0f, 0.2f, &sink};
    MarkPass mp;
    mp.view = &view_;
    mp.paint = paint;
    mp.points = &points_;
    mp.lines = &lines_;
    mp.areas = &areas_;
    mp.aborted = [] { return IsRenderAborted(); };
    // No lock guards marks_. The vector may change only inside RunPaused, which the render loop
    // meets at HonourPause between two steps.
    DrawUserMarks(marks_, mp, scratch);
    {
      // Held for the whole drawing: selected is a plain pointer into routes_.routes, whose routes
      // ChangeMarksAndRoutes destroys under this mutex, and the monitoring values are written
      // outside the pause.
      MutexLock lock(routes_.mutex);
      if (routes_.selected != nullptr) {
        RoutePass rp;
        rp.view = &view_;
        rp.sink = &sink;
        rp.scaleDenominator = 20000;
        rp.aborted = mp.aborted;
        DrawRoutePoints(routes_.selected->points, routes_.monitoring.nextWaypoint, routes_.monitoring.waypointTimes,
                        rp);
      }
    }
    NoticePass np;
    np.view = &view_;
    np.sink = &sink;
    np.aborted = mp.aborted;
    DrawNotices(notices_, np, scratch);
    CorrectionPass cp;
    cp.view = &view_;
    cp.paint = paint;
    cp.points = &points_;
    cp.lines = &lines_;
    cp.areas = &areas_;
    cp.aborted = mp.aborted;
    DrawCorrections(corrections_, cp, scratch);
    // Nothing reads the recorded calls, and dropping them keeps the sink from growing with every
    // step.
    sink.calls.clear();
  }

  // A reload of the notices and corrections as the stores do it: cleared and
  // filled again under their mutexes.
  void ReloadLists(int round) {
    {
      MutexLock lock(notices_.mutex);
      notices_.notices.clear();
      for (int i = 0; i < 20; ++i) {
        auto n = std::make_unique<Notice>();
        // The kind runs through 1, 2 and 3 and shifts with the round, so each slot changes kind on
        // every reload: slot 0 is kind 1 in round 0 and kind 2 in round 1.
        n->kind = static_cast<uint8_t>(1 + (i + round) % 3);
        n->points = {Cm(10 * i, 100), Cm(10 * i + 50, 150), Cm(10 * i, 200)};
        n->bounds = PointsBounds(n->points);
        notices_.notices.push_back(std::move(n));
      }
    }
    MutexLock lock(corrections_.mutex);
    corrections_.corrections.clear();
    for (int i = 0; i < 20; ++i) {
      auto c = std::make_unique<Correction>();
      c->kind = static_cast<uint8_t>(1 + (i + round) % 3);
      c->name = c->kind == 1 ? "p" : c->kind == 2 ? "l" : "a";
      c->points = {Cm(10 * i, 300), Cm(10 * i + 50, 350), Cm(10 * i, 400)};
      c->bounds = PointsBounds(c->points);
      corrections_.corrections.push_back(std::move(c));
    }
  }

  // A change of marks and of the selected route inside the render pause.
  void ChangeMarksAndRoutes(int round) {
    RenderThread::RunPaused([this, round] {
      auto m = std::make_unique<UserMark>();
      m->kind = static_cast<uint8_t>(1 + round % 4);
      m->name = m->kind == 1 ? "p" : m->kind == 3 ? "a" : "l";
      m->points = {Cm(round % 900, 500), Cm(round % 900 + 30, 520)};
      m->radius = 20000;
      marks_.push_back(std::move(m));
      // From round 30 on, each new mark destroys the oldest, so a drawing that overlapped this
      // change could read a freed mark.
      if (marks_.size() > 30) marks_.erase(marks_.begin());
      MutexLock lock(routes_.mutex);
      auto route = std::make_unique<Route>();
      route->name = "r";
      for (int i = 0; i < 5 + round % 5; ++i) {
        RoutePoint p;
        p.x = 10000.0 * (i + 1);
        p.y = 5000.0 * (round % 7 + i);
        route->points.push_back(p);
      }
      // The selected pointer dangles from this clear until it is set again below; the lock hides
      // that gap from RenderStep.
      routes_.routes.clear();
      routes_.routes.push_back(std::move(route));
      routes_.selected = routes_.routes.back().get();
    });
    // The navigation monitor writes the monitoring values under the mutex.
    MutexLock lock(routes_.mutex);
    // These values do not follow the route's length: round 15 leaves 5 route points, 7 times and
    // next waypoint 2, while other rounds give no times or waypoint -1. The drawing has to cope
    // with each mix.
    routes_.monitoring.nextWaypoint = round % 6 - 1;
    routes_.monitoring.waypointTimes.assign(static_cast<size_t>(round % 8), 30.0 * round);
  }

  SymbolTable points_{SymbolTable::kPoint}, lines_{SymbolTable::kLine}, areas_{SymbolTable::kArea};
  std::vector<std::unique_ptr<UserMark>> marks_;
  RouteStore routes_;
  NoticeStore notices_;
  CorrectionStore corrections_;
};

TEST_F(OverlayThreadsTest, DrawingRunsWhileTheUiThreadChangesEveryStore) {
  RenderThread::ClearStop();
  RenderThread::SetThreaded(true);
  std::atomic<int> steps{0};
  std::thread renderer([this, &steps] {
    OverlayRecorder sink;
    std::vector<IntPoint> scratch;
    while (!RenderThread::StopRequested()) {
      // The pause is honoured here, between drawings, when this thread reads no store. An abort
      // flag still set afterwards is cleared next, so that it does not cut the new step short.
      RenderThread::HonourPause();
      RenderThread::ClearAbort();
      RenderStep(sink, scratch);
      ++steps;
    }
  });
  for (int round = 0; round < 200; ++round) {
    ReloadLists(round);
    ChangeMarksAndRoutes(round);
  }
  while (steps.load() < 5) std::this_thread::yield();
  // The join has to come before the flags are reset: clearing the stop first could let the loop
  // miss it and run on.
  RenderThread::RequestStop();
  renderer.join();
  RenderThread::SetThreaded(false);
  RenderThread::ClearStop();
  RenderThread::ClearAbort();
  EXPECT_GE(steps.load(), 5);
}

}  // namespace
}  // namespace Velmar
