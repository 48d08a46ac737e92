// The rendered selection and snap layers drawing on a render thread while
// the UI thread moves the pointer and the cursor point, snaps and unsnaps,
// changes the plot list's selection and edits (modes, vertices, clears), as
// the chart window and the panels do.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "layers/chart_ui_services.h"
#include "layers/chart_window_flags.h"
#include "layers/edit_object.h"
#include "layers/overlay_sink.h"
#include "layers/plot_selection.h"
#include "layers/select_layers.h"
#include "nav/user_mark.h"
#include "tests/layers/overlay_fixture.h"

namespace PPU {
namespace {

using Velmar::IntPoint;
using Velmar::PointD;

class EditThreadsTest : public Velmar::testdata::OverlayLayerTest {
 protected:
  void SetUp() override {
    OverlayLayerTest::SetUp();
    for (int32_t id = 1; id <= 20; ++id) {
      auto mark = std::make_unique<Velmar::UserMark>();
      mark->id = id;
      mark->kind = id % 4 == 0 ? 4 : 1;
      mark->radius = 100000;
      const IntPoint p{id * 400000, id * 400000};
      mark->points = {p};
      mark->bounds = Velmar::RectI{p.x, p.y, p.x, p.y};
      marks_.push_back(std::move(mark));
    }
  }
  void TearDown() override {
    g_editObject.Clear();
    ResetChartWindowFlags();
    Velmar::PlotListSelection().Withdraw();
  }

  // One render of the two layers of the chart image, from the live state.
  int32_t RenderStep(Velmar::OverlayRecorder& sink) {
    SelectPass pass;
    pass.view = &view_;
    pass.colours = day_;
    pass.sink = &sink;
    pass.marks = &marks_;
    ReadLiveSelectState(false, true, pass);
    const int32_t framed = SelectObjectLyr::DrawPass(pass);
    SnapPointLyr::DrawPass(pass);
    sink.calls.clear();
    return framed;
  }

  // One UI step: a pointer move, snapping, a selection change and an edit.
  static void UiStep(int i) {
    Velmar::SetChartPointer(Velmar::PointF{float(i % 1000), float((i * 7) % 1000)});
    g_editObject.SetCursorPoint(PointD(i * 10.0, i * 20.0));
    CursorSnapped = (i % 3) == 0;
    std::set<int32_t> ids;
    for (int32_t id = 1; id <= 20; id += 1 + i % 4) ids.insert(id);
    Velmar::PlotListSelection().Publish(ids);
    if (i % 50 == 0) {
      g_editObject.Clear();
      g_editObject.kind = kEditKindLine;
      g_editObject.enabled = true;
      g_editObject.mode = kEditModeAppend;
    }
    int32_t index = -1;
    g_editObject.AddPoint(PointD(i, i), index);
    g_editObject.SelectPointIndex(i % 5);
    if (i % 7 == 0) g_editObject.mode = (i / 7) % 4;
    if (i % 11 == 0) g_editObject.enabled = !g_editObject.enabled;
  }

  std::vector<std::unique_ptr<Velmar::UserMark>> marks_;
};

TEST_F(EditThreadsTest, SelectionAndSnapLayersDrawWhileTheUiEdits) {
  std::atomic<bool> stop{false};
  std::atomic<int64_t> renders{0};
  std::thread render([&] {
    Velmar::OverlayRecorder sink;
    while (!stop.load()) {
      RenderStep(sink);
      ++renders;
    }
  });
  for (int i = 0; i < 3000; ++i) UiStep(i);
  // Let the renderer see the last state at least once.
  const int64_t seen = renders.load();
  while (renders.load() < seen + 2) std::this_thread::yield();
  stop = true;
  render.join();
  EXPECT_GT(renders.load(), 0);
}

}  // namespace
}  // namespace PPU
