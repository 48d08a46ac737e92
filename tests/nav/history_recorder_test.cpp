#include "nav/history_recorder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/home_guard.h"
#include "core/store_write_watch.h"
#include "core/time_util.h"
#include "nav/target_registry.h"
#include "tests/support/fail_switch_vfs.h"
#include "tests/support/history_fixture.h"
#include "tests/support/small_disk.h"

namespace Velmar::test {
namespace {

constexpr double kOwnLat = 60.0;
constexpr double kOwnLon = 5.0;

class HistoryRecorderTest : public HistoryTest {
 protected:
  void Start() {
    History::SetCommitObserver([this](const History::CommitReport& r) {
      std::lock_guard<std::mutex> lock(reportsMutex_);
      reports_.push_back(r);
    });
    History::StartRecorder();
  }
  std::vector<History::CommitReport> Reports() {
    std::lock_guard<std::mutex> lock(reportsMutex_);
    return reports_;
  }
  std::string Today() const { return History::DayStem(Now()); }
  std::set<uint32_t> WrittenTargets(const std::string& stem) const {
    std::set<uint32_t> out;
    for (const StoredRow& r : Rows(stem, "oth")) out.insert(r.mmsi);
    return out;
  }
  // The own ship reports, and the recorder writes it.
  void OwnReports() {
    MoveOwn(kOwnLat, kOwnLon);
    History::WaitRecorderIdle();
  }

  // A day file of today holding `rows` own rows, with a side file naming an
  // earlier own ship; returns its path.
  std::string GoodDayFile(int rows) {
    const std::string path = DayPath(Today());
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    History::HistoryFolder();
    HistoryDb db;
    EXPECT_TRUE(db.OpenDay(path, true)) << db.failure();
    db.Exec("begin");
    for (int i = 0; i < rows; ++i) db.AddOwnRow(Now() - 3600 + i / 10, OwnRowBlock(Micro(kOwnLat) + i));
    db.Exec("commit");
    EXPECT_TRUE(db.ships.Put(258000001, "EARLIER"));
    return path;
  }
  // The names of the files in the history folder that hold one set aside.
  std::vector<std::string> SetAside() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(home_.path() + "/Velmar.Pilot/hisdb")) {
      const std::string name = e.path().filename().string();
      if (name.find(".damaged-") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The own ship "NEW" reports `times` times a second apart, each written.
  void NewOwnReports(int times) {
    {
      MutexLock lock(g_ownShip.mutex);
      std::strcpy(g_ownShip.record.name, "NEW");
    }
    for (int i = 0; i < times; ++i) {
      AdvanceS(1);
      MoveOwn(kOwnLat, kOwnLon, 258000002);
      History::WaitRecorderIdle();
    }
  }

  std::mutex reportsMutex_;
  std::vector<History::CommitReport> reports_;
};

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(HistoryRecorderTest, TargetsAreWrittenOnlyWhileTheOwnShipReports) {
  struct Case {
    int64_t ownSilenceS;
    bool written;
  };
  const Case cases[] = {{0, true}, {30, true}, {31, false}, {5, true}};
  Start();
  uint32_t mmsi = 211000001;
  for (const Case& c : cases) {
    OwnReports();
    AdvanceS(c.ownSilenceS);
    MoveTarget(++mmsi, kOwnLat + 0.01, kOwnLon);
    History::WaitRecorderIdle();
    EXPECT_EQ(WrittenTargets(Today()).count(mmsi), c.written ? 1u : 0u) << "own silent " << c.ownSilenceS << " s";
  }
}

TEST_F(HistoryRecorderTest, ANewReceptionSkipsTargetsOlderThanItsStart) {
  Start();
  AdvanceS(100);
  OwnReports();  // a reception starts now
  struct Case {
    uint32_t mmsi;
    int64_t ageS;
    bool written;
  };
  const Case cases[] = {{211000001, 29, true}, {211000002, 30, false}, {211000003, 31, false}};
  for (const Case& c : cases) {
    {
      MutexLock lock(g_targetRegistry.mutex);
      Target* t = g_targetRegistry.GetOrCreate(c.mmsi);
      t->UpdatePosition(false, Now() - c.ageS, Micro(kOwnLon), Micro(kOwnLat + 0.01), NavMercator());
    }
    History::WaitRecorderIdle();
    EXPECT_EQ(WrittenTargets(Today()).count(c.mmsi), c.written ? 1u : 0u) << "age " << c.ageS;
  }
}

// A ship lying still gives the recorder one notice a day, its first report;
// heard before the own ship's first fix, that notice waits for the fix
// instead of being spent on a row that could not be taken. Once the own
// ship reports it is written, when it was heard within the 30 s before; one
// heard earlier, or let go by the registry meanwhile, is not, and nothing of
// them waits on.
TEST_F(HistoryRecorderTest, ATargetHeardBeforeTheOwnFixIsWrittenOnceTheFixComes) {
  Start();
  MoveTarget(211000001, kOwnLat + 0.01, kOwnLon, 0);  // 31 s before the fix
  AdvanceS(26);
  MoveTarget(211000002, kOwnLat + 0.01, kOwnLon, 0);  // 5 s before
  MoveTarget(211000003, kOwnLat + 0.02, kOwnLon, 0);  // 5 s before, then let go
  {
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.RemoveTarget(211000003);
  }
  AdvanceS(5);
  // Lying still, reporting again: no notice of its own.
  MoveTarget(211000002, kOwnLat + 0.01, kOwnLon, 0);
  History::WaitRecorderIdle();
  EXPECT_TRUE(WrittenTargets(Today()).empty());
  OwnReports();
  EXPECT_EQ(WrittenTargets(Today()), std::set<uint32_t>{211000002});
  EXPECT_EQ(History::PendingTargets(), 0u);
}

TEST_F(HistoryRecorderTest, TargetsAreWrittenWithin50NauticalMiles) {
  Start();
  OwnReports();
  const int32_t ownLat = Micro(kOwnLat);
  const Mercator& m = NavMercator();
  // Ground metres north of the own ship as the recorder measures them.
  auto metresTo = [&](int32_t latMicro) {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    m.Forward(kOwnLon, ownLat / 1e6, x0, y0);
    m.Forward(kOwnLon, latMicro / 1e6, x1, y1);
    return (y1 - y0) * m.ParallelRadius(ownLat / 1e6) / m.a;
  };
  int32_t inside = Micro(NorthBy(kOwnLat, kOwnLon, 92600));
  while (metresTo(inside) > 92600) --inside;
  int32_t outside = Micro(NorthBy(kOwnLat, kOwnLon, 92601));
  while (metresTo(outside) < 92601) ++outside;
  MoveTarget(211000001, inside / 1e6, kOwnLon);
  MoveTarget(211000002, outside / 1e6, kOwnLon);
  History::WaitRecorderIdle();
  EXPECT_EQ(WrittenTargets(Today()), std::set<uint32_t>{211000001});
  const std::vector<StoredRow> rows = Rows(Today(), "oth");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].t, Now());
  EXPECT_EQ(rows[0].d.size(), kTargetDynamicBlockBytes);
}

TEST_F(HistoryRecorderTest, StaticRecordsNeedANameOrBothDimensions) {
  struct Case {
    const char* name;
    uint16_t length;
    uint16_t width;
    bool written;
  };
  const Case cases[] = {
      {"", 0, 0, false}, {"", 120, 0, false}, {"", 0, 20, false}, {"", 120, 20, true}, {"NORNE", 0, 0, true},
  };
  Start();
  OwnReports();
  uint32_t mmsi = 211000100;
  for (const Case& c : cases) {
    ++mmsi;
    {
      MutexLock lock(g_targetRegistry.mutex);
      Target* t = g_targetRegistry.GetOrCreate(mmsi);
      std::strncpy(t->name, c.name, sizeof t->name - 1);
      t->length = c.length;
      t->width = c.width;
    }
    History::OnTargetStatic(mmsi);
    History::WaitRecorderIdle();
    const auto rows = Rows(Today(), "sta");
    const bool found = std::any_of(rows.begin(), rows.end(), [&](const StoredRow& r) { return r.mmsi == mmsi; });
    EXPECT_EQ(found, c.written) << "name '" << c.name << "' " << c.length << "x" << c.width;
  }
}

TEST_F(HistoryRecorderTest, TheOwnShipsNameGoesIntoTheSideFile) {
  Start();
  {
    MutexLock lock(g_ownShip.mutex);
    std::strcpy(g_ownShip.record.name, "NORNE");
  }
  MoveOwn(kOwnLat, kOwnLon, 258812000);
  History::WaitRecorderIdle();
  std::ifstream in(DayPath(Today()) + ".txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, R"([258812000,"NORNE"])");
  const auto own = Rows(Today(), "own");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].d.size(), kOwnDynamicGpsBytes);
}

TEST_F(HistoryRecorderTest, RowsEitherSideOfMidnightGoIntoTwoDays) {
  const int64_t midnight = LocalMidnight(Now()) + 86400;
  clock_.clock().SetCalendarMs((midnight - 10) * 1000);
  Start();
  OwnReports();
  AdvanceS(20);
  OwnReports();
  const std::string before = History::DayStem(midnight - 10);
  const std::string after = History::DayStem(midnight + 10);
  ASSERT_NE(before, after);
  const auto first = Rows(before, "own");
  const auto second = Rows(after, "own");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0].t, midnight - 10);
  EXPECT_EQ(second[0].t, midnight + 10);
  std::vector<std::string> stems;
  for (const auto& r : Reports()) {
    if (stems.empty() || stems.back() != r.stem) stems.push_back(r.stem);
  }
  EXPECT_EQ(stems, (std::vector<std::string>{before, after}));
}

TEST_F(HistoryRecorderTest, PruningKeeps90RecentDaysOnePerPass) {
  // Ten seconds into a day: the files of the 90 days before it are recent,
  // those of 95 and 120 days ago are not and stay.
  const int64_t today = LocalMidnight(Now()) + 86400;
  clock_.clock().SetCalendarMs((today + 10) * 1000);
  std::filesystem::create_directories(home_.path() + "/Velmar.Pilot/hisdb");
  auto stemDaysAgo = [&](int days) { return History::DayStem(today - int64_t{days} * 86400 + 3600); };
  for (int days : {1, 2, 3, 45, 88, 89, 90, 95, 120}) std::ofstream(DayPath(stemDaysAgo(days))) << "x";
  for (int days = 4; days < 88; ++days) {
    if (days != 45) std::ofstream(DayPath(stemDaysAgo(days))) << "x";
  }
  auto exists = [&](int days) { return std::filesystem::exists(DayPath(stemDaysAgo(days))); };
  Start();
  OwnReports();  // today's file makes 91 recent days: the oldest goes
  EXPECT_FALSE(exists(90));
  EXPECT_TRUE(exists(89));
  AdvanceS(1);
  OwnReports();
  EXPECT_TRUE(exists(89)) << "90 remain";
  clock_.clock().SetCalendarMs((today + 86400 + 10) * 1000);
  OwnReports();  // a new day: one more goes
  EXPECT_FALSE(exists(89));
  EXPECT_TRUE(exists(88));
  EXPECT_TRUE(exists(95));
  EXPECT_TRUE(exists(120));
}

TEST_F(HistoryRecorderTest, AFailedCommitKeepsItsRowsForTheNextPass) {
  Start();
  OwnReports();
  ASSERT_EQ(Reports().size(), 1u);
  // A reader inside a read transaction: the recorder can write its rows but
  // not commit them until the reader lets go (past the busy time-out here).
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(DayPath(Today()).c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM own;", nullptr, nullptr, nullptr), SQLITE_OK);
  AdvanceS(1);
  OwnReports();
  EXPECT_EQ(Reports().size(), 1u) << "a failed commit is not reported";
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  AdvanceS(1);
  OwnReports();
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports.back().ownRows, 3);
  EXPECT_EQ(Rows(Today(), "own").size(), 3u);
}

// A flood of new MMSIs while a write is held up (a slow disk): the sampler
// goes on taking what arrives, and what waits for it follows the registry,
// which lets the vessels heard longest ago go, so it never holds more than
// the registry's bound; once the write goes on, every target taken and every
// target still held is written, each once. Emptying the registry leaves
// nothing waiting to be taken.
TEST_F(HistoryRecorderTest, WhatWaitsToBeRecordedStaysWithinTheRegistrysBound) {
  std::mutex gateMutex;
  std::condition_variable gate;
  bool hold = false, held = false;
  // A new target notifies its position and its static record one after the
  // other, and the recorder may wake between them and take them in two
  // passes. The pass held is the one that leaves nothing waiting: both
  // notifications are in before any pass can read the target, since the
  // move holds the registry's mutex over both.
  History::SetCommitObserver([&](const History::CommitReport&) {
    const bool nothingWaits = History::PendingTargets() == 0;
    std::unique_lock<std::mutex> lock(gateMutex);
    if (!hold || !nothingWaits) return;
    held = true;
    gate.notify_all();
    gate.wait(lock, [&] { return !hold; });
  });
  // The pass that writes the target, whole, waits after its commit.
  const auto holdPassOf = [&](uint32_t mmsi) {
    {
      std::unique_lock<std::mutex> lock(gateMutex);
      hold = true;
      held = false;
    }
    MoveTarget(mmsi, kOwnLat + 0.01, kOwnLon);
    std::unique_lock<std::mutex> lock(gateMutex);
    gate.wait(lock, [&] { return held; });
  };
  const auto release = [&] {
    {
      std::unique_lock<std::mutex> lock(gateMutex);
      hold = false;
      gate.notify_all();
    }
    History::WaitRecorderIdle();
  };
  History::StartRecorder();
  OwnReports();

  holdPassOf(300000000);
  for (uint32_t i = 1; i <= 2 * kMaxTargets; ++i) {
    MoveTarget(300000000 + i, kOwnLat + 0.01 + i * 1e-6, kOwnLon);
  }
  EXPECT_LE(History::PendingTargets(), kMaxTargets);
  release();
  // Those still held are all written; those the registry let go only when
  // the sampler took them first; none twice.
  std::set<uint32_t> stillHeld{300000000};
  for (uint32_t i = kMaxTargets + 1; i <= 2 * kMaxTargets; ++i) stillHeld.insert(300000000 + i);
  const std::set<uint32_t> written = WrittenTargets(Today());
  EXPECT_TRUE(std::includes(written.begin(), written.end(), stillHeld.begin(), stillHeld.end()));
  EXPECT_LE(written.size(), 2 * kMaxTargets + 1);
  EXPECT_EQ(Rows(Today(), "oth").size(), written.size());
  EXPECT_EQ(History::PendingTargets(), 0u);

  // The feed switched off while a write waits: what the sampler had not
  // taken goes with the registry.
  holdPassOf(400000000);
  for (uint32_t i = 1; i <= 5; ++i) MoveTarget(400000000 + i, kOwnLat + 0.01, kOwnLon);
  EXPECT_LE(History::PendingTargets(), 5u);
  g_targetRegistry.Clear();
  EXPECT_EQ(History::PendingTargets(), 0u);
  release();
  const std::set<uint32_t> after = WrittenTargets(Today());
  EXPECT_EQ(after.count(400000000), 1u);
  for (const uint32_t mmsi : after) {
    EXPECT_TRUE(written.count(mmsi) != 0 || (mmsi >= 400000000 && mmsi <= 400000005)) << mmsi;
  }

  History::StopRecorder();  // before the gate the observer waits on goes
  History::SetCommitObserver({});
}

// A write the disk holds (here the commit held by its observer, as a frozen
// file system holds it) holds only the writer: the own fixes of the 20 s it
// waits are all written once it goes on, and the log says once that it
// waited and once that the disk answers again.
TEST_F(HistoryRecorderTest, FixesArrivingWhileAWriteWaitsAreAllWritten) {
  std::mutex gateMutex;
  std::condition_variable gate;
  bool hold = false, held = false;
  History::SetCommitObserver([&](const History::CommitReport&) {
    std::unique_lock<std::mutex> lock(gateMutex);
    if (!hold) return;
    held = true;
    gate.notify_all();
    gate.wait(lock, [&] { return !hold; });
  });
  History::StartRecorder();
  OwnReports();
  testing::internal::CaptureStderr();
  {
    std::lock_guard<std::mutex> lock(gateMutex);
    hold = true;
  }
  AdvanceS(1);
  MoveOwn(kOwnLat, kOwnLon);  // its commit waits
  {
    std::unique_lock<std::mutex> lock(gateMutex);
    gate.wait(lock, [&] { return held; });
  }
  for (int s = 1; s <= 20; ++s) {
    AdvanceS(1);
    MoveOwn(kOwnLat + s * 1e-5, kOwnLon);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The sampler looks at the writer at least once a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  {
    std::lock_guard<std::mutex> lock(gateMutex);
    hold = false;
    gate.notify_all();
  }
  History::WaitRecorderIdle();
  const std::string log = testing::internal::GetCapturedStderr();
  const auto count = [&log](const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("history: writing the track has waited "), 1u) << log;
  EXPECT_EQ(count("history: the disk answers again after "), 1u) << log;
  EXPECT_EQ(Rows(Today(), "own").size(), 22u) << "the first fix, the one whose commit waited and 20 more";
  EXPECT_EQ(History::StopRecorder(), 0u);
  History::SetCommitObserver({});
}

// Whatever write fails, the commit (a full disk: SQLite rolls the
// transaction back), a row's insert (no journal can be made: no free inode,
// and the commit that follows stores nothing), or every write of a day the
// recorder opened while the history folder was read-only (SQLite opens it
// for reading only, and keeps it so however writable the folder becomes;
// the next day's file cannot even be made), the rows are kept and written
// again once writes work, each into its day, in the order they came; the
// log names the day file and the reason once, and the return once. A stop
// while writes still fail (the program's end on a disk with room for no
// new page) counts the rows it could not write and never says the day file
// written again, though the file takes a write in place as the day is
// closed. The read-only folder is a real one: mounted on itself and
// remounted, as root only (skipped elsewhere), with the recorder started
// while it is read-only. A home renamed while the recorder writes (its
// folder held, as the engine holds it) is never made anew at its old place:
// the open day refuses its writes as moved, the retries make nothing there
// and say once that the home went, and the rows go in once it is back.
TEST_F(HistoryRecorderTest, RowsOfAFailedWriteAreWrittenAgain) {
  testdata::FailSwitchVfs vfs;
  const std::string folder = home_.path() + "/Velmar.Pilot/hisdb";
  testdata::FolderOnItsOwnMount* mount = nullptr;  // while a read-only case runs
  const auto readOnly = [&](bool on) { ASSERT_TRUE(mount->SetReadOnly(on)) << std::strerror(errno); };
  const auto beforeMidnight = [&] { clock_.clock().SetCalendarMs((LocalMidnight(Now()) + 86400 - 2) * 1000); };
  struct Case {
    const char* name;
    const char* reason;
    std::function<void()> fail;
    std::function<void()> mend;
    bool ownMount = false;  // the folder read-only at the recorder's start
    std::function<void()> before = [] {};
    bool stopsWhileFailing = false;  // the recorder stops before the mend
    bool homeAway = false;           // the home lies elsewhere until the mend
    std::string alsoSaid = {};       // a line the log says once besides
  };
  uint32_t mmsi = 211000001;
  // The next target, named, is written with its static row while writes
  // work: the day's table counts then change as it is closed.
  const auto namedTargetWritten = [&] {
    {
      MutexLock lock(g_targetRegistry.mutex);
      std::strcpy(g_targetRegistry.GetOrCreate(mmsi)->name, "NAMED");
    }
    MoveTarget(mmsi, kOwnLat + 0.02, kOwnLon);
    OwnReports();
  };
  const std::string readOnlyReason =
      "attempt to write a readonly database: it was opened while the file could not be written";
  const std::string away = home_.path() + "-away";
  const std::string appFolder = home_.path() + "/Velmar.Pilot";
  const auto moveHome = [&](const std::string& from, const std::string& to) {
    ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << std::strerror(errno);
  };
  const std::string homeWent = "history: the home folder " + appFolder +
                               " was moved or deleted while the program ran (it now lies at " + away +
                               "/Velmar.Pilot): the track of the rest of the run is not stored";
  const Case cases[] = {
      {"a commit the disk cannot hold", "database or disk is full", [&] { vfs.FailNextDatabaseWrite(SQLITE_FULL); },
       [] {}},
      {"an insert without a journal", "unable to open database file (No space left on device)",
       [&] { vfs.FailJournalOpens(true); }, [&] { vfs.FailJournalOpens(false); }},
      {"the program's end on a disk with room for a small change only", "database or disk is full",
       // The first write fails whatever it takes: alone, a target's row may
       // change a page and page 1 only, as the close does. The stop's last
       // try holds own and target rows, a page of each table and page 1: it
       // needs three, and the close two.
       [&] {
         vfs.FailNextJournalWrite();
         vfs.FailJournalsPast(3 * 4096);
       },
       [&] { vfs.FailJournalsPast(INT64_MAX); }, false, namedTargetWritten, true},
      {"the home renamed while recording", "the file was moved or deleted",
       [&] {
         ASSERT_TRUE(HoldAppFolder(appFolder));
         moveHome(home_.path(), away);
       },
       [&] {
         // Tried again while the home is away (a target's pass): nothing
         // is made at its old place.
         AdvanceS(5);
         MoveTarget(mmsi + 1000, kOwnLat + 0.01, kOwnLon);
         History::WaitRecorderIdle();
         EXPECT_FALSE(std::filesystem::exists(home_.path()));
         moveHome(away, home_.path());
         ReleaseAppFolder();
       },
       false,
       [&] {
         // Renamed while the recorder writes into the day it holds open.
         if (!History::RecorderRunning()) Start();
         OwnReports();
       },
       false, true, homeWent},
      {"a read-only start", readOnlyReason.c_str(), [&] { readOnly(true); }, [&] { readOnly(false); }, true},
      {"a read-only start over midnight", readOnlyReason.c_str(), [&] { readOnly(true); }, [&] { readOnly(false); },
       true, beforeMidnight},
  };
  const auto run = [&](const Case& c) {
    c.before();
    const std::string day = Today();
    const std::string nextDay = History::DayStem(LocalMidnight(Now()) + 86400 + 3600);
    // The own rows' times in the day files the case writes, each in its day.
    const auto ownTimes = [&] {
      std::multiset<int64_t> times;
      for (const std::string& stem : {day, nextDay}) {
        for (const StoredRow& r : Rows(stem, "own")) {
          EXPECT_EQ(History::DayStem(r.t), stem);
          times.insert(r.t);
        }
      }
      return times;
    };
    const std::multiset<int64_t> stored = ownTimes();
    std::multiset<int64_t> expected = stored;
    const auto ownReports = [&] {
      OwnReports();
      expected.insert(Now());
    };
    const size_t reports = Reports().size();
    testing::internal::CaptureStderr();
    c.fail();
    if (!History::RecorderRunning()) {
      Start();
      ownReports();  // the writer learns where the own ship is
    }
    AdvanceS(1);
    const int64_t targetT = Now();
    MoveTarget(mmsi, kOwnLat + 0.01, kOwnLon);
    ownReports();
    EXPECT_EQ(Reports().size(), reports) << "a failed write is no commit";
    AdvanceS(1);
    ownReports();  // kept, not yet tried again
    if (c.homeAway) {
      EXPECT_FALSE(std::filesystem::exists(home_.path()));
    } else {
      EXPECT_EQ(ownTimes(), stored);
    }
    if (c.stopsWhileFailing) {
      const uint64_t lost = History::StopRecorder();  // its last try fails too
      EXPECT_GT(lost, 0u) << "a tool that recorded them ends non-zero";
      StoreWriteWatch::Instance().SayStillFailing();
      const std::string log = testing::internal::GetCapturedStderr();
      c.mend();
      EXPECT_EQ(ownTimes(), stored);
      EXPECT_NE(log.find(" rows could not be committed before the recorder stopped"), std::string::npos) << log;
      EXPECT_EQ(log.find(" is written again"), std::string::npos) << log;
      EXPECT_NE(log.find(DayPath(day) + " still cannot be written at the end (" + c.reason + ")"), std::string::npos)
          << log;
      // The next start writes the day, and says so.
      testing::internal::CaptureStderr();
      Start();
      OwnReports();
      EXPECT_NE(testing::internal::GetCapturedStderr().find(DayPath(day) + " is written again ("), std::string::npos);
      return;
    }
    c.mend();
    AdvanceS(5);
    ownReports();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ownTimes(), expected) << log;
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ(Reports().back().stem, Today());
    const std::vector<StoredRow> rows = Rows(Today(), "own");
    EXPECT_EQ(Reports().back().ownRows, static_cast<int64_t>(rows.size()));
    EXPECT_TRUE(
        std::is_sorted(rows.begin(), rows.end(), [](const StoredRow& x, const StoredRow& y) { return x.t < y.t; }));
    EXPECT_EQ(WrittenTargets(History::DayStem(targetT)).count(mmsi), 1u);
    const std::string said = "history: cannot write " + DayPath(day) + ": " + c.reason + ";";
    EXPECT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said), log.rfind("history: cannot write")) << log;
    EXPECT_NE(log.find("history: writes work again; every kept row is written"), std::string::npos) << log;
    if (!c.alsoSaid.empty()) {
      EXPECT_NE(log.find(c.alsoSaid), std::string::npos) << log;
      EXPECT_EQ(log.find(c.alsoSaid), log.rfind(c.alsoSaid)) << log;
    }
  };
  Start();
  OwnReports();
  bool mounted = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.ownMount) {
      run(c);
    } else {
      History::StopRecorder();
      testdata::FolderOnItsOwnMount own(folder);
      mounted = mounted && own.made();
      if (own.made()) {
        mount = &own;
        run(c);
      }
      History::StopRecorder();  // its thread saw the mount: it ends first
    }
    ++mmsi;
  }
  if (!mounted) GTEST_SKIP() << "a folder cannot be mounted read-only here: the read-only cases need root";
}

// Rows kept over midnight and written again while the next day's file cannot
// be made yet: the day written is said written again, but every kept row is
// said written only once the next day's are too.
TEST_F(HistoryRecorderTest, EveryKeptRowIsSaidWrittenOnlyOnceTheNextDaysAreToo) {
  testdata::FailSwitchVfs vfs;
  Start();
  OwnReports();
  const std::string firstDay = Today();
  clock_.clock().SetCalendarMs((LocalMidnight(Now()) + 86400 - 2) * 1000);
  testing::internal::CaptureStderr();
  vfs.FailDatabaseWrites(SQLITE_FULL);
  OwnReports();
  AdvanceS(3);
  OwnReports();  // past midnight
  const std::string nextDay = Today();
  vfs.FailDatabaseWrites(SQLITE_OK);
  vfs.FailDatabaseOpens(SQLITE_CANTOPEN);
  AdvanceS(5);
  OwnReports();
  std::string log = testing::internal::GetCapturedStderr();
  vfs.FailDatabaseOpens(SQLITE_OK);
  EXPECT_EQ(Rows(firstDay, "own").size(), 2u) << log;
  EXPECT_NE(log.find(DayPath(firstDay) + " is written again ("), std::string::npos) << log;
  EXPECT_EQ(log.find("every kept row is written"), std::string::npos) << log;
  testing::internal::CaptureStderr();
  AdvanceS(5);
  OwnReports();
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Rows(nextDay, "own").size(), 3u) << log;
  EXPECT_NE(log.find("history: writes work again; every kept row is written"), std::string::npos) << log;
}

// A full disk when the day file is to be made: the log names the file and the
// reason, and the rows wait for the next try instead of being lost.
TEST_F(HistoryRecorderTest, ADayFileThatCannotBeMadeIsNamedAndItsRowsWait) {
  testdata::FailSwitchVfs vfs;
  vfs.FailNextDatabaseWrite(SQLITE_FULL);
  Start();
  testing::internal::CaptureStderr();
  OwnReports();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(vfs.tripped());
  EXPECT_NE(log.find(DayPath(Today())), std::string::npos) << log;
  EXPECT_NE(log.find("database or disk is full"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(DayPath(Today())));
  AdvanceS(5);
  OwnReports();
  EXPECT_EQ(Rows(Today(), "own").size(), 2u) << "the kept row and the new one";
}

// Today's day file cut in half, emptied or overwritten at its start: the
// recorder moves it aside under a name that says so, with its ship list, logs
// it, and records the session into a new day file, which alone is listed.
TEST_F(HistoryRecorderTest, ADamagedDayFileIsSetAsideAndRecordingGoesOn) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
  };
  const Case cases[] = {
      {"cut in half",
       [](const std::string& path) { std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2); }},
      {"zero bytes", [](const std::string& path) { std::filesystem::resize_file(path, 0); }},
      {"garbage at the start",
       [](const std::string& path) {
         std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
         f << "these bytes were written over the start of the day file by accident";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = GoodDayFile(4000);
    ASSERT_GT(std::filesystem::file_size(path), 60000u);
    const std::string ships = FileText(path + ".txt");
    c.damage(path);
    const std::string damaged = FileText(path);
    testing::internal::CaptureStderr();
    Start();
    NewOwnReports(3);
    EXPECT_EQ(History::StopRecorder(), 0u) << "every row committed";
    const std::string log = testing::internal::GetCapturedStderr();

    const std::vector<std::string> aside = SetAside();
    ASSERT_EQ(aside.size(), 2u) << log;
    const std::string keptPath = home_.path() + "/Velmar.Pilot/hisdb/" + aside[0];
    EXPECT_EQ(aside[0].rfind(Today() + ".hdb.damaged-", 0), 0u) << aside[0];
    EXPECT_EQ(aside[1], aside[0] + ".txt");
    EXPECT_EQ(FileText(keptPath), damaged) << "kept as it was";
    EXPECT_EQ(FileText(keptPath + ".txt"), ships);
    EXPECT_NE(log.find("the day file " + path + " was damaged ("), std::string::npos) << log;
    EXPECT_NE(log.find("moved aside to " + keptPath), std::string::npos) << log;
    EXPECT_EQ(log.find("could not be committed"), std::string::npos) << log;

    EXPECT_EQ(Rows(Today(), "own").size(), 3u) << "every row of the session, in the new file";
    EXPECT_EQ(FileText(path + ".txt"), R"([258000002,"NEW"])");
    std::set<std::string> listed;
    History::ListFiles(listed);
    EXPECT_EQ(listed, std::set<std::string>{Today()});
  }
}

// The day's ship list damaged between two recording runs (garbage, cut in
// half, emptied, another shape, far larger than any list): the second run
// moves it aside under a name that says so, its bytes as they were, names
// both in its log, and writes the day's names anew; the day file stays.
TEST_F(HistoryRecorderTest, ADamagedShipListIsSetAsideAndNamedAndTheNamesStartAnew) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
  };
  const Case cases[] = {
      {"garbage", [](const std::string& path) { std::ofstream(path, std::ios::binary) << "\x01\x02garbage{["; }},
      {"cut in half",
       [](const std::string& path) { std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2); }},
      {"emptied", [](const std::string& path) { std::filesystem::resize_file(path, 0); }},
      {"another shape", [](const std::string& path) { std::ofstream(path) << R"({"258000001":"EARLIER"})"; }},
      {"larger than any list", [](const std::string& path) { std::filesystem::resize_file(path, 2u << 20); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string day = GoodDayFile(20);
    const std::string list = day + ".txt";
    Start();
    NewOwnReports(1);
    History::StopRecorder();
    ASSERT_EQ(FileText(list), R"([258000001,"EARLIER",258000002,"NEW"])");
    c.damage(list);
    const std::string damaged = FileText(list);

    testing::internal::CaptureStderr();
    Start();
    NewOwnReports(2);
    History::StopRecorder();
    const std::string log = testing::internal::GetCapturedStderr();

    const std::vector<std::string> aside = SetAside();
    ASSERT_EQ(aside.size(), 1u) << log;
    EXPECT_EQ(aside[0].rfind(Today() + ".hdb.txt.damaged-", 0), 0u) << aside[0];
    const std::string kept = home_.path() + "/Velmar.Pilot/hisdb/" + aside[0];
    EXPECT_EQ(FileText(kept), damaged) << "kept as it was";
    EXPECT_NE(log.find("the ship list " + list + " was damaged ("), std::string::npos) << log;
    EXPECT_NE(log.find("moved aside to " + kept), std::string::npos) << log;
    EXPECT_EQ(FileText(list), R"([258000002,"NEW"])") << "the names start anew";
    EXPECT_EQ(Rows(Today(), "own").size(), 23u) << "the day file stays and goes on";
  }
}

// A good day file that cannot be read or written for a while (another
// connection holds it locked, reads fail, the open is refused, the disk is
// full) is no damaged file: it stays where it is, and the rows held meanwhile
// go into it once the trouble has passed.
TEST_F(HistoryRecorderTest, ATransientTroubleLeavesAGoodDayFileInPlace) {
  testdata::FailSwitchVfs vfs;
  sqlite3* locker = nullptr;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> begin;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"locked",
       [&](const std::string& path) {
         ASSERT_EQ(sqlite3_open(path.c_str(), &locker), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
       },
       [&] {
         sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
         sqlite3_close(locker);
       }},
      {"reads fail", [&](const std::string&) { vfs.FailDatabaseReads(SQLITE_IOERR_READ); },
       [&] { vfs.FailDatabaseReads(SQLITE_OK); }},
      {"open refused", [&](const std::string&) { vfs.FailDatabaseOpens(SQLITE_CANTOPEN); },
       [&] { vfs.FailDatabaseOpens(SQLITE_OK); }},
      {"disk full", [&](const std::string&) { vfs.FailNextDatabaseWrite(SQLITE_FULL); }, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = GoodDayFile(50);
    const std::string ships = FileText(path + ".txt");
    c.begin(path);
    testing::internal::CaptureStderr();
    Start();
    NewOwnReports(2);
    c.end();
    AdvanceS(5);
    NewOwnReports(1);
    History::StopRecorder();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(SetAside().empty()) << log;
    EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
    EXPECT_NE(log.find("keeping the rows to write again"), std::string::npos) << log;
    EXPECT_EQ(Rows(Today(), "own").size(), 53u) << log;
    EXPECT_EQ(FileText(path + ".txt"), R"([258000001,"EARLIER",258000002,"NEW"])");
  }
}

}  // namespace
}  // namespace Velmar::test
