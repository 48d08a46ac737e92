// The cursor block over the real own ship and the main chart's view: the
// rows with and without a usable fix, the time to go on the fix's clock,
// bearings that round up to 360, a block without a host root, and pointers
// beyond the world's longitudes.

#include <gtest/gtest.h>

#include <map>

#include "app/coordinate_text.h"
#include "core/ellipsoid.h"
#include "core/text_util.h"
#include "nav/nav_projection.h"
#include "nav/nav_queries.h"
#include "nav/quantity_format.h"
#include "panels/bk_cursor.h"
#include "tests/panels/panel_fixture.h"
#include "tests/support/tree_picture.h"

namespace Velmar::test {
namespace {

class BkCursorTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    block_ = Add(new UI::BkCursor());
  }
  // Paints with the pointer at window pixels; returns the rows by label.
  std::map<std::string, std::string> Rows(float x, float y) {
    root_.mouse.x = x;
    root_.mouse.y = y;
    Image image;
    Draw(image);
    std::map<std::string, std::string> rows;
    for (const std::string& t : Texts(*block_)) {
      const size_t blank = t.find(' ');
      if (blank != std::string::npos) rows[t.substr(0, blank)] = t.substr(blank + 1);
    }
    return rows;
  }
  // The position under a window pixel of the main chart.
  static void Under(double x, double y, double& latDeg, double& lonDeg) {
    const PointD w = MainChart().Snapshot().ScreenToWorld(x, y);
    NavMercator().Inverse(w.x, w.y, lonDeg, latDeg);
  }
  static std::string Lat(double deg) { return FormatLatitude(int32_t(deg * 1000000)); }
  static std::string Lon(double deg) { return FormatLongitude(int32_t(deg * 1000000)); }

  UI::BkCursor* block_ = nullptr;
};

TEST_F(BkCursorTest, WithoutAUsableFixOnlyThePointersPosition) {
  double lat = 0, lon = 0;
  Under(300.5, 200.25, lat, lon);
  for (int64_t ageS : {-1, 30, 31}) {
    SCOPED_TRACE(ageS);
    if (ageS >= 0) {
      Own own;
      own.ageS = ageS;
      SetOwn(own);
    }
    auto rows = Rows(300.5f, 200.25f);
    EXPECT_EQ(rows["方位"], "-.-");
    EXPECT_EQ(rows["距离"], "-.-");
    EXPECT_EQ(rows["时间"], "-.-");
    EXPECT_EQ(rows["纬度"], Lat(lat)) << "the pointer's own, not truncated";
    EXPECT_EQ(rows["经度"], Lon(lon));
  }
  EXPECT_EQ(Texts(*block_)[0], "光标");
}

TEST_F(BkCursorTest, BearingsDistanceAndPositionOfTheCursorPoint) {
  double lat = 0, lon = 0;
  Under(300, 200, lat, lon);
  struct Case {
    double bearingDeg;
    const char* shown;
  };
  for (const Case& c : {Case{5.04, "5.0°"}, Case{359.96, "360.0°"}, Case{180.0, "180.0°"}}) {
    SCOPED_TRACE(c.shown);
    double ownLat = 0, ownLon = 0;
    ASSERT_TRUE(NavEllipsoid().RhumbDirect(lat, lon, c.bearingDeg + 180, 20000, ownLat, ownLon));
    Own own;
    own.latDeg = ownLat;
    own.lonDeg = ownLon;
    SetOwn(own);
    auto rows = Rows(300.7f, 200.9f);
    EXPECT_EQ(rows["方位"], c.shown);
    EXPECT_EQ(rows["距离"], "10.80 nm");
    EXPECT_EQ(rows["时间"], "-.-") << "not closing";
    EXPECT_EQ(rows["纬度"], Lat(lat)) << "the cursor point at the truncated pixel";
    EXPECT_EQ(rows["经度"], Lon(lon));
  }
}

TEST_F(BkCursorTest, TimeToGoCountsFromTheFix) {
  double lat = 0, lon = 0;
  Under(300, 200, lat, lon);
  double ownLat = 0, ownLon = 0;
  ASSERT_TRUE(NavEllipsoid().RhumbDirect(lat, lon, 180, 9000, ownLat, ownLon));
  Own own;
  own.latDeg = ownLat;
  own.lonDeg = ownLon;
  own.sog = 5144;  // 10 kn due north, towards the pointer
  own.ageS = 20;
  SetOwn(own);
  auto rows = Rows(300, 200);
  const CursorValues c = g_ownShip.cursor.Get();
  ASSERT_TRUE(c.valid);
  ASSERT_NE(c.timeToGoS, 2147483647);
  EXPECT_EQ(rows["时间"], ToNarrow(FormatDuration(c.timeToGoS - 20)));
  EXPECT_EQ(rows["时间"], "28min50s") << "9000 m at 10 kn, 20 s ago";
  // A speed without a course (a receiver at rest leaves it out) closes on
  // nothing known.
  own.cog = 65535;
  SetOwn(own);
  EXPECT_EQ(Rows(300, 200)["时间"], "-.-");
}

TEST_F(BkCursorTest, WithoutAHostRootOnlyTheBackground) {
  Own own;
  SetOwn(own);
  SetCursorPoint(300, 200);
  const CursorValues before = g_ownShip.cursor.Get();
  ASSERT_TRUE(before.valid);
  UI::BkCursor loose;
  loose.pack.rootGroup().frame = RectF{0, 0, 200, 180};
  Image image;
  ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(loose.pack, 200, 180, image));
  EXPECT_TRUE(loose.drawnTexts.empty());
  EXPECT_GT(At(image, 100, 90).a, 200) << "the background";
  const CursorValues after = g_ownShip.cursor.Get();
  EXPECT_EQ(after.xM, before.xM);
  EXPECT_EQ(after.setTime, before.setTime);
}

TEST_F(BkCursorTest, PointersBeyondTheWorldsLongitudesShowNoPosition) {
  // The sample before any mouse event, and a pointer far east of a chart
  // zoomed out to one 512-pixel world.
  for (PointF p : {PointF{-32767, -32767}, PointF{5000, 250}, PointF{-3000, 250}}) {
    SCOPED_TRACE(p.x);
    auto rows = Rows(p.x, p.y);
    EXPECT_EQ(rows["纬度"], "-.-");
    EXPECT_EQ(rows["经度"], "-.-");
  }
  EXPECT_EQ(Rows(510, 256)["经度"], "178°35.625E") << "254 of the world's 512 pixels east";
}

}  // namespace
}  // namespace Velmar::test
