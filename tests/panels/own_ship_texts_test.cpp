// What the information column says of the own ship in the situations its
// source leaves it in, fed through the input dispatcher with sentences from
// real receiver logs (tests/nav/data): a value the ship has not received (no
// fix, a stale fix, a source that gives no heading, course or speed) reads
// "---", never a zero that looks measured.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_settings.h"
#include "core/text_util.h"
#include "nav/nav_queries.h"
#include "panels/bk_connect.h"
#include "panels/bk_parallel.h"
#include "panels/bk_run_info.h"
#include "panels/bk_sail.h"
#include "panels/bk_ship_status.h"
#include "tests/panels/panel_fixture.h"
#include "ui/form_title.h"

namespace Velmar::test {
namespace {

// nmea-fuzzy-cases.log: under way, 3.252 kn over ground at 92.308°.
constexpr const char kRmcUnderWay[] =
    "$GPRMC,132820.60,A,4134.49821229,N,09345.03351845,W,3.252,92.308,180320,11.5985,E,D*1A";
// ublox-neo-m9n-nmea.log: nearly at rest, the course left empty.
constexpr const char kRmcNoCourse[] = "$GNRMC,223745.00,A,3806.62964,N,12237.61382,W,0.040,,110720,,,D,V*0E";
// ublox-neo-m9n-nmea.log: a position with neither speed nor course.
constexpr const char kGgaOnly[] = "$GNGGA,223745.00,3806.62964,N,12237.61382,W,2,12,0.54,83.1,M,-29.5,M,,0000*44";
// ais-nmea-type6-fid55.log: the own vessel's class A report, 12.8 kn at
// 62.1°, heading 64°, not turning.
constexpr const char kOwnVesselReport[] = "!BSVDO,1,1,,A,1Cnl`H00200b=04TFS6RKB102>`<,0*71";

// The same report with its rate-of-turn field "not available" (-128), and
// with +20: (20 / 4.733)^2 = 17.86 degrees a minute, held as 0.30 degrees a
// second, which the block shows as 18.0.
constexpr const char kOwnRotNotAvailable[] = "!BSVDO,1,1,,A,1Cnl`H0P200b=04TFS6RKB102>`<,0*11";
constexpr const char kOwnRotPlus20[] = "!BSVDO,1,1,,A,1Cnl`H05200b=04TFS6RKB102>`<,0*74";

constexpr const char kAllUnknown[] = "--- --- ---";

struct Situation {
  const char* name;
  int32_t posDev;
  const char* wifiHost;
  const char* sentences;  // one a line
  int64_t laterS;         // the clock moves on after the sentences
  bool resetAfter;        // positioning cancelled after them
  uint16_t fixedHeading;  // hundredths of a degree; 0 for no override
  const char* source;
  const char* headingRow;  // labels, then the values and units as drawn
  const char* courseRow;
  const char* berthing;  // bow, along, stern; nullptr: not looked at
};

const Situation kSituations[] = {
    {"NoSourceConfigured", 1, "", "", 0, false, 0, "无", "HDG(---) ROT(---) --- ---", "COG SOG --- ° --- kn",
     kAllUnknown},
    {"NoFixYet", 1, "127.0.0.1", "", 0, false, 0, "WIFI", "HDG(---) ROT(---) --- ---", "COG SOG --- ° --- kn",
     kAllUnknown},
    {"PositioningCancelled", 0, "127.0.0.1", kOwnVesselReport, 0, true, 0, "无", "HDG(---) ROT(---) --- ---",
     "COG SOG --- ° --- kn", kAllUnknown},
    {"StaleFix", 1, "127.0.0.1", kOwnVesselReport, 30, false, 0, "WIFI", "HDG(AIS) ROT(AIS) --- ---",
     "COG SOG --- ° --- kn", kAllUnknown},
    {"FixWithoutHeading", 1, "127.0.0.1", kRmcUnderWay, 0, false, 0, "WIFI", "HDG(GPS) ROT(AIS) --- ---",
     "COG SOG 92.3 ° 3.3 kn", kAllUnknown},
    {"FixWithoutCourse", 1, "127.0.0.1", kRmcNoCourse, 0, false, 0, "WIFI", "HDG(GPS) ROT(AIS) --- ---",
     "COG SOG --- ° 0.0 kn", kAllUnknown},
    {"FixWithoutCourseOrSpeed", 1, "127.0.0.1", kGgaOnly, 0, false, 0, "WIFI", "HDG(GPS) ROT(AIS) --- ---",
     "COG SOG --- ° --- kn", kAllUnknown},
    {"FixedHeadingOverGps", 1, "127.0.0.1", kRmcUnderWay, 29, false, 1200, "WIFI", "HDG(GPS) ROT(AIS) 12.0 ° ---",
     "COG SOG 92.3 ° 3.3 kn", kAllUnknown},
    {"CompleteFix", 1, "127.0.0.1", kOwnVesselReport, 29, false, 0, "WIFI", "HDG(AIS) ROT(AIS) 64.0 ° 0.0",
     "COG SOG 62.1 ° 12.8 kn", nullptr},
    {"RateOfTurnNotAvailable", 1, "127.0.0.1", kOwnRotNotAvailable, 0, false, 0, "WIFI", "HDG(AIS) ROT(AIS) 64.0 ° ---",
     "COG SOG 62.1 ° 12.8 kn", nullptr},
    {"RateOfTurnSent", 1, "127.0.0.1", kOwnRotPlus20, 0, false, 0, "WIFI", "HDG(AIS) ROT(AIS) 64.0 ° 18.0",
     "COG SOG 62.1 ° 12.8 kn", nullptr},
    {"RateOfTurnNotAvailableAfterOne", 1, "127.0.0.1",
     "!BSVDO,1,1,,A,1Cnl`H05200b=04TFS6RKB102>`<,0*74\n!BSVDO,1,1,,A,1Cnl`H0P200b=04TFS6RKB102>`<,0*11", 0, false, 0,
     "WIFI", "HDG(AIS) ROT(AIS) 64.0 ° ---", "COG SOG 62.1 ° 12.8 kn", nullptr},
};

class OwnShipTextsTest : public PanelTest, public ::testing::WithParamInterface<Situation> {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    savedHost_ = AppSettings::Instance().wifiHost;
    connect_ = Add(new UI::BkConnect());
    sail_ = Add(new UI::BkSail());
    berthing_ = Add(new UI::BkRunInfo());
  }
  void TearDown() override {
    AppSettings::Instance().wifiHost = savedHost_;
    PanelTest::TearDown();
  }
  static std::string Joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += (out.empty() ? "" : " ") + t;
    return out;
  }
  std::string Berthing() {
    std::vector<std::string> speeds;
    for (uint32_t id : {UI::BkRunInfo::kBowId, UI::BkRunInfo::kAlongId, UI::BkRunInfo::kSternId}) {
      speeds.push_back(ToNarrow(static_cast<UI::TextView*>(berthing_->pack.FindView(id))->text));
    }
    return Joined(speeds);
  }

  UI::BkConnect* connect_ = nullptr;
  UI::BkSail* sail_ = nullptr;
  UI::BkRunInfo* berthing_ = nullptr;
  std::string savedHost_;
};

TEST_P(OwnShipTextsTest, UnreceivedValuesReadAsNotAvailable) {
  const Situation& s = GetParam();
  AppSettings::Instance().posDev = s.posDev;
  AppSettings::Instance().wifiHost = s.wifiHost;
  if (s.fixedHeading != 0) {
    g_ownShip.fixedHeadingOn = 1;
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.fixedHeading = s.fixedHeading;
  }
  Feed(s.sentences);
  clock_.AdvanceMs(s.laterS * 1000);
  if (s.resetAfter) Velmar::ResetOwnShip();
  Image image;
  Draw(image);
  EXPECT_EQ(connect_->status()->sourceText, s.source);
  EXPECT_EQ(Joined(Texts(*sail_->headingRow())), s.headingRow);
  EXPECT_EQ(Joined(Texts(*sail_->courseRow())), s.courseRow);
  if (s.berthing) {
    EXPECT_EQ(Berthing(), s.berthing);
  }
}

INSTANTIATE_TEST_SUITE_P(Situations, OwnShipTextsTest, ::testing::ValuesIn(kSituations),
                         [](const ::testing::TestParamInfo<Situation>& info) { return info.param.name; });

}  // namespace
}  // namespace Velmar::test
