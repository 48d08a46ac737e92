#include "core/write_batch.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "core/time_util.h"

namespace Velmar {

namespace {

constexpr uint32_t kMaxWritesPerBatch = 10000;
constexpr int64_t kMaxBatchAgeS = 60;
constexpr int kCommitAttempts = 3;
constexpr std::chrono::milliseconds kCommitRetryPause{20};

}  // namespace

void WriteBatch::Reset() {
  open_ = false;
  count_ = 0;
  beginTime_ = 0;
  retry_ = false;
}

WriteBatch::CommitResult WriteBatch::Lose() {
  lost_.insert(transaction_);
  Reset();
  return CommitResult::kLost;
}

void WriteBatch::Add() {
  if (!table_.IsOpen()) return;
  if (open_) {
    // A failed statement (an I/O error, a full disk) may have made SQLite roll
    // the whole transaction back; later writes would then stand alone.
    if (sqlite3_get_autocommit(table_.Database().db()) == 0) {
      ++count_;
      return;
    }
    Lose();
  }
  if (!table_.Database().Exec("begin")) return;
  open_ = true;
  count_ = 1;
  beginTime_ = NowSeconds();
  ++transaction_;
}

WriteBatch::CommitResult WriteBatch::Commit() {
  if (!open_) return CommitResult::kDone;
  SqliteBase& db = table_.Database();
  if (!db.IsOpen()) return Lose();
  for (int attempt = 0; attempt < kCommitAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kCommitRetryPause * attempt);
    if (db.Exec("commit")) {
      Reset();
      return CommitResult::kDone;
    }
    // Some failures (a full disk, an I/O error) roll the transaction back;
    // then nothing is left to commit and retrying would only fail again.
    if (sqlite3_get_autocommit(db.db()) != 0) return Lose();
  }
  retry_ = true;
  return CommitResult::kPending;
}

bool WriteBatch::IsDue() const {
  if (!open_) return false;
  if (retry_ || count_ > kMaxWritesPerBatch) return true;
  const int64_t now = NowSeconds();
  return now >= beginTime_ && now - beginTime_ > kMaxBatchAgeS;
}

WriteBatch::CommitResult WriteBatch::CommitWhenDue() { return IsDue() ? Commit() : CommitResult::kDone; }

}  // namespace Velmar
