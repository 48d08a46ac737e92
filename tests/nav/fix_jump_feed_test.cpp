// A feed whose own fix jumps 2 km (as a receiver's does near quays) and
// comes back 30 s later, sent over loopback TCP to the program's own Wi-Fi
// source, which dispatches it into the own ship and its motion filter: the
// berthing speeds are unknown from each jump until the filter has settled on
// the fixes after it, never the knots a jump would make of it, and otherwise
// what the fixes give by hand.
// The feed (tests/nav/data/fix-jump-feed.log) is nav_feed's, made with
// --print --seconds 100 --jump 40 --jump-for 30: the own ship at 8 kn, its
// RMC, GGA and VTG and its own AIS reports once a second, with its hull
// (60 m by 12 m) in an AIS static report every ten seconds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "nav/motion_filter.h"
#include "nav/nav_queries.h"
#include "nav/nmea_parser.h"
#include "nav/wifi_client.h"
#include "net/net_manager.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/own_ship_fixture.h"

namespace Velmar {
namespace {

constexpr double kKnotsPerMps = 3600.0 / 1852.0;
// How long the loopback peer is given, however loaded the machine.
constexpr int kLiveWaitMs = 60000;

// One second of the feed: its bytes, the RMC's UTC time and position
// (degrees) and the heading of the own AIS report, read here by hand.
struct FeedSecond {
  std::string bytes;
  int64_t utcS = 0;
  double latDeg = 0;
  double lonDeg = 0;
  int headingDeg = -1;
};

std::vector<std::string> Fields(const std::string& sentence) {
  std::vector<std::string> out;
  std::string field;
  for (char c : sentence.substr(0, sentence.find('*'))) {
    if (c == ',') {
      out.push_back(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  out.push_back(field);
  return out;
}

// ddmm.mmmm (or dddmm.mmmm) and its hemisphere as signed degrees.
double NmeaDegrees(const std::string& value, const std::string& hemisphere) {
  const double v = std::atof(value.c_str());
  const double degrees = std::floor(v / 100) + std::fmod(v, 100) / 60;
  return hemisphere == "S" || hemisphere == "W" ? -degrees : degrees;
}

// The heading of a single-sentence type 1 report: bits 128 to 136 of the
// six-bit payload.
int ReportHeading(const std::string& payload) {
  std::string bits;
  for (char c : payload) {
    int v = c - 48;
    if (v > 40) v -= 8;
    for (int b = 5; b >= 0; --b) bits.push_back(((v >> b) & 1) ? '1' : '0');
  }
  if (bits.size() < 137 || bits.compare(0, 6, "000001") != 0) return -1;
  return std::stoi(bits.substr(128, 9), nullptr, 2);
}

std::vector<FeedSecond> ReadFeed() {
  std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/tests/nav/data/fix-jump-feed.log", std::ios::binary);
  std::vector<FeedSecond> seconds;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::string sentence = line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    const std::vector<std::string> f = Fields(sentence);
    if (f[0] == "$GPRMC") {
      FeedSecond s;
      RmcUtcSeconds(sentence, s.utcS);
      s.latDeg = NmeaDegrees(f[3], f[4]);
      s.lonDeg = NmeaDegrees(f[5], f[6]);
      seconds.push_back(s);
    }
    if (seconds.empty()) continue;
    if (f[0] == "!AIVDO" && f[1] == "1") seconds.back().headingDeg = ReportHeading(f[5]);
    seconds.back().bytes += line + "\n";
  }
  return seconds;
}

// The speed between two fixes dt seconds apart, along the heading and
// across it (to starboard), in knots: metres north and east by the WGS-84
// radii of curvature of the meridian and the parallel at the mean latitude.
void HandSpeeds(const FeedSecond& from, const FeedSecond& to, double dtS, double& alongKn, double& acrossKn) {
  const double e2 = 0.006694379990141316;
  const double phi = (from.latDeg + to.latDeg) / 2 * kPi / 180;
  const double w = std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
  const double meridianM = 6378137.0 * (1 - e2) / (w * w * w);
  const double parallelM = 6378137.0 / w * std::cos(phi);
  const double north = (to.latDeg - from.latDeg) * kPi / 180 * meridianM;
  const double east = (to.lonDeg - from.lonDeg) * kPi / 180 * parallelM;
  const double h = to.headingDeg * kPi / 180;
  alongKn = (east * std::sin(h) + north * std::cos(h)) / dtS * kKnotsPerMps;
  acrossKn = (east * std::cos(h) - north * std::sin(h)) / dtS * kKnotsPerMps;
}

class FixJumpFeedTest : public test::OwnShipTest {
 protected:
  void SetUp() override {
    OwnShipTest::SetUp();
    NetManager::Instance().Start();
  }
  void TearDown() override {
    DisconnectWifiSource();
    NetManager::Instance().Stop();
    OwnShipTest::TearDown();
  }
};

TEST_F(FixJumpFeedTest, BerthingSpeedsAreUnknownFromAJumpUntilTheFilterSettles) {
  const std::vector<FeedSecond> feed = ReadFeed();
  ASSERT_EQ(feed.size(), 100u);
  // The hull comes in second 0's static report, after its position: the
  // filter takes its first fix in second 1. The fix is off from 40 to 69.
  constexpr int kFirst = 1, kJump = 40, kBack = 70;
  const int settle = static_cast<int>(MotionFilter::kSettleS);
  auto unknownAt = [&](int k) {
    return k < kFirst + settle || (k >= kJump && k < kJump + settle) || (k >= kBack && k < kBack + settle);
  };

  // The source's clock starts at the feed's (it would take a leap of years
  // for a silence).
  clock_.clock().SetCalendarMs(feed[0].utcS * 1000);
  test::LoopbackListener server;
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(ConnectWifiSource("127.0.0.1", server.port()));
  const int peer = server.Accept(kLiveWaitMs);
  ASSERT_GE(peer, 0);
  int shown = 0;
  for (int k = 0; k < static_cast<int>(feed.size()); ++k) {
    SCOPED_TRACE(testing::Message() << "second " << k);
    const FeedSecond& s = feed[size_t(k)];
    ASSERT_GE(s.headingDeg, 0);
    // Each second runs on the feed's own clock, and its own report is taken
    // before the next second's bytes go.
    clock_.clock().SetCalendarMs(s.utcS * 1000);
    ASSERT_TRUE(test::WriteAll(peer, s.bytes));
    ASSERT_TRUE(test::WaitFor([&] { return g_ownShip.lastOwnAisTime.load() == s.utcS; }, kLiveWaitMs))
        << "the own report of the second was never taken";

    const std::vector<double> v = GetBerthingSpeeds();
    ASSERT_EQ(v.empty(), unknownAt(k)) << (v.empty() ? 0.0 : v[2] * kKnotsPerMps);
    if (v.empty()) continue;
    ++shown;
    // Against the fixes over the last four seconds (the positions' 0.0001'
    // makes a single second's distance coarse). The bow and stern differ by
    // the yaw; their mean is the drift at midships.
    double along = 0, across = 0;
    HandSpeeds(feed[size_t(k - 4)], s, 4.0, along, across);
    EXPECT_NEAR(v[2] * kKnotsPerMps, along, 0.15);
    EXPECT_NEAR((v[0] + v[1]) / 2 * kKnotsPerMps, across, 0.15);
    EXPECT_NEAR(along, 8.0, 0.1);
  }
  EXPECT_EQ(shown, 100 - (kFirst + settle) - 2 * settle);
  ::close(peer);
}

}  // namespace
}  // namespace Velmar
