#pragma once

// What the settings store's table and the writes it keeps share: the
// writes kept while another process holds the store (KvTable::KeptWrites),
// and the no-wait scope of the window's reads. Private to core/kv_table.cpp
// and core/kept_writes.cpp, which holds the kept writes, their replay and
// the compare-and-write of every plain write.

#include <sqlite3.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/file_util.h"
#include "core/kv_table.h"
#include "core/log.h"
#include "core/server_address.h"
#include "core/mutex.h"
#include "core/sql_statement.h"
#include "core/sqlite_base.h"
#include "core/store_busy_wait.h"
#include "core/text_util.h"

namespace Velmar {

// A read of a table whose thread never waits (NeverWaitOnThisThread) waits
// not at all; any other as the connection does.
class ReadWait {
 public:
  ReadWait(const SqliteBase* db, bool noWait) {
    if (noWait && db != nullptr) limit_.emplace(db->Wait(), 0);
  }

 private:
  std::optional<BusyWaitLimit> limit_;
};

// SQLite's result code of a statement that did not prepare, or of its step.
inline int StepOrWhyNot(SqlStatement& st, sqlite3* db, bool bound) {
  if (!st.ok()) return sqlite3_extended_errcode(db);
  return bound ? st.Step() : SQLITE_ERROR;
}

// The keys named in a log line: the first few quoted, then their count.
std::string KeysForLog(const std::set<std::string>& keys);

// The writes a table keeps while another process holds its store: the
// newest value of each key, and what the log was told of them.
struct KvTable::KeptWrites {
  explicit KeptWrites(std::string whatIn) : what(std::move(whatIn)) {}
  ~KeptWrites() { StopWriter(); }
  KeptWrites(const KeptWrites&) = delete;
  KeptWrites& operator=(const KeptWrites&) = delete;

  const std::string what;
  Mutex mutex;
  std::map<std::string, KeptValue, std::less<>> values GUARDED_BY(mutex);
  // What this process last read or wrote for each key: what a key held
  // when its write is kept, if the store cannot even be read then.
  std::map<std::string, RowPrint, std::less<>> known GUARDED_BY(mutex);
  // The keys kept since the log said writes are kept; empty until it did.
  std::set<std::string> saidKeys GUARDED_BY(mutex);
  // The keys whose plain write gave way to another process's newer value,
  // said once each.
  std::set<std::string, std::less<>> newerSaid GUARDED_BY(mutex);
  // The store's data version when `known` last followed it
  // (FollowOthersWrites); none before the first look.
  std::optional<int32_t> seenVersion GUARDED_BY(mutex);
  std::string why GUARDED_BY(mutex);  // why the last try failed
  // The keys another process wrote that the running program has not taken
  // yet (TakeOthersValues), each with whether a write of this program gave
  // way to it.
  std::map<std::string, bool, std::less<>> othersValues GUARDED_BY(mutex);

  // The write-behind (WriteBehindOnThisThread): the thread whose plain
  // writes are kept at once, and the writer thread that writes them.
  std::thread::id behindThread GUARDED_BY(mutex);
  CondVar wake;
  bool writerNudged GUARDED_BY(mutex) = false;
  bool writerStop GUARDED_BY(mutex) = false;
  bool writerDone GUARDED_BY(mutex) = true;
  // When the writer's try began (MsSinceStart), 0 between tries; whether
  // its wait was said.
  int64_t writingSinceMs GUARDED_BY(mutex) = 0;
  bool slowSaid GUARDED_BY(mutex) = false;
  // Whether WriteKept's last try failed, and whether a failed one met
  // another's lock.
  bool lastTryFailed GUARDED_BY(mutex) = false;
  bool lastTryHeld GUARDED_BY(mutex) = false;
  // Counts the writer's commits: a look at the file (FollowOthersWrites)
  // across one is taken again, as it may have read the value before.
  uint64_t writtenRounds GUARDED_BY(mutex) = 0;
  // Started and joined on the owner's thread only.
  std::thread writer;

  // Ends the writer, if one runs, once it has written or tried once more.
  void StopWriter() EXCLUDES(mutex) {
    if (!writer.joinable()) return;
    {
      MutexLock lock(mutex);
      writerStop = true;
      behindThread = std::thread::id();
    }
    wake.NotifyAll();
    writer.join();
  }

  // Notes that another process's value of the key stands; once this
  // program's write gave way to it, it stays said so until taken.
  void OthersWrote(std::string_view key, bool mineDropped) REQUIRES(mutex) {
    bool& dropped = othersValues[std::string(key)];
    dropped = dropped || mineDropped;
  }

  // Keeps the key's write; says so when it is the first.
  // A write kept for the writer (held false) is said only once the
  // writer finds the store held (SayHeld).
  void Keep(std::string_view key, KeptValue value, const std::string& file, std::string reason, bool held = true)
      EXCLUDES(mutex) {
    MutexLock lock(mutex);
    if (held) {
      why = std::move(reason);
      SayHeldFirst(key, file);
      saidKeys.emplace(key);
    }
    // What the key held when its first write was kept stays the measure.
    const auto it = values.find(key);
    if (it != values.end()) value.before = it->second.before;
    values.insert_or_assign(std::string(key), std::move(value));
  }

  void SayHeldFirst(std::string_view key, const std::string& file) REQUIRES(mutex) {
    if (!saidKeys.empty()) return;
    LogLine(what + " " + Excerpt(file, kLoggedPathBytes) + " is held: " + why +
            ", so what is written to it meanwhile (" + QuotedNameForLog(key) +
            " first) is kept and written once it is free");
  }

  // The writer's try met another process's lock: said as a held write is,
  // for every key kept now.
  void SayHeld(const std::string& file) EXCLUDES(mutex) {
    MutexLock lock(mutex);
    if (values.empty()) return;
    SayHeldFirst(values.begin()->first, file);
    for (const auto& [key, value] : values) saidKeys.insert(key);
  }

  // Drops the kept writes of keys another process wrote meanwhile (those
  // still kept as they were when compared), says each, and notes the newer
  // value as what the key holds.
  void Dropped(const std::map<std::string, std::pair<KeptValue, RowPrint>, std::less<>>& dropped,
               const std::string& file) EXCLUDES(mutex) {
    MutexLock lock(mutex);
    for (const auto& [key, compared] : dropped) {
      const auto& [value, newer] = compared;
      known.insert_or_assign(key, newer);
      const auto it = values.find(key);
      if (it == values.end() || it->second.kind != value.kind || it->second.bytes != value.bytes) continue;
      values.erase(it);
      saidKeys.erase(key);
      OthersWrote(key, true);
      LogLine(what + " " + Excerpt(file, kLoggedPathBytes) + ": " + QuotedNameForLog(key) +
              " was written by another process meanwhile (while this program's write of it was kept): its value is "
              "kept, this program's is dropped");
    }
  }

  // Drops the keys written (those of `written` whose value is still the
  // one written); says so when none is kept any longer.
  void Written(const std::map<std::string, KeptValue, std::less<>>& written, const std::string& file) EXCLUDES(mutex) {
    MutexLock lock(mutex);
    ++writtenRounds;
    for (const auto& [key, value] : written) {
      const auto it = values.find(key);
      if (it != values.end() && it->second.kind == value.kind && it->second.bytes == value.bytes) {
        values.erase(it);
      } else if (it != values.end()) {
        // A newer write of the key came while this one was written: it
        // replaces what is in the file now.
        it->second.before = PrintOf(value);
      }
      known.insert_or_assign(key, PrintOf(value));
    }
    if (!values.empty() || saidKeys.empty()) return;
    LogLine(what + " " + Excerpt(file, kLoggedPathBytes) + " is free again: what was kept for it is written (" +
            KeysForLog(saidKeys) + ")");
    saidKeys.clear();
  }
};

}  // namespace Velmar
