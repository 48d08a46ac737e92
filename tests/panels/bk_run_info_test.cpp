// The berthing-speed block over the real own ship: a hull reported once a
// second while it drifts sideways or moves along its heading, so the motion
// filter finds the speeds the block shows, with their arrows and the unit.

#include <gtest/gtest.h>

#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/rounding.h"
#include "nav/ais_reports.h"
#include "nav/nav_queries.h"
#include "panels/bk_run_info.h"
#include "tests/panels/panel_fixture.h"
#include "tests/support/turning_own_ship.h"
#include "ui/form_title.h"

namespace Velmar::test {
namespace {

constexpr double kHeadingDeg = 30;

class BkRunInfoTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    block_ = Add(new UI::BkRunInfo());
  }
  // Reports the own ship once a second for `seconds` (a minute unless
  // told), heading 030, moving at speedMps towards courseDeg from where the
  // last report left it.
  void Move(double courseDeg, double speedMps, int seconds = 60) {
    for (int i = 0; i < seconds; ++i) {
      AisPositionReport r;
      r.mmsi = 413000001;
      r.sogMmPerS = uint16_t(RoundHalfAwayI32(speedMps * 1000));
      r.lonMicroDeg = RoundHalfAwayI32(lon_ * 1e6);
      r.latMicroDeg = RoundHalfAwayI32(lat_ * 1e6);
      r.cogCentiDeg = uint16_t(RoundHalfAwayI32(NormalizeDegrees(courseDeg) * 100) % 36000);
      r.headingCentiDeg = uint16_t(kHeadingDeg * 100);
      test::ReportOwnHull(r);
      g_wgs84.RhumbDirect(lat_, lon_, courseDeg, speedMps, lat_, lon_);
      clock_.AdvanceMs(1000);
    }
  }
  // The next fix lies metres away towards courseDeg, with no time between.
  void Jump(double courseDeg, double metres) { g_wgs84.RhumbDirect(lat_, lon_, courseDeg, metres, lat_, lon_); }
  struct Shown {
    std::string value;
    std::string arrow;  // "+", "-" or ""
  };
  Shown Row(uint32_t id) {
    Shown s;
    s.value = ToNarrow(static_cast<UI::TextView*>(block_->pack.FindView(id))->text);
    for (const UI::PanelText& t : block_->drawnTexts) {
      if (t.viewId == id) s.arrow = t.text;
    }
    return s;
  }
  UI::BkRunInfo* block_ = nullptr;
  double lat_ = 38.95, lon_ = -76.45;
};

// Without a fix the filter took in the last 30 s it knows no speed: not a
// 0 that reads as lying still.
TEST_F(BkRunInfoTest, WithoutACurrentEstimateNoSpeeds) {
  for (int64_t laterS : {0, 31}) {
    SCOPED_TRACE(laterS);
    clock_.AdvanceMs(laterS * 1000);
    Image image;
    Draw(image);
    for (uint32_t id : {UI::BkRunInfo::kBowId, UI::BkRunInfo::kAlongId, UI::BkRunInfo::kSternId}) {
      EXPECT_EQ(Row(id).value, "---") << id;
      EXPECT_EQ(Row(id).arrow, "") << id;
    }
    EXPECT_TRUE(GetBerthingSpeeds().empty());
    Move(kHeadingDeg + 90, 0.5);  // then stale once the clock moves on
  }
  EXPECT_TRUE(static_cast<UI::TextView*>(block_->pack.FindView(UI::BkRunInfo::kTitleId))->text.empty());
}

TEST_F(BkRunInfoTest, SpeedsAcrossAndAlongWithTheirArrows) {
  struct Case {
    double courseDeg;
    double speedMps;
    const char* bow;
    const char* along;
    const char* stern;
    const char* across;  // arrow of both transverse speeds
    const char* ahead;   // arrow of the longitudinal speed
  };
  // The filter's estimates of the other component stay within a few
  // millimetres a second of zero: "0.0".
  const Case cases[] = {
      {kHeadingDeg + 90, 0.5, "1.0", "0.0", "1.0", "+", ""},
      {kHeadingDeg - 90, 0.5, "1.0", "0.0", "1.0", "-", ""},
      {kHeadingDeg, 2, "0.0", "3.9", "0.0", "", "+"},
      {kHeadingDeg + 180, 2, "0.0", "3.9", "0.0", "", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.courseDeg);
    ResetOwnShip();
    Move(c.courseDeg, c.speedMps);
    Image image;
    Draw(image);
    const std::vector<double> v = GetBerthingSpeeds();
    SCOPED_TRACE(testing::Message() << v[0] << " " << v[1] << " " << v[2]);
    EXPECT_EQ(Row(UI::BkRunInfo::kBowId).value, c.bow);
    EXPECT_EQ(Row(UI::BkRunInfo::kSternId).value, c.stern);
    EXPECT_EQ(Row(UI::BkRunInfo::kAlongId).value, c.along);
    if (*c.across) {
      EXPECT_EQ(Row(UI::BkRunInfo::kBowId).arrow, c.across);
      EXPECT_EQ(Row(UI::BkRunInfo::kSternId).arrow, c.across);
    }
    if (*c.ahead) {
      EXPECT_EQ(Row(UI::BkRunInfo::kAlongId).arrow, c.ahead);
    }
  }
}

// A fix that jumps 2 km (as a receiver's does near quays) is no motion: the
// block shows "---" without arrows, not the hundreds of knots the jump
// would make of it, until the filter has had 10 s of fixes after it; then
// the drift the fixes give again: 0.5 m/s across is 0.5 x 3600 / 1852 =
// 0.97 kn to starboard, nothing ahead.
TEST_F(BkRunInfoTest, AJumpOfTheFixShowsDashesUntilTheFilterSettles) {
  const uint32_t rows[] = {UI::BkRunInfo::kBowId, UI::BkRunInfo::kAlongId, UI::BkRunInfo::kSternId};
  auto expectDrift = [&] {
    Image image;
    Draw(image);
    EXPECT_EQ(Row(UI::BkRunInfo::kBowId).value, "1.0");
    EXPECT_EQ(Row(UI::BkRunInfo::kBowId).arrow, "+");
    EXPECT_EQ(Row(UI::BkRunInfo::kAlongId).value, "0.0");
    EXPECT_EQ(Row(UI::BkRunInfo::kSternId).value, "1.0");
    EXPECT_EQ(Row(UI::BkRunInfo::kSternId).arrow, "+");
  };
  Move(kHeadingDeg + 90, 0.5);
  expectDrift();
  Jump(kHeadingDeg + 90, 2000);
  for (int s = 0; s < 10; ++s) {
    SCOPED_TRACE(s);
    Move(kHeadingDeg + 90, 0.5, 1);
    Image image;
    Draw(image);
    for (uint32_t id : rows) {
      EXPECT_EQ(Row(id).value, "---") << id;
      EXPECT_EQ(Row(id).arrow, "") << id;
    }
  }
  Move(kHeadingDeg + 90, 0.5, 1);
  expectDrift();
}

TEST_F(BkRunInfoTest, TheValueMovesLeftByHalfTheUnit) {
  Image image;
  Draw(image);
  for (uint32_t id : {UI::BkRunInfo::kBowId, UI::BkRunInfo::kAlongId, UI::BkRunInfo::kSternId}) {
    const float offset = static_cast<UI::TextView*>(block_->pack.FindView(id))->textOffsetX;
    EXPECT_LT(offset, -2) << id;
    EXPECT_GT(offset, -20) << id;
  }
}

}  // namespace
}  // namespace Velmar::test
