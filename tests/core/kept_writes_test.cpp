// The settings store's write-behind: what the window's thread saves is kept
// at once and written by the store's own writer thread, so a disk that does
// not answer never holds the window; a long save is said once, and again
// when the disk answers; the end waits for it and says so.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/end_wait.h"
#include "core/kv_table.h"
#include "tests/support/core_storage_fixture.h"
#include "tests/support/fail_switch_vfs.h"
#include "tests/support/store_lock_holder.h"

namespace Velmar {
namespace {

using storage_test::TempFolder;
using testdata::FailSwitchVfs;
using testdata::LockHolder;
using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point from) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
}

// Waits up to timeoutMs for done(); its last answer.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto from = Clock::now();
  while (!done()) {
    if (MsSince(from) > timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// What another process finds in the store's file for the key.
std::string InTheFile(const std::string& path, const std::string& key) {
  KvTable other;
  if (!other.Open(path, "config")) return "(not opened)";
  return other.Get(key);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The window's thread, as the engine's first tick makes it.
void AsTheWindow(KvTable& store) {
  store.NeverWaitOnThisThread();
  store.WriteBehindOnThisThread();
}

// A save whose write the disk holds (the writer stands in its write): the
// window's thread goes on at once, reads what it saved and saves again; the
// wait is said once it has lasted kSlowSaveSaidMs, once however often the
// housekeeping looks, and the disk's answer once, with both values in the
// file after it.
TEST(SettingsWriteBehindTest, ASaveTheDiskHoldsNeverHoldsTheWindow) {
  FailSwitchVfs vfs;
  TempFolder home;
  const std::string path = home.File(".velmar.cfg");
  ASSERT_TRUE(OpenSettingsStoreAt(path).opened);
  KvTable& store = SettingsStore();
  ASSERT_TRUE(store.Set("SafetyContour", "10.000000"));
  AsTheWindow(store);
  EXPECT_TRUE(store.WritesBehind());
  testing::internal::CaptureStderr();
  vfs.HoldNextDatabaseWrite();
  const auto began = Clock::now();
  EXPECT_TRUE(store.SetFloat("SafetyContour", 7.26f));
  vfs.WaitUntilHeld();
  EXPECT_TRUE(store.SetDouble("ChartScale", 20000));
  EXPECT_EQ(store.Get("SafetyContour"), "7.260000") << "the value shown is the value kept";
  EXPECT_EQ(store.GetDouble("ChartScale"), 20000);
  store.TendKeptWrites();
  EXPECT_LT(MsSince(began), 500) << "the window's thread waited for the disk";

  std::this_thread::sleep_for(std::chrono::milliseconds(KvTable::kSlowSaveSaidMs + 100));
  for (int tick = 0; tick < 3; ++tick) store.TendKeptWrites();
  vfs.Release();
  EXPECT_TRUE(WaitUntil([&] { return InTheFile(path, "ChartScale") == "20000.000000"; }, 5000));
  EXPECT_EQ(InTheFile(path, "SafetyContour"), "7.260000");
  EXPECT_TRUE(WaitUntil([&] { return store.StopWritingBehind() == 0; }, 5000));
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string store_ = "the settings store " + path;
  EXPECT_EQ(Count(log, store_ + ": saving has waited 3 s for the disk; what was saved (\"ChartScale\" first) is kept "
                                "and in use meanwhile, and written once the disk answers"),
            1u)
      << log;
  EXPECT_EQ(Count(log, store_ + ": the disk answers again after 3 s; what was saved is on the disk"), 1u) << log;
  EXPECT_EQ(Count(log, " is held"), 0u) << "a disk that stalls is no other process: " << log;
  CloseSettingsStore();
}

// The pilot saves a key again while the writer is writing its earlier
// value: the newer one is written after it, never taken for another
// process's value and dropped; reads see the newest all along.
TEST(SettingsWriteBehindTest, ASaveMadeWhileTheEarlierOneIsWrittenFollowsIt) {
  FailSwitchVfs vfs;
  TempFolder home;
  const std::string path = home.File(".velmar.cfg");
  ASSERT_TRUE(OpenSettingsStoreAt(path).opened);
  KvTable& store = SettingsStore();
  ASSERT_TRUE(store.Set("ChartScale", "10000.000000"));
  AsTheWindow(store);
  testing::internal::CaptureStderr();
  vfs.HoldNextDatabaseWrite();
  EXPECT_TRUE(store.Set("ChartScale", "20000.000000"));
  vfs.WaitUntilHeld();
  EXPECT_TRUE(store.Set("ChartScale", "40000.000000"));
  EXPECT_EQ(store.Get("ChartScale"), "40000.000000");
  vfs.Release();
  EXPECT_TRUE(WaitUntil([&] { return InTheFile(path, "ChartScale") == "40000.000000"; }, 5000));
  EXPECT_EQ(store.StopWritingBehind(), 0u);
  store.FollowOthersWrites();
  EXPECT_TRUE(store.TakeOthersValues().empty()) << "this program's own writes are no other's";
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("another process"), std::string::npos) << log;
  CloseSettingsStore();
}

// A store another process holds while the window saves: the writer finds it
// held, says so as a held write is said, tries again, and writes the value
// once the other lets go; the window reads its value meanwhile.
TEST(SettingsWriteBehindTest, AStoreAnotherProcessHoldsIsWrittenOnceItIsFree) {
  TempFolder home;
  const std::string path = home.File(".velmar.cfg");
  ASSERT_TRUE(OpenSettingsStoreAt(path).opened);
  KvTable& store = SettingsStore();
  AsTheWindow(store);
  testing::internal::CaptureStderr();
  {
    LockHolder holder(path, "BEGIN IMMEDIATE");
    ASSERT_TRUE(holder.held());
    EXPECT_TRUE(store.Set("FontScale", "0.9"));
    // The writer's first try, at once, and a retry.
    std::this_thread::sleep_for(std::chrono::milliseconds(KvTable::kWriteBehindRetryMs + 300));
    EXPECT_EQ(store.Get("FontScale"), "0.9");
    EXPECT_EQ(InTheFile(path, "FontScale"), "");
    ASSERT_TRUE(holder.Release());
  }
  EXPECT_TRUE(WaitUntil([&] { return InTheFile(path, "FontScale") == "0.9"; }, 3000))
      << "tried again within " << KvTable::kWriteBehindRetryMs << " ms";
  EXPECT_TRUE(WaitUntil([&] { return store.StopWritingBehind() == 0; }, 3000));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(log, "the settings store " + path +
                           " is held: another process holds it, so what is written to it meanwhile (\"FontScale\" "
                           "first) is kept and written once it is free"),
            1u)
      << log;
  EXPECT_NE(log.find("the settings store " + path + " is free again: what was kept for it is written (\"FontScale\")"),
            std::string::npos)
      << log;
  CloseSettingsStore();
}

// The end while the disk holds a save: the close waits for the disk as long
// as it takes, says once that the end waits for it, and the value is in the
// file when the close returns.
TEST(SettingsWriteBehindTest, TheEndWaitsForTheDiskAndSaysSo) {
  FailSwitchVfs vfs;
  TempFolder home;
  const std::string path = home.File(".velmar.cfg");
  ASSERT_TRUE(OpenSettingsStoreAt(path).opened);
  KvTable& store = SettingsStore();
  AsTheWindow(store);
  ForgetTheEndWait();
  vfs.HoldNextDatabaseWrite();
  EXPECT_TRUE(store.Set("ChartScale", "5000.000000"));
  vfs.WaitUntilHeld();
  testing::internal::CaptureStderr();
  static constexpr int kStallMs = 2600;
  std::thread disk([&vfs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs));
    vfs.Release();
  });
  const auto began = Clock::now();
  CloseSettingsStore();
  const int64_t tookMs = MsSince(began);
  disk.join();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_GE(tookMs, kStallMs - 200) << "the end did not wait for the disk";
  EXPECT_EQ(InTheFile(path, "ChartScale"), "5000.000000") << "lost at the end";
  EXPECT_EQ(Count(log, "end: waiting for the disk: saving the settings has waited "), 1u) << log;
  EXPECT_NE(log.find("; the program ends as soon as it does, with nothing lost"), std::string::npos) << log;
  EXPECT_EQ(log.find("are not stored"), std::string::npos) << log;
  EXPECT_TRUE(TheEndWaitWasSaid());
  ForgetTheEndWait();
}

}  // namespace
}  // namespace Velmar
