// The meeting list: RefreshList over 500 records, unchanged and all new;
// and the meeting block's paint with 20 rows, also as a share of the 16 ms
// of a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_settings.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "panels/bk_meeting.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/color_scheme.h"
#include "ui/root.h"
#include "ui/shelf.h"

namespace {

using namespace Velmar;

constexpr double kFrameMs = 16.0;

ShipMeeting::Snapshot Ships(uint32_t first, int count) {
  ShipMeeting::Snapshot s;
  s.valid = true;
  for (int i = 0; i < count; ++i) {
    ShipMeeting::ShipInfo info;
    // Ids are consecutive: 500 ships from 200000000 end at 200000499.
    info.mmsi = first + uint32_t(i);
    info.label = "SHIP " + std::to_string(i);
    info.hasMeeting = true;
    s.ships.push_back(info);
  }
  return s;
}

// A root of 320 x 1000 pixels with the block filling its shelf.
struct Scene {
  Scene() {
    SetDisplayScale(0.2f);
    UI::SetColorScheme(0);
    MeetingPoint = true;
    // The source captures this scene and returns a copy of its snapshot at each call, so a
    // benchmark changes the data by assigning snapshot before Refresh.
    UI::SetMeetingSnapshotSource([this] { return snapshot; });
    root.rootGroup().frame = RectF{0, 0, 320, 1000};
    shelf = new uiShelf();
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 0});
    shelf->SetLeftAnchor(a);
    shelf->SetTopAnchor(a);
    shelf->SetSize(320, 1000, 0);
    root.AddView(shelf);
    block = new UI::BkMeeting();
    shelf->shelfModel()->Append(block);
    block->Build();
    shelf->Reload();
    root.Layout();
    ready = picture.Create(320, 1000) && canvas.BeginImage(picture);
  }
  ~Scene() {
    // The installed source holds a pointer to this scene, so it must be taken out before the scene
    // is gone. The global flag is put back too, so it does not carry over into the next benchmark.
    UI::SetMeetingSnapshotSource(nullptr);
    MeetingPoint = false;
  }
  // Lets the refresh run at once.
  void Refresh() {
    UI::ResetMeetingRefreshTime();
    block->RefreshList();
  }

  // Time comes from a manual clock that the benchmarks never advance, which is why Refresh resets
  // the refresh time instead of waiting for it to pass.
  ScopedManualClock clock{1000000};
  ShipMeeting::Snapshot snapshot;
  uiRoot root;
  uiShelf* shelf = nullptr;
  UI::BkMeeting* block = nullptr;
  Image picture;
  Canvas canvas;
  bool ready = false;
};

void BM_RefreshUnchanged500(benchmark::State& state) {
  Scene s;
  s.snapshot = Ships(200000000, 500);
  // The first refresh fills the list outside the timed loop, so the timed ones meet records that
  // are already there.
  s.Refresh();
  for (auto _ : state) s.Refresh();
}
BENCHMARK(BM_RefreshUnchanged500)->Unit(benchmark::kMicrosecond);

void BM_RefreshAllNew500(benchmark::State& state) {
  Scene s;
  uint32_t first = 200000000;
  for (auto _ : state) {
    // The step of 1000 is larger than the 500 ids in use, so neighbouring snapshots share none:
    // 200001000 to 200001499 is followed by 200002000 to 200002499. Building the snapshot is part
    // of the measured time.
    first += 1000;
    s.snapshot = Ships(first, 500);
    s.Refresh();
  }
}
BENCHMARK(BM_RefreshAllNew500)->Unit(benchmark::kMicrosecond);

void BM_MeetingPaint20(benchmark::State& state) {
  Scene s;
  s.snapshot = Ships(300000000, 20);
  // The 20 rows are filled in before timing, so the loop measures drawing alone.
  s.Refresh();
  if (!s.ready) {
    state.SkipWithError("no picture");
    return;
  }
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.canvas.BeginDraw();
    s.root.Draw(&s.canvas);
    s.canvas.EndDraw();
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["frame_share"] = benchmark::Counter(totalMs / kFrameMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MeetingPaint20)->Unit(benchmark::kMicrosecond);

}  // namespace
