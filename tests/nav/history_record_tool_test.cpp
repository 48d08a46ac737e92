// nav_tool record over a log piped in at full speed: every frame reaches the
// day files, the same ones on every run.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "nav/history_db.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

namespace fs = std::filesystem;

constexpr int kSteps = 60;  // 10 s apart, from 23:55:00 across midnight
constexpr int kTargets = 3;

std::string Rmc(int step) {
  const int seconds = 23 * 3600 + 55 * 60 + 10 * step;
  const int day = seconds / 86400;
  const int inDay = seconds % 86400;
  char body[160];
  std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d,A,3806.6300,N,12216.0000,W,5.0,90.0,%02d0720,,,A", inDay / 3600,
                inDay / 60 % 60, inDay % 60, 11 + day);
  return test::WithChecksum('$', body);
}

// Own fixes and three targets a few cables off, one report each per step.
std::string TwoDayLog() {
  std::string log;
  for (int step = 0; step < kSteps; ++step) {
    log += Rmc(step) + "\r\n";
    for (int k = 0; k < kTargets; ++k) {
      const int32_t lat = 22866000 + 1000 * k + 10 * step;
      const int32_t lon = -73362000 + 800 * k;
      log += test::AisSentence(test::PositionPayload(366000001 + uint32_t(k), 0, 80, lon, lat, 900, 90)) + "\r\n";
    }
  }
  return log;
}

// Day file stem -> "own=N oth=N".
std::map<std::string, std::string> DayRows(const std::string& home) {
  std::map<std::string, std::string> days;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.path().extension() != ".hdb") continue;
    HistoryDb db;
    if (!db.OpenDay(entry.path().string(), false)) continue;
    days[entry.path().stem().string()] = "own=" + std::to_string(db.QueryInt64("SELECT COUNT(*) FROM own")) +
                                         " oth=" + std::to_string(db.QueryInt64("SELECT COUNT(*) FROM oth"));
  }
  return days;
}

// nav_tool record over the two-day log, each run into a home of its own.
class HistoryRecordToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(tool_)) GTEST_SKIP() << "nav_tool is not built";
    std::ofstream(logPath_, std::ios::binary) << TwoDayLog();
  }
  // Records the log into the home (made when missing), its output into
  // home + ".out"; the test fails unless the tool ends with 0.
  void Record(const std::string& home) {
    fs::create_directories(home);
    const std::string command = "PELORIN_HOME='" + home + "' TZ=UTC0 '" + tool_ + "' record --log-time < '" + logPath_ +
                                "' > '" + home + ".out' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  const std::string tool_ = std::string(PELORIN_BINARY_DIR) + "/tools/nav_tool/nav_tool";
  testdata::TempFolder folder_{"pelorin-record"};
  const std::string logPath_ = folder_.File("two-days.nmea");
};

TEST_F(HistoryRecordToolTest, APipedLogIsRecordedWholeOnEveryRun) {
  const std::map<std::string, std::string> expected = {
      {"20200711", "own=30 oth=90"},
      {"20200712", "own=30 oth=90"},
  };
  for (int run = 0; run < 3; ++run) {
    const std::string home = folder_.File("home" + std::to_string(run));
    ASSERT_NO_FATAL_FAILURE(Record(home));
    EXPECT_EQ(DayRows(home), expected) << "run " << run;
  }
}

// The first day's file of an earlier run damaged in three ways: each run
// names it in its output, keeps it under a name that says so and records the
// log whole into a new day file.
TEST_F(HistoryRecordToolTest, ADamagedDayFileIsKeptAsideAndTheLogRecordedWhole) {
  const std::pair<const char*, std::function<void(const std::string&)>> damages[] = {
      {"cut in half", [](const std::string& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
      {"zero bytes", [](const std::string& f) { fs::resize_file(f, 0); }},
      {"garbage at the start",
       [](const std::string& f) {
         std::fstream(f, std::ios::binary | std::ios::in | std::ios::out) << "not a day file at all";
       }},
  };
  int run = 0;
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    const std::string home = folder_.File("damaged" + std::to_string(++run));
    ASSERT_NO_FATAL_FAILURE(Record(home));
    const std::string day = home + "/Velmar.Pilot/hisdb/20200711.hdb";
    damage(day);
    std::ifstream damagedIn(day, std::ios::binary);
    const std::string damaged((std::istreambuf_iterator<char>(damagedIn)), std::istreambuf_iterator<char>());

    ASSERT_NO_FATAL_FAILURE(Record(home));
    std::ifstream out(home + ".out");
    const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    const size_t said = text.find("nav_tool: history: the day file " + day + " was damaged (");
    ASSERT_NE(said, std::string::npos) << text;
    const size_t at = text.find("moved aside to ", said);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string kept = text.substr(at + 15, text.find_first_of(" ;", at + 15) - at - 15);
    EXPECT_EQ(kept.rfind(day + ".damaged-", 0), 0u) << kept;
    std::ifstream keptIn(kept, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(keptIn)), std::istreambuf_iterator<char>()), damaged);
    const std::map<std::string, std::string> expected = {
        {"20200711", "own=30 oth=90"}, {"20200712", "own=60 oth=180"},  // the earlier run's rows and this run's
    };
    EXPECT_EQ(DayRows(home), expected) << text;
  }
}

}  // namespace
}  // namespace Velmar
