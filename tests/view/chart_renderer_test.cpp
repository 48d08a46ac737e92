#include "view/chart_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/engine_state.h"
#include "s52/display_settings.h"
#include "tests/support/fake_chart_passes.h"
#include "view/chart.h"
#include "view/chart_passes.h"
#include "view/display_change.h"
#include "view/render_thread.h"
#include "view/tile_cache.h"
#include "view/tracking_layer.h"
#include "core/clock.h"

namespace Velmar {
namespace {

using testdata::FakeChartPasses;

constexpr int32_t kTile = 64;

// Every pixel of an image (opaque BGRA) as colours, row by row.
std::vector<Color> Pixels(Image& image) {
  std::vector<Color> out;
  ImageLock lock;
  if (!lock.Lock(&image)) return out;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = lock.data + size_t(y) * lock.stride;
    for (int32_t x = 0; x < image.width; ++x) {
      out.emplace_back(row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]);
    }
  }
  return out;
}

// What the settled picture must be, worked out pixel by pixel from the view's
// own tile grid: the fake tile colour (or the background for a blank tile)
// under each pixel centre, with the view pass's mark on top.
std::vector<Color> ExpectedPicture(const ChartViewParams& view, const Color& background) {
  std::vector<Color> out;
  for (int32_t y = 0; y < view.viewportHeight; ++y) {
    for (int32_t x = 0; x < view.viewportWidth; ++x) {
      const RectF& m = FakeChartPasses::kMark;
      if (x >= m.left && x < m.right && y >= m.top && y < m.bottom) {
        out.push_back(FakeChartPasses::kMarkColour);
        continue;
      }
      const PointD w = view.ScreenToWorld(x + 0.5, y + 0.5);
      const TileIndex t = view.TileIndexOfPoint(w.x, w.y, kTile);
      out.push_back(FakeChartPasses::IsBlank(t.column, t.row) ? background
                                                              : FakeChartPasses::TileColour(t.column, t.row));
    }
  }
  return out;
}

int CountDifferences(const std::vector<Color>& a, const std::vector<Color>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    n += a[i] == b[i] ? 0 : 1;
  }
  return n;
}

std::set<std::pair<int32_t, int32_t>> CoverOf(const ChartViewParams& view) {
  TileCover cover;
  cover.Compute(RectI{0, 0, view.viewportWidth, view.viewportHeight}, view, kTile);
  std::set<std::pair<int32_t, int32_t>> out;
  for (const TilePosition& t : cover.tiles) out.emplace(t.column, t.row);
  return out;
}

// An active chart of 320 x 240 over the fake passes, with a tile cache, a
// tile size of 64 and the renderer unthreaded (each step runs here).
class ChartRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTileSize(kTile);
    g_tileCache = new TileCache();
    SetRenderedTileCacheClear([] { g_tileCache->Clear(); });
    SetChartPasses(passes);
    chart.ChangeView([](ChartViewParams& v) {
      v.ZoomAtCenter(1 << 12);
      v.CenterOnWorldPoint(1.5e6, 6.2e6);
    });
    chart.SetActive(true);
    background = GlobalDisplaySettings().backgroundColor.Get();
  }
  void TearDown() override {
    StopRenderThread();
    chart.SetActive(false);
    SetChartPasses(nullptr);
    SetRenderedTileCacheClear(nullptr);
    UninstallDisplaySettingsChange();
    delete g_tileCache;
    g_tileCache = nullptr;
    SetTileSize(256);
  }

  // Runs steps until the chart needs none; false when it never settles.
  bool Settle() {
    for (int i = 0; i < 8; ++i) {
      if (!chart.renderer->NeedsRender()) return true;
      chart.renderer->Render(missing, tileSurface, cover);
    }
    return false;
  }

  std::vector<Color> Front() {
    MutexLock lock(ChartLock());
    return Pixels(chart.renderer->front->image);
  }

  std::shared_ptr<FakeChartPasses> passes = std::make_shared<FakeChartPasses>();
  Chart chart{320, 240};
  Color background;
  std::vector<TilePosition> missing;
  ImageCanvas tileSurface;
  TileCover cover;
};

TEST_F(ChartRendererTest, TheSettledPictureIsTilesUnderTheViewPassPlainAndTurned) {
  for (const int32_t rotation : {0, 9000, 3000, 33333}) {
    SCOPED_TRACE(rotation);
    chart.ChangeView([rotation](ChartViewParams& v) { v.SetRotation(rotation); });
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CountDifferences(Front(), ExpectedPicture(chart.Snapshot(), background)), 0);
    EXPECT_TRUE(chart.renderer->baseComplete.load());
  }
  EXPECT_GT(passes->outlinePasses.load(), 0);
}

TEST_F(ChartRendererTest, APanShiftsTheOldPictureAtOnceAndTheNextRenderDrawsOnlyNewTiles) {
  ASSERT_TRUE(Settle());
  const ChartViewParams before = chart.Snapshot();
  const std::vector<Color> old = Front();
  chart.ChangeView([](ChartViewParams& v) { v.Pan(37, -21); });
  const ChartViewParams after = chart.Snapshot();
  {
    MutexLock lock(ChartLock());
    chart.renderer->ShiftFront(before, after);
  }
  // The world point under each pixel keeps its colour where it was shown.
  const std::vector<Color> shifted = Front();
  const IntPoint p = after.WorldToScreen(before.ScreenToWorld(100, 100).x, before.ScreenToWorld(100, 100).y);
  const int32_t dx = p.x - 100, dy = p.y - 100;
  ASSERT_TRUE(dx != 0 || dy != 0);
  int wrong = 0;
  for (int32_t y = 0; y < 240; ++y) {
    for (int32_t x = 0; x < 320; ++x) {
      const int32_t ox = x - dx, oy = y - dy;
      const bool inside = ox >= 0 && ox < 320 && oy >= 0 && oy < 240;
      const Color want = inside ? old[size_t(oy) * 320 + ox] : background;
      wrong += shifted[size_t(y) * 320 + x] == want ? 0 : 1;
    }
  }
  EXPECT_EQ(wrong, 0);

  const auto oldCover = CoverOf(before);
  int fresh = 0;
  for (const auto& t : CoverOf(after)) fresh += oldCover.count(t) ? 0 : 1;
  const int tilesBefore = passes->tilePasses.load();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(passes->tilePasses.load() - tilesBefore, fresh);
  EXPECT_EQ(CountDifferences(Front(), ExpectedPicture(after, background)), 0);

  // Back where it was: every tile comes from the cache, and the picture is
  // composed in one step with one view pass, the base complete.
  const int tilesThere = passes->tilePasses.load(), viewsThere = passes->viewPasses.load();
  chart.ChangeView([](ChartViewParams& v) { v.Pan(-37, 21); });
  ASSERT_TRUE(chart.renderer->NeedsRender());
  EXPECT_TRUE(chart.renderer->Render(missing, tileSurface, cover));
  EXPECT_FALSE(chart.dirty.load());
  EXPECT_TRUE(chart.renderer->baseComplete.load());
  EXPECT_EQ(passes->tilePasses.load(), tilesThere);
  EXPECT_EQ(passes->viewPasses.load() - viewsThere, 1);
  EXPECT_EQ(CountDifferences(Front(), ExpectedPicture(chart.Snapshot(), background)), 0);
  const ChartViewParams now = chart.Snapshot();
  {
    MutexLock lock(ChartLock());
    EXPECT_TRUE(ChartViewParams::SameView(chart.renderer->view, now));
  }
}

// Tiles that are pictures rather than one colour, so that the cache keeps
// them as images: the left half the tile's colour, the right half the shade,
// see-through on every other tile.
class PatternPasses : public FakeChartPasses {
 public:
  bool DrawTile(Chart&, const ChartViewParams&, Canvas& canvas, int32_t column, int32_t row, const Color& clear,
                int32_t size) override {
    ++tilePasses;
    canvas.Clear(clear);
    if (IsBlank(column, row)) return false;
    const float half = float(size) / 2, whole = float(size);
    canvas.SetFillColor(TileColour(column, row));
    canvas.DrawRect(RectF{0, 0, half, whole}, 0);
    canvas.SetFillColor(Color(shade.r, shade.g, shade.b, (column + row) % 2 != 0 ? 128 : 255));
    canvas.DrawRect(RectF{half, 0, whole, whole}, 0);
    return true;
  }
  Color shade{200, 40, 40, 255};
};

// Pans back and forth between views whose tiles the cache holds: each picture
// composed from the cache is the one drawn afresh, also after the tiles were
// drawn again with other pixels.
TEST_F(ChartRendererTest, APictureComposedFromTheCacheIsTheOneDrawnAfresh) {
  const auto pattern = std::make_shared<PatternPasses>();
  SetChartPasses(pattern);
  const auto drawnAfresh = [&] {
    g_tileCache->Clear();
    chart.Invalidate(true);
    EXPECT_TRUE(Settle());
    return Front();
  };
  const auto panAndSettle = [&](double dx, double dy) {
    chart.ChangeView([dx, dy](ChartViewParams& v) { v.Pan(dx, dy); });
    EXPECT_TRUE(Settle());
  };
  ASSERT_TRUE(Settle());
  std::vector<Color> pictures[2];
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    pattern->shade = round == 0 ? Color(200, 40, 40, 255) : Color(30, 90, 220, 255);
    const std::vector<Color> there = drawnAfresh();
    panAndSettle(70, -45);
    panAndSettle(-70, 45);
    EXPECT_EQ(CountDifferences(Front(), there), 0);
    panAndSettle(70, -45);
    panAndSettle(-70, 45);
    pictures[round] = Front();
    EXPECT_EQ(CountDifferences(pictures[round], there), 0);
  }
  EXPECT_GT(CountDifferences(pictures[0], pictures[1]), 0);
}

TEST_F(ChartRendererTest, AZoomKeepsTheCentreWhileATwentyfoldZoomClearsTheFront) {
  ASSERT_TRUE(Settle());
  const ChartViewParams before = chart.Snapshot();
  const std::vector<Color> old = Front();
  struct Case {
    double factor;
    bool cleared;
  };
  for (const Case c : {Case{2, false}, Case{20, true}, Case{1.0 / 20, true}}) {
    SCOPED_TRACE(c.factor);
    ChartViewParams after = before;
    after.ZoomAtCenter(c.factor);
    {
      MutexLock lock(ChartLock());
      chart.renderer->front->canvas.BeginDraw();
      chart.renderer->front->canvas.DrawImageAt(chart.renderer->back->image, 0, 0, 0);
      chart.renderer->front->canvas.EndDraw();
      chart.renderer->ReprojectFront(before, after);
    }
    const std::vector<Color> now = Front();
    int cleared = 0;
    for (const Color& px : now) cleared += px == background ? 1 : 0;
    if (c.cleared) {
      EXPECT_EQ(cleared, int(now.size()));
    } else {
      EXPECT_EQ(now[size_t(120) * 320 + 160], old[size_t(120) * 320 + 160]);
      EXPECT_LT(cleared, int(now.size()));
    }
    // Put the settled picture back for the next case.
    chart.renderer->Invalidate();
    chart.ChangeView([&before](ChartViewParams& v) { v.CopyView(before); });
    chart.renderer->view = before;
    chart.renderer->baseComplete.store(false);
    ASSERT_TRUE(Settle());
  }
}

// A turn re-projects the old picture so that each pixel shows what its world
// point showed before (tile edges may blend, so a few per cent may differ).
TEST_F(ChartRendererTest, ATurnReprojectsTheOldPictureAboutTheCentre) {
  ASSERT_TRUE(Settle());
  const ChartViewParams before = chart.Snapshot();
  const std::vector<Color> old = Front();
  for (const int32_t turn : {9000, 3000, 31000}) {
    SCOPED_TRACE(turn);
    ChartViewParams after = before;
    after.SetRotationCenter(after.ScreenToWorld(160, 120));
    after.SetRotation(turn);
    after.ZoomAtCenter(1.25);
    {
      MutexLock lock(ChartLock());
      chart.renderer->ReprojectFront(before, after);
    }
    const std::vector<Color> now = Front();
    int compared = 0, differing = 0;
    for (int32_t y = 0; y < 240; ++y) {
      for (int32_t x = 0; x < 320; ++x) {
        const PointD w = after.ScreenToWorld(x + 0.5, y + 0.5);
        const PointD o = before.WorldToPixel(w);
        if (o.x < 1 || o.y < 1 || o.x >= 319 || o.y >= 239) continue;
        ++compared;
        differing += now[size_t(y) * 320 + x] == old[size_t(o.y) * 320 + size_t(o.x)] ? 0 : 1;
      }
    }
    EXPECT_GT(compared, 320 * 240 / 3);
    EXPECT_LT(differing, compared / 25);
    // Compose the settled picture again for the next turn.
    chart.renderer->baseComplete.store(false);
    chart.dirty.store(true);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(CountDifferences(Front(), old), 0);
  }
}

TEST_F(ChartRendererTest, AGrownWindowKeepsTheOldPictureTopLeftUntilTheNewOneArrives) {
  ASSERT_TRUE(Settle());
  const std::vector<Color> old = Front();
  // Tiles abort the step at once, so only the surfaces are fitted.
  chart.ChangeView([](ChartViewParams& v) {
    v.viewportWidth = 400;
    v.viewportHeight = 260;
  });
  RenderThread::SetThreaded(true);
  RenderThread::Wake();  // raises the abort flag
  chart.renderer->Render(missing, tileSurface, cover);
  RenderThread::SetThreaded(false);
  const std::vector<Color> grown = Front();
  ASSERT_EQ(grown.size(), size_t(400) * 260);
  int wrong = 0;
  for (int32_t y = 0; y < 260; ++y) {
    for (int32_t x = 0; x < 400; ++x) {
      const Color want = x < 320 && y < 240 ? old[size_t(y) * 320 + x] : background;
      wrong += grown[size_t(y) * 400 + x] == want ? 0 : 1;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(chart.dirty.load());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(CountDifferences(Front(), ExpectedPicture(chart.Snapshot(), background)), 0);
}

TEST_F(ChartRendererTest, NothingRendersWithoutAViewportOrWithAnOversizedTile) {
  chart.ChangeView([](ChartViewParams& v) { v.viewportWidth = 0; });
  EXPECT_FALSE(chart.renderer->NeedsRender());
  chart.ChangeView([](ChartViewParams& v) { v.viewportWidth = 320; });
  SetTileSize(4097);
  EXPECT_FALSE(chart.renderer->Render(missing, tileSurface, cover));
  EXPECT_EQ(passes->tilePasses.load(), 0);
  EXPECT_TRUE(chart.dirty.load());
  SetTileSize(kTile);
}

// A render layer that counts its draws and marks one pixel.
class CountingLayer : public TrackingLayer {
 public:
  void Draw(Canvas* canvas, Chart*, Chart*) override {
    ++draws;
    canvas->SetFillColor(Color(0, 255, 0, 255));
    canvas->DrawRect(RectF{300, 200, 301, 201}, 0);
  }
  int draws = 0;
};

TEST_F(ChartRendererTest, RenderLayersAreRedrawnOverTheCompleteBaseOnceTheirIntervalPasses) {
  ScopedManualClock clock;
  auto layer = std::make_shared<CountingLayer>();
  chart.SetActive(false);
  ASSERT_TRUE(chart.renderLayers.Add(layer));
  chart.refreshIntervalMs = 1000;
  chart.SetActive(true);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(layer->draws, 1);
  const int tiles = passes->tilePasses.load();
  const int views = passes->viewPasses.load();

  clock.AdvanceMs(999);
  EXPECT_FALSE(chart.renderer->NeedsRender());
  clock.AdvanceMs(1);
  ASSERT_TRUE(chart.renderer->NeedsRender());
  EXPECT_TRUE(chart.renderer->Render(missing, tileSurface, cover));
  EXPECT_EQ(layer->draws, 2);
  EXPECT_EQ(passes->tilePasses.load(), tiles);
  EXPECT_EQ(passes->viewPasses.load(), views);
  std::vector<Color> want = ExpectedPicture(chart.Snapshot(), background);
  want[size_t(200) * 320 + 300] = Color(0, 255, 0, 255);
  EXPECT_EQ(CountDifferences(Front(), want), 0);
  EXPECT_FALSE(chart.renderer->NeedsRender());
  chart.SetActive(false);
  chart.renderLayers.Clear();
}

// Waits until the chart is clean; false after ten seconds.
bool WaitSettled(Chart& chart) {
  for (int i = 0; i < 1000; ++i) {
    if (!chart.dirty.load()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(ChartRendererTest, ASettingsChangeAbortsARenderWhichRunsAgainAfterTheResume) {
  InstallDisplaySettingsChange();
  std::atomic<bool> holdTiles{true};
  std::atomic<int> abortedTiles{0};
  passes->duringTile = [&] {
    while (holdTiles.load()) {
      if (IsRenderAborted()) {
        ++abortedTiles;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  StartRenderThread();
  while (passes->tilePasses.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bool ranPaused = false;
  ChangeDisplaySettings([&] { ranPaused = RenderThread::State() == RenderState::Paused; }, {});
  EXPECT_TRUE(ranPaused);
  EXPECT_EQ(abortedTiles.load(), 1);
  holdTiles.store(false);
  ASSERT_TRUE(WaitSettled(chart));
  EXPECT_EQ(CountDifferences(Front(), ExpectedPicture(chart.Snapshot(), background)), 0);

  // Shutdown joins promptly even while a tile pass is under way.
  holdTiles.store(true);
  const int passesBefore = passes->tilePasses.load();
  RenderThread::RunPaused([] { g_tileCache->Clear(); });  // so that tiles are drawn again
  chart.Invalidate(true);
  while (passes->tilePasses.load() == passesBefore) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto start = std::chrono::steady_clock::now();
  StopRenderThread();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(RenderThreadRunning());
}

// A test thread changes everything a user can while the thread renders; the
// picture still settles to the right one (ThreadSanitizer checks the rest).
TEST_F(ChartRendererTest, RendersSettleWhileViewsSettingsAndChartsChange) {
  InstallDisplaySettingsChange();
  StartRenderThread();
  Chart second(200, 150);
  for (int round = 0; round < 60; ++round) {
    switch (round % 8) {
      case 0: chart.ChangeView([](ChartViewParams& v) { v.Pan(13, -7); }); break;
      case 1: chart.ChangeView([](ChartViewParams& v) { v.ZoomAtCenter(1.5); }); break;
      case 2: chart.ChangeView([round](ChartViewParams& v) { v.SetRotation(round * 500); }); break;
      case 3:
        chart.ChangeView([round](ChartViewParams& v) {
          v.viewportWidth = 300 + round;
          v.viewportHeight = 200 + round / 2;
        });
        break;
      case 4: chart.Invalidate(round % 16 == 4); break;
      case 5: SetTileSize(round % 16 == 5 ? 48 : kTile); break;
      case 6: second.SetActive(!second.active.load()); break;
      default: chart.ChangeView([](ChartViewParams& v) { v.ZoomAtCenter(1 / 1.5); }); break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
  }
  second.SetActive(false);
  SetTileSize(kTile);
  chart.ChangeView([](ChartViewParams& v) {
    v.viewportWidth = 320;
    v.viewportHeight = 240;
  });
  ASSERT_TRUE(WaitSettled(chart));
  StopRenderThread();
  EXPECT_EQ(CountDifferences(Front(), ExpectedPicture(chart.Snapshot(), background)), 0);
}

}  // namespace
}  // namespace Velmar
