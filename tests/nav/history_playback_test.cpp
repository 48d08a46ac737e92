#include "nav/history_playback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/time_util.h"
#include "nav/history_hooks.h"
#include "tests/support/history_fixture.h"
#include "tests/support/net_thread_support.h"

namespace Velmar::test {
namespace {

// 2023-11-14 in UTC, the fixture's zone.
constexpr int64_t kDay1 = 1699920000;
constexpr int64_t kTen = kDay1 + 10 * 3600;

std::vector<uint8_t> TargetBlock(int32_t latMicro, int32_t lonMicro) {
  Target t;
  t.lat = latMicro;
  t.lon = lonMicro;
  t.sog = 1234;
  t.cog = 4500;
  t.heading = 4400;
  t.navStatus = 0;
  std::vector<uint8_t> out;
  t.WriteDynamic(out);
  return out;
}

std::vector<uint8_t> StaticBlock(const char* name) {
  Target t;
  std::strncpy(t.name, name, sizeof t.name - 1);
  t.length = 1200;
  t.width = 200;
  std::vector<uint8_t> out;
  t.WriteStatic(out);
  return out;
}

// What the playback applied, in order.
struct Applied {
  bool own;
  int64_t t;
  uint32_t mmsi;
  bool operator==(const Applied&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Applied& a) {
  return os << (a.own ? "own@" : "oth@") << a.t << "#" << a.mmsi;
}

class HistoryPlaybackTest : public HistoryTest {
 protected:
  void SetUp() override {
    HistoryTest::SetUp();
    History::SetRowObserver([this](const History::AppliedRow& r) {
      std::lock_guard<std::mutex> lock(mutex_);
      applied_.push_back({r.own, r.timeS, r.mmsi});
    });
    History::SetStepObserver([this](const History::PlayedStep& step) {
      std::lock_guard<std::mutex> lock(mutex_);
      steps_.push_back({step.firstS, step.lastS, applied_.size(), History::Now(), History::PlaybackProgress()});
    });
  }

  // Opens (creating) the day file of a stem for writing rows.
  std::unique_ptr<HistoryDb> Day(const std::string& stem) {
    auto db = std::make_unique<HistoryDb>();
    EXPECT_TRUE(db->OpenDay(History::DayFilePath(stem), true));
    return db;
  }
  std::vector<Applied> AppliedRows() {
    std::lock_guard<std::mutex> lock(mutex_);
    return applied_;
  }
  // Waits (up to two minutes of real time) until the playback has played n
  // steps: it then waits for the next wall-clock second.
  void WaitForSteps(size_t n) {
    ASSERT_TRUE(test::WaitFor(
        [&] {
          std::lock_guard<std::mutex> lock(mutex_);
          return steps_.size() >= n;
        },
        120000))
        << "step " << n << " never came";
  }
  void StartPlaying(const std::string& stem, int hours, int minutes) {
    History::EnterPlaybackMode();
    ASSERT_TRUE(History::Play(stem, hours, minutes));
  }

  // What the playback had done when a step had applied its rows.
  struct Step {
    int64_t firstS, lastS;
    size_t rowsSoFar;
    int64_t clockS;
    int32_t progress;
  };
  std::mutex mutex_;
  std::vector<Applied> applied_;
  std::vector<Step> steps_;
};

// A recording with gaps played on the calling thread, each step's wall-clock
// second passing as it ends: every step plays the `speed` recorded seconds
// after the previous step's, empty ones included (a short gap plays in
// time), unless more than a minute ahead holds no row (that gap is crossed
// at once); every row plays once, in time order, own rows first within a
// second.
TEST_F(HistoryPlaybackTest, EachStepPlaysSpeedRecordedSecondsAndEachOnce) {
  const std::vector<int64_t> ownSeconds = {0, 1, 2, 3, 4, 5, 5, 6, 7, 10, 11, 13, 100};
  const std::vector<int64_t> othSeconds = {3, 11, 100};
  {
    auto db = Day("20231114");
    for (const int64_t s : othSeconds) db->AddOtherRow(7, kTen + s, TargetBlock(60000000, 5000000));
    for (const int64_t s : ownSeconds) db->AddOwnRow(kTen + s, OwnRowBlock(60000000 + int32_t(s)));
  }
  // The first recorded second of each step, from 10:00:00, worked out by
  // hand: 7 to 10 and 11 to 13 are short gaps, 13 to 100 a long one.
  struct Case {
    uint8_t speed;
    std::vector<int64_t> stepFirstS;
  };
  const Case cases[] = {
      {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 100}},
      {2, {0, 2, 4, 6, 8, 10, 12, 100}},
      {4, {0, 4, 8, 12, 100}},
      {8, {0, 8, 100}},
  };
  History::SetStepObserver([this](const History::PlayedStep& step) {
    steps_.push_back({step.firstS, step.lastS, applied_.size(), 0, 0});
    clock_.AdvanceMs(1000);  // the step's wall-clock second passes
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.speed));
    applied_.clear();
    steps_.clear();
    History::EnterPlaybackMode();
    History::SetSpeed(c.speed);
    ASSERT_TRUE(History::PlayToEndHere("20231114", 0, 0));
    ASSERT_EQ(steps_.size(), c.stepFirstS.size());
    std::vector<Applied> expected;
    for (size_t i = 0; i < c.stepFirstS.size(); ++i) {
      EXPECT_EQ(steps_[i].firstS, kTen + c.stepFirstS[i]) << "step " << i;
      EXPECT_EQ(steps_[i].lastS - steps_[i].firstS + 1, c.speed) << "step " << i;
      for (int64_t s = c.stepFirstS[i]; s < c.stepFirstS[i] + c.speed; ++s) {
        for (const int64_t o : ownSeconds) {
          if (o == s) expected.push_back({true, kTen + s, 0});
        }
        for (const int64_t o : othSeconds) {
          if (o == s) expected.push_back({false, kTen + s, 7});
        }
      }
      EXPECT_EQ(steps_[i].rowsSoFar, expected.size()) << "the rows of step " << i;
    }
    EXPECT_EQ(applied_, expected);
    History::LeavePlaybackMode();
  }
}

// The playback thread paced by a manual wall clock: over ten wall-clock
// seconds the playback clock moves 10 x speed recorded seconds, one step a
// second, and no step runs before its second has come.
TEST_F(HistoryPlaybackTest, TenWallClockSecondsPlaySpeedTimesTenRecordedSeconds) {
  {
    auto db = Day("20231114");
    for (int64_t s = 0; s < 120; ++s) {
      db->AddOwnRow(kTen + s, OwnRowBlock(60000000 + int32_t(s)));
      db->AddOtherRow(7, kTen + s, TargetBlock(60000000, 5000000));
    }
  }
  for (const uint8_t speed : {uint8_t{1}, uint8_t{4}}) {
    SCOPED_TRACE(int(speed));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      applied_.clear();
      steps_.clear();
    }
    History::SetSpeed(speed);
    StartPlaying("20231114", 10, 0);
    WaitForSteps(1);
    const int64_t wallStart = NowSeconds();
    for (size_t k = 1; k <= 10; ++k) {
      AdvanceS(1);
      WaitForSteps(k + 1);
    }
    EXPECT_EQ(NowSeconds() - wallStart, 10);
    std::lock_guard<std::mutex> lock(mutex_);
    ASSERT_EQ(steps_.size(), 11u) << "one step per wall-clock second";
    EXPECT_EQ(steps_[10].clockS - steps_[0].clockS, 10 * speed) << "recorded seconds played in 10 s";
    EXPECT_EQ(steps_[0].clockS, kTen + speed - 1);
    EXPECT_EQ(steps_[10].rowsSoFar, 2u * 11 * speed) << "each second's own and target rows, once";
    History::StopPlayback();
  }
}

// A minute recorded in the evening: the progress runs from 0 at its first
// record to 100 at its last, and seeking to 50 % goes on from its middle.
TEST_F(HistoryPlaybackTest, ProgressSpansTheRecordedTimeAndSeekingHalfLandsInItsMiddle) {
  const int64_t evening = kDay1 + 19 * 3600 + 30 * 60;
  {
    auto db = Day("20231114");
    for (int64_t s = 0; s <= 60; ++s) db->AddOwnRow(evening + s, OwnRowBlock(60000000 + int32_t(s)));
    db->AddOtherRow(7, evening - 5, TargetBlock(60000000, 5000000));  // a target just before the own ship
  }
  History::SetStepObserver([this](const History::PlayedStep& step) {
    steps_.push_back({step.firstS, step.lastS, applied_.size(), History::Now(), History::PlaybackProgress()});
    clock_.AdvanceMs(1000);
  });
  History::EnterPlaybackMode();
  ASSERT_TRUE(History::PlayToEndHere("20231114", 0, 0));
  EXPECT_EQ(History::PlaybackStartTime(), kDay1);
  EXPECT_EQ(History::PlaybackFirstTime(), evening);
  EXPECT_EQ(History::PlaybackEndTime(), evening + 60);
  // The target's second and the four empty ones before the own ship play in
  // time, then the own ship's 61 seconds.
  ASSERT_EQ(steps_.size(), 66u);
  EXPECT_EQ(steps_.front().progress, 0) << "the target before the first own record";
  EXPECT_EQ(steps_[5].progress, 0);
  EXPECT_EQ(steps_[35].clockS, evening + 30);
  EXPECT_EQ(steps_[35].progress, 50);
  EXPECT_EQ(steps_.back().progress, 100);
  for (size_t i = 1; i < steps_.size(); ++i) EXPECT_GE(steps_[i].progress, steps_[i - 1].progress) << i;

  // Seeking to 50 % after ten seconds of the minute.
  steps_.clear();
  applied_.clear();
  History::SetStepObserver([this](const History::PlayedStep& step) {
    steps_.push_back({step.firstS, step.lastS, applied_.size(), History::Now(), History::PlaybackProgress()});
    if (step.firstS == evening + 10) {
      History::Seek(50);
      EXPECT_EQ(History::Now(), evening + 30);
      EXPECT_EQ(History::PlaybackProgress(), 50);
    }
    clock_.AdvanceMs(1000);
  });
  ASSERT_TRUE(History::PlayToEndHere("20231114", 0, 0));
  ASSERT_EQ(steps_.size(), 16u + 31u);
  EXPECT_EQ(steps_[16].firstS, evening + 30) << "the step after the seek";
  EXPECT_EQ(applied_[steps_[15].rowsSoFar], (Applied{true, evening + 30, 0}));
  EXPECT_EQ(steps_.back().progress, 100);
}

TEST_F(HistoryPlaybackTest, SeekingToHalfRestartsBothTablesAtTheMidpoint) {
  {
    auto db = Day("20231114");
    // Gaps longer than a minute, which each step crosses at once.
    for (int64_t s = 0; s <= 3600; s += 300) {
      db->AddOwnRow(kTen + s, OwnRowBlock(60000000));
      db->AddOtherRow(7, kTen + s + 150, TargetBlock(60000000, 5000000));
    }
  }
  StartPlaying("20231114", 10, 0);
  WaitForSteps(1);
  History::Seek(50);
  EXPECT_EQ(History::Now(), kTen + 1800);
  EXPECT_EQ(History::PlaybackProgress(), 50);
  AdvanceS(1);
  WaitForSteps(2);
  AdvanceS(1);
  WaitForSteps(3);
  EXPECT_EQ(AppliedRows(), (std::vector<Applied>{{true, kTen, 0}, {true, kTen + 1800, 0}, {false, kTen + 1950, 7}}));
}

TEST_F(HistoryPlaybackTest, GoesOnWithTheNextListedDayThenFinishes) {
  Day("20231114")->AddOwnRow(kDay1 + 23 * 3600, OwnRowBlock(60000000));
  Day("20231115")->AddOwnRow(kDay1 + 86400 + 3600, OwnRowBlock(61000000));
  StartPlaying("20231114", 22, 0);
  EXPECT_EQ(History::PlaybackStartTime(), kDay1 + 22 * 3600);
  PlayToEnd();
  ASSERT_TRUE(History::PlaybackFinished());
  EXPECT_EQ(AppliedRows(), (std::vector<Applied>{{true, kDay1 + 23 * 3600, 0}, {true, kDay1 + 86400 + 3600, 0}}));
  EXPECT_EQ(History::PlaybackFileName(), "20231115");
  EXPECT_EQ(History::PlaybackStartTime(), kDay1 + 86400) << "the next day plays from its midnight";
}

TEST_F(HistoryPlaybackTest, PlayingToTheEndHereAppliesEveryRowOnTheCallingThread) {
  {
    auto db = Day("20231114");
    db->AddOtherRow(7, kTen, TargetBlock(60000000, 5000000));
    db->AddOwnRow(kTen, OwnRowBlock(60000000));
    db->AddOwnRow(kTen + 1, OwnRowBlock(60000100));
    db->AddOwnRow(kDay1 - 1, OwnRowBlock(61000000));  // dated the day before
  }
  Day("20231115")->AddOwnRow(kDay1 + 86400 + 3600, OwnRowBlock(61000000));
  const std::thread::id caller = std::this_thread::get_id();
  History::SetRowObserver([this, caller](const History::AppliedRow& r) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      applied_.push_back({r.own, r.timeS, r.mmsi});
    }
    clock_.AdvanceMs(1000);  // the wall clock moves on, so no step waits
  });
  History::EnterPlaybackMode();
  EXPECT_FALSE(History::PlayToEndHere("20231116", 0, 0)) << "not listed";
  ASSERT_TRUE(History::PlayToEndHere("20231114", 10, 0));
  EXPECT_TRUE(History::PlaybackFinished());
  EXPECT_FALSE(History::PlaybackRunning());
  EXPECT_EQ(
      AppliedRows(),
      (std::vector<Applied>{{true, kTen, 0}, {false, kTen, 7}, {true, kTen + 1, 0}, {true, kDay1 + 86400 + 3600, 0}}));
  EXPECT_EQ(History::PlaybackFileName(), "20231115");
}

TEST_F(HistoryPlaybackTest, OnlyListedDatedNamesOpen) {
  for (const char* stem : {"20231114", "ship_20231115", "2023111", "abcdefgh"}) Day(stem);
  History::EnterPlaybackMode();
  Day("20231116");  // made after the listing
  struct Case {
    const char* name;
    bool opens;
  };
  const Case cases[] = {{"20231114", true},  {"ship_20231115", true}, {"2023111", false},
                        {"abcdefgh", false}, {"20231116", false},     {"20231117", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(History::OpenPlayback(c.name, 0, 0), c.opens) << c.name;
    EXPECT_EQ(History::PlaybackFileName(), c.opens ? c.name : "") << c.name;
  }
  ASSERT_TRUE(History::OpenPlayback("ship_20231115", 1, 30));
  EXPECT_EQ(History::PlaybackStartTime(), kDay1 + 86400 + 5400);
}

TEST_F(HistoryPlaybackTest, StaticRecordsLoadAtFirstAppearanceAndBadRowsAreSkipped) {
  {
    auto db = Day("20231114");
    db->PutStatic(7, StaticBlock("NORNE"));
    db->PutStatic(258812000, StaticBlock("OWN SHIP"));
    db->AddOwnRow(kTen, OwnRowBlock(60000000, 3, 258812000));
    db->AddOwnRow(kTen + 1, OwnRowBlock(0, 0, 0));  // written while the own ship had no data
    db->AddOtherRow(7, kTen, TargetBlock(60100000, 5000000));
    db->AddOtherRow(8, kTen, std::vector<uint8_t>(18, 1));
  }
  StartPlaying("20231114", 10, 0);
  PlayToEnd();
  ASSERT_TRUE(History::PlaybackFinished());
  {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.Find(7);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "NORNE");
    EXPECT_EQ(t->length, 1200);
    EXPECT_EQ(t->lat, 60100000);
    EXPECT_EQ(t->sog, 1234);
    EXPECT_EQ(g_targetRegistry.Find(8), nullptr);
  }
  MutexLock lock(g_ownShip.mutex);
  EXPECT_EQ(g_ownShip.state.load(), OwnShip::kFromAis) << "the one-byte row did not wipe the own ship";
  EXPECT_EQ(g_ownShip.record.mmsi, 258812000u);
  EXPECT_STREQ(g_ownShip.record.name, "OWN SHIP");
  EXPECT_EQ(g_ownShip.record.lat, 60000000);
}

TEST_F(HistoryPlaybackTest, RowsDatedOutsideTheDayAreSkipped) {
  const int64_t damaged[] = {
      std::numeric_limits<int64_t>::max(),  // found by the fuzzer: playback never ended
      std::numeric_limits<int64_t>::min(), -1, kDay1 - 1, kDay1 + 86400,
  };
  {
    auto db = Day("20231114");
    db->AddOwnRow(kTen, OwnRowBlock(60000000));
    db->AddOtherRow(7, kTen + 1, TargetBlock(60000000, 5000000));
    for (const int64_t t : damaged) {
      db->AddOwnRow(t, OwnRowBlock(61000000));
      db->AddOtherRow(8, t, TargetBlock(60000000, 5000000));
    }
  }
  StartPlaying("20231114", 0, 0);
  EXPECT_EQ(History::PlaybackEndTime(), kTen);
  PlayToEnd();
  ASSERT_TRUE(History::PlaybackFinished());
  EXPECT_EQ(AppliedRows(), (std::vector<Applied>{{true, kTen, 0}, {false, kTen + 1, 7}}));
}

TEST_F(HistoryPlaybackTest, ProgressStaysInRangeWhatEverTheSpan) {
  Day("20231114")->AddOwnRow(kTen, OwnRowBlock(60000000));                              // span 0 from 10:00
  Day("20231115")->AddOtherRow(7, kDay1 + 86400 + 60, TargetBlock(60000000, 5000000));  // no own rows
  StartPlaying("20231114", 10, 0);
  EXPECT_EQ(History::PlaybackEndTime(), kTen);
  PlayToEnd();
  ASSERT_TRUE(History::PlaybackFinished());
  EXPECT_EQ(History::PlaybackFirstTime(), kDay1 + 86400) << "an empty span at the start";
  EXPECT_EQ(History::PlaybackEndTime(), kDay1 + 86400);
  EXPECT_EQ(History::PlaybackProgress(), 0);
  History::Seek(50);
  EXPECT_EQ(History::PlaybackProgress(), 50);
  EXPECT_EQ(History::Now(), kDay1 + 86400);
}

TEST_F(HistoryPlaybackTest, NowIsTheWallClockOutsidePlaybackMode) {
  EXPECT_EQ(History::Now(), Now());
  History::EnterPlaybackMode();
  EXPECT_EQ(History::Now(), Now());
  ASSERT_FALSE(History::Play("20231114", 0, 0)) << "no such day";
  AdvanceS(100);
  EXPECT_EQ(History::Now(), Now() - 100) << "the playback clock stands still";
  History::LeavePlaybackMode();
  EXPECT_EQ(History::Now(), Now());
}

TEST_F(HistoryPlaybackTest, PlaybackModeHoldsTheRecorderStill) {
  History::StartRecorder();
  History::EnterPlaybackMode();
  EXPECT_FALSE(History::RecorderRunning()) << "nothing played back is recorded";
  History::LeavePlaybackMode();
  EXPECT_TRUE(History::RecorderRunning());
  History::StopRecorder();
  History::EnterPlaybackMode();
  History::LeavePlaybackMode();
  EXPECT_FALSE(History::RecorderRunning()) << "only a recorder that ran is started again";
}

}  // namespace
}  // namespace Velmar::test
