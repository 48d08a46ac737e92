// One instance per user: the lock, the knock and its answer, the rounds of a
// start that finds the lock held by an instance that never answers.
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <unistd.h>

#include <thread>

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

}  // namespace
}  // namespace Velmar
