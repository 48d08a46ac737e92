// The end's word that it waits for the disk: said once for the whole end,
// and by the watch when a thread stands in a write a frozen file system
// holds, never while no thread waits.

#include "core/end_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/core_storage_fixture.h"
#include "tests/support/loop_disk.h"

namespace Velmar {
namespace {

using storage_test::TempFolder;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(EndWaitTest, TheEndsWaitIsSaidOnce) {
  ForgetTheEndWait();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(SayTheEndWaitsForTheDisk("writing the track", 2400));
  EXPECT_FALSE(SayTheEndWaitsForTheDisk("saving the settings", 5000));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, std::string(program_invocation_short_name) +
                     ": end: waiting for the disk: writing the track has waited 2 s for it to answer; the program "
                     "ends as soon as it does, with nothing lost\n");
  EXPECT_TRUE(TheEndWaitWasSaid());
  ForgetTheEndWait();
}

// A watch over an end whose threads never wait for the disk says nothing.
TEST(EndWaitTest, TheWatchIsSilentWhileNoThreadWaits) {
  ForgetTheEndWait();
  testing::internal::CaptureStderr();
  {
    const EndDiskWatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(kEndWaitSaidMs + 500));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(TheEndWaitWasSaid());
}

// A thread whose write a frozen ext4 holds (fsfreeze) is said by the watch,
// once, with the thread's name; the write goes on after the thaw. Root only.
TEST(EndWaitTest, TheWatchSaysAThreadAFrozenDiskHolds) {
  if (const std::string why = test::WhyNoDiskOfKind(test::kExt4); !why.empty()) GTEST_SKIP() << why;
  if (test::QuietShell("command -v fsfreeze") != 0) GTEST_SKIP() << "needs fsfreeze";
  TempFolder work;
  test::LoopDisk disk(work.File("disk.img"), work.File("mnt"), true);
  if (!disk.mounted()) GTEST_SKIP() << "no loop device here";
  const int fd = ::open((disk.path() + "/track").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ForgetTheEndWait();
  ASSERT_EQ(test::QuietShell("fsfreeze -f '" + disk.path() + "'"), 0);
  bool wrote = false;
  std::thread writer([fd, &wrote] {
    pthread_setname_np(pthread_self(), "test-writer");
    wrote = ::write(fd, "row\n", 4) == 4 && ::fsync(fd) == 0;
  });
  testing::internal::CaptureStderr();
  bool said = false;
  {
    const EndDiskWatch watch;
    for (int i = 0; i < 50 && !said; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      said = TheEndWaitWasSaid();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  test::QuietShell("fsfreeze -u '" + disk.path() + "'");
  writer.join();
  ::close(fd);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(said) << log;
  EXPECT_EQ(Count(log, "end: waiting for the disk: a write of its thread test-writer has waited "), 1u) << log;
  EXPECT_TRUE(wrote) << "the write went on after the thaw";
  ForgetTheEndWait();
}

}  // namespace
}  // namespace Velmar
