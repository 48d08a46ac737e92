#include "core/async_kv_db.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/dbop_base.h"
#include "core/file_util.h"
#include "core/fixed_buffer.h"
#include "core/kv_table.h"
#include "tests/support/core_storage_fixture.h"
#include "tests/support/fail_switch_vfs.h"

namespace Velmar {
namespace {

using storage_test::TempFolder;
using Options = AsyncKvDb::Options;

std::shared_ptr<FixedBuffer> Buf(const std::string& text) { return MakeFixedBuffer(text.data(), text.size()); }

std::string Str(const std::shared_ptr<FixedBuffer>& buffer) {
  if (buffer == nullptr) return "<none>";
  return std::string(reinterpret_cast<const char*>(buffer->data()), static_cast<size_t>(buffer->size()));
}

Options Direct(int64_t memoryLimit = -1, int64_t tableLimit = 0) {
  Options o;
  o.memoryLimit = memoryLimit;
  o.tableLimit = tableLimit;
  return o;
}

Options Async(int64_t tableLimit = 0) {
  Options o = Direct(-1, tableLimit);
  o.async = true;
  return o;
}

// Flushes until `done` holds; false after five seconds of real time.
bool FlushUntil(AsyncKvDb& db, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    db.Flush();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Reads the file through a connection of its own, so only committed rows count.
class Reader {
 public:
  Reader(const std::string& path, const std::string& table) { table_.Open(path, table); }
  int64_t Count() const { return table_.Count(); }
  std::string Value(const std::string& key) const { return Str(table_.GetBuffer(key)); }
  std::string SmallestKey() const {
    std::set<std::string> keys;
    table_.KeysWithPrefix("", keys, 1);
    return keys.empty() ? "" : *keys.begin();
  }
  KvTable& table() { return table_; }

 private:
  KvTable table_;
};

std::string Key(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "k%05d", i);
  return buf;
}

class AsyncKvDbTest : public ::testing::Test {
 protected:
  TempFolder dir_;
  std::string path_ = dir_.File("cache.db");
};

TEST(AsyncKvDbOptionsTest, ValidCombinations) {
  struct Case {
    bool inMemory, persistent;
    int64_t memoryLimit, tableLimit;
    bool async, valid;
  };
  const std::vector<Case> cases = {
      {false, false, 500, 10000, false, true},    // the defaults
      {false, false, 0, 10000, false, false},     // no memory cache must be asked for with -1
      {false, false, 6000, 10000, false, false},  // twice 6000 exceeds the table limit
      {false, false, 5000, 10000, true, true},   {false, false, -1, 0, true, true},  // the cloud caches
      {false, false, 500, 0, false, true},       {false, false, 500, -1, false, false},
      {true, false, 0, 0, false, true},          {true, false, -1, 0, false, false},
      {true, false, 10, 0, true, false},  // a worker without a table
      {true, true, 10, 0, true, true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Options o;
    o.inMemory = c.inMemory;
    o.persistent = c.persistent;
    o.memoryLimit = c.memoryLimit;
    o.tableLimit = c.tableLimit;
    o.async = c.async;
    EXPECT_EQ(o.IsValid(), c.valid) << "case " << i;
  }
}

TEST_F(AsyncKvDbTest, DirectModeCallsBackBeforeReturning) {
  AsyncKvDb db;
  std::vector<std::string> log;
  // Closed: no value, and writes fail.
  db.Get("k", [&](std::shared_ptr<FixedBuffer> v) { log.push_back("get " + Str(v)); });
  db.Set("k", Buf("x"), [&](bool ok) { log.push_back(ok ? "set ok" : "set failed"); });
  EXPECT_EQ(log, (std::vector<std::string>{"get <none>", "set failed"}));
  EXPECT_FALSE(db.Open(Direct(0, 10), "t", path_));

  ASSERT_TRUE(db.Open(Direct(), "t", path_));
  log.clear();
  db.Set("tile/1", Buf("bytes"), [&](bool ok) { log.push_back(ok ? "set ok" : "set failed"); });
  db.Get("tile/1", [&](std::shared_ptr<FixedBuffer> v) { log.push_back("get " + Str(v)); });
  db.Get("tile/1", nullptr);
  db.Set("tile/1", nullptr, nullptr);  // an empty buffer removes the key
  db.Get("tile/1", [&](std::shared_ptr<FixedBuffer> v) { log.push_back("get " + Str(v)); });
  db.Set("tile/2", Buf("two"), nullptr);
  db.Remove("tile/2", [&](bool ok) { log.push_back(ok ? "remove ok" : "remove failed"); });
  db.Get("tile/2", [&](std::shared_ptr<FixedBuffer> v) { log.push_back("get " + Str(v)); });
  EXPECT_EQ(log, (std::vector<std::string>{"set ok", "get bytes", "get <none>", "remove ok", "get <none>"}));

  ASSERT_TRUE(db.DeleteFile());
  EXPECT_FALSE(FileExists(path_));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_FALSE(db.DeleteFile());
}

TEST_F(AsyncKvDbTest, MemoryCacheSkipsIdenticalWritesAndMirrorsPersistentTables) {
  ScopedManualClock clock;
  {
    AsyncKvDb db;
    ASSERT_TRUE(db.Open(Direct(5, 100), "t", path_));
    db.Set("k", Buf("A"), nullptr);
    clock.AdvanceMs(61 * 1000);
    db.Flush();  // commits, so another connection can write
    Reader behind(path_, "t");
    ASSERT_TRUE(behind.table().SetBinary("k", "B", 1));  // changed behind the cache's back
    bool called = false;
    db.Set("k", Buf("A"), [&](bool ok) { called = ok; });
    EXPECT_TRUE(called);
    db.Flush();
    EXPECT_EQ(behind.Value("k"), "B");  // the equal value was not written
    db.Set("k", nullptr, nullptr);
    db.Get("k", [&](std::shared_ptr<FixedBuffer> v) { EXPECT_EQ(v, nullptr); });
    db.Close();
    EXPECT_EQ(behind.Value("k"), "<none>");
    EXPECT_TRUE(behind.table().SetBinary("pre", "loaded", 6));
  }
  Options mirror;
  mirror.inMemory = true;
  mirror.persistent = true;
  mirror.memoryLimit = 0;
  AsyncKvDb db;
  ASSERT_TRUE(db.Open(mirror, "t", path_));
  EXPECT_EQ(db.CachedCount(), 1u);
  Reader behind(path_, "t");
  ASSERT_TRUE(behind.table().SetBinary("late", "row", 3));
  std::vector<std::string> seen;
  db.Get("pre", [&](std::shared_ptr<FixedBuffer> v) { seen.push_back(Str(v)); });
  db.Get("late", [&](std::shared_ptr<FixedBuffer> v) { seen.push_back(Str(v)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"loaded", "<none>"}));

  // Memory only: nothing reaches a file.
  Options memory;
  memory.inMemory = true;
  memory.memoryLimit = 0;
  AsyncKvDb volatileDb;
  ASSERT_TRUE(volatileDb.Open(memory, "t", dir_.File("never.db")));
  bool ok = false;
  volatileDb.Set("a", Buf("1"), [&](bool r) { ok = r; });
  EXPECT_TRUE(ok);
  volatileDb.Set("", Buf("1"), [&](bool r) { ok = r; });
  EXPECT_FALSE(ok);
  EXPECT_FALSE(FileExists(dir_.File("never.db")));
}

TEST_F(AsyncKvDbTest, AsyncResultsArriveInOrderOnTheOwnersThreadAtFlush) {
  AsyncKvDb db;
  ASSERT_TRUE(db.Open(Async(), "datas", path_));
  const std::thread::id owner = std::this_thread::get_id();
  std::vector<std::string> log;
  auto note = [&](std::string what) {
    EXPECT_EQ(std::this_thread::get_id(), owner);
    log.push_back(std::move(what));
  };
  db.Set("a", Buf("1"), [&](bool ok) { note(ok ? "set a" : "set a failed"); });
  db.Get("a", [&](std::shared_ptr<FixedBuffer> v) { note("get a " + Str(v)); });
  db.Get("a", nullptr);
  db.Remove("a", [&](bool ok) { note(ok ? "remove a" : "remove a failed"); });
  db.Get("a", [&](std::shared_ptr<FixedBuffer> v) { note("get a " + Str(v)); });
  db.Set("b", Buf("2"), nullptr);
  db.Get("b", [&](std::shared_ptr<FixedBuffer> v) { note("get b " + Str(v)); });
  EXPECT_TRUE(log.empty());  // nothing is delivered outside Flush
  ASSERT_TRUE(FlushUntil(db, [&] { return log.size() == 5; }));
  EXPECT_EQ(log, (std::vector<std::string>{"set a", "get a 1", "remove a", "get a <none>", "get b 2"}));
  // Reported writes are already in the file.
  EXPECT_EQ(Reader(path_, "datas").Value("b"), "2");
}

TEST_F(AsyncKvDbTest, EveryOperationKindRunsOnTheWorker) {
  AsyncKvDb db;
  ASSERT_TRUE(db.Open(Async(), "subs", path_));
  std::vector<std::string> log;
  auto ok = [&](const char* what) {
    return [&log, what](bool r) { log.push_back(std::string(what) + (r ? "" : " failed")); };
  };
  db.Submit(std::make_shared<DBOPInsertID>("ship/1", 7, ok("insert 7")));
  db.Submit(std::make_shared<DBOPInsertID>("ship/1", 3, ok("insert 3")));
  db.Submit(std::make_shared<DBOPInsertID>("ship/2", 9, ok("insert 9")));
  db.Submit(std::make_shared<DBOPRemoveID>("ship/1", 7, ok("remove 7")));
  db.Submit(std::make_shared<DBOPRemoveID>("ship/1", 8, ok("remove 8")));
  db.Submit(std::make_shared<DBOPGetIDs>("ship/1", [&](bool r, const std::set<int64_t>& ids) {
    log.push_back("ids " + std::to_string(r) + " " + std::to_string(ids.size()) + " " + std::to_string(*ids.begin()));
  }));
  db.Submit(std::make_shared<DBOPIsExists>("ship/2", [&](bool has) { log.push_back(has ? "exists" : "absent"); }));
  db.Submit(std::make_shared<DBOPGetCount>([&](int64_t n) { log.push_back("count " + std::to_string(n)); }));
  db.Submit(std::make_shared<DBOPQuery>("ship/", 1, [&](bool r, const std::set<std::string>& keys) {
    log.push_back("keys " + std::to_string(r) + " " + *keys.begin() + " " + std::to_string(keys.size()));
  }));
  db.Submit(
      std::make_shared<DBOPQueryIDs>("ship/", 0, [&](bool r, const std::map<std::string, std::set<int64_t>>& sets) {
        log.push_back("sets " + std::to_string(r) + " " + std::to_string(sets.size()));
      }));
  // An object that is not of the class its kind names is dropped unseen.
  struct Impostor : DBOPBase {
    explicit Impostor(std::vector<std::string>& l) : DBOPBase(kGetBinary, "x"), log(l) {}
    void Deliver() override { log.push_back("impostor"); }
    std::vector<std::string>& log;
  };
  db.Submit(std::make_shared<Impostor>(log));
  db.Set("last", Buf("1"), ok("set last"));
  ASSERT_TRUE(FlushUntil(db, [&] { return !log.empty() && log.back() == "set last"; }));
  EXPECT_EQ(log,
            (std::vector<std::string>{"insert 7", "insert 3", "insert 9", "remove 7", "remove 8 failed", "ids 1 1 3",
                                      "exists", "count 2", "keys 1 ship/1 1", "sets 1 2", "set last"}));
}

TEST_F(AsyncKvDbTest, CloseRunsQueuedWorkAndCallsEveryCallable) {
  AsyncKvDb db;
  ASSERT_TRUE(db.Open(Async(), "datas", path_));
  int stored = 0;
  for (int i = 0; i < 300; ++i) db.Set(Key(i), Buf("v" + std::to_string(i)), [&](bool ok) { stored += ok; });
  std::string read;
  db.Get(Key(299), [&](std::shared_ptr<FixedBuffer> v) { read = Str(v); });
  db.Close();
  EXPECT_EQ(stored, 300);
  EXPECT_EQ(read, "v299");
  EXPECT_EQ(Reader(path_, "datas").Count(), 300);
}

TEST_F(AsyncKvDbTest, DirectBatchesCommitAfterTenThousandWritesOrAMinute) {
  ScopedManualClock clock;
  AsyncKvDb db;
  ASSERT_TRUE(db.Open(Direct(), "config", path_));
  Reader other(path_, "config");
  const auto value = Buf("tile");
  for (int i = 0; i < 10000; ++i) db.Set(Key(i), value, nullptr);
  EXPECT_LT(other.Count(), 10000);  // 0, or -1 while the writer holds its lock
  bool ok = false;
  db.Set(Key(10000), value, [&](bool r) { ok = r; });
  EXPECT_TRUE(ok);
  EXPECT_EQ(other.Count(), 10001);  // committed within that call

  db.Set("single", value, nullptr);
  db.Flush();
  clock.AdvanceMs(60 * 1000);
  db.Flush();
  EXPECT_EQ(other.Count(), 10001);
  clock.AdvanceMs(1000);
  db.Flush();
  EXPECT_EQ(other.Count(), 10002);
}

TEST_F(AsyncKvDbTest, EachCacheTrimsOnItsOwnClock) {
  ScopedManualClock clock;
  AsyncKvDb big;
  AsyncKvDb small;
  ASSERT_TRUE(big.Open(Direct(-1, 10000), "config", path_));
  ASSERT_TRUE(small.Open(Direct(-1, 100), "config", dir_.File("small.db")));
  const auto value = Buf("v");
  for (int i = 0; i < 10050; ++i) big.Set(Key(i), value, nullptr);
  for (int i = 0; i < 150; ++i) small.Set(Key(i), value, nullptr);
  big.Flush();  // starts both clocks
  small.Flush();
  clock.AdvanceMs(300 * 1000);
  big.Flush();
  small.Flush();
  Reader bigFile(path_, "config");
  Reader smallFile(dir_.File("small.db"), "config");
  EXPECT_EQ(bigFile.Count(), 10050);
  EXPECT_EQ(smallFile.Count(), 150);
  clock.AdvanceMs(1);
  big.Flush();
  small.Flush();  // one shared clock would have let only the first cache trim
  EXPECT_EQ(bigFile.Count(), 10000);
  EXPECT_EQ(bigFile.SmallestKey(), Key(50));
  EXPECT_EQ(smallFile.Count(), 100);
  EXPECT_EQ(smallFile.SmallestKey(), Key(50));

  // The memory cache keeps its largest keys.
  Options memory;
  memory.inMemory = true;
  memory.memoryLimit = 3;
  AsyncKvDb cache;
  ASSERT_TRUE(cache.Open(memory, "t", ""));
  for (int i = 0; i < 5; ++i) cache.Set(Key(i), value, nullptr);
  cache.Flush();
  clock.AdvanceMs(60 * 1000);
  cache.Flush();
  EXPECT_EQ(cache.CachedCount(), 5u);
  clock.AdvanceMs(1);
  cache.Flush();
  EXPECT_EQ(cache.CachedCount(), 3u);
  std::string smallest;
  cache.Get(Key(1), [&](std::shared_ptr<FixedBuffer> v) { smallest = Str(v); });
  EXPECT_EQ(smallest, "<none>");

  // With a worker, the worker trims the table.
  AsyncKvDb queued;
  ASSERT_TRUE(queued.Open(Async(100), "datas", dir_.File("queued.db")));
  int stored = 0;
  for (int i = 0; i < 130; ++i) queued.Set(Key(i), value, [&](bool ok) { stored += ok; });
  ASSERT_TRUE(FlushUntil(queued, [&] { return stored == 130; }));
  clock.AdvanceMs(301 * 1000);
  Reader queuedFile(dir_.File("queued.db"), "datas");
  ASSERT_TRUE(FlushUntil(queued, [&] { return queuedFile.Count() == 100; }));
  EXPECT_EQ(queuedFile.SmallestKey(), Key(30));
}

TEST_F(AsyncKvDbTest, AFailedCommitIsRetriedAndItsResultsWaitForIt) {
  AsyncKvDb db;
  ASSERT_TRUE(db.Open(Async(), "datas", path_));
  Reader other(path_, "datas");
  ASSERT_TRUE(other.table().SetBinary("a", "1", 1));
  ASSERT_TRUE(other.table().SetBinary("b", "2", 1));
  // A reader in the middle of a statement holds the file's shared lock, so
  // the worker's "commit" fails with SQLITE_BUSY.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &reader), SQLITE_OK);
  sqlite3_stmt* scan = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT key FROM datas", -1, &scan, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(scan), SQLITE_ROW);

  int results = 0;
  bool stored = false;
  db.Set("x", Buf("kept"), [&](bool ok) {
    ++results;
    stored = ok;
  });
  // While the commit cannot go through, the write is not reported.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until) {
    db.Flush();
    ASSERT_EQ(results, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sqlite3_finalize(scan);
  sqlite3_close(reader);
  ASSERT_TRUE(FlushUntil(db, [&] { return results > 0; }));
  EXPECT_TRUE(stored);
  EXPECT_EQ(other.Value("x"), "kept");
}

// Writes that were told whether they are stored; true must mean in the file.
class Outcomes {
 public:
  AsyncKvDb::DoneCallback For(const std::string& key) {
    return [this, key](bool ok) { results_[key] = ok; };
  }
  size_t size() const { return results_.size(); }
  // What the write of the key was told; empty while it waits.
  std::optional<bool> Result(const std::string& key) const {
    const auto it = results_.find(key);
    return it == results_.end() ? std::nullopt : std::optional<bool>(it->second);
  }
  // Checks every reported write against the file; returns how many failed.
  int CheckAgainst(const std::string& path) const {
    Reader file(path, "datas");
    int notStored = 0;
    for (const auto& [key, ok] : results_) {
      const bool inFile = file.Value(key) != "<none>";
      if (ok && !inFile) ADD_FAILURE() << key << " reported stored but is not in the file";
      notStored += ok ? 0 : 1;
    }
    return notStored;
  }

 private:
  std::map<std::string, bool> results_;
};

bool FlushUntilCount(AsyncKvDb& db, const Outcomes& outcomes, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    db.Flush();
    if (outcomes.size() == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A commit held off by a reader, then lost to an I/O error in the middle of
// the next pass: the writes that waited for it are not stored.
TEST_F(AsyncKvDbTest, WritesOfACommitLostAfterAReaderHoldOffAreNotConfirmed) {
  testdata::FailSwitchVfs vfs;
  AsyncKvDb db;
  ASSERT_TRUE(db.Open(Async(), "datas", path_));
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &reader), SQLITE_OK);
  // A read transaction keeps the file's shared lock: "commit" meets SQLITE_BUSY.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM datas;", nullptr, nullptr, nullptr), SQLITE_OK);

  Outcomes outcomes;
  for (int i = 0; i < 5; ++i) db.Set(Key(i), Buf("held"), outcomes.For(Key(i)));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  while (std::chrono::steady_clock::now() < until) {
    db.Flush();
    ASSERT_EQ(outcomes.size(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Armed before the reader lets go, so that the held commit's first write
  // is the one that fails, however soon the worker tries again.
  vfs.FailNextDatabaseWrite(SQLITE_IOERR_WRITE);
  ASSERT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(reader);
  // A later write joins that commit or comes after it, as the worker's
  // timing has it; either way what it is told holds.
  db.Set("late", Buf("x"), outcomes.For("late"));
  ASSERT_TRUE(FlushUntilCount(db, outcomes, 6));
  EXPECT_TRUE(vfs.tripped());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(outcomes.Result(Key(i)), false) << Key(i);
  EXPECT_GE(outcomes.CheckAgainst(path_), 5);
}

// More than 10 000 writes in one pass commit in the middle of it; when that
// commit meets a full disk, none of the writes before it is confirmed.
TEST_F(AsyncKvDbTest, WritesOfACommitLostToAFullDiskAreNotConfirmed) {
  testdata::FailSwitchVfs vfs;
  AsyncKvDb db;
  ASSERT_TRUE(db.Open(Async(), "datas", path_));
  Outcomes outcomes;
  // Holds the worker in the commit of a first write, so that every write
  // below waits in the queue and runs in one pass.
  vfs.HoldNextDatabaseWrite();
  db.Set("gate", Buf("g"), outcomes.For("gate"));
  vfs.WaitUntilHeld();
  constexpr int kWrites = 10100;
  for (int i = 0; i < kWrites; ++i) db.Set(Key(i), Buf("v"), outcomes.For(Key(i)));
  // The gate's commit writes the first pages only; the big one reaches further.
  vfs.FailNextDatabaseWrite(SQLITE_FULL, 64 * 1024);
  vfs.Release();
  ASSERT_TRUE(FlushUntilCount(db, outcomes, kWrites + 1));
  EXPECT_TRUE(vfs.tripped());
  // The first 10 001 writes went with the lost transaction; the rest and the
  // gate are stored.
  EXPECT_EQ(outcomes.CheckAgainst(path_), 10001);
  EXPECT_EQ(Reader(path_, "datas").Count(), kWrites - 10001 + 1);
}

TEST_F(AsyncKvDbTest, CachesOnOneConnectionShareOneTransactionOwner) {
  AsyncKvDb users;
  AsyncKvDb spaces;
  AsyncKvDb subs;
  AsyncKvDb closed;
  ASSERT_TRUE(users.Open(Async(), "users", path_));
  ASSERT_TRUE(spaces.OpenShared(users, Async(), "spaces"));
  ASSERT_TRUE(subs.OpenShared(users, Async(), "subs"));
  EXPECT_FALSE(spaces.OpenShared(closed, Async(), "other"));
  EXPECT_FALSE(spaces.IsOpen());
  ASSERT_TRUE(spaces.OpenShared(users, Async(), "spaces"));

  constexpr int kWrites = 1500;
  int confirmed = 0;
  int failed = 0;
  auto count = [&](bool ok) { ok ? ++confirmed : ++failed; };
  for (int i = 0; i < kWrites; ++i) {
    users.Set(Key(i), Buf("u"), count);
    spaces.Set(Key(i), Buf("s"), count);
    subs.Set(Key(i), Buf("b"), count);
    if (i % 100 == 0) {
      // Reads on the other workers while writes commit.
      users.Get(Key(i), [](std::shared_ptr<FixedBuffer>) {});
      subs.Submit(std::make_shared<DBOPQuery>("k", 50, nullptr));
    }
  }
  ASSERT_TRUE(FlushUntil(users, [&] {
    spaces.Flush();
    subs.Flush();
    return confirmed + failed == 3 * kWrites;
  }));
  EXPECT_EQ(failed, 0);
  // Every reported write is in the file already, before any cache closes.
  EXPECT_EQ(Reader(path_, "users").Count(), kWrites);
  EXPECT_EQ(Reader(path_, "spaces").Count(), kWrites);
  EXPECT_EQ(Reader(path_, "subs").Count(), kWrites);
  users.Close();  // the others keep the connection
  bool ok = false;
  subs.Set("after", Buf("x"), [&](bool r) { ok = r; });
  ASSERT_TRUE(FlushUntil(subs, [&] { return ok; }));
}

// The writer of the killed-process test, run in a program of its own: it
// writes in rounds, reports to `reportFd` what Flush confirmed, and keeps
// writing (so a transaction is open) until it is killed.
[[noreturn]] void RunKilledWriter(const std::string& path, int reportFd) {
  AsyncKvDb db;
  if (!db.Open(Async(), "datas", path)) _exit(2);
  for (int round = 0;; ++round) {
    std::vector<std::string> confirmed;
    for (int i = 0; i < 40; ++i) {
      const std::string key = "r" + std::to_string(round) + "/" + Key(i);
      db.Set(key, Buf(key), [&confirmed, key](bool ok) {
        if (ok) confirmed.push_back(key);
      });
    }
    if (round < 5) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (confirmed.size() < 40 && std::chrono::steady_clock::now() < deadline) {
        db.Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::string report;
      for (const std::string& key : confirmed) report += key + "\n";
      if (round == 4) report += "ready\n";
      if (write(reportFd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(3);
    } else {
      db.Flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (round > 20000) _exit(4);
    }
  }
}

constexpr const char* kWriterPathVar = "PELORIN_KILLED_WRITER_PATH";
constexpr const char* kWriterFdVar = "PELORIN_KILLED_WRITER_FD";

// No fixture: the writer's run of this test must not make a folder that
// nobody removes.
TEST(AsyncKvDbKilledTest, AKilledProcessKeepsEveryWriteItWasToldAbout) {
  // Started again as the writer (below), this test is the writer.
  if (const char* writerPath = std::getenv(kWriterPathVar)) {
    const char* fd = std::getenv(kWriterFdVar);
    RunKilledWriter(writerPath, fd != nullptr ? std::atoi(fd) : -1);
  }
  TempFolder dir;
  const std::string path = dir.File("cache.db");
  // Both ends close on exec, so that no other program keeps the pipe open;
  // the writer gets its end as kWriterFd.
  constexpr int kWriterFd = 100;
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  // The writer runs in a fresh program (this one, this test alone) rather
  // than in a bare fork: a fork of a process whose other tests left threads
  // behind cannot start threads of its own under ThreadSanitizer.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=AsyncKvDbKilledTest.AKilledProcessKeepsEveryWriteItWasToldAbout";
  std::vector<std::string> env = {std::string(kWriterPathVar) + "=" + path,
                                  std::string(kWriterFdVar) + "=" + std::to_string(kWriterFd)};
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (dup2(pipeFds[1], kWriterFd) != kWriterFd) _exit(6);
    const int quiet = open("/dev/null", O_WRONLY);  // the writer's test report is not ours
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    execve(self.c_str(), argv, envp.data());
    _exit(5);
  }
  close(pipeFds[1]);
  std::string reported;
  char buf[4096];
  while (reported.find("ready\n") == std::string::npos) {
    const ssize_t n = read(pipeFds[0], buf, sizeof buf);
    if (n <= 0) break;
    reported.append(buf, static_cast<size_t>(n));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(pipeFds[0]);
  ASSERT_NE(reported.find("ready\n"), std::string::npos);
  ASSERT_TRUE(WIFSIGNALED(status));

  Reader file(path, "datas");
  size_t checked = 0;
  size_t start = 0;
  for (size_t end; (end = reported.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string key = reported.substr(start, end - start);
    if (key == "ready") continue;
    EXPECT_EQ(file.Value(key), key);
    ++checked;
  }
  EXPECT_EQ(checked, 200u);
}

}  // namespace
}  // namespace Velmar
