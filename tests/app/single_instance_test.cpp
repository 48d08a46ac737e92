// One program per home: the lock, the knock and its answer, the rounds of a
// start that finds the lock held by an instance that never answers.
#include "app/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

using Clock = std::chrono::steady_clock;

// The owner answers from the moment it holds the lock: while it still starts
// a knock hears so, and the window is raised once, when the UI first looks,
// for all the knocks that came meanwhile; later knocks hear that it runs.
TEST(SingleInstanceTest, ASecondStartKnocksAndTheOwnerAnswers) {
  testdata::TempFolder home("instance");
  SingleInstance first;
  ASSERT_EQ(first.Acquire(home.path()), SingleInstance::Outcome::kOwner);
  ASSERT_TRUE(first.owner());
  for (int k = 0; k < 3; ++k) {
    SingleInstance early;
    EXPECT_EQ(early.Acquire(home.path()), SingleInstance::Outcome::kOtherStarting);
    EXPECT_FALSE(early.owner());
  }
  int raised = 0;
  EXPECT_EQ(first.AnswerKnocks([&raised] { ++raised; }), 3);
  EXPECT_EQ(raised, 1) << "one raise for the knocks of a start";
  SingleInstance second;
  EXPECT_EQ(second.Acquire(home.path()), SingleInstance::Outcome::kOtherRaised);
  EXPECT_FALSE(second.owner());
  EXPECT_EQ(first.AnswerKnocks([&raised] { ++raised; }), 1);
  EXPECT_EQ(raised, 2);
}

TEST(SingleInstanceTest, TheLockPassesOnWhenReleased) {
  testdata::TempFolder home("instance");
  SingleInstance first;
  ASSERT_EQ(first.Acquire(home.path()), SingleInstance::Outcome::kOwner);
  first.Ending();
  std::thread ending([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    first.Release();
  });
  // Knocks hear that the first ends, for longer than the rounds of a silent
  // holder; the second waits for the lock.
  SingleInstance second;
  EXPECT_EQ(second.Acquire(home.path()), SingleInstance::Outcome::kOwner);
  ending.join();
  EXPECT_TRUE(second.owner());
  EXPECT_FALSE(first.owner());
}

// A holder of the lock that never answers (a program on another machine
// sharing the home, a hung one): the start fails after eleven rounds.
TEST(SingleInstanceTest, AHolderThatNeverAnswersFailsAfterElevenRounds) {
  testdata::TempFolder home("instance");
  const int holder = open(home.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  SingleInstance second;
  std::string why;
  const auto start = Clock::now();
  EXPECT_EQ(second.Acquire(home.path(), &why), SingleInstance::Outcome::kFailed);
  const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // Eleven rounds of a 100 ms wait for the lock, each with an unanswered knock.
  EXPECT_GE(waitedMs, 11 * SingleInstance::kLockWaitMs);
  EXPECT_NE(why.find("does not answer"), std::string::npos) << why;
  close(holder);
  EXPECT_EQ(second.Acquire(home.path()), SingleInstance::Outcome::kOwner);
}

// The entry at path as lstat sees it: its inode and kind.
std::pair<ino_t, mode_t> Entry(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_ino, st.st_mode & S_IFMT};
}

// The names in the folder that begin with prefix.
std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// Whether a knock from another start is answered.
bool KnockAnswered(const SingleInstance& owner) {
  return KnockOnInstance(owner.knockAddress(), 1000) != KnockAnswer::kNone;
}

// Whatever stands where earlier versions kept their lock file and socket
// (a pipe, a link to a device or to a file, a folder with a file in it, a
// file of notes, a socket) is neither opened nor touched: the lock is the
// home folder's, the socket abstract. One program still runs on the home.
TEST(SingleInstanceTest, WhatStandsInTheHomeIsLeftAsItIsAndOneProgramRuns) {
  const struct Case {
    const char* name;
    const char* file;
    std::function<void(const std::string&)> put;
  } cases[] = {
      {"a pipe", "Pelorin", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", "Pelorin", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
      {"a folder with a file", "Pelorin",
       [](const std::string& p) {
         ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
         std::ofstream(p + "/notes") << "the user's";
       }},
      {"a link to a file", "Pelorin",
       [](const std::string& p) {
         std::ofstream(p + ".notes") << "the user's";
         ASSERT_EQ(symlink((p + ".notes").c_str(), p.c_str()), 0);
       }},
      {"notes", "Pelorin", [](const std::string& p) { std::ofstream(p) << "the user's notes"; }},
      {"notes", "Pelorin.sock", [](const std::string& p) { std::ofstream(p) << "the user's notes"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.name);
    testdata::TempFolder home("instance");
    const std::string path = home.File(c.file);
    ASSERT_NO_FATAL_FAILURE(c.put(path));
    const auto before = Entry(path);
    const std::vector<std::string> namesBefore = NamesStartingWith(home.path(), "Pelorin");
    testing::internal::CaptureStderr();
    SingleInstance first;
    std::string why;
    EXPECT_EQ(first.Acquire(home.path(), &why), SingleInstance::Outcome::kOwner) << why;
    SingleInstance second;
    EXPECT_EQ(second.Acquire(home.path(), &why), SingleInstance::Outcome::kOtherStarting) << why;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Entry(path), before) << "left as it is";
    EXPECT_EQ(NamesStartingWith(home.path(), "Pelorin"), namesBefore) << "nothing set aside or made";
    if (std::string(c.name) == "a folder with a file") {
      std::string text;
      std::getline(std::ifstream(path + "/notes"), text);
      EXPECT_EQ(text, "the user's");
    }
  }
}

// A file system without locks (an NFS home without a lock service): the
// home is said with the system's reason, and one program per home is kept on
// this machine by the knock socket, which the kernel gives one process.
TEST(SingleInstanceTest, AHomeThatRefusesLocksRunsOneProgramOnThisMachine) {
  const SingleInstance::LockCall noLocks = [](int, int) {
    errno = ENOLCK;
    return -1;
  };
  testdata::TempFolder home("instance");
  testing::internal::CaptureStderr();
  SingleInstance first(noLocks);
  std::string why;
  ASSERT_EQ(first.Acquire(home.path(), &why), SingleInstance::Outcome::kOwner) << why;
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("cannot be locked (No locks available)"), std::string::npos) << log;
  EXPECT_TRUE(first.owner());
  first.AnswerKnocks(nullptr);
  SingleInstance second(noLocks);
  testing::internal::CaptureStderr();
  EXPECT_EQ(second.Acquire(home.path(), &why), SingleInstance::Outcome::kOtherRaised) << why;
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(first.AnswerKnocks(nullptr), 1);
  first.Release();
  SingleInstance third(noLocks);
  testing::internal::CaptureStderr();
  EXPECT_EQ(third.Acquire(home.path(), &why), SingleInstance::Outcome::kOwner) << why;
  testing::internal::GetCapturedStderr();
}

// A new home three folders deep, deeper than a socket's file path could
// hold: the first start makes all three and holds the lock, and a later
// start is answered. A file where one of the folders goes is the user's:
// named, left as it is, and the start goes on without the lock.
TEST(SingleInstanceTest, ANewHomeThreeFoldersDeepIsMadeAndItsKnockAnswered) {
  testdata::TempFolder home("instance");
  std::string folder = home.path();
  for (const char c : {'a', 'b', 'c'}) folder += "/" + std::string(200, c);
  testing::internal::CaptureStderr();
  SingleInstance first;
  ASSERT_EQ(first.Acquire(folder), SingleInstance::Outcome::kOwner);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(KnockAnswered(first));
  first.AnswerKnocks(nullptr);
  SingleInstance second;
  EXPECT_EQ(second.Acquire(folder), SingleInstance::Outcome::kOtherRaised);
  first.Release();
  EXPECT_FALSE(KnockAnswered(first));

  const std::string file = home.File("notes");
  std::ofstream(file) << "the user's notes";
  SingleInstance blocked;
  std::string why;
  EXPECT_EQ(blocked.Acquire(file + "/a/b", &why), SingleInstance::Outcome::kUnavailable);
  EXPECT_EQ(why, "cannot make the lock folder " + file + "/a/b/: Not a directory");
  std::string text;
  std::getline(std::ifstream(file), text);
  EXPECT_EQ(text, "the user's notes");
}

}  // namespace
}  // namespace Velmar
