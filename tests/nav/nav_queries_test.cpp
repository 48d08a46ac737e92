/*
 * Runs the UI-facing queries against the process-wide own ship, target registry, AIS client and
 * route monitor source. The tests write those globals under their mutexes, or feed raw bytes to
 * the client, and then compare what the queries return. Because the globals outlive a test, the
 * fixture clears the name search before each one and resets the manual option and the monitor
 * source after it.
 */
#include "nav/nav_queries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "nav/ais_client.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"
#include "tests/support/own_ship_fixture.h"

namespace Velmar {
namespace {

class NavQueriesTest : public test::OwnShipTest {
 protected:
  void SetUp() override {
    OwnShipTest::SetUp();
    // An empty query empties the result list, so matches from an earlier test cannot leak into
    // this one.
    SearchShipsByName("");
  }
  void TearDown() override {
    g_ownShip.manualDimensions = 0;
    // The route monitor test installs a lambda that captures a local by reference, so it must be
    // gone before a later query could call it.
    SetRouteMonitorSource(nullptr);
    OwnShipTest::TearDown();
  }
  static void Name(uint32_t mmsi, const std::string& name) {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(mmsi);
    std::snprintf(t->name, sizeof t->name, "%s", name.c_str());
    // The old name is passed as empty, which fits a target that had no name yet. The registry lock
    // is taken above, so callers release theirs first.
    g_targetRegistry.RenameTarget("", name, mmsi);
  }
};

TEST_F(NavQueriesTest, OwnShipStatusBeforeAFixAndWithAFixDatedAhead) {
  std::vector<int32_t> s = GetOwnShipStatus();
  ASSERT_EQ(8u, s.size());
  EXPECT_EQ(-1, s[0]);
  EXPECT_EQ(kUnknownMicroDeg, s[1]);
  EXPECT_EQ(kUnknownMicroDeg, s[2]);
  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.lat = 31000000;
    g_ownShip.record.lon = 121000000;
    // A fix 5 s ahead of the clock reports age 0, not -5. Once the clock has moved 12 s the age is
    // 12 - 5 = 7.
    g_ownShip.record.time = Now() + 5;
    g_ownShip.record.origin = 0x21;
  }
  s = GetOwnShipStatus();
  EXPECT_EQ(0, s[0]);
  EXPECT_EQ(2, s[7]);
  AdvanceS(12);
  EXPECT_EQ(7, GetOwnShipStatus()[0]);
}

TEST_F(NavQueriesTest, DimensionsAreClampedOnlyWhileTheManualOptionIsOn) {
  SetOwnShipDimensions(1000, 200, 50, 400);
  EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 0, 0}), GetOwnShipDimensions()) << "refused with the option off";
  g_ownShip.manualDimensions = 1;
  // A value out of range is stored as 0 and not cut to a limit: 1260 and -1 both read back as 0,
  // while 1000 and 629 stay.
  SetOwnShipDimensions(1000, 1260, 629, -1);
  EXPECT_EQ((std::vector<int32_t>{1000, 0, 629, 0, 0}), GetOwnShipDimensions());
}

TEST_F(NavQueriesTest, RouteMonitorTextsWriteUnknownTimesAsMinusOne) {
  RouteMonitorValues v;
  EXPECT_TRUE(RouteMonitorTexts(v).empty());
  v.nextWaypoint = 2;
  v.crossTrackM = -12.5;
  v.distanceToNextM = 1852;
  v.nextName = "WP3";
  v.distanceToGoM = 4000.25;
  // No time to the end either (stopped, or past the end).
  EXPECT_EQ((std::vector<std::string>{"-12.5", "1852", "-1", "WP3", "4000.25", "-1"}), RouteMonitorTexts(v));
  v.timeToNextS = 95;
  v.timeToEndS = 300;
  ActiveRouteIsLocal = true;
  // The source fills out in both cases and returns the flag, so the empty list at the end shows
  // that the return value decides.
  SetRouteMonitorSource([&](bool local, RouteMonitorValues& out) {
    out = v;
    return local;
  });
  const std::vector<std::string> texts = GetRouteMonitorTexts();
  ASSERT_EQ(6u, texts.size());
  EXPECT_EQ("95", texts[2]);
  EXPECT_EQ("300", texts[5]);
  ActiveRouteIsLocal = false;
  EXPECT_TRUE(GetRouteMonitorTexts().empty());
}

TEST_F(NavQueriesTest, NameSearchFindsPrefixesInOrderAndListsEachShipOnce) {
  Name(1, "ABC STAR");
  Name(2, "ABLE");
  Name(3, "CAB");
  // Matching ignores case and starts at the first letter, so CAB is left out although it contains
  // AB.
  EXPECT_EQ((std::vector<std::string>{"1;ABC STAR", "2;ABLE"}), SearchShipsByName("ab"));
  // The server's answer for the same query joins the list, each ship once.
  g_aisClient.Tick();
  EXPECT_EQ("AB", g_aisClient.GetSearchResults().text);
  std::vector<uint8_t> reply = {0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 1};
  for (const auto& [mmsi, name] : {std::pair<uint32_t, std::string>{1, "ABC STAR"}, {5, "ABOARD"}}) {
    // Each ship is its MMSI, low byte first, then a length byte and the name without a terminator.
    for (int i = 0; i < 4; ++i) reply.push_back(static_cast<uint8_t>(mmsi >> (8 * i)));
    reply.push_back(static_cast<uint8_t>(name.size()));
    reply.insert(reply.end(), name.begin(), name.end());
  }
  // The length leaves out the first 6 bytes and is known only now: 11 + 13 + 11 = 35 bytes in all,
  // so 29.
  reply[0] = static_cast<uint8_t>(reply.size() - 6);
  g_aisClient.OnData(reply.data(), reply.size());
  EXPECT_EQ((std::vector<std::string>{"1;ABC STAR", "2;ABLE", "5;ABOARD"}), GetShipSearchResults());
  for (uint32_t i = 0; i < 60; ++i) Name(100 + i, "ZED " + std::to_string(100 + i));
  // 60 names match, but the list stops at 50.
  EXPECT_EQ(50u, SearchShipsByName("zed").size());
  EXPECT_TRUE(SearchShipsByName("").empty());
  EXPECT_TRUE(GetShipSearchResults().empty());
}

TEST_F(NavQueriesTest, LinkStatusOfUnregisteredClientsIsUnknown) {
  EXPECT_EQ((std::vector<int32_t>{-1, -1}), GetClientLinkStatus(0));
  EXPECT_EQ((std::vector<int32_t>{-1, -1}), GetClientLinkStatus(1));
}

TEST_F(NavQueriesTest, TargetPositionAndName) {
  {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(412000001);
    t->lat = 31000000;
    t->lon = 121000000;
  }
  Name(412000001, "ABC STAR");
  int32_t lat = 0, lon = 0;
  EXPECT_TRUE(GetTargetPosition(412000001, lat, lon));
  EXPECT_EQ(31000000, lat);
  EXPECT_FALSE(GetTargetPosition(412000002, lat, lon));
  EXPECT_EQ("ABC STAR", GetTargetName(412000001));
  EXPECT_EQ("", GetTargetName(412000002));
}

}  // namespace
}  // namespace Velmar
