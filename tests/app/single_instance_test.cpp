// One instance per user: the lock, the knock and its answer, the rounds of a
// start that finds the lock held by an instance that never answers.
#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

TEST(SingleInstanceTest, ASecondStartKnocksAndTheOwnerAnswers) {
  testdata::TempFolder home("instance");
  SingleInstance first;
  ASSERT_EQ(first.Acquire(home.path()), SingleInstance::Outcome::kOwner);
  ASSERT_TRUE(first.owner());
  std::atomic<bool> stop{false};
  std::atomic<int> knocks{0};
  std::thread ui([&] {
    while (!stop.load()) {
      first.AnswerKnocks([&knocks] { knocks.fetch_add(1); });
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // Raised: the owner answered a knock (without an answer the start fails
  // after eleven rounds, below).
  SingleInstance second;
  EXPECT_EQ(second.Acquire(home.path()), SingleInstance::Outcome::kOtherRaised);
  EXPECT_FALSE(second.owner());
  stop.store(true);
  ui.join();
  EXPECT_EQ(knocks.load(), 1);
}

TEST(SingleInstanceTest, TheLockPassesOnWhenReleased) {
  testdata::TempFolder home("instance");
  SingleInstance first;
  ASSERT_EQ(first.Acquire(home.path()), SingleInstance::Outcome::kOwner);
  std::thread ending([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.Release();
  });
  // Knocks go unanswered while the first ends; the second waits for the lock.
  SingleInstance second;
  EXPECT_EQ(second.Acquire(home.path()), SingleInstance::Outcome::kOwner);
  ending.join();
  EXPECT_TRUE(second.owner());
  EXPECT_FALSE(first.owner());
}

TEST(SingleInstanceTest, AHolderThatNeverAnswersFailsAfterElevenRounds) {
  testdata::TempFolder home("instance");
  SingleInstance holder;
  ASSERT_EQ(holder.Acquire(home.path()), SingleInstance::Outcome::kOwner);
  SingleInstance second;
  std::string why;
  const auto start = Clock::now();
  EXPECT_EQ(second.Acquire(home.path(), &why), SingleInstance::Outcome::kFailed);
  const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // Eleven rounds of a 100 ms wait for the lock, each with an unanswered knock.
  EXPECT_GE(waitedMs, 11 * SingleInstance::kLockWaitMs);
  EXPECT_NE(why.find("does not answer"), std::string::npos) << why;
}

TEST(SingleInstanceTest, AStaleSocketIsReplaced) {
  testdata::TempFolder home("instance");
  {
    SingleInstance crashed;
    ASSERT_EQ(crashed.Acquire(home.path()), SingleInstance::Outcome::kOwner);
    // A crash leaves the socket file; only the lock goes with the process.
    const std::string socket = crashed.socketPath();
    crashed.Release();
    ASSERT_EQ(::symlink("/nonexistent", socket.c_str()), 0);
  }
  SingleInstance next;
  EXPECT_EQ(next.Acquire(home.path()), SingleInstance::Outcome::kOwner);
  EXPECT_FALSE(KnockOnInstance(next.socketPath() + ".missing", 50));
  std::atomic<bool> answered{false}, knocked{false};
  std::thread knock([&] {
    answered.store(KnockOnInstance(next.socketPath(), 1000));
    knocked.store(true);
  });
  // Answered until the knock is over; a loaded machine may start it late.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!knocked.load() && Clock::now() < deadline) {
    next.AnswerKnocks(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  knock.join();
  EXPECT_TRUE(answered.load());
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

// Answers knocks on the instance's socket while a knock from another start
// runs; true when that knock was answered.
bool KnockAnswered(SingleInstance& owner) {
  std::atomic<bool> answered{false}, knocked{false};
  std::thread knock([&] {
    answered.store(KnockOnInstance(owner.socketPath(), 1000));
    knocked.store(true);
  });
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!knocked.load() && Clock::now() < deadline) {
    owner.AnswerKnocks(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  knock.join();
  return answered.load();
}

// What stands where the lock file or its socket goes. No regular file in the
// lock file's place (a pipe, a link to a device or to a file, a folder) is
// opened or waited on: it is named and left as it is, and the start goes on
// without the lock. A file holding bytes (a lock file never does) and
// anything but a socket in the socket's place are someone else's: set aside
// under a name that says so, named in the log, and made anew.
TEST(SingleInstanceTest, WhatIsNoLockOrSocketOfOursIsNamedAndLeftOrSetAside) {
  const struct Case {
    const char* name;
    const char* file;
    std::function<void(const std::string&)> put;
    const char* asideKind;  // null: refused and left as it is
  } cases[] = {
      {"a pipe", "Pelorin", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, nullptr},
      {"a link to /dev/zero", "Pelorin", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       nullptr},
      {"a folder", "Pelorin", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, nullptr},
      {"a link to a file", "Pelorin",
       [](const std::string& p) {
         std::ofstream(p + ".notes") << "the user's";
         ASSERT_EQ(symlink((p + ".notes").c_str(), p.c_str()), 0);
       },
       nullptr},
      {"4 GiB", "Pelorin",
       [](const std::string& p) {
         std::ofstream(p).flush();
         std::filesystem::resize_file(p, uint64_t{4} << 30);
       },
       "not-a-lock"},
      {"notes", "Pelorin", [](const std::string& p) { std::ofstream(p) << "the user's notes"; }, "not-a-lock"},
      {"notes", "Pelorin.sock", [](const std::string& p) { std::ofstream(p) << "the user's notes"; }, "not-a-socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.name);
    testdata::TempFolder home("instance");
    const std::string path = home.File(c.file);
    ASSERT_NO_FATAL_FAILURE(c.put(path));
    const auto before = Entry(path);
    std::error_code ec;
    const auto size = std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path) : 0;
    testing::internal::CaptureStderr();
    SingleInstance instance;
    std::string why;
    const SingleInstance::Outcome outcome = instance.Acquire(home.path(), &why);
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.asideKind == nullptr) {
      EXPECT_EQ(outcome, SingleInstance::Outcome::kUnavailable) << log;
      EXPECT_NE(why.find("the lock file " + path + " cannot be used ("), std::string::npos) << why;
      EXPECT_EQ(Entry(path), before) << "left as it is";
      continue;
    }
    EXPECT_EQ(outcome, SingleInstance::Outcome::kOwner) << why << log;
    const std::vector<std::string> aside =
        NamesStartingWith(home.path(), std::string(c.file) + "." + c.asideKind + "-");
    ASSERT_EQ(aside.size(), 1u) << log;
    const std::string kept = home.File(aside[0]);
    EXPECT_EQ(Entry(kept).first, before.first) << "the same file, kept";
    EXPECT_EQ(std::filesystem::file_size(kept), size);
    EXPECT_NE(log.find(path), std::string::npos) << log;
    EXPECT_NE(log.find("moved aside to " + kept), std::string::npos) << log;
    EXPECT_TRUE(KnockAnswered(instance)) << "the lock and the socket made anew work";
  }
}

// A new home three folders deep, deeper than a socket's address can hold:
// the first start makes all three and holds the lock; the socket is reached
// through its folder, so a later start still knocks and is answered. A file
// where one of the folders goes is the user's: named, left as it is, and the
// start goes on without the lock.
TEST(SingleInstanceTest, ANewHomeThreeFoldersDeepIsMadeAndItsKnockAnswered) {
  testdata::TempFolder home("instance");
  std::string folder = home.path();
  for (const char c : {'a', 'b', 'c'}) folder += "/" + std::string(200, c);
  testing::internal::CaptureStderr();
  SingleInstance first;
  ASSERT_EQ(first.Acquire(folder), SingleInstance::Outcome::kOwner);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/Pelorin"));
  EXPECT_GT(first.socketPath().size(), 600u);
  EXPECT_TRUE(KnockAnswered(first));
  SingleInstance second;
  std::atomic<bool> done{false};
  std::thread ui([&] {
    while (!done.load()) {
      first.AnswerKnocks(nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(second.Acquire(folder), SingleInstance::Outcome::kOtherRaised);
  done.store(true);
  ui.join();
  first.Release();
  EXPECT_FALSE(std::filesystem::exists(first.socketPath()));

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
