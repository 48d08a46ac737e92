// The recorder and the playback threads beside an input thread and a reader
// thread, as the program runs them.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/history_fixture.h"

namespace Velmar::test {
namespace {

class HistoryThreadTest : public HistoryTest {
 protected:
  // Reads what the layers and panels read while the test runs.
  void StartReader() {
    reader_ = std::thread([this] {
      while (!stopReader_.load()) {
        reads_ += History::Now() > 0 ? 1 : 0;
        History::PlaybackProgress();
        History::PlaybackFileName();
        {
          MutexLock lock(g_targetRegistry.mutex);
          for (const auto& t : g_targetRegistry.targets) reads_ += t->lat == 0 ? 0 : 1;
        }
        MutexLock lock(g_ownShip.mutex);
        reads_ += g_ownShip.record.lat == 0 ? 0 : 1;
      }
    });
  }
  void StopReader() {
    stopReader_ = true;
    if (reader_.joinable()) reader_.join();
  }
  void TearDown() override {
    StopReader();
    HistoryTest::TearDown();
  }

  std::thread reader_;
  std::atomic<bool> stopReader_{false};
  std::atomic<int64_t> reads_{0};
};

TEST_F(HistoryThreadTest, RecordingAndPlaybackRunBesideInputAndReaders) {
  std::vector<std::string> lines;
  {
    std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/tests/nav/data/ais-nmea-type6-fid55.log");
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
  }
  History::StartRecorder();
  StartReader();
  // Two rounds of the log: the first races the recorder freely; the second,
  // a minute later so every target is news again, waits for each line to be
  // recorded, so the targets after the own-vessel report surely are.
  std::thread input([&] {
    for (int round = 0; round < 2; ++round) {
      for (const std::string& line : lines) {
        DispatchFrame(line);
        clock_.AdvanceMs(10);
        if (round == 1) History::WaitRecorderIdle();
      }
      clock_.AdvanceMs(61000);
    }
  });
  input.join();
  History::StopRecorder();
  const std::string stem = History::DayStem(kStartS);
  ASSERT_FALSE(Rows(stem, "oth").empty());

  History::EnterPlaybackMode();
  History::SetSpeed(30);
  ASSERT_TRUE(History::Play(stem, 0, 0));
  PlayToEnd();
  EXPECT_TRUE(History::PlaybackFinished());
  History::LeavePlaybackMode();
  StopReader();
  EXPECT_GT(reads_.load(), 0);
}

}  // namespace
}  // namespace Velmar::test
