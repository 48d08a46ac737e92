/*
 * Checks the transform that turns integer world centimetres into pixels and back. Setup derives it
 * from a ViewMapping, which works in metres, so the tests compare its results with the view's own
 * WorldToPixel or with hand-worked pixels. Setup also sets the tolerance, in centimetres, by which
 * TransformPolyline thins its points. TransformPolylineBounded is static and reads the shared
 * g_drawTransform, which must be set up beforehand.
 */
#include "core/draw_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/view_mapping.h"

namespace Velmar {
namespace {

// Rotation is given in hundredths of a degree, so 4500 means 45 degrees, while the centre is in
// metres and the offset in pixels.
ViewMapping MakeView(double scale, double ox, double oy, int32_t centiDeg, double cx, double cy) {
  ViewMapping v;
  v.scalePxPerM = scale;
  v.offsetXPx = ox;
  v.offsetYPx = oy;
  v.SetRotationCentiDeg(centiDeg);
  v.centerXM = cx;
  v.centerYM = cy;
  return v;
}

TEST(DrawTransformTest, NewTransformIsEmptyWithToleranceOne) {
  const DrawTransform t;
  EXPECT_FALSE(t.rotated);
  EXPECT_EQ(t.cmPerPixel, 0.0);
  EXPECT_EQ(t.tolerance, 1);
  for (double v : t.fwd) EXPECT_EQ(v, 0.0);
  for (double v : t.inv) EXPECT_EQ(v, 0.0);
}

TEST(DrawTransformTest, MatchesTheViewsOwnMappingAndInvertsIt) {
  const ViewMapping views[] = {
      MakeView(0.01, 400, 300, 0, 0, 0),
      MakeView(0.5, -12.5, 1000.25, 0, 5, 5),
      MakeView(0.02, 512, 384, 4500, 1.5e6, 7.2e6),
      MakeView(3.7, 100, 50, 27315, -2.0e5, 4.0e5),
  };
  // The first point, in centimetres, is exactly the centre of the third view (1.5e6 m, 7.2e6 m).
  const IntPoint worlds[] = {{150000000, 720000000}, {-5000, 77}, {149990000, 720123456}};
  for (const ViewMapping& v : views) {
    DrawTransform t;
    t.Setup(v, 0);
    EXPECT_EQ(t.rotated, v.rotationCentiDeg != 0);
    EXPECT_DOUBLE_EQ(t.cmPerPixel, 100 / v.scalePxPerM);
    for (const IntPoint& w : worlds) {
      const PointD expected = v.WorldToPixel(PointD(w.x / 100.0, w.y / 100.0));
      const double px = t.fwd[0] * w.x + t.fwd[1] * w.y + t.fwd[2];
      const double py = t.fwd[3] * w.x + t.fwd[4] * w.y + t.fwd[5];
      // The allowance grows with the coordinate: in the first view the first point has x = 400 +
      // 0.01 * 1.5e6 = 15400, which allows 0.0154 pixel.
      EXPECT_NEAR(px, expected.x, 1e-6 * std::max(1.0, std::fabs(expected.x)));
      EXPECT_NEAR(py, expected.y, 1e-6 * std::max(1.0, std::fabs(expected.y)));
      int32_t ix, iy;
      t.Apply(w.x, w.y, ix, iy);
      EXPECT_NEAR(ix, expected.x, 0.5 + 1e-6);
      EXPECT_NEAR(iy, expected.y, 0.5 + 1e-6);
      // inv undoes fwd.
      const double bx = t.inv[0] * px + t.inv[1] * py + t.inv[2];
      const double by = t.inv[3] * px + t.inv[4] * py + t.inv[5];
      EXPECT_NEAR(bx, w.x, 1e-3);
      EXPECT_NEAR(by, w.y, 1e-3);
    }
  }
}

// One transform is reused on purpose: the last Setup passes -5 and must leave the 250 computed by
// the Setup before it.
TEST(DrawTransformTest, ToleranceFromPixelCount) {
  DrawTransform t;
  t.Setup(MakeView(0.01, 0, 0, 0, 0, 0), 0);  // 10000 cm per pixel
  EXPECT_EQ(t.tolerance, 1);
  t.Setup(MakeView(0.01, 0, 0, 0, 0, 0), 2);
  EXPECT_EQ(t.tolerance, 20000);
  t.Setup(MakeView(1000, 0, 0, 0, 0, 0), 1);  // 0.1 cm per pixel: at least 1
  EXPECT_EQ(t.tolerance, 1);
  t.Setup(MakeView(0.4, 0, 0, 0, 0, 0), 1);  // 250 cm per pixel
  EXPECT_EQ(t.tolerance, 250);
  t.Setup(MakeView(3, 0, 0, 0, 0, 0), -5);  // a count of 0 or less keeps it
  EXPECT_EQ(t.tolerance, 250);
}

TEST(DrawTransformTest, ApplyRoundsHalfAwayFromZero) {
  DrawTransform t;
  t.Setup(MakeView(1, 0, 0, 0, 0, 0), 0);  // one pixel per 100 cm
  int32_t px, py;
  t.Apply(150, -150, px, py);
  EXPECT_EQ(px, 2);  // 1.5
  EXPECT_EQ(py, 2);  // 1.5
  // -150 cm is -1.5 pixels, where floor(x + 0.5) would give -1. World y points up and pixel y
  // down, so y = 149 becomes -1.49 and rounds to -1.
  t.Apply(-150, 149, px, py);
  EXPECT_EQ(px, -2);
  EXPECT_EQ(py, -1);
}

TEST(DrawTransformTest, TransformPolylineDecimatesInWorldUnits) {
  DrawTransform t;
  t.Setup(MakeView(1, 0, 0, 0, 0, 0), 1);  // tolerance 100 cm
  ASSERT_EQ(t.tolerance, 100);
  IntPoint out[8];
  // Both ends of a line are kept even when they coincide.
  const IntPoint twoSame[] = {{500, 500}, {500, 500}};
  EXPECT_EQ(t.TransformPolyline(twoSame, 2, out), 2);
  EXPECT_EQ(out[0], (IntPoint{5, -5}));
  EXPECT_EQ(out[1], (IntPoint{5, -5}));

  // The middle point is 99 cm away on both axes, about 140 cm in a straight line, yet it is
  // dropped: the tolerance of 100 applies per axis.
  const IntPoint three[] = {{0, 0}, {99, -99}, {150, 0}};
  EXPECT_EQ(t.TransformPolyline(three, 3, out), 2);
  EXPECT_EQ(out[1], (IntPoint{2, 0}));

  // Interior points compare with the last kept point, not the previous one.
  const IntPoint creeping[] = {{0, 0}, {60, 0}, {120, 0}, {180, 0}, {240, 0}, {250, 0}};
  EXPECT_EQ(t.TransformPolyline(creeping, 6, out), 4);  // 0, 120, 240, 250
  EXPECT_EQ(out[1], (IntPoint{1, 0}));
  EXPECT_EQ(out[2], (IntPoint{2, 0}));
  EXPECT_EQ(out[3], (IntPoint{3, 0}));  // 2.5 rounds away from zero

  EXPECT_EQ(t.TransformPolyline(three, 0, out), 0);
  EXPECT_EQ(t.TransformPolyline(three, 1, out), 1);
}

TEST(DrawTransformTest, BoundedWorksOnTheGlobalTransform) {
  // Pixels are x = 10 + X / 100 and y = 20 - Y / 100, giving (10,20), (15,17), (3,11) and (12,24).
  // The bounds hold the extreme pixels themselves, not one past them.
  g_drawTransform.Setup(MakeView(1, 10, 20, 0, 0, 0), 1);
  const IntPoint line[] = {{0, 0}, {500, 300}, {-700, 900}, {200, -400}};
  IntPoint out[4];
  RectI bounds{};
  ASSERT_EQ(DrawTransform::TransformPolylineBounded(line, 4, out, bounds), 4);
  EXPECT_EQ(bounds, (RectI{3, 11, 15, 24}));
  // Puts the default state back so that this view does not leak into other tests in the process.
  g_drawTransform = DrawTransform();
}

TEST(DrawTransformTest, ScreenToWorldBox) {
  DrawTransform t;
  t.Setup(MakeView(0.5, 100, 200, 0, 0, 0), 0);
  RectI w;
  t.ScreenToWorldBox(RectI{0, 0, 200, 400}, w);
  // x = (px - 100) * 200 cm, y = (200 - py) * 200 cm.
  EXPECT_EQ(w, (RectI{-20000, -40000, 20000, 40000}));

  // One pixel is 1e8 cm here, so the corners lie near 1e11 cm, far outside int32_t; the box must
  // be clamped before it is stored.
  t.Setup(MakeView(1e-6, 0, 0, 0, 0, 0), 0);  // the whole world and more
  t.ScreenToWorldBox(RectI{-1000, -1000, 1000, 1000}, w);
  EXPECT_EQ(w, (RectI{-2003750834, -2003750834, 2003750834, 2003750834}));

  // Rotated a quarter turn about the origin, scale 1: world (x, y) metres
  // lands on pixel (-y, -x), so the screen box maps back corner by corner.
  const ViewMapping v = MakeView(1, 0, 0, 9000, 0, 0);
  t.Setup(v, 0);
  t.ScreenToWorldBox(RectI{0, 0, 10, 20}, w);
  const PointD corner = v.WorldToPixel(PointD(-20, -10));
  EXPECT_NEAR(corner.x, 10, 1e-9);
  EXPECT_NEAR(corner.y, 20, 1e-9);
  // Pixel (px, py) comes from world (-py, -px) metres, so py of 0 to 20 gives x from -2000 to 0 cm
  // and px of 0 to 10 gives y from -1000 to 0.
  const RectI expected{-2000, -1000, 0, 0};
  EXPECT_EQ(w, expected);
}

}  // namespace
}  // namespace Velmar
