#include "core/disk_wait_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "tests/support/log_lines.h"

namespace Velmar {
namespace {

// Waits up to two seconds of real time for the condition.
bool SoonTrue(const std::function<bool()>& condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// Writes held by "the disk" (a flag each waits on) while the test moves the
// program's clock: a write is said once when it has waited five seconds,
// while it still waits, and once when it returns; one that returns sooner
// says nothing; two at once are each said of their own.
TEST(DiskWaitWatchTest, AWriteThatWaitsIsSaidOnceWhileItWaitsAndOnceWhenTheDiskAnswers) {
  ScopedManualClock clock;
  test::LogLines log;
  DiskWaitWatch::Instance().SetLogSink(log.Sink());
  std::atomic<bool> diskAnswers{false};
  std::atomic<int> under{0};
  const auto write = [&](const std::string& name) {
    const DiskWaitWatch::Writing writing("file download " + name, "/home/data/." + name + ".part",
                                         "read on once the disk answers");
    ++under;
    while (!diskAnswers.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  {
    // A write that returns within the limit.
    const DiskWaitWatch::Writing quick("file download Q.vec", "/home/data/.Q.vec.part", "read on");
    clock.AdvanceMs(4900);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  std::thread first(write, "A.vec");
  std::thread second(write, "B.vec");
  ASSERT_TRUE(SoonTrue([&] { return under.load() == 2; }));
  clock.AdvanceMs(4000);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(log.Lines().empty()) << testing::PrintToString(log.Lines());
  clock.AdvanceMs(1000);
  ASSERT_TRUE(SoonTrue([&] { return log.Lines().size() == 2; })) << testing::PrintToString(log.Lines());
  // Said once however long the wait goes on.
  clock.AdvanceMs(55000);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(log.Lines().size(), 2u);
  diskAnswers = true;
  first.join();
  second.join();
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
  std::sort(lines.begin(), lines.begin() + 2);
  std::sort(lines.begin() + 2, lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "file download A.vec: writing /home/data/.A.vec.part has waited 5 s for the disk; read on "
                       "once the disk answers",
                       "file download B.vec: writing /home/data/.B.vec.part has waited 5 s for the disk; read on "
                       "once the disk answers",
                       "file download A.vec: the disk answers again after 60 s",
                       "file download B.vec: the disk answers again after 60 s",
                   }));
  DiskWaitWatch::Instance().SetLogSink(nullptr);
}

}  // namespace
}  // namespace Velmar
