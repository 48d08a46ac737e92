#include "core/store_write_watch.h"

#include <sqlite3.h>

#include <cstring>
#include <string_view>

#include "core/file_util.h"
#include "core/log.h"
#include "core/time_util.h"

namespace Velmar {

namespace {

// What a statement is to its file.
enum class StatementKind : uint8_t { kRead, kWrite, kBegin, kCommit, kRollback };

bool StartsWithWord(std::string_view sql, std::string_view word) {
  size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r')) ++i;
  if (sql.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    const char c = sql[i + k];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[k]) return false;
  }
  const size_t after = i + word.size();
  return after == sql.size() || !((sql[after] >= 'a' && sql[after] <= 'z') || (sql[after] >= 'A' && sql[after] <= 'Z'));
}

// SQLite counts transaction control as read-only: its first word tells it.
StatementKind KindOf(sqlite3_stmt* stmt) {
  if (sqlite3_stmt_readonly(stmt) == 0) return StatementKind::kWrite;
  const char* text = sqlite3_sql(stmt);
  const std::string_view sql = text != nullptr ? text : "";
  if (StartsWithWord(sql, "begin")) return StatementKind::kBegin;
  if (StartsWithWord(sql, "commit") || StartsWithWord(sql, "end")) return StatementKind::kCommit;
  if (StartsWithWord(sql, "rollback")) return StatementKind::kRollback;
  return StatementKind::kRead;
}

// The failures that say the file cannot take writes now; a busy lock, a
// constraint or a mistaken statement says nothing about the file.
bool IsStorageFailure(int code) {
  switch (code & 0xFF) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_NOLFS:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return true;
    default: return false;
  }
}

// The file a connection's main database lies in; empty for one in memory.
std::string FileOf(sqlite3* db) {
  const char* name = sqlite3_db_filename(db, "main");
  return name != nullptr ? std::string(name) : std::string();
}

std::string Writes(uint64_t n) { return std::to_string(n) + (n == 1 ? " write" : " writes"); }

std::string ClockTime(int64_t seconds) { return FormatTime(seconds, "%H:%M:%S", true); }

}  // namespace

std::string SqliteWhy(sqlite3* db, int code) {
  // SQLite refuses writes to a file moved or deleted under the connection
  // in the words of a read-only one; the file is not read-only.
  if ((db != nullptr ? sqlite3_extended_errcode(db) : code) == SQLITE_READONLY_DBMOVED) {
    return "the file was moved or deleted";
  }
  std::string why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  // SQLite keeps the system's reason of the last file it could not open or
  // read or write, and keeps it past later failures of other kinds: it is
  // the reason of this one only when this one is of that kind.
  const int kind = db != nullptr ? sqlite3_errcode(db) & 0xFF : SQLITE_OK;
  const int error = kind == SQLITE_CANTOPEN || kind == SQLITE_IOERR ? sqlite3_system_errno(db) : 0;
  if (error != 0) why += std::string(" (") + std::strerror(error) + ")";
  // SQLite opens a file it cannot write for reading only, without a word;
  // that connection refuses every write, whatever the file is now.
  if (kind == SQLITE_READONLY && sqlite3_db_readonly(db, "main") == 1) {
    why += ": it was opened while the file could not be written";
  }
  return why;
}

StoreWriteWatch& StoreWriteWatch::Instance() {
  // Never destroyed: statements may run while the process ends.
  static StoreWriteWatch& watch = *new StoreWriteWatch();
  return watch;
}

std::string StoreWriteWatch::WhyNotWritten(sqlite3* db) const {
  if (db == nullptr) return "the store is closed";
  {
    MutexLock lock(mutex_);
    const auto it = failing_.find(FileOf(db));
    if (it != failing_.end()) return it->second.reason;
  }
  return SqliteWhy(db, SQLITE_ERROR);
}

void StoreWriteWatch::Failed(sqlite3* db, int code) {
  const std::string path = FileOf(db);
  if (path.empty()) return;
  const std::string why = SqliteWhy(db, code);
  MutexLock lock(mutex_);
  const auto [it, first] = failing_.try_emplace(path);
  Failing& failing = it->second;
  ++failing.writes;
  if (!first) return;
  failing.reason = why;
  failing.sinceS = NowSeconds();
  LogLine(Excerpt(path, kLoggedPathBytes) + " cannot be written (" + why +
          "): what is changed in it is not stored until it can be written again");
}

void StoreWriteWatch::Wrote(sqlite3* db) {
  {
    MutexLock lock(mutex_);
    if (returnLeftToWriter_.count(db) != 0) return;
  }
  SayReturn(FileOf(db));
}

void StoreWriteWatch::Returned(sqlite3* db) { SayReturn(FileOf(db)); }

void StoreWriteWatch::SayReturn(const std::string& path) {
  if (path.empty()) return;
  MutexLock lock(mutex_);
  const auto it = failing_.find(path);
  if (it == failing_.end()) return;
  LogLine(Excerpt(path, kLoggedPathBytes) + " is written again (" + Writes(it->second.writes) + " failed since " +
          ClockTime(it->second.sinceS) + ")");
  failing_.erase(it);
}

void StoreWriteWatch::LeaveReturnToWriter(sqlite3* db) {
  MutexLock lock(mutex_);
  returnLeftToWriter_.insert(db);
}

void StoreWriteWatch::SayStillFailing() {
  MutexLock lock(mutex_);
  for (const auto& [path, failing] : failing_) {
    LogLine(Excerpt(path, kLoggedPathBytes) + " still cannot be written at the end (" + failing.reason + "): what " +
            Writes(failing.writes) + " since " + ClockTime(failing.sinceS) + " held is not stored");
  }
}

void StoreWriteWatch::ForgetConnection(sqlite3* db) {
  MutexLock lock(mutex_);
  changesAtBegin_.erase(db);
  returnLeftToWriter_.erase(db);
}

void StoreWriteWatch::TransactionBegins(sqlite3* db, int64_t totalChanges) {
  MutexLock lock(mutex_);
  changesAtBegin_[db] = totalChanges;
}

bool StoreWriteWatch::ChangedSinceBegin(sqlite3* db, int64_t totalChanges) const {
  MutexLock lock(mutex_);
  const auto it = changesAtBegin_.find(db);
  return totalChanges > (it == changesAtBegin_.end() ? 0 : it->second);
}

int StepWatched(sqlite3_stmt* stmt) {
  const StatementKind kind = KindOf(stmt);
  if (kind == StatementKind::kRead || kind == StatementKind::kRollback) return sqlite3_step(stmt);
  sqlite3* db = sqlite3_db_handle(stmt);
  StoreWriteWatch& watch = StoreWriteWatch::Instance();
  const bool inTransaction = sqlite3_get_autocommit(db) == 0;
  const int64_t changesBefore = sqlite3_total_changes64(db);
  if (kind == StatementKind::kBegin && !inTransaction) watch.TransactionBegins(db, changesBefore);
  const int rc = sqlite3_step(stmt);
  if (kind == StatementKind::kBegin || rc == SQLITE_ROW) return rc;
  if (rc != SQLITE_DONE) {
    if (IsStorageFailure(rc)) watch.Failed(db, rc);
    return rc;
  }
  // Rows changed and their transaction ended committed: they are in the file.
  if (sqlite3_get_autocommit(db) == 0) return rc;
  const int64_t changesAfter = sqlite3_total_changes64(db);
  const bool wrote = kind == StatementKind::kCommit ? inTransaction && watch.ChangedSinceBegin(db, changesAfter)
                                                    : !inTransaction && changesAfter > changesBefore;
  if (wrote) watch.Wrote(db);
  return rc;
}

}  // namespace Velmar
