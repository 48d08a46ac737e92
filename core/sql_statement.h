#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace Velmar {

// One prepared SQLite statement, finalised when it goes out of scope unless
// Finish or Release already took it. The feature store's and the key-value
// tables' statements are prepared, run and finalised in one call through it.
class SqlStatement {
 public:
  // Prepares the first statement of sql on db; ok() is false when that fails.
  SqlStatement(sqlite3* db, std::string_view sql);
  ~SqlStatement();
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  // Binds, numbering parameters from 1; false on failure. Text and bytes are
  // copied by SQLite; an empty text binds as '' and empty bytes as a
  // zero-length blob, never as NULL.
  bool BindInt(int index, int32_t value);
  bool BindInt64(int index, int64_t value);
  bool BindDouble(int index, double value);
  bool BindText(int index, std::string_view text);
  bool BindBlob(int index, std::span<const uint8_t> bytes);

  // Returns the result code of one step.
  int Step();
  // Finalises now; returns whether the statement ended without error.
  bool Finish();
  // Steps once and finalises; true only when the statement ran to its end.
  bool RunToDone();
  // Hands the statement to the caller, who must finalise it.
  sqlite3_stmt* Release();

  // Column readers of the current row: bytes as stored (NULL gives nothing).
  std::string_view Text(int col) const;
  std::span<const uint8_t> Blob(int col) const;
  int32_t Int(int col) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Appends name between backticks, each backtick inside doubled, so any name
// from a delivered file stays one identifier.
void AppendQuotedName(std::string& sql, std::string_view name);
// Returns the name between backticks, escaped as AppendQuotedName does.
std::string QuotedName(std::string_view name);

}  // namespace Velmar
