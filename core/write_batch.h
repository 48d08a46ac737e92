#pragma once

#include <cstdint>
#include <mutex>

#include "core/kv_table.h"

namespace Velmar {

// The open write transaction of one database connection. Every blob cache on
// that connection shares the one batch, so a single owner runs "begin" and
// "commit": whoever does table work on the connection holds mutex() across the
// work and the commit, so no cache commits while another is in the middle of
// a statement. Keeps the connection open while it lives.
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

  std::mutex& mutex() { return mutex_; }

  // Counts a write, running "begin" first when no transaction is open. When
  // "begin" fails the write runs in its own implicit transaction.
  // REQUIRES: mutex() held (as for every call below).
  void Add();
  // Commits the open transaction, retrying a failed "commit" a few times.
  CommitResult Commit();
  // True when a transaction is open and holds more than 10000 writes, began
  // more than 60 seconds ago (a clock gone backwards is not due), or failed
  // to commit earlier.
  bool IsDue() const;
  // Commits when due; kDone also when nothing was due (a transaction that is
  // not due stays open).
  CommitResult CommitWhenDue();

  bool open() const { return open_; }
  uint32_t count() const { return count_; }

 private:
  void Reset();

  KvTable table_;      // only its connection is used
  std::mutex mutex_;
  bool open_ = false;  // the fields below are guarded by mutex_
  uint32_t count_ = 0;        // writes since "begin"
  int64_t beginTime_ = 0;     // seconds since 1970 when "begin" ran
  bool retry_ = false;        // a commit failed and must be tried again
};

}  // namespace Velmar
