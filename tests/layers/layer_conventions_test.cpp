/*
 * Checks the helpers the chart layers share: sizes in millimetres turned into pixels, label sizes,
 * screen angles and steps, rounding, colours by token, and geographic positions turned into world
 * metres and back.
 */
#include "layers/layer_conventions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/ellipsoid.h"
#include "core/engine_state.h"
#include "core/mercator.h"
#include "s52/display_settings.h"
#include "s52/pres_lib.h"
#include "tests/support/painter_support.h"
#include "tests/support/preslib_samples.h"

namespace Velmar {
namespace {

TEST(LayerConventionsTest, SizesLabelsAndAngles) {
  const LayerMetrics m{0.25f, 0.05f};
  // 3 mm at 0.25 mm a pixel.
  EXPECT_DOUBLE_EQ(m.Px(3), 12);
  // 10 times 0.05 is 0.5, raised to the minimum.
  EXPECT_FLOAT_EQ(m.LabelPoints(10), 1.0f);  // never below one point
  EXPECT_FLOAT_EQ((LayerMetrics{0.2f, 1.5f}).LabelPoints(12), 18.0f);

  const LayerMetrics now = CurrentLayerMetrics();
  EXPECT_FLOAT_EQ(now.pixelSizeMm, DisplayScale());
  EXPECT_FLOAT_EQ(now.textScale, GlobalDisplaySettings().fontScale);

  // North on a north-up chart is straight up; on a chart turned 90 degrees a
  // course of 90 is straight up too.
  EXPECT_NEAR(ScreenAngleRad(0, 0), std::acos(-1.0) / 2, 1e-12);
  // The second argument, the chart's rotation, is in hundredths of a degree: 9000 is 90°.
  EXPECT_NEAR(ScreenAngleRad(90, 9000), ScreenAngleRad(0, 0), 1e-12);
  const PointD up = ScreenStep(PointD(10, 10), ScreenAngleRad(0, 0), 5);
  EXPECT_NEAR(up.x, 10, 1e-9);
  EXPECT_NEAR(up.y, 5, 1e-9);
  // Halves round away from zero on both sides.
  EXPECT_EQ(RoundPixel(PointD(-2.5, 2.5)), (IntPoint{-3, 3}));
  // Not-a-number becomes 0 and a value too large for 32 bits stops at the largest one, so a bad
  // position still gives a defined pixel.
  EXPECT_EQ(RoundPixel(PointD(std::nan(""), 1e12)), (IntPoint{0, 2147483647}));
}

TEST(LayerConventionsTest, TokensResolveInTheTableAndUnknownOnesAreTransparent) {
  PresLib lib;
  ASSERT_TRUE(testdata::LoadLibraryJson(testdata::SamplePresLibJson(), lib));
  const ColorTable* night = lib.colors.Table(2);
  ASSERT_NE(night, nullptr);
  EXPECT_EQ(TokenColour(night, "CHRED"), Color(40, 14, 17, 255));
  EXPECT_EQ(TokenColour(night, "CHCOR"), Color(0, 0, 0, 0));
  EXPECT_EQ(TokenColour(nullptr, "CHRED"), Color(0, 0, 0, 0));

  // One colour for each palette number, picked by For.
  const PaletteColours colours{Color(1, 1, 1), Color(2, 2, 2), Color(3, 3, 3)};
  EXPECT_EQ(colours.For(0).r, 1);
  EXPECT_EQ(colours.For(1).r, 2);
  EXPECT_EQ(colours.For(2).r, 3);
}

TEST(LayerConventionsTest, GeodesyFallsBackToWgs84WithoutACatalogue) {
  EXPECT_DOUBLE_EQ(LayerEllipsoid().a, 6378137.0);
  EXPECT_DOUBLE_EQ(LayerEllipsoid().e2, 0.006694379990141316);
  // The eccentricity itself, the square root of the e2 above.
  EXPECT_DOUBLE_EQ(LayerMercator().e, 0.08181919084262149);
  const PointD w = GeoToWorld(-76.48, 38.97);
  const PointD back = WorldToGeo(w);
  EXPECT_NEAR(back.x, -76.48, 1e-9);
  EXPECT_NEAR(back.y, 38.97, 1e-7);
}

}  // namespace
}  // namespace Velmar
