#include "core/kv_table.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <locale.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/file_util.h"
#include "core/home.h"
#include "core/fixed_buffer.h"
#include "core/home_guard.h"
#include "core/kept_writes.h"
#include "core/log.h"
#include "core/mutex.h"
#include "core/pending_file.h"
#include "core/server_address.h"
#include "core/sql_statement.h"
#include "core/sqlite_base.h"
#include "core/store_busy_wait.h"
#include "core/store_health.h"
#include "core/store_write_watch.h"
#include "core/text_util.h"
#include "core/varint.h"

namespace Velmar {

namespace {

constexpr const char* kSettingsFileName = ".velmar.cfg";
constexpr const char* kSettingsTable = "config";
constexpr const char* kSettingsStoreName = "the settings store";

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

size_t SkipSpace(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The whole number a text holds: an optional sign, then decimal digits up to
// its end, within 32 bits; nothing for any other text.
std::optional<int32_t> WholeInt32(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1) return std::nullopt;
  }
  if (text[0] == '-') value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

// The longest leading decimal number of a text (sign, digits, point, digits,
// exponent) after white space; empty when there is none. Hexadecimal numbers,
// "inf" and "nan" are not decimal numbers and read as none.
std::string LeadingDecimal(std::string_view text) {
  size_t i = SkipSpace(text);
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return {};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  return std::string(text.substr(start, i - start));
}

// The "C" locale, so a stored "3.5" reads the same whatever the user's locale.
locale_t ClassicLocale() {
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return classic;
}

double ParseLeadingDouble(std::string_view text) {
  const std::string number = LeadingDecimal(text);
  if (number.empty()) return 0;
  const locale_t classic = ClassicLocale();
  if (classic != static_cast<locale_t>(nullptr)) return strtod_l(number.c_str(), nullptr, classic);
  double value = 0;
  const char* first = number.c_str() + (number[0] == '+' ? 1 : 0);
  std::from_chars(first, number.c_str() + number.size(), value);
  return value;
}

float ParseLeadingFloat(std::string_view text) {
  const std::string number = LeadingDecimal(text);
  if (number.empty()) return 0;
  const locale_t classic = ClassicLocale();
  if (classic != static_cast<locale_t>(nullptr)) return strtof_l(number.c_str(), nullptr, classic);
  float value = 0;
  const char* first = number.c_str() + (number[0] == '+' ? 1 : 0);
  std::from_chars(first, number.c_str() + number.size(), value);
  return value;
}

// Fixed notation with six decimals, independent of the locale.
template <typename T>
std::string FormatFixed6(T value) {
  char buf[400];  // the largest double has 309 integer digits
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (res.ec != std::errc()) return "0.000000";
  return std::string(buf, res.ptr);
}

// Names are spliced between backticks: one holding a backtick or NUL could not
// be written safely and is refused.
bool IsUsableTableName(std::string_view table) {
  return !table.empty() && table.find('`') == std::string_view::npos && table.find('\0') == std::string_view::npos;
}

std::string LikeClause(std::string_view prefix) { return prefix.empty() ? "" : " WHERE key LIKE ? || '%'"; }

std::string LimitClause(uint32_t limit) { return limit == 0 ? "" : " LIMIT " + std::to_string(limit); }

std::string FolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// Empty when the file (if it exists) and its folder can be written; else a
// sentence saying which cannot and why. SQLite writes its journal beside the
// file, so a folder that cannot be written fails every write too.
std::string WhyNotWritable(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return "The folder " + folder + " cannot be written (" + std::strerror(errno) +
           "); the store keeps its journal there. Make the folder writable for this user.";
  }
  if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) {
    const int error = errno;
    struct stat st {};
    // Another user's file is not this user's to make writable.
    if (stat(path.c_str(), &st) == 0 && st.st_uid != geteuid()) {
      return "The file " + path + " belongs to another user, " + UserName(st.st_uid) +
             ", and cannot be written by this user (" + std::strerror(error) +
             "). Move it away (a new store is then made) or have it given to you (chown).";
    }
    return "The file " + path + " cannot be written (" + std::strerror(error) + "). Make it writable for this user.";
  }
  return {};
}

// True when the connection's last statement failed because another
// connection holds the file: a busy store, not a bad one.
bool HeldByAnother(const SqliteBase& db) { return db.db() != nullptr && StoreHeldByAnother(sqlite3_errcode(db.db())); }

// SQLite's reason: the connection's last message, or why it did not open.
// A store another process holds past the wait is said as busy.
std::string CannotOpen(const std::string& path, const SqliteBase& db) {
  const std::string why = db.db() != nullptr ? sqlite3_errmsg(db.db()) : SqliteBase::LastFailure();
  if (HeldByAnother(db)) {
    // Every wait of the open counts, not only the last statement's.
    const int64_t waitedMs = db.Wait() != nullptr ? db.Wait()->WaitedMs() : 0;
    return StoreBusySentence("The store " + path, waitedMs, "", "try again once it is done.");
  }
  return "The file " + path + " cannot be used as a store (" + (why.empty() ? "it cannot be opened" : why) + ").";
}

void Tell(std::string* reason, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
}

// Tells why the store at path did not open on db, and whether another
// process holds it.
void TellNotOpened(std::string* reason, bool* held, const std::string& path, const SqliteBase& db) {
  Tell(reason, CannotOpen(path, db));
  if (held != nullptr) *held = HeldByAnother(db);
}

// A value moved out of the table goes to its file this much at a time.
constexpr int kCopyPieceBytes = 1 << 20;

// Writes every byte to the file; false with why on an error.
bool WriteAll(int fd, std::span<const uint8_t> bytes, std::string& why) {
  if (WriteAllBytes(fd, bytes.data(), bytes.size())) return true;
  why = std::string("cannot write its file: ") + std::strerror(errno);
  return false;
}

}  // namespace

bool KvTable::CreateTable(SqliteBase& db, const std::string& table) const {
  // Another connection may make the table between the look and this.
  return db.Exec("CREATE TABLE IF NOT EXISTS `" + table + "`(key TEXT NOT NULL UNIQUE,val TEXT,PRIMARY KEY(key))");
}

KvTable::NewStore KvTable::MakeStoreWhole(const std::string& path, const std::string& table, std::string& why) const {
  const std::string temporary = FolderOf(path) + "/" + MakeRunTemporaryName(RunTemporaryKind::kNewStore);
  const auto removeTemporary = [&temporary] {
    unlink(temporary.c_str());
    unlink((temporary + "-journal").c_str());
  };
  {
    SqliteBase db;
    if (!db.Open(temporary) || !CreateTable(db, table)) {
      const std::string notWritable = WhyNotWritable(path);
      why = !notWritable.empty() ? notWritable : CannotOpen(path, db);
      db.Close();
      removeTemporary();
      return NewStore::kFailed;
    }
  }
  // Linked, or renamed without replacing, so that a store another process
  // placed first is kept and opened instead.
  int placed = link(temporary.c_str(), path.c_str());
  if (placed != 0 && errno != EEXIST)
    placed = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  const int error = errno;
  removeTemporary();
  // SQLite flushed the store's bytes as it made the table; its name next.
  if (placed == 0 && !FlushFolderOf(path)) {
    why = "cannot flush the folder of " + path + " to the disk: " + std::strerror(errno);
    return NewStore::kFailed;
  }
  if (placed == 0) return NewStore::kPlaced;
  if (error == EEXIST) return NewStore::kPlacedByAnother;
  return NewStore::kNotPlaceable;
}

bool KvTable::Open(const std::string& path, const std::string& table, std::string* reason, bool* held) {
  if (held != nullptr) *held = false;
  if (IsOpen()) {
    StopWritingBehind();
    WriteKeptOrSayLost(0);
  }
  kept_.reset();
  table_.clear();
  database_.reset();
  if (path.empty() || !IsUsableTableName(table)) {
    Tell(reason, "No usable file name or table name was given for the store.");
    return false;
  }
  auto db = std::make_shared<SqliteBase>();
  // A store in memory has no file to check, make whole or link into place.
  if (path == SqliteBase::kInMemory) {
    if (!db->Open(path) || !CreateTable(*db, table)) {
      TellNotOpened(reason, held, path, *db);
      return false;
    }
    database_ = std::move(db);
    table_ = table;
    return true;
  }
  // A folder, a pipe or a looping link in the file's place, or a file this
  // user may not read, gives SQLite's vague "unable to open" (or a wait on
  // the pipe); the system's reason says what to fix.
  if (const std::string unusable = WhyNotAStore(path); !unusable.empty()) {
    Tell(reason, "The file " + path + " cannot be read (" + unusable + "). Move it away or make it readable.");
    return false;
  }
  RemoveTemporariesOfEndedRuns(FolderOf(path) + "/");
  // A new store appears whole: a process opening it at the same moment never
  // finds a file of 0 bytes that it would take for one that lost its values.
  bool madeInPlace = false;
  if (!FileExists(path)) {
    std::string why;
    switch (MakeStoreWhole(path, table, why)) {
      case NewStore::kPlaced:
      case NewStore::kPlacedByAnother: break;
      case NewStore::kFailed: Tell(reason, why); return false;
      case NewStore::kNotPlaceable: madeInPlace = true; break;
    }
  }
  if (!madeInPlace) {
    // Checked first: a store that opens but fails every write loses whatever
    // the user sets without a word.
    const std::string notWritable = WhyNotWritable(path);
    if (!notWritable.empty()) {
      Tell(reason, notWritable);
      return false;
    }
    if (!db->Open(path)) {
      TellNotOpened(reason, held, path, *db);
      return false;
    }
    // A file that is not a database fails both the test and the creation and
    // stays exactly as it was.
    if (!db->TableExists(table, "table") && !CreateTable(*db, table)) {
      TellNotOpened(reason, held, path, *db);
      return false;
    }
  } else {
    // A file system that neither links nor renames without replacing: the
    // store is made in place, as SQLite makes one.
    if (!db->Open(path)) {
      const std::string notWritable = WhyNotWritable(path);
      if (!notWritable.empty()) {
        Tell(reason, notWritable);
      } else {
        TellNotOpened(reason, held, path, *db);
      }
      return false;
    }
    if (!CreateTable(*db, table)) {
      TellNotOpened(reason, held, path, *db);
      db->Close();
      std::error_code ec;
      std::filesystem::remove(path, ec);
      std::filesystem::remove(path + "-journal", ec);
      return false;
    }
  }
  // A read-only file system: the permissions allow writing, SQLite does not.
  if (sqlite3_db_readonly(db->db(), "main") == 1) {
    Tell(reason, "The file " + path + " is on a read-only file system and cannot be written.");
    return false;
  }
  database_ = std::move(db);
  table_ = table;
  return true;
}

KvTable KvTable::OpenShared(const std::string& table) const {
  KvTable shared;
  if (!IsOpen() || !IsUsableTableName(table)) return shared;
  if (!database_->TableExists(table, "table") && !CreateTable(*database_, table)) return shared;
  shared.table_ = table;
  shared.database_ = database_;
  return shared;
}

SqliteBase& KvTable::Database() const {
  if (database_ != nullptr) return *database_;
  static SqliteBase neverOpened;
  return neverOpened;
}

std::string KvTable::Get(std::string_view key, KvRead* read) const {
  KvRead outcome = IsOpen() ? KvRead::kMissing : KvRead::kFailed;
  std::string value;
  if (std::optional<KeptValue> kept = IsOpen() ? KeptFor(key) : std::nullopt) {
    if (kept->kind != KeptValue::Kind::kRemoved) {
      value = std::move(kept->bytes);
      outcome = KvRead::kFound;
    }
  } else if (IsOpen() && !key.empty()) {
    const ReadWait wait(database_.get(), ReadsWaitNot());
    sqlite3* db = database_->db();
    SqlStatement st(db, "SELECT val FROM `" + table_ + "` WHERE key=?");
    const int rc = StepOrWhyNot(st, db, st.ok() && st.BindText(1, key));
    if (rc == SQLITE_ROW) value = st.Text(0);
    if (kept_ != nullptr && (rc == SQLITE_ROW || rc == SQLITE_DONE)) {
      RowPrint print;
      if (rc == SQLITE_ROW) print = PrintOf(st.get(), 0);
      if (rc == SQLITE_DONE) print.state = RowPrint::State::kAbsent;
      Noted(key, print);
    }
    outcome = rc == SQLITE_ROW         ? KvRead::kFound
              : rc == SQLITE_DONE      ? KvRead::kMissing
              : StoreHeldByAnother(rc) ? KvRead::kBusy
                                       : KvRead::kFailed;
  }
  if (read != nullptr) *read = outcome;
  return value;
}

bool KvTable::Set(std::string_view key, std::string_view value) {
  if (!IsOpen() || key.empty()) return false;
  return Write(key, KeptValue::Kind::kText, value);
}

int32_t KvTable::GetInt(std::string_view key, KvRead* read) const {
  KvRead outcome = KvRead::kMissing;
  const std::string text = Get(key, &outcome);
  std::optional<int32_t> value;
  if (outcome == KvRead::kFound) {
    value = WholeInt32(text);
    if (!value) outcome = KvRead::kNotANumber;
  }
  if (read != nullptr) *read = outcome;
  return value.value_or(0);
}

float KvTable::GetFloat(std::string_view key, KvRead* read) const {
  const std::string text = Get(key, read);
  return text.empty() ? 0.0f : ParseLeadingFloat(text);
}

double KvTable::GetDouble(std::string_view key, KvRead* read) const {
  const std::string text = Get(key, read);
  return text.empty() ? 0.0 : ParseLeadingDouble(text);
}

bool KvTable::GetBool(std::string_view key, KvRead* read) const { return Get(key, read) == "1"; }

bool KvTable::SetFloat(std::string_view key, float value) { return Set(key, FormatFixed6(value)); }

bool KvTable::SetDouble(std::string_view key, double value) { return Set(key, FormatFixed6(value)); }

bool KvTable::SetBool(std::string_view key, bool value) { return Set(key, value ? "1" : "0"); }

int32_t KvTable::GetBinary(std::string_view key, std::vector<uint8_t>& out) const {
  if (!IsOpen()) return -1;
  if (key.empty()) return 0;
  if (const std::optional<KeptValue> kept = KeptFor(key)) {
    if (kept->kind == KeptValue::Kind::kRemoved || kept->bytes.empty()) return 0;
    out.insert(out.end(), kept->bytes.begin(), kept->bytes.end());
    return static_cast<int32_t>(kept->bytes.size());
  }
  const ReadWait wait(database_.get(), ReadsWaitNot());
  sqlite3* db = database_->db();
  SqlStatement st(db, "SELECT val FROM `" + table_ + "` WHERE key=?");
  const int rc = StepOrWhyNot(st, db, st.ok() && st.BindText(1, key));
  if (rc == SQLITE_DONE) {
    Noted(key, RowPrint{RowPrint::State::kAbsent, 0});
    return 0;
  }
  if (rc != SQLITE_ROW) return StoreHeldByAnother(rc) ? kReadBusy : -1;
  if (kept_ != nullptr) Noted(key, PrintOf(st.get(), 0));
  const std::span<const uint8_t> bytes = st.Blob(0);
  if (bytes.empty()) return 0;
  out.insert(out.end(), bytes.begin(), bytes.end());
  return static_cast<int32_t>(bytes.size());
}

int32_t KvTable::GetBinary(std::string_view key, std::vector<uint8_t>& out, size_t maxBytes) const {
  const int64_t bytes = ValueBytes(key);
  if (bytes > 0 && static_cast<uint64_t>(bytes) > maxBytes) return kValueTooLarge;
  return GetBinary(key, out);
}

int64_t KvTable::ValueBytes(std::string_view key) const {
  if (const std::optional<KeptValue> kept = IsOpen() ? KeptFor(key) : std::nullopt) {
    return kept->kind == KeptValue::Kind::kRemoved ? -1 : static_cast<int64_t>(kept->bytes.size());
  }
  const ReadWait wait(database_.get(), ReadsWaitNot());
  ValueRow row;
  if (!FindValueRow(key, row)) return -1;
  if (!row.text && !row.blob) return row.bytes;
  sqlite3_blob* blob = nullptr;
  const int rc = sqlite3_blob_open(database_->db(), "main", table_.c_str(), "val", row.rowid, 0, &blob);
  const int64_t bytes = rc == SQLITE_OK ? sqlite3_blob_bytes(blob) : -1;
  sqlite3_blob_close(blob);
  return bytes;
}

bool KvTable::MoveValueToFile(std::string_view key, const std::string& path, std::string& why) {
  ValueRow row;
  if (!FindValueRow(key, row)) {
    why = IsOpen() ? "its row cannot be read (" + std::string(sqlite3_errmsg(database_->db())) + ")"
                   : "the store is closed";
    return false;
  }
  // Its copy reads the row too: on the window's thread without waiting.
  const ReadWait wait(database_.get(), ReadsWaitNot());
  const std::string temp = path + ".new";
  std::string reason;
  const int fd = OpenFileForWriting(temp, true, reason);
  if (fd < 0) {
    why = "cannot create " + temp + ": " + reason;
    return false;
  }
  const bool copied = CopyValue(row, fd, why);
  const bool closed = ::close(fd) == 0;
  if (copied && !closed) why = "cannot write " + temp + ": " + std::strerror(errno);
  std::string moveWhy;
  if (copied && closed && !PutInPlace(temp, path, moveWhy)) {
    why = "cannot put " + temp + " in place of " + path + ": " + moveWhy;
  } else if (copied && closed) {
    // Its bytes are kept in the file now: zeroing the freed pages as well (a
    // build's secure delete) would only write the value twice more.
    const int32_t secure = database_->QueryInt("PRAGMA secure_delete");
    database_->Exec("PRAGMA secure_delete=0");
    const bool removed = Remove(key);
    database_->Exec(secure == 1 ? "PRAGMA secure_delete=1" : "PRAGMA secure_delete=0");
    if (removed) return true;
    why =
        "the key cannot be deleted (" + std::string(sqlite3_errmsg(database_->db())) + "); its copy " + path + " stays";
    return false;
  }
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  return false;
}

std::string KvTable::SetValueAside(std::string_view key, std::string_view what, std::string_view damage,
                                   std::string_view verdict) {
  const std::string store = IsOpen() && database_->path() != SqliteBase::kInMemory ? database_->path() : std::string();
  // The key and the verdict become part of a file name: only their plain
  // characters do.
  const auto plainOf = [](std::string_view text, char spaceAs) {
    std::string plain(text);
    for (char& c : plain) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
      if (!ok) c = c == ' ' ? spaceAs : '_';
    }
    return plain;
  };
  const std::string name = std::string(what) + " (key " + std::string(key) + " in " + store + ")";
  const std::string found = std::string(verdict) + " (" + std::string(damage) + ")";
  std::string why;
  const std::string kept =
      store.empty() ? std::string() : AsideName(store + "." + plainOf(key, '_'), plainOf(verdict, '-'));
  if (kept.empty() || !MoveValueToFile(key, kept, why)) {
    LogLine(name + " is " + found + " and could not be moved aside (" + (why.empty() ? "the store has no file" : why) +
            "); it is not used");
    return {};
  }
  LogLine(name + " was " + found + " and was moved aside to " + kept);
  return kept;
}

bool KvTable::FindValueRow(std::string_view key, ValueRow& row) const {
  if (!IsOpen() || key.empty()) return false;
  const ReadWait wait(database_.get(), ReadsWaitNot());
  // typeof() and length() of a number read the row's header only; a text or
  // a blob is measured through the blob handle, which reads none of it.
  SqlStatement st(database_->db(),
                  "SELECT rowid, typeof(val), CASE WHEN typeof(val) IN ('text','blob') THEN 0 ELSE "
                  "ifnull(length(val),0) END FROM `" +
                      table_ + "` WHERE key=?");
  if (!st.ok() || !st.BindText(1, key) || st.Step() != SQLITE_ROW) return false;
  row.rowid = sqlite3_column_int64(st.get(), 0);
  row.text = st.Text(1) == "text";
  row.blob = st.Text(1) == "blob";
  row.bytes = sqlite3_column_int64(st.get(), 2);
  return true;
}

bool KvTable::CopyValue(const ValueRow& row, int fd, std::string& why) const {
  if (!row.text && !row.blob) {
    // A number or NULL: its text, a few bytes at most.
    SqlStatement st(database_->db(), "SELECT val FROM `" + table_ + "` WHERE rowid=?");
    if (!st.ok() || !st.BindInt64(1, row.rowid) || st.Step() != SQLITE_ROW) {
      why = "its value cannot be read (" + std::string(sqlite3_errmsg(database_->db())) + ")";
      return false;
    }
    return WriteAll(fd, st.Blob(0), why);
  }
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(database_->db(), "main", table_.c_str(), "val", row.rowid, 0, &blob) != SQLITE_OK) {
    why = "its value cannot be read (" + std::string(sqlite3_errmsg(database_->db())) + ")";
    sqlite3_blob_close(blob);
    return false;
  }
  const int total = sqlite3_blob_bytes(blob);
  std::vector<uint8_t> piece(std::min(total, kCopyPieceBytes));
  bool ok = true;
  for (int at = 0; ok && at < total; at += static_cast<int>(piece.size())) {
    const int n = std::min(total - at, static_cast<int>(piece.size()));
    if (sqlite3_blob_read(blob, piece.data(), n, at) != SQLITE_OK) {
      why = "its value cannot be read (" + std::string(sqlite3_errmsg(database_->db())) + ")";
      ok = false;
    } else {
      ok = WriteAll(fd, std::span<const uint8_t>(piece.data(), static_cast<size_t>(n)), why);
    }
  }
  sqlite3_blob_close(blob);
  return ok;
}

bool KvTable::SetBinary(std::string_view key, const void* data, size_t size) {
  if (!IsOpen() || key.empty() || data == nullptr || size == 0) return false;
  return Write(key, KeptValue::Kind::kBlob, std::string_view(static_cast<const char*>(data), size));
}

std::shared_ptr<FixedBuffer> KvTable::GetBuffer(std::string_view key) const {
  if (!IsOpen() || key.empty()) return nullptr;
  if (const std::optional<KeptValue> kept = KeptFor(key)) {
    if (kept->kind == KeptValue::Kind::kRemoved || kept->bytes.empty()) return nullptr;
    return MakeFixedBuffer(reinterpret_cast<const uint8_t*>(kept->bytes.data()), kept->bytes.size());
  }
  const ReadWait wait(database_.get(), ReadsWaitNot());
  SqlStatement st(database_->db(), "SELECT val FROM `" + table_ + "` WHERE key=?");
  if (!st.ok() || !st.BindText(1, key) || st.Step() != SQLITE_ROW) return nullptr;
  if (kept_ != nullptr) Noted(key, PrintOf(st.get(), 0));
  const std::span<const uint8_t> bytes = st.Blob(0);
  if (bytes.empty()) return nullptr;
  return MakeFixedBuffer(bytes.data(), bytes.size());
}

bool KvTable::Remove(std::string_view key) {
  if (!IsOpen() || key.empty()) return false;
  return Write(key, KeptValue::Kind::kRemoved, {});
}

bool KvTable::RemoveByPrefix(std::string_view prefix, uint32_t limit) {
  if (!IsOpen()) return false;
  const std::string sql = "DELETE FROM `" + table_ + "` WHERE key IN (SELECT key FROM `" + table_ + "`" +
                          LikeClause(prefix) + " ORDER BY key" + LimitClause(limit) + ")";
  const ReadWait wait(database_.get(), ReadsWaitNot());
  if (prefix.empty()) return database_->Exec(sql);
  SqlStatement st(database_->db(), sql);
  return st.ok() && st.BindText(1, prefix) && st.RunToDone();
}

int64_t KvTable::Count() const {
  if (!IsOpen()) return -1;
  const ReadWait wait(database_.get(), ReadsWaitNot());
  SqlStatement st(database_->db(), "SELECT COUNT(*) FROM `" + table_ + "`");
  if (!st.ok() || st.Step() != SQLITE_ROW) return -1;
  return sqlite3_column_int64(st.get(), 0);
}

bool KvTable::Contains(std::string_view key, bool& hasValue) const {
  hasValue = false;
  if (!IsOpen() || key.empty()) return false;
  if (const std::optional<KeptValue> kept = KeptFor(key)) {
    hasValue = kept->kind != KeptValue::Kind::kRemoved;  // a kept value is never NULL
    return true;
  }
  const ReadWait wait(database_.get(), ReadsWaitNot());
  SqlStatement st(database_->db(), "SELECT COUNT(val) FROM `" + table_ + "` WHERE key=?");
  if (!st.ok() || !st.BindText(1, key) || st.Step() != SQLITE_ROW) return false;
  hasValue = sqlite3_column_int64(st.get(), 0) > 0;
  return true;
}

bool KvTable::AddToIdSet(std::string_view key, int64_t id) {
  if (!IsOpen() || key.empty()) return false;
  std::set<int64_t> ids;
  GetIdSet(key, ids);  // a missing or undecodable value counts as empty
  ids.insert(id);
  std::vector<uint8_t> bytes;
  EncodeIdSet(ids, bytes);
  return SetBinary(key, bytes.data(), bytes.size());
}

bool KvTable::RemoveFromIdSet(std::string_view key, int64_t id) {
  std::set<int64_t> ids;
  if (!GetIdSet(key, ids) || ids.erase(id) == 0) return false;
  if (ids.empty()) return Remove(key);
  std::vector<uint8_t> bytes;
  EncodeIdSet(ids, bytes);
  return SetBinary(key, bytes.data(), bytes.size());
}

bool KvTable::GetIdSet(std::string_view key, std::set<int64_t>& ids) const {
  std::vector<uint8_t> bytes;
  if (GetBinary(key, bytes) <= 0) return false;
  size_t pos = 0;
  return DecodeIdSet(bytes.data(), pos, bytes.size(), ids);
}

bool KvTable::KeysWithPrefix(std::string_view prefix, std::set<std::string>& keys, uint32_t limit) const {
  if (!IsOpen()) return false;
  const ReadWait wait(database_.get(), ReadsWaitNot());
  SqlStatement st(database_->db(),
                  "SELECT key FROM `" + table_ + "`" + LikeClause(prefix) + " ORDER BY key" + LimitClause(limit));
  if (!st.ok()) return false;
  if (!prefix.empty() && !st.BindText(1, prefix)) return false;
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    const std::string_view key = st.Text(0);
    if (key.empty()) return false;
    keys.emplace(key);
  }
  return st.Finish() && rc == SQLITE_DONE;
}

bool KvTable::IdSetsWithPrefix(std::string_view prefix, std::map<std::string, std::set<int64_t>>& sets,
                               uint32_t limit) const {
  if (!IsOpen()) return false;
  const ReadWait wait(database_.get(), ReadsWaitNot());
  SqlStatement st(database_->db(),
                  "SELECT key, val FROM `" + table_ + "`" + LikeClause(prefix) + " ORDER BY key" + LimitClause(limit));
  if (!st.ok()) return false;
  if (!prefix.empty() && !st.BindText(1, prefix)) return false;
  uint64_t total = 0;
  std::set<int64_t> working;
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    const std::string key(st.Text(0));
    if (key.empty()) return false;
    working.clear();
    const std::span<const uint8_t> bytes = st.Blob(1);
    if (!bytes.empty()) {
      size_t pos = 0;
      DecodeIdSet(bytes.data(), pos, bytes.size(), working);
    }
    if (working.empty()) continue;
    if (limit != 0 && total + working.size() >= limit) {
      while (total + working.size() > limit) working.erase(std::prev(working.end()));
      if (!working.empty()) sets[key] = std::move(working);
      return true;
    }
    total += working.size();
    sets[key] = working;
  }
  return st.Finish() && rc == SQLITE_DONE;
}

bool KvTable::ForEach(
    const std::function<void(const std::string& key, std::shared_ptr<FixedBuffer> value)>& visit) const {
  if (!visit || !IsOpen()) return false;
  const ReadWait wait(database_.get(), ReadsWaitNot());
  SqlStatement st(database_->db(), "SELECT key, val FROM `" + table_ + "`");
  if (!st.ok()) return false;
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    const std::string key(st.Text(0));
    const std::span<const uint8_t> bytes = st.Blob(1);
    if (key.empty() || bytes.empty()) continue;
    std::shared_ptr<FixedBuffer> value = MakeFixedBuffer(bytes.data(), bytes.size());
    if (value != nullptr) visit(key, std::move(value));
  }
  // A damaged page ends the scan early with an error, not with "done".
  return rc == SQLITE_DONE;
}

KvTable& SettingsStore() {
  static KvTable store;
  return store;
}

SettingsOpenResult OpenSettingsStore() {
  SettingsOpenResult result;
  const std::string folder = ConfigFolder();
  if (folder.empty()) {
    result.note = "The configuration folder could not be found or made; check that HOME is set and writable.";
    return result;
  }
  return OpenSettingsStoreAt(WithTrailingBackslash(folder) + kSettingsFileName);
}

SettingsOpenResult OpenAppSettingsStore() {
  const std::optional<std::string> folder = AppFolder();
  if (!folder) {
    SettingsOpenResult result;
    const std::string base = DataFolder();
    result.note = base.empty() ? DataFolderRefusal() : "the home " + base + " cannot be used (the log says why)";
    return result;
  }
  return OpenSettingsStoreAt(*folder + kSettingsFileName);
}

SettingsOpenResult OpenSettingsStoreAt(const std::string& path) {
  SettingsOpenResult result;
  // From the first look: a start that stands still on a held store says so.
  SayLongWaitsOn(path, kSettingsStoreName);
  std::string problem;
  // SQLite takes a file of zero bytes for a new database; but a settings
  // file that once held the pilot's settings and now holds nothing lost
  // them, which is said as for a damaged one.
  // Only a file that can be read is judged: a folder in its place or a file
  // this user may not read is left as it is, and Open says why.
  std::error_code ec;
  const bool readable = FileExists(path) && WhyUnreadable(path).empty();
  const bool empty = readable && std::filesystem::file_size(path, ec) == 0 && !ec;
  if (empty || (readable && CheckStoreHealth(path, problem) == StoreHealth::kDamaged)) {
    const char* state = empty ? "empty" : "damaged";
    if (empty) problem = "0 bytes";
    std::string why;
    const std::string kept = SetStoreAside(path, why, state);
    if (kept.empty()) {
      result.note = "The settings file " + path + " is " + state + " (" + problem + ") and could not be moved aside (" +
                    why + "). Move it away by hand; a new one is made at the next start.";
      return result;
    }
    result.note = "The settings file " + path + " was " + state + " (" + problem + "). It was kept as " + kept +
                  " and a new one was made: the settings are back to their defaults.";
  }
  std::string reason;
  if (!SettingsStore().Open(path, kSettingsTable, &reason, &result.held)) {
    result.note = reason;
    return result;
  }
  SettingsStore().KeepBusyWrites(kSettingsStoreName);
  result.opened = true;
  return result;
}

void CloseSettingsStore() {
  // The window has closed: what its thread saved is written first, the
  // disk waited for as long as it takes; then the end may wait for
  // another process's hold on the store, a few seconds.
  SettingsStore().StopWritingBehind();
  SettingsStore().WaitOnEveryThread();
  SettingsStore().WriteKeptOrSayLost(kStoreBusyWaitMs);
  SettingsStore() = KvTable();
}

}  // namespace Velmar
