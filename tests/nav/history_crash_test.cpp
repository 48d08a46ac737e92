// The record is evidence: a recorder killed at any moment keeps every row of
// every commit it reported, and the next run records on into the same day.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "tests/support/history_fixture.h"

namespace Velmar::test {
namespace {

constexpr uint32_t kOwnMmsi = 258812000;
constexpr int kTargets = 40;

class HistoryCrashTest : public HistoryTest {
 protected:
  [[noreturn]] void RecordUntilKilled(int fd);
};

// The child: records a live feed (the own ship, renamed every time so the
// side file is rewritten, and moving targets) until it is killed, writing
// "STEM OWN OTH STA" to fd after every commit.
void HistoryCrashTest::RecordUntilKilled(int fd) {
  History::SetCommitObserver([fd](const History::CommitReport& r) {
    char line[128];
    const int n =
        std::snprintf(line, sizeof line, "%s %lld %lld %lld\n", r.stem.c_str(), static_cast<long long>(r.ownRows),
                      static_cast<long long>(r.otherRows), static_cast<long long>(r.staticRows));
    if (write(fd, line, static_cast<size_t>(n)) != n) _exit(3);
  });
  History::StartRecorder();
  for (int step = 0;; ++step) {
    clock_.AdvanceMs(200);
    {
      MutexLock lock(g_ownShip.mutex);
      std::snprintf(g_ownShip.record.name, sizeof g_ownShip.record.name, "PILOT %d", step);
    }
    MoveOwn(60.0 + step * 1e-5, 5.0, kOwnMmsi);
    for (int i = 0; i < kTargets; ++i) {
      MoveTarget(211000000 + i, 60.01 + i * 1e-3 + step * 1e-5, 5.0);
      MutexLock lock(g_targetRegistry.mutex);
      Target* t = g_targetRegistry.Find(211000000 + i);
      std::snprintf(t->name, sizeof t->name, "T%d", i);
      History::OnTargetStatic(t->mmsi);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

struct Report {
  std::string stem;
  long long own = -1;
  long long oth = -1;
  long long sta = -1;
};

// Waits for the child's first report line; false when none comes (the child
// died or hangs).
bool FirstReport(int fd, std::string& text) {
  for (char c; read(fd, &c, 1) == 1;) {
    text.push_back(c);
    if (c == '\n') return true;
  }
  return false;
}

// Reads every report line the child wrote before it died after text (what
// was read already); the last one.
Report LastReport(int fd, std::string text) {
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  Report last;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    char stem[64] = {};
    Report r;
    if (std::sscanf(text.c_str() + start, "%63s %lld %lld %lld", stem, &r.own, &r.oth, &r.sta) == 4) {
      r.stem = stem;
      last = r;
    }
  }
  return last;
}

std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return result;
}

TEST_F(HistoryCrashTest, AKilledRecorderKeepsEveryReportedCommit) {
  std::mt19937 rng(39);
  long long lastOwnRows = 0;
  for (int run = 0; run < 12; ++run) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      RecordUntilKilled(fds[1]);
    }
    close(fds[1]);
    // Killed at a random moment once it records (however slowly a loaded
    // machine lets it start).
    std::string text;
    const bool started = FirstReport(fds[0], text);
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 500));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(started && WIFSIGNALED(status)) << "run " << run << " ended by itself: " << status;
    const Report report = LastReport(fds[0], text);
    close(fds[0]);
    ASSERT_FALSE(report.stem.empty());

    const std::string path = DayPath(report.stem);
    EXPECT_EQ(IntegrityCheck(path), "ok") << "run " << run;
    HistoryDb db;
    ASSERT_TRUE(db.OpenDay(path, false)) << "run " << run;
    const long long own = db.QueryInt64("SELECT COUNT(*) FROM own");
    EXPECT_GE(own, report.own) << "run " << run;
    EXPECT_GE(db.QueryInt64("SELECT COUNT(*) FROM oth"), report.oth) << "run " << run;
    EXPECT_GE(db.QueryInt64("SELECT COUNT(*) FROM sta"), report.sta) << "run " << run;
    EXPECT_GT(own, lastOwnRows) << "run " << run << " recorded on into the day";
    lastOwnRows = own;
    HisDbShips ships;
    EXPECT_TRUE(ships.Load(path + ".txt")) << "run " << run << ": the side file is whole JSON";
    EXPECT_EQ(ships.names().count(kOwnMmsi), 1u);
    db.Close();
    AdvanceS(60);
  }
}

}  // namespace
}  // namespace Velmar::test
