/*
 * Carries one SQLite statement from prepare through bind and step to finalise, with stmt_ as its
 * owning handle. Finish and Release set stmt_ to null, so the destructor's finalise then does
 * nothing.
 */
#include "core/sql_statement.h"

#include <sqlite3.h>

#include <climits>

#include "core/store_write_watch.h"

namespace Velmar {

SqlStatement::SqlStatement(sqlite3* db, std::string_view sql) {
  if (db == nullptr || sql.empty() || sql.size() > static_cast<size_t>(INT_MAX)) return;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

SqlStatement::~SqlStatement() { sqlite3_finalize(stmt_); }

bool SqlStatement::BindInt(int index, int32_t value) { return sqlite3_bind_int(stmt_, index, value) == SQLITE_OK; }

bool SqlStatement::BindInt64(int index, int64_t value) { return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK; }

bool SqlStatement::BindDouble(int index, double value) { return sqlite3_bind_double(stmt_, index, value) == SQLITE_OK; }

bool SqlStatement::BindText(int index, std::string_view text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return false;
  // SQLite binds NULL for a null pointer whatever the length, so an empty view without data needs
  // a real address.
  const char* p = text.data() != nullptr ? text.data() : "";
  return sqlite3_bind_text(stmt_, index, p, static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool SqlStatement::BindBlob(int index, std::span<const uint8_t> bytes) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return false;
  static const uint8_t kNothing = 0;
  const void* p = bytes.data() != nullptr ? static_cast<const void*>(bytes.data()) : &kNothing;
  return sqlite3_bind_blob(stmt_, index, p, static_cast<int>(bytes.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

int SqlStatement::Step() { return stmt_ != nullptr ? StepWatched(stmt_) : SQLITE_MISUSE; }

bool SqlStatement::Finish() {
  // Finalising returns the error of a failed last step, and SQLITE_OK for a null statement.
  const int rc = sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  return rc == SQLITE_OK;
}

bool SqlStatement::RunToDone() {
  const int rc = Step();
  // Finish stands first so that the statement is finalised whatever the step gave; a step that
  // yields a row (SQLITE_ROW) makes the result false.
  return Finish() && rc == SQLITE_DONE;
}

sqlite3_stmt* SqlStatement::Release() {
  sqlite3_stmt* stmt = stmt_;
  stmt_ = nullptr;
  return stmt;
}

std::string_view SqlStatement::Text(int col) const {
  // Fetching the text may convert the value, so the byte count is asked for afterwards. The
  // returned view points into SQLite's memory and is valid only until the next step, reset,
  // finalise or converting read of that column.
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  const int n = sqlite3_column_bytes(stmt_, col);
  if (p == nullptr || n <= 0) return {};
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(n)};
}

std::span<const uint8_t> SqlStatement::Blob(int col) const {
  const void* p = sqlite3_column_blob(stmt_, col);
  const int n = sqlite3_column_bytes(stmt_, col);
  if (p == nullptr || n <= 0) return {};
  return {static_cast<const uint8_t*>(p), static_cast<size_t>(n)};
}

int32_t SqlStatement::Int(int col) const { return sqlite3_column_int(stmt_, col); }

void AppendQuotedName(std::string& sql, std::string_view name) {
  sql += '`';
  for (char c : name) {
    // The name a`b becomes `a``b`, so an inner backtick cannot end the identifier.
    if (c == '`') sql += '`';
    sql += c;
  }
  sql += '`';
}

std::string QuotedName(std::string_view name) {
  std::string sql;
  AppendQuotedName(sql, name);
  return sql;
}

}  // namespace Velmar
