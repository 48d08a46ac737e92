// Real receiver logs recorded into day files and played back into an empty
// navigation state: what was recorded comes back as it was live.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/time_util.h"
#include "nav/nmea_parser.h"
#include "tests/support/history_fixture.h"

namespace Velmar::test {
namespace {

std::vector<std::string> LogLines(const std::string& name) {
  std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/tests/nav/data/" + name);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

void ExpectSameDynamic(const Target& played, const Target& live, const std::string& who) {
  EXPECT_EQ(played.lat, live.lat) << who;
  EXPECT_EQ(played.lon, live.lon) << who;
  EXPECT_EQ(played.sog, live.sog) << who;
  EXPECT_EQ(played.cog, live.cog) << who;
  EXPECT_EQ(played.accuracy, live.accuracy) << who;
  EXPECT_EQ(played.origin, live.origin) << who;
}

void ExpectSameAisDynamic(const Target& played, const Target& live, const std::string& who) {
  ExpectSameDynamic(played, live, who);
  EXPECT_EQ(played.heading, live.heading) << who;
  EXPECT_EQ(played.rot, live.rot) << who;
  EXPECT_EQ(played.navStatus, live.navStatus) << who;
}

void ExpectSameStatic(const Target& played, const Target& live, const std::string& who) {
  EXPECT_STREQ(played.name, live.name) << who;
  EXPECT_STREQ(played.callSign, live.callSign) << who;
  EXPECT_STREQ(played.destination, live.destination) << who;
  EXPECT_EQ(played.length, live.length) << who;
  EXPECT_EQ(played.width, live.width) << who;
  EXPECT_EQ(played.left, live.left) << who;
  EXPECT_EQ(played.trail, live.trail) << who;
  EXPECT_EQ(played.draught, live.draught) << who;
  EXPECT_EQ(played.imo, live.imo) << who;
  EXPECT_EQ(played.shipType, live.shipType) << who;
  EXPECT_EQ(played.epfd, live.epfd) << who;
}

class HistoryRoundTripTest : public HistoryTest {
 protected:
  // The AIS log, 10 ms a line, each line recorded before the next. Its one
  // own-vessel report comes late and targets count only while the own ship
  // reports, within 50 nm of it: the few near it after that report are
  // recorded (the feed covers much of Europe).
  void FeedAisLog() {
    for (const std::string& line : LogLines("ais-nmea-type6-fid55.log")) {
      DispatchFrame(line);
      clock_.AdvanceMs(10);
      History::WaitRecorderIdle();
    }
  }

  void SetUp() override {
    HistoryTest::SetUp();
    History::SetRowObserver([this](const History::AppliedRow& r) { applied_.push_back(r); });
  }

  // The registry and own ship as the log left them.
  void Snapshot() {
    {
      MutexLock lock(g_targetRegistry.mutex);
      for (const auto& t : g_targetRegistry.targets) live_[t->mmsi] = *t;
    }
    MutexLock lock(g_ownShip.mutex);
    liveOwn_ = g_ownShip.record;
    liveState_ = g_ownShip.state.load();
  }
  // Empties the navigation state and plays a day from its midnight.
  void PlayFromEmpty(const std::string& stem, uint8_t speed) {
    Empty();
    ResetOwnShip();
    g_ownShip.state = OwnShip::kNoData;
    applied_.clear();
    History::EnterPlaybackMode();
    History::SetSpeed(speed);
    ASSERT_TRUE(History::Play(stem, 0, 0));
    PlayToEnd();
    ASSERT_TRUE(History::PlaybackFinished());
    History::StopPlayback();
  }
  void ExpectOwnAsLive() {
    MutexLock lock(g_ownShip.mutex);
    EXPECT_EQ(g_ownShip.state.load(), liveState_);
    EXPECT_EQ(g_ownShip.record.mmsi, liveOwn_.mmsi);
    if (liveState_ == OwnShip::kFromAis) {
      ExpectSameAisDynamic(g_ownShip.record, liveOwn_, "own");
    } else {
      ExpectSameDynamic(g_ownShip.record, liveOwn_, "own");
    }
  }

  std::map<uint32_t, Target> live_;
  Target liveOwn_;
  uint8_t liveState_ = 0;
  std::vector<History::AppliedRow> applied_;  // written by the playback thread while the test waits
};

TEST_F(HistoryRoundTripTest, AnAisFeedComesBackAsItWasLive) {
  History::StartRecorder();
  FeedAisLog();
  History::StopRecorder();
  Snapshot();
  const std::string stem = History::DayStem(kStartS);
  std::set<uint32_t> written;
  for (const StoredRow& r : Rows(stem, "oth")) written.insert(r.mmsi);
  std::set<uint32_t> described;
  for (const StoredRow& r : Rows(stem, "sta")) described.insert(r.mmsi);
  ASSERT_GT(written.size(), 1u) << "the feed has targets near its own ship";
  ASSERT_FALSE(described.empty());

  PlayFromEmpty(stem, 255);
  ExpectOwnAsLive();
  MutexLock lock(g_targetRegistry.mutex);
  for (const uint32_t mmsi : written) {
    const Target* played = g_targetRegistry.Find(mmsi);
    ASSERT_NE(played, nullptr) << mmsi;
    const std::string who = std::to_string(mmsi);
    ExpectSameAisDynamic(*played, live_[mmsi], who);
    if (described.count(mmsi) != 0) ExpectSameStatic(*played, live_[mmsi], who);
  }
}

TEST_F(HistoryRoundTripTest, AtSpeedOneRowsComeInTimeOrderOwnFirst) {
  History::StartRecorder();
  FeedAisLog();
  History::StopRecorder();
  PlayFromEmpty(History::DayStem(kStartS), 1);
  ASSERT_GT(applied_.size(), 2u);
  for (size_t i = 1; i < applied_.size(); ++i) {
    const auto& a = applied_[i - 1];
    const auto& b = applied_[i];
    EXPECT_TRUE(a.timeS < b.timeS || (a.timeS == b.timeS && (a.own || !b.own))) << "row " << i;
  }
}

TEST_F(HistoryRoundTripTest, AGpsLogAcrossLocalMidnightFillsTwoDays) {
  // The log runs 22:37:45 to 22:38:45 UTC on 2020-07-11; in this zone local
  // midnight falls at 22:38:15 UTC.
  testdata::ScopedEnv zone("TZ", "XXX-01:21:45");
  History::StartRecorder();
  for (const std::string& line : LogLines("ublox-neo-m9n-nmea.log")) {
    int64_t seconds = 0;
    if (RmcUtcSeconds(line, seconds)) clock_.clock().SetCalendarMs(seconds * 1000);
    DispatchFrame(line);
    History::WaitRecorderIdle();
  }
  History::StopRecorder();
  Snapshot();
  const auto before = Rows("20200711", "own");
  const auto after = Rows("20200712", "own");
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  EXPECT_LT(before.back().t, 1594507095);
  EXPECT_GE(after.front().t, 1594507095);

  PlayFromEmpty("20200711", 255);
  EXPECT_EQ(History::PlaybackFileName(), "20200712");
  EXPECT_EQ(applied_.size(), before.size() + after.size());
  ExpectOwnAsLive();
}

}  // namespace
}  // namespace Velmar::test
