#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Velmar {

// Says in the program's log how writing to each store file fares, whichever
// store it is (settings, list files, history days, the ships database, the
// cloud and tile caches): every statement of the program runs through
// StepWatched. A store's first write that fails (a full disk, an I/O error,
// a file made read-only) is said once with the file and SQLite's reason,
// "<file> cannot be written (database or disk is full) ...", however often
// its writes fail after; the first write that reaches the file after that
// is said too, "<file> is written again (N writes failed)". At the end the
// stores still failing are said once more (SayStillFailing). A store is its
// file: the connections opened on it one after another share what was said.
//
// A write counts as reaching the file when it changed rows and its
// transaction committed (a statement of its own, or the "commit" of the
// transaction that held it); a write inside a transaction says nothing
// until the commit. A writer that keeps what its failed writes held, to
// write it again, may take the saying of its file's return on itself
// (LeaveReturnToWriter): its other writes then say nothing of a return, and
// it says it (Returned) once what it kept is in the file. Any thread; the
// watch's own mutex guards its state.
class StoreWriteWatch {
 public:
  static StoreWriteWatch& Instance();

  // Why a write on the connection did not reach its file: the reason its
  // file's writes fail, else SQLite's last message on the connection.
  std::string WhyNotWritten(sqlite3* db) const EXCLUDES(mutex_);
  // Says each store whose writes still fail, with how many failed since
  // when: what they held is not stored. The engine's shutdown calls it.
  void SayStillFailing() EXCLUDES(mutex_);
  // Forgets what is known of a connection being closed.
  void ForgetConnection(sqlite3* db) EXCLUDES(mutex_);
  // Leaves the saying of the return of the connection's file to its writer,
  // until the connection is forgotten: a write through it that reaches the
  // file does not say it.
  void LeaveReturnToWriter(sqlite3* db) EXCLUDES(mutex_);
  // Says that the connection's file is written again, when its writes were
  // failing. For a writer that took the saying on itself.
  void Returned(sqlite3* db) EXCLUDES(mutex_);

  // What a statement meant for its file; called by StepWatched.
  void Failed(sqlite3* db, int code) EXCLUDES(mutex_);
  void Wrote(sqlite3* db) EXCLUDES(mutex_);
  // The connection's count of changed rows when its transaction began.
  void TransactionBegins(sqlite3* db, int64_t totalChanges) EXCLUDES(mutex_);
  // True when rows changed since the connection's transaction began.
  bool ChangedSinceBegin(sqlite3* db, int64_t totalChanges) const EXCLUDES(mutex_);

 private:
  struct Failing {
    std::string reason;
    int64_t sinceS = 0;  // seconds since 1970 of the first failed write
    uint64_t writes = 0;
  };

  StoreWriteWatch() = default;
  // Says the file's return and forgets its failures, when it was failing.
  void SayReturn(const std::string& path) EXCLUDES(mutex_);

  mutable Mutex mutex_;
  std::map<std::string, Failing> failing_ GUARDED_BY(mutex_);  // by file path
  std::map<sqlite3*, int64_t> changesAtBegin_ GUARDED_BY(mutex_);
  std::set<sqlite3*> returnLeftToWriter_ GUARDED_BY(mutex_);
};

// Steps the statement once, as sqlite3_step does, and tells the watch what
// a write (or a commit) did to its file. REQUIRES: stmt is not null.
int StepWatched(sqlite3_stmt* stmt);

// SQLite's words for the connection's last failure, with the system's reason
// behind them when it gave one ("disk I/O error (Input/output error)"), and
// for a write refused by a connection SQLite opened for reading only (the
// file could not be written then) that it was opened so; for a write
// refused because the file was moved or deleted under the connection
// (SQLite's "attempt to write a readonly database") "the file was moved or
// deleted".
std::string SqliteWhy(sqlite3* db, int code);

}  // namespace Velmar
