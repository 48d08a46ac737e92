/*
 * Checks what a chart does outside the drawing itself: its place in the registry, the renderer it
 * holds while active, the marks an invalidation leaves, and the layer lists it owns. No render
 * thread is started, so flags and surfaces can be read right after each call. Activation goes
 * through the process-wide registry and the scale cases share one main chart, so they compare with
 * an earlier count or put state back.
 */
#include "view/chart.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/engine_state.h"
#include "core/mercator.h"
#include "view/chart_registry.h"
#include "view/chart_renderer.h"
#include "view/render_thread.h"
#include "tests/support/painter_support.h"
#include "view/tracking_layer.h"

namespace Velmar {
namespace {

// Takes its type id from the test, so two separate layers can carry the same id and show which one
// Find returns.
class IdLayer : public TrackingLayer {
 public:
  explicit IdLayer(int32_t id) : id_(id) {}
  int32_t TypeId() const override { return id_; }

 private:
  int32_t id_;
};

// Ids count on and are not handed out twice: b, which held 10002, comes back as 10004 although the
// list is empty by then.
TEST(ChartRegistryTest, IdsStartAt10001AndRemovingTheCursorChartClearsIt) {
  ChartRegistry registry;
  Chart a, b, c;
  registry.Add(&a);
  registry.Add(&b);
  registry.Add(&c);
  EXPECT_EQ(a.registryId, 10001);
  EXPECT_EQ(b.registryId, 10002);
  EXPECT_EQ(c.registryId, 10003);
  EXPECT_EQ(registry.Count(), 3);

  // A cursor left on a removed chart would point at something the list no longer links, so
  // removing b resets it; removing c further down leaves the cursor on a.
  RenderThread::SetCursor(&b);
  registry.Remove(&b);
  EXPECT_EQ(RenderThread::Cursor(), nullptr);
  EXPECT_EQ(b.registryId, 0);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.prev, &a);

  RenderThread::SetCursor(&a);
  registry.Remove(&c);
  EXPECT_EQ(RenderThread::Cursor(), &a);
  EXPECT_EQ(registry.Tail(), &a);
  registry.Remove(&a);
  EXPECT_EQ(registry.Head(), nullptr);
  EXPECT_EQ(registry.Tail(), nullptr);
  EXPECT_EQ(registry.Count(), 0);
  RenderThread::SetCursor(nullptr);

  int visited = 0;
  registry.ForEach([&visited](Chart*) { ++visited; });
  registry.ForEach({});
  EXPECT_EQ(visited, 0);
  registry.Add(&b);
  EXPECT_EQ(b.registryId, 10004);
  registry.Remove(&b);
}

TEST(ChartTest, ActivationOwnsARendererAndARegistryPlace) {
  Chart chart;
  // Other charts may be registered in this process, so only the difference from this count is
  // tested.
  const int32_t before = ChartRegistry::Instance().Count();
  // The result is the state before the call: false here, true once the chart is active.
  EXPECT_FALSE(chart.SetActive(true));
  EXPECT_TRUE(chart.SetActive(true));  // unchanged
  EXPECT_NE(chart.renderer, nullptr);
  EXPECT_GT(chart.registryId, 10000);
  EXPECT_EQ(ChartRegistry::Instance().Count(), before + 1);
  EXPECT_TRUE(chart.dirty.load());
  EXPECT_TRUE(chart.SetActive(false));
  EXPECT_EQ(chart.renderer, nullptr);
  EXPECT_EQ(chart.registryId, 0);
  EXPECT_EQ(ChartRegistry::Instance().Count(), before);
}

TEST(ChartTest, InvalidateDoesNothingWhileInactive) {
  Chart chart;
  chart.dirty.store(false);
  chart.Invalidate(true);
  EXPECT_FALSE(chart.dirty.load());
  EXPECT_FALSE(chart.repaint.load());

  chart.SetActive(true);
  // Activation raises dirty, so it is lowered first; otherwise the check after Invalidate(true)
  // would prove nothing.
  chart.dirty.store(false);
  chart.renderer->baseComplete.store(true);
  ImageCanvas& front = *chart.renderer->front;
  ASSERT_TRUE(front.Resize(4, 4));
  front.Fill(Color(255, 0, 0, 255));
  chart.Invalidate(false);
  EXPECT_EQ(testdata::PixelAt(front.image, 1, 1), Color(255, 0, 0, 255));
  EXPECT_TRUE(chart.renderer->baseComplete.load());
  // Without a presentation library the background is transparent black.
  chart.Invalidate(true);
  EXPECT_EQ(testdata::PixelAt(front.image, 1, 1), Color());
  EXPECT_TRUE(chart.dirty.load());
  EXPECT_TRUE(chart.repaint.load());
  EXPECT_FALSE(chart.renderer->baseComplete.load());
}

TEST(ImageCanvasTest, ResizeKeepsASurfaceOfTheSameSize) {
  ImageCanvas surface;
  EXPECT_FALSE(surface.Resize(0, 5));
  EXPECT_FALSE(surface.valid);
  ASSERT_TRUE(surface.Resize(8, 6));
  const auto* pixels = surface.image.bitmap.get();
  ASSERT_TRUE(surface.Resize(8, 6));
  EXPECT_EQ(surface.image.bitmap.get(), pixels);
  ASSERT_TRUE(surface.Resize(9, 6));
  EXPECT_EQ(surface.image.width, 9);
  surface.Release();
  EXPECT_FALSE(surface.valid);
}

TEST(ChartTest, LayersAreAddedOnlyToAnInactiveOwner) {
  Chart chart;
  auto first = std::make_shared<IdLayer>(7);
  auto second = std::make_shared<IdLayer>(7);
  EXPECT_TRUE(chart.overlayLayers.Add(first));
  EXPECT_TRUE(chart.overlayLayers.Add(second));
  EXPECT_TRUE(chart.overlayLayers.Add(first));  // listed twice
  EXPECT_FALSE(chart.overlayLayers.Add(nullptr));
  EXPECT_EQ(chart.overlayLayers.layers.size(), 3u);
  // With two layers of id 7, the one added first is found.
  EXPECT_EQ(chart.overlayLayers.Find(7), first);
  EXPECT_EQ(chart.overlayLayers.Find(8), nullptr);

  LayerList ownerless;
  EXPECT_FALSE(ownerless.Add(first));

  chart.SetActive(true);
  EXPECT_FALSE(chart.renderLayers.Add(std::make_shared<IdLayer>(1)));
  EXPECT_TRUE(chart.renderLayers.Empty());
}

TEST(ChartTest, MainChartScaleAimsAtOneToAHundredAtLeast) {
  Chart& main = MainChart();
  const ChartViewParams saved = main.Snapshot();
  SetMainChartSize(800, 600);
  main.dirty.store(false);
  SetMainChartSize(800, 600);
  EXPECT_FALSE(main.dirty.load());  // unchanged size
  // A request for 1:50 is held at 1:100, so n / 100 comes out at 1.
  SetMainChartScale(50);
  const double n = main.Snapshot().ScaleDenominator(DisplayScale(), Mercator::Wgs84());
  EXPECT_NEAR(n / 100, 1, 1e-8);
  EXPECT_TRUE(main.dirty.load());

  FitMainChartTo(RectD(0, 0, 0, 100), 1);  // empty: nothing
  EXPECT_NEAR(main.Snapshot().ScaleDenominator(DisplayScale(), Mercator::Wgs84()), n, 1e-9);

  // From rotation 0, a turn of -9000 is stored as 36000 - 9000 = 27000, not as a negative angle.
  RotateAboutViewCenter(-9000);
  EXPECT_EQ(main.Snapshot().rotationCentiDeg, 27000);
  main.CopyView(saved);
  // The next case expects this same chart to have a 0 by 0 viewport when both run in one process.
  main.viewportWidth = main.viewportHeight = 0;
}

TEST(ChartTest, MainChartStartsWithAnEmptyViewport) {
  const ChartViewParams v = MainChart().Snapshot();
  EXPECT_EQ(v.viewportWidth, 0);
  EXPECT_EQ(v.viewportHeight, 0);
  EXPECT_EQ(v.worldLimits.right, kWorldHalfM);
}

}  // namespace
}  // namespace Velmar
