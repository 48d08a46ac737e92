// A power cut after the tools said they saved, on ext4, XFS and btrfs loop
// devices: what a tool reported committed is on the disk the machine starts
// from after the cut (the image copied unsynced at the instant), and every
// store there opens whole. Needs root to mount; a kind of file system the
// kernel lacks is skipped, saying so.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/sqlite_base.h"
#include "tests/support/loop_disk.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kNavTool = std::string(PELORIN_BINARY_DIR) + "/tools/nav_tool/nav_tool";

// Runs nav_tool with the home; its status, its output in out.
int NavTool(const std::string& home, const std::string& args, std::string& out) {
  const std::string log = home + ".out";
  const std::string command = "PELORIN_HOME='" + home + "' TZ=UTC0 ASAN_OPTIONS=detect_leaks=0 '" + kNavTool + "' " +
                              args + " > '" + log + "' 2>&1";
  const int status = std::system(command.c_str());
  test::ReadFile(log, out);
  return status;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A fix at the wall clock's time, for a live feed.
std::string RmcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char body[160];
  std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d,A,3853.9400,N,07626.1600,W,6.0,45.0,%02d%02d%02d,,,A",
                utc.tm_hour, utc.tm_min, utc.tm_sec, utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
  return test::WithChecksum('$', body);
}

// A log on its own clock: a fix each 10 s from midnight, 30 in all.
std::string ReplayLog() {
  std::string log;
  for (int step = 0; step < 30; ++step) {
    const int s = 10 * step;
    char body[160];
    std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d,A,3853.9400,N,07626.1600,W,6.0,45.0,110720,,,A", s / 3600,
                  s / 60 % 60, s % 60);
    log += test::WithChecksum('$', body) + "\r\n";
  }
  return log;
}

// The own rows of the day file at path, -1 when it does not open; ok tells
// whether SQLite finds the file whole.
int64_t OwnRows(const std::string& path, bool& ok) {
  SqliteBase db;
  ok = false;
  if (!fs::exists(path) || !db.Open(path)) return -1;
  sqlite3_stmt* check = nullptr;
  if (sqlite3_prepare_v2(db.db(), "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
      sqlite3_step(check) == SQLITE_ROW) {
    ok = std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
  }
  sqlite3_finalize(check);
  return db.QueryInt("SELECT count(*) FROM own");
}

// The first day file under the home's history folder; empty when none.
std::string DayFile(const std::string& home) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(home + "/Velmar.Pilot/hisdb", ec)) {
    if (entry.path().extension() == ".hdb") return entry.path().string();
  }
  return {};
}

class StorePowerCutTest : public ::testing::TestWithParam<const test::FileSystemKind*> {
 protected:
  void SetUp() override {
    if (!fs::exists(kNavTool)) GTEST_SKIP() << "nav_tool is not built";
    if (const std::string why = test::WhyNoDiskOfKind(*GetParam()); !why.empty()) {
      GTEST_SKIP() << GetParam()->name << ": " << why;
    }
    ASSERT_FALSE(work_.path().empty());
  }

  testdata::TempFolder work_{"pelorin-store-cut"};
};

// Three EBLs saved one by one, each "wrote" and status 0, the power gone 0,
// 0.5 and 2 s after the third returned: all three are on the disk after
// the cut, and the list opens whole.
TEST_P(StorePowerCutTest, ListEntriesSavedBeforeTheCutAreAllThere) {
  const double cutsS[] = {0, 0.5, 2};
  std::vector<std::string> copies;
  {
    test::LoopDisk disk(work_.File("disk.img"), work_.File("mnt"), true, *GetParam());
    if (!disk.mounted()) GTEST_SKIP() << "no loop device here";
    const std::string home = disk.path() + "/home";
    fs::create_directories(home);
    ::sync();
    int saved = 0;
    for (const double cutS : cutsS) {
      for (int i = 0; i < 3; ++i, ++saved) {
        std::string out;
        const std::string at = std::to_string(38.9 + 0.001 * saved);
        ASSERT_EQ(NavTool(home, "lists ebl " + at + " -76.45 38.95 -76.40", out), 0) << out;
        ASSERT_NE(out.find("wrote"), std::string::npos) << out;
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(cutS));
      copies.push_back(work_.File("cut" + std::to_string(copies.size()) + ".img"));
      ASSERT_TRUE(disk.CutInto(copies.back()));
    }
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    SCOPED_TRACE(std::to_string(cutsS[i]) + " s after the third returned");
    test::LoopDisk disk(copies[i], work_.File("after"), false, *GetParam());
    ASSERT_TRUE(disk.mounted());
    std::string out;
    ASSERT_EQ(NavTool(disk.path() + "/home", "lists show", out), 0) << out;
    EXPECT_EQ(Count(out, "\"record\":\"ebl\""), 3 * (i + 1)) << out;
    EXPECT_EQ(out.find("damaged"), std::string::npos) << out;
  }
}

// A live feed recorded: the power gone 1.5 s after a reader saw N own rows
// reported committed leaves at least those N on the disk, in a day file
// SQLite finds whole. A log replayed on its own clock (its commits not
// each flushed) is whole on the disk once the tool has ended.
TEST_P(StorePowerCutTest, RecordedRowsReportedCommittedAreAllThere) {
  const std::string log = work_.File("replay.nmea");
  {
    std::FILE* f = std::fopen(log.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string bytes = ReplayLog();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string liveCopy = work_.File("live.img"), replayCopy = work_.File("replay.img");
  int64_t seen = 0;
  {
    test::LoopDisk disk(work_.File("disk.img"), work_.File("mnt"), true, *GetParam());
    if (!disk.mounted()) GTEST_SKIP() << "no loop device here";
    const std::string live = disk.path() + "/live", replay = disk.path() + "/replay";
    fs::create_directories(live);
    fs::create_directories(replay);
    ::sync();
    const std::string out = work_.File("live.out");
    const std::string command = "PELORIN_HOME='" + live + "' TZ=UTC0 ASAN_OPTIONS=detect_leaks=0 exec '" + kNavTool +
                                "' record > '" + out + "' 2>&1";
    std::FILE* feed = ::popen(command.c_str(), "w");
    ASSERT_NE(feed, nullptr);
    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (seen < 3 && Clock::now() < deadline) {
      const std::string fix = RmcNow() + "\r\n";
      std::fwrite(fix.data(), 1, fix.size(), feed);
      std::fflush(feed);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      test::ReadFile(out, text);
      const size_t at = text.rfind(" own=");
      if (at != std::string::npos) seen = std::atoll(text.c_str() + at + 5);
    }
    ASSERT_GE(seen, 3) << "no commit reported\n" << text;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(disk.CutInto(liveCopy));
    ::pclose(feed);
    std::string replayed;
    ASSERT_EQ(NavTool(replay, "record --log-time < '" + log + "'", replayed), 0) << replayed;
    ASSERT_TRUE(disk.CutInto(replayCopy));
  }
  {
    test::LoopDisk disk(liveCopy, work_.File("after"), false, *GetParam());
    ASSERT_TRUE(disk.mounted());
    const std::string day = DayFile(disk.path() + "/live");
    bool whole = false;
    EXPECT_GE(OwnRows(day, whole), seen) << day;
    EXPECT_TRUE(whole) << day;
  }
  {
    test::LoopDisk disk(replayCopy, work_.File("after"), false, *GetParam());
    ASSERT_TRUE(disk.mounted());
    const std::string day = DayFile(disk.path() + "/replay");
    bool whole = false;
    EXPECT_EQ(OwnRows(day, whole), 30) << day;
    EXPECT_TRUE(whole) << day;
    EXPECT_FALSE(fs::exists(day + "-journal")) << "the replay's emptied journal is left beside its day";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StorePowerCutTest, ::testing::Values(&test::kExt4, &test::kXfs, &test::kBtrfs),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
}  // namespace Velmar
