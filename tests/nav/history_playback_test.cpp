#include "nav/history_playback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/time_util.h"
#include "nav/history_hooks.h"
#include "tests/support/history_fixture.h"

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
  // Waits (real time) until the playback applied n rows, then a little more
  // to show that nothing else follows in the same step.
  std::vector<Applied> AfterRows(size_t n) {
    for (int i = 0; i < 400 && AppliedRows().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return AppliedRows();
  }
  void StartPlaying(const std::string& stem, int hours, int minutes) {
    History::EnterPlaybackMode();
    ASSERT_TRUE(History::Play(stem, hours, minutes));
  }

  std::mutex mutex_;
  std::vector<Applied> applied_;
};

TEST_F(HistoryPlaybackTest, EachStepPlaysSpeedPlusOneSecondsOwnRowsFirst) {
  {
    auto db = Day("20231114");
    db->AddOtherRow(7, kTen, TargetBlock(60000000, 5000000));
    db->AddOwnRow(kTen, OwnRowBlock(60000000));
    db->AddOwnRow(kTen + 1, OwnRowBlock(60000100));
    db->AddOwnRow(kTen + 2, OwnRowBlock(60000200));
    db->AddOtherRow(8, kTen + 2, TargetBlock(60000000, 5000000));
  }
  StartPlaying("20231114", 10, 0);
  const std::vector<Applied> first = {{true, kTen, 0}, {false, kTen, 7}, {true, kTen + 1, 0}};
  EXPECT_EQ(AfterRows(3), first);
  EXPECT_EQ(History::Now(), kTen + 1) << "the clock stands at the last applied row";
  AdvanceS(1);
  std::vector<Applied> all = first;
  all.push_back({true, kTen + 2, 0});
  all.push_back({false, kTen + 2, 8});
  EXPECT_EQ(AfterRows(5), all);
  PlayToEnd();
  EXPECT_TRUE(History::PlaybackFinished());
  EXPECT_EQ(History::PlaybackProgress(), 100);
  MutexLock lock(g_ownShip.mutex);
  EXPECT_EQ(g_ownShip.record.lat, 60000200);
  EXPECT_EQ(g_ownShip.state.load(), OwnShip::kFromGps);
}

TEST_F(HistoryPlaybackTest, SeekingToHalfRestartsBothTablesAtTheMidpoint) {
  {
    auto db = Day("20231114");
    for (int64_t s = 0; s <= 3600; s += 60) {
      db->AddOwnRow(kTen + s, OwnRowBlock(60000000));
      db->AddOtherRow(7, kTen + s + 30, TargetBlock(60000000, 5000000));
    }
  }
  StartPlaying("20231114", 10, 0);
  EXPECT_EQ(AfterRows(1).size(), 1u);
  History::Seek(50);
  EXPECT_EQ(History::Now(), kTen + 1800);
  EXPECT_EQ(History::PlaybackProgress(), 50);
  AdvanceS(1);
  auto rows = AfterRows(2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (Applied{true, kTen + 1800, 0}));
  AdvanceS(1);
  rows = AfterRows(3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2], (Applied{false, kTen + 1830, 7}));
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
  EXPECT_EQ(History::PlaybackEndTime(), 0);
  EXPECT_EQ(History::PlaybackProgress(), 0);
  History::Seek(50);
  EXPECT_EQ(History::PlaybackProgress(), 50);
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
