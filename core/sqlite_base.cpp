#include "core/sqlite_base.h"

#include <sqlite3.h>

#include <climits>

#include "core/file_util.h"
#include "core/log.h"
#include "core/sqlite_vfs.h"
#include "core/store_busy_wait.h"
#include "core/store_health.h"
#include "core/store_write_watch.h"
#include "core/text_util.h"

namespace Velmar {

namespace {

constexpr int kPageCacheSize = 6000;

// Prepares the first statement of `sql`; null when it fails or holds none.
sqlite3_stmt* Prepare(sqlite3* db, std::string_view sql) {
  if (db == nullptr || sql.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return stmt;
}

std::string& Failure() {
  thread_local std::string text;
  return text;
}

}  // namespace

const std::string& SqliteBase::LastFailure() { return Failure(); }

SqliteBase::~SqliteBase() {
  // A derived class's Close has already run in its own destructor; this one
  // releases what the base holds.
  SqliteBase::Close();
}

bool SqliteBase::Open(const std::string& path) {
  Close();
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  InstallSqliteFileSystem();
  // SQLite would wait on a pipe, read a device without end, or make a new
  // file behind a link: only a regular file, or nothing, is opened.
  if (path != kInMemory) {
    if (std::string why = WhyNotAStore(path); !why.empty()) {
      Failure() = Excerpt(path, kLoggedPathBytes) + ": " + why;
      return false;
    }
    if (path.size() > LongestSqlitePathBytes()) {
      Failure() = Excerpt(path, kLoggedPathBytes) + ": its path is " + std::to_string(path.size()) +
                  " bytes long, more than the " + std::to_string(LongestSqlitePathBytes()) + " bytes SQLite opens";
      return false;
    }
  }
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr); rc != SQLITE_OK) {
    // "unable to open database file" alone says nothing: the system's reason follows.
    Failure() = SqliteWhy(db, rc);
    sqlite3_close(db);
    return false;
  }
  if (db == nullptr) return false;
  Failure().clear();
  // The program and the tools share one data folder: a store another
  // process is writing is waited for a while instead of failing at once.
  wait_ = std::make_unique<StoreWait>(path);
  wait_->InstallOn(db);
  db_ = db;
  path_ = path;
  return true;
}

void SqliteBase::SetBusyTimeout(int milliseconds) {
  if (wait_ != nullptr) wait_->SetLimitMs(milliseconds);
}

int SqliteBase::LastCode() const { return db_ != nullptr ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE; }

void SqliteBase::Close() {
  path_.clear();
  if (db_ != nullptr) {
    StoreWriteWatch::Instance().ForgetConnection(db_);
    sqlite3_close(db_);
    db_ = nullptr;
  }
  wait_.reset();
}

bool SqliteBase::Exec(std::string_view sql) {
  sqlite3_stmt* stmt = Prepare(db_, sql);
  if (stmt == nullptr) {
    if (db_ != nullptr) Failure() = sqlite3_errmsg(db_);
    return false;
  }
  int rc;
  do {
    rc = StepWatched(stmt);
  } while (rc == SQLITE_ROW);
  if (sqlite3_finalize(stmt) == SQLITE_OK && rc == SQLITE_DONE) return true;
  Failure() = SqliteWhy(db_, rc);
  return false;
}

int32_t SqliteBase::QueryInt(std::string_view sql) {
  sqlite3_stmt* stmt = Prepare(db_, sql);
  if (stmt == nullptr) return 0;
  int32_t value = 0;
  if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  return value;
}

bool SqliteBase::TableExists(std::string_view name, std::string_view type) {
  if (db_ == nullptr || name.empty()) return false;
  std::string lowered(name);
  ToLowerInPlace(lowered);
  // The name and type are bound, not spliced in: a quote in either cannot
  // change the query.
  sqlite3_stmt* stmt = Prepare(db_, "SELECT count(*) FROM `sqlite_master` WHERE `type` = ? AND Lower(`name`) = ?");
  if (stmt == nullptr) return false;
  int count = 0;
  if (sqlite3_bind_text(stmt, 1, type.data(), static_cast<int>(type.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
      sqlite3_bind_text(stmt, 2, lowered.data(), static_cast<int>(lowered.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    count = sqlite3_column_int(stmt, 0);
  }
  return sqlite3_finalize(stmt) == SQLITE_OK && count > 0;
}

bool SqliteBase::SetCacheSize() { return Exec("PRAGMA cache_size=" + std::to_string(kPageCacheSize) + ";"); }

}  // namespace Velmar
