#pragma once

#include <cstdint>
#include <set>

#include "core/kv_table.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

// The open write transaction of one database connection. Every blob cache on
// that connection shares the one batch, so a single owner runs "begin" and
// "commit": whoever does table work on the connection holds mutex() across the
// work and the commit, so no cache commits while another is in the middle of
// a statement. Each transaction gets a number, so that a cache can tell
// afterwards whether the transaction that held a write was committed or lost.
// Keeps the connection open while it lives.
class WriteBatch {
 public:
  // How a commit ended.
  enum class CommitResult {
    kDone,     // no transaction is open any more; every write is stored
    kPending,  // the commit failed and the transaction is still open; retried later
    kLost,     // the commit failed and SQLite rolled the transaction back
  };

  explicit WriteBatch(KvTable table) : table_(std::move(table)) {}
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;

  Mutex& mutex() RETURN_CAPABILITY(mutex_) { return mutex_; }

  // Counts a write, running "begin" first when no transaction is open (or when
  // SQLite rolled the open one back after a failed statement: that one is
  // lost). When "begin" fails the write runs in its own implicit transaction.
  void Add() REQUIRES(mutex_);
  // Commits the open transaction, retrying a failed "commit" a few times.
  CommitResult Commit() REQUIRES(mutex_);
  // True when a transaction is open and holds more than 10000 writes, began
  // more than 60 seconds ago (a clock gone backwards is not due), or failed
  // to commit earlier.
  bool IsDue() const REQUIRES(mutex_);
  // Commits when due; kDone also when nothing was due (a transaction that is
  // not due stays open).
  CommitResult CommitWhenDue() REQUIRES(mutex_);

  // The number of the open transaction (from 1 on); 0 when none is open, and
  // a write made then stands on its own statement's result.
  uint64_t transaction() const REQUIRES(mutex_) { return open_ ? transaction_ : 0; }
  // True when the numbered transaction ended rolled back.
  bool WasLost(uint64_t transaction) const REQUIRES(mutex_) { return lost_.count(transaction) != 0; }

  bool open() const REQUIRES(mutex_) { return open_; }
  uint32_t count() const REQUIRES(mutex_) { return count_; }

 private:
  void Reset() REQUIRES(mutex_);
  CommitResult Lose() REQUIRES(mutex_);

  KvTable table_;  // only its connection is used
  Mutex mutex_;
  bool open_ GUARDED_BY(mutex_) = false;
  uint32_t count_ GUARDED_BY(mutex_) = 0;        // writes since "begin"
  int64_t beginTime_ GUARDED_BY(mutex_) = 0;     // seconds since 1970 when "begin" ran
  bool retry_ GUARDED_BY(mutex_) = false;        // a commit failed and must be tried again
  uint64_t transaction_ GUARDED_BY(mutex_) = 0;  // the number of the latest "begin"
  // Rolled-back transactions; one entry per failure that lost data, so small.
  std::set<uint64_t> lost_ GUARDED_BY(mutex_);
};

}  // namespace Velmar
