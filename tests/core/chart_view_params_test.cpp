/*
 * Exercises the view state of a chart: the scale, offsets, rotation and centre that carry world
 * metres to screen pixels and back. The tests build a view by default construction or through
 * MakeView, change it, and compare the mapped points and rectangles with worked figures or with
 * the way back. World y grows upward and screen y downward, yet world rectangles keep the smaller
 * y in top. Scale, rotation and offsets depend on one another, so several tests check that
 * changing one leaves a chosen point where it was on the screen.
 */
#include "core/chart_view_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/draw_transform.h"
#include "core/geodesy.h"
#include "core/mercator.h"

namespace Velmar {
namespace {

// A view of the given viewport, scale and rotation, centred on a world point.
ChartViewParams MakeView(int32_t w, int32_t h, double scale, int32_t centiDeg, PointD centre) {
  // Centring comes last because it must place the point with the final scale and rotation.
  // Snapping is off so that a later zoom does not round the scale given here.
  ChartViewParams v;
  v.viewportWidth = w;
  v.viewportHeight = h;
  v.snapToWebMapZoom = false;
  v.scalePxPerM = scale;
  v.SetRotationCenter(centre);
  v.SetRotation(centiDeg);
  v.CenterOnWorldPoint(centre.x, centre.y);
  return v;
}

TEST(ChartViewParamsTest, DefaultsShowTheWholeWorld512PixelsWide) {
  const ChartViewParams v;
  // 512 px over a world 40075016.68 m wide. The offsets of 256 put the world's origin in the
  // middle of the viewport.
  EXPECT_DOUBLE_EQ(v.scalePxPerM, 1.2776039596366555e-05);
  EXPECT_EQ(v.offsetXPx, 256);
  EXPECT_EQ(v.offsetYPx, 256);
  EXPECT_TRUE(v.snapToWebMapZoom);
  const RectD screen = v.WorldRectToScreen(v.worldLimits);
  EXPECT_NEAR(screen.left, 0, 1e-9);
  EXPECT_NEAR(screen.right, 512, 1e-9);
  EXPECT_NEAR(screen.top, 0, 1e-9);
  EXPECT_NEAR(screen.bottom, 512, 1e-9);
}

TEST(ChartViewParamsTest, RotationIsKeptWithin0To35999) {
  const struct {
    int32_t in;
    // Whole turns of 36000 are added or taken away: -9000 + 36000 = 27000, 72001 - 2 * 36000 = 1.
    // The stored sine and cosine must belong to the wrapped angle.
    int32_t stored;
  } cases[] = {{-9000, 27000}, {36000, 0}, {72001, 1}, {-36000, 0}, {35999, 35999}, {-1, 35999}};
  for (const auto& c : cases) {
    ChartViewParams v;
    v.SetRotation(c.in);
    EXPECT_EQ(v.rotationCentiDeg, c.stored) << c.in;
    EXPECT_NEAR(v.rotationSin, std::sin(c.stored / 100.0 * kDegToRad), 1e-15);
    EXPECT_NEAR(v.rotationCos, std::cos(c.stored / 100.0 * kDegToRad), 1e-15);
  }
}

TEST(ChartViewParamsTest, ScaleIsClampedAndSnappedToWholeWorldWidths) {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  EXPECT_EQ(v.ApplyScale(1e3), 100);
  EXPECT_EQ(v.ApplyScale(0), 1e-10);
  // A NaN passes no ordinary comparison, so it needs its own way to the lower bound.
  EXPECT_EQ(v.ApplyScale(std::nan("")), 1e-10);
  v.snapToWebMapZoom = true;
  // Snapping rounds the world's width in pixels to a whole number. 100 px/m already gives a whole
  // 4007501668; 1e-10 px/m would give about 0.004 px, so 16 is the least width; a half, as in
  // 1000.5, goes up.
  EXPECT_DOUBLE_EQ(v.ApplyScale(1e3) * kWorldWidthM, 4007501668.0);
  EXPECT_DOUBLE_EQ(v.ApplyScale(1e-10) * kWorldWidthM, 16.0);
  EXPECT_DOUBLE_EQ(v.ApplyScale(1000.4 / kWorldWidthM) * kWorldWidthM, 1000.0);
  EXPECT_DOUBLE_EQ(v.ApplyScale(1000.5 / kWorldWidthM) * kWorldWidthM, 1001.0);

  // A zoom past 100 px/m stops there.
  v.viewportWidth = v.viewportHeight = 100;
  // From about 1.28e-5 px/m the seventh tenfold zoom would reach 128 px/m, so it and the later
  // ones are held at the limit.
  for (int i = 0; i < 40; ++i) v.ZoomAtCenter(10);
  EXPECT_DOUBLE_EQ(v.scalePxPerM * kWorldWidthM, 4007501668.0);
}

TEST(ChartViewParamsTest, ScaleDenominatorAtTheEquatorAndPastTheLatitudeLimit) {
  ChartViewParams v;
  v.scalePxPerM = 0.37;
  const Mercator proj = Mercator::Wgs84();
  double factor = 0;
  EXPECT_EQ(v.ScaleDenominatorAt(123456, 0, 0.2f, proj, &factor), (1000 / 0.2f) / 0.37);
  EXPECT_EQ(factor, 1);

  // Beyond 85.08405905 degrees the factor of that latitude is used.
  const double phi = 85.08405905 * kDegToRad;
  // Length of a degree of longitude at this latitude relative to the equator, on the ellipsoid;
  // the denominator shrinks by the same factor.
  const double limitFactor = std::cos(phi) / std::sqrt(1 - proj.e2 * std::sin(phi) * std::sin(phi));
  const double limitN = limitFactor * 1000 / 0.2f / 0.37;
  EXPECT_DOUBLE_EQ(v.ScaleDenominatorAt(0, kWorldHalfM * 3, 0.2f, proj, &factor), limitN);
  EXPECT_DOUBLE_EQ(factor, limitFactor);
  EXPECT_DOUBLE_EQ(v.ScaleDenominatorAt(0, -kWorldHalfM * 3, 0.2f, proj), limitN);
  // Below the limit the point's own latitude counts.
  double x = 0, y = 0;
  proj.Forward(0, 60, x, y);
  v.ScaleDenominatorAt(0, y, 0.2f, proj, &factor);
  const double phi60 = 60 * kDegToRad;
  EXPECT_NEAR(factor, std::cos(phi60) / std::sqrt(1 - proj.e2 * std::sin(phi60) * std::sin(phi60)), 1e-9);
}

TEST(ChartViewParamsTest, SameViewToleratesOnlyTinyCentreAndLimitDifferences) {
  const ChartViewParams a = MakeView(800, 600, 0.01, 4500, PointD(1e6, 2e6));
  ChartViewParams b = a;
  // Differences of 1e-7 m in the centre and the limits are let through, while 1e-5 m is not. The
  // snapping flag and the limits on screen are not compared at all.
  b.centerXM += 1e-7;
  b.worldLimits.right -= 1e-7;
  b.snapToWebMapZoom = !a.snapToWebMapZoom;
  b.limitsOnScreen.left += 5;
  EXPECT_TRUE(ChartViewParams::SameView(a, b));
  b.centerYM += 1e-5;
  EXPECT_FALSE(ChartViewParams::SameView(a, b));
  b = a;
  // Scale and offsets are compared exactly: the very next double is already another view.
  b.scalePxPerM = std::nextafter(a.scalePxPerM, 1.0);
  EXPECT_FALSE(ChartViewParams::SameView(a, b));
  b = a;
  b.offsetYPx += 1e-9;
  EXPECT_FALSE(ChartViewParams::SameView(a, b));
}

TEST(ChartViewParamsTest, TileIndexRoundsIntoTheNextTileWithinHalfAPixel) {
  ChartViewParams v;
  v.scalePxPerM = 1;
  // 0.4 px left of the first tile's right edge: the next column, dx 0.
  EXPECT_EQ(v.TileIndexOfPoint(255.6, 100, 256), (TileIndex{1, 1, 0, 156}));
  // 255.4 rounds to 255 and stays in column 0. A row is numbered by its upper edge, so y = 100
  // lies in row 1, from 0 to 256, and dy = 256 - 100 = 156.
  EXPECT_EQ(v.TileIndexOfPoint(255.4, 100, 256), (TileIndex{0, 1, 255, 156}));
  // 0.3 px above a row's lower edge: the row below, dy 0.
  EXPECT_EQ(v.TileIndexOfPoint(10, 0.3, 256), (TileIndex{0, 0, 10, 0}));
  // Below zero the column is rounded down, not toward zero: -10 = -1 * 256 + 246. Row -1 has its
  // upper edge at -256, and -300 is 44 px below it.
  EXPECT_EQ(v.TileIndexOfPoint(-10, -300, 256), (TileIndex{-1, -1, 246, 44}));
}

TEST(ChartViewParamsTest, TileIndexesRoundTripOverRandomRotatedViews) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-1e6, 1e6);
  std::uniform_int_distribution<int32_t> angle(0, 35999);
  for (int i = 0; i < 200; ++i) {
    ChartViewParams v;
    v.scalePxPerM = 0.05;
    v.SetRotation(i % 2 ? angle(rng) : 0);
    const TileIndex t = v.TileIndexOfPoint(coord(rng), coord(rng), 512);
    ASSERT_GE(t.dx, 0);
    ASSERT_LT(t.dx, 512);
    ASSERT_GE(t.dy, 0);
    ASSERT_LT(t.dy, 512);
    const PointD p = v.PointOfTileIndex(t, 512);
    // The point given for an index must lead back to the same tile and pixel, not merely to a near
    // one, or repeated conversions would drift.
    EXPECT_EQ(v.TileIndexOfPoint(p.x, p.y, 512), t);
  }
}

TEST(ChartViewParamsTest, AFarPanLeavesTheLimitsOnTheFarViewportEdge) {
  ChartViewParams v;  // world 512 px wide in a 512 px viewport
  // Unchecked, the left edge would land at 10000; it stops at 512, the right edge of the viewport.
  v.Pan(10000, 0);
  EXPECT_DOUBLE_EQ(v.limitsOnScreen.left, 512);
  EXPECT_NEAR(v.WorldRectToScreen(v.worldLimits).left, 512, 1e-6);
  v.Pan(-30000, -20000);
  EXPECT_DOUBLE_EQ(v.limitsOnScreen.right, 0);
  EXPECT_DOUBLE_EQ(v.limitsOnScreen.bottom, 0);
  EXPECT_NEAR(v.WorldRectToScreen(v.worldLimits).bottom, 0, 1e-6);
  // A pan that keeps part of the world in view is taken as it is.
  ChartViewParams w;
  w.Pan(100, -50);
  EXPECT_EQ(w.offsetXPx, 356);
  EXPECT_EQ(w.offsetYPx, 206);
}

TEST(ChartViewParamsTest, EmptyOrInvertedFitChangesNothing) {
  ChartViewParams v = MakeView(640, 480, 0.02, 1000, PointD(5e5, 6e5));
  const ChartViewParams before = v;
  // One rectangle has no width, the other runs from 10 back to 0.
  v.FitRect(RectD(10, 10, 10, 20), 1);
  v.FitRect(RectD(10, 20, 0, 30), 1);
  EXPECT_TRUE(ChartViewParams::SameView(v, before));
  // At ten degrees the box around the turned rectangle is about 5838 m high, so 480 / 4800 = 0.1
  // px/m would overflow the viewport; about 0.082 px/m fits.
  v.FitRect(RectD(0, 0, 6400, 4800), 1);
  const RectD box = v.WorldRectToScreen(RectD(0, 0, 6400, 4800));
  EXPECT_LE(box.right - box.left, 640 + 1e-6);
  EXPECT_LE(box.bottom - box.top, 480 + 1e-6);
  EXPECT_NEAR((box.left + box.right) / 2, 320, 1e-6);
  EXPECT_NEAR((box.top + box.bottom) / 2, 240, 1e-6);
}

TEST(ChartViewParamsTest, VisibleRectIsTheLimitsInTheViewportInWholePixels) {
  ChartViewParams v;
  v.viewportWidth = 1000;
  v.viewportHeight = 300;
  v.limitsOnScreen = RectD(10.5, -20, 600.2, 700);
  // Fractions go outward, 10.5 to 10 and 600.2 to 601, so that partly covered pixels count; top
  // and bottom are cut by the viewport.
  EXPECT_EQ(v.VisibleScreenRect(), (RectI{10, 0, 601, 300}));
  v.limitsOnScreen = RectD(1200, 0, 1500, 100);
  EXPECT_EQ(v.VisibleScreenRect(), (RectI{}));
}

TEST(ChartViewParamsTest, ScreenRectToWorldClipsToLimitsAndTheWorld) {
  ChartViewParams v;  // whole world in 512 px
  // The rectangle reaches past the world on all sides. With false it is still cut to the world;
  // true cuts it to the set limits as well.
  const RectD all = v.ScreenRectToWorld(RectD(-100, -100, 600, 600), false);
  EXPECT_EQ(all.left, -kWorldHalfM);
  EXPECT_EQ(all.bottom, kWorldHalfM);
  v.SetWorldLimits(RectD(0, 0, kWorldHalfM, kWorldHalfM));
  const RectD clipped = v.ScreenRectToWorld(RectD(0, 0, 512, 512), true);
  EXPECT_NEAR(clipped.left, 0, 1e-6);
  EXPECT_NEAR(clipped.top, 0, 1e-6);
  EXPECT_NEAR(clipped.right, kWorldHalfM, 1e-6);
}

TEST(ChartViewParamsTest, RandomViewsKeepZoomPointsTurnCentresAndRoundTrip) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> coord(-1.5e7, 1.5e7);
  std::uniform_real_distribution<double> logScale(-6, -1);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int32_t> angle(-72000, 72000);
  for (int i = 0; i < 300; ++i) {
    const PointD centre(coord(rng), coord(rng));
    // Drawing the exponent spreads the views evenly from 1e-6 to 0.1 px/m instead of crowding them
    // at the large scales.
    ChartViewParams v = MakeView(1024, 768, std::pow(10.0, logScale(rng)), angle(rng), centre);
    v.snapToWebMapZoom = i % 2 == 0;

    // Screen -> world -> screen within a pixel.
    const double sx = unit(rng) * 1024, sy = unit(rng) * 768;
    const PointD w = v.ScreenToWorld(sx, sy);
    const IntPoint back = v.WorldToScreen(w.x, w.y);
    // WorldToScreen gives whole pixels, which costs up to half a pixel; the rest is room for
    // arithmetic.
    EXPECT_LE(std::fabs(back.x - sx), 0.5 + 1e-6);
    EXPECT_LE(std::fabs(back.y - sy), 0.5 + 1e-6);

    // A zoom keeps its world point (when the world stays in reach).
    if (std::fabs(w.x) < kWorldHalfM && std::fabs(w.y) < kWorldHalfM) {
      ChartViewParams z = v;
      // Half of the views snap, so the scale reached may differ from the factor asked for. The
      // offsets must follow the scale reached, or the point would slip.
      z.ZoomAboutWorldPoint(0.25 + 4 * unit(rng), w.x, w.y);
      const PointD p = z.WorldToPixel(w);
      EXPECT_NEAR(p.x, sx, 1e-6 * 1024);
      EXPECT_NEAR(p.y, sy, 1e-6 * 1024);
    }

    // A turn keeps its centre, and moving the centre does not move the picture.
    const PointD c = v.WorldToPixel(centre);
    v.SetRotation(angle(rng));
    const PointD c2 = v.WorldToPixel(centre);
    EXPECT_NEAR(c2.x, c.x, 1e-6);
    EXPECT_NEAR(c2.y, c.y, 1e-6);
    const PointD before = v.WorldToPixel(w);
    // The angle is unchanged here, so the offsets have to take up the whole shift of the centre.
    v.SetRotationCenter(PointD(coord(rng) / 100, coord(rng) / 100));
    const PointD after = v.WorldToPixel(w);
    EXPECT_NEAR(after.x, before.x, 1e-6 * 1024);
    EXPECT_NEAR(after.y, before.y, 1e-6 * 1024);
  }
}

TEST(ChartViewParamsTest, TheDrawTransformOfAViewAgreesWithIt) {
  const ChartViewParams v = MakeView(800, 600, 0.013, 12345, PointD(3e5, -2e5));
  DrawTransform t;
  t.Setup(v, 0);
  const PointD points[] = {{3e5, -2e5}, {3.1e5, -1.9e5}, {2.5e5, -2.6e5}};
  for (const PointD& p : points) {
    int32_t px = 0, py = 0;
    // The transform takes whole hundredths of a metre. It and the view each round to pixels, so
    // they may differ by one.
    t.Apply(int32_t(p.x * 100), int32_t(p.y * 100), px, py);
    const IntPoint s = v.WorldToScreen(p.x, p.y);
    EXPECT_LE(std::abs(px - s.x), 1);
    EXPECT_LE(std::abs(py - s.y), 1);
  }
}

TEST(ChartViewParamsTest, ZoomToAScaleReachesItWithoutSnapping) {
  ChartViewParams v = MakeView(800, 600, 0.01, 0, PointD(0, 6e6));
  const Mercator proj = Mercator::Wgs84();
  for (double n : {25000.0, 1e6, 5e7}) {
    for (int round = 0; round < 16; ++round) {
      // The denominator falls as the scale rises, so zooming by current / wanted leads to the
      // wanted one. Repeating this removes what rounding leaves, and the loop ends early once the
      // ratio is within 1e-10 of 1.
      const double r = v.ScaleDenominator(0.2f, proj) / n;
      if (r > 0.9999999999 && r < 1.0000000001) break;
      v.ZoomAtCenter(r);
    }
    EXPECT_NEAR(v.ScaleDenominator(0.2f, proj) / n, 1, 1e-9) << n;
  }
}

}  // namespace
}  // namespace Velmar
