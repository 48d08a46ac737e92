#include "nav/history_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>
#include <nlohmann/json.hpp>

#include "core/feature_cursor.h"
#include "core/field_list.h"
#include "core/file_bounds.h"
#include "core/file_util.h"
#include "core/home_guard.h"
#include "core/log.h"
#include "core/sql_statement.h"
#include "core/store_health.h"
#include "core/store_write_watch.h"
#include "nav/target.h"
#include "core/pending_file.h"

namespace Velmar {

namespace {

// A commit waits this long for another connection (the history list, a
// playback reading the same day) before it fails.
constexpr int kBusyTimeoutMs = 5000;

// Writes the whole text to path and flushes it to the disk; false on any
// failure (the file may then be partial, which is why callers write a
// temporary name and rename it).
bool WriteFileSynced(const std::string& path, std::string_view text) {
  std::string why;
  const int fd = OpenFileForWriting(path, true, why);
  if (fd < 0) return false;
  // The day's ship names are the owner's alone, whatever the umask.
  const bool ok = ::fchmod(fd, 0600) == 0 && WriteAllBytes(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// A day an earlier version left readable, or root's run made, is made anew
// as the owner's private file before rows are written to it. What is no
// regular file (a pipe as its journal) is left for the open to name.
void MakeDayPrivate(const std::string& path) {
  std::vector<std::string> files;
  for (const std::string& file : {path, path + "-journal", path + ".txt"}) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) return;
    files.push_back(file);
  }
  for (const std::string& file : files) MakePrivate(file);
}

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

bool RenameOver(const std::string& from, const std::string& to) {
  std::string why;
  return PutInPlace(from, to, why);
}

// Prepares an insert of one row into a history table; null on failure.
sqlite3_stmt* PrepareInsert(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return stmt;
}

// Runs a prepared insert once and makes it ready for the next row; false
// when the row did not go in.
bool RunInsert(sqlite3_stmt* stmt) {
  const bool inserted = StepWatched(stmt) == SQLITE_DONE;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return inserted;
}

int BlobLength(std::span<const uint8_t> bytes) { return static_cast<int>(bytes.size()); }

// The three tables of a day file, in the order they are made.
bool CreateDayTables(DataSource& store) {
  FieldList fields;
  fields.Add("i", kFieldInt32);
  fields.Add("d", kFieldBytes);
  if (store.CreateTable("sta", fields) == nullptr) return false;
  if (!store.Exec("CREATE INDEX sta_i ON sta(i)")) return false;
  fields.RemoveFront();
  fields.InsertFront("t", kFieldInt64);
  if (store.CreateTable("own", fields) == nullptr) return false;
  fields.InsertFront("i", kFieldInt32);
  return store.CreateTable("oth", fields) != nullptr;
}

// Whether a day file that did not open is damaged for the recorder: SQLite
// finds it damaged or no database, or it reads whole but lacks the day's
// tables (an empty file among them). `problem` says what was found, or why
// the file cannot be read now (a lock, an I/O error), which proves nothing.
bool DayFileDamaged(const std::string& path, std::string& problem) {
  switch (CheckStoreHealth(path, problem)) {
    case StoreHealth::kDamaged: return true;
    case StoreHealth::kUnknown: return false;
    case StoreHealth::kHealthy: break;
  }
  SqliteBase db;
  if (!db.Open(path)) {
    problem = SqliteBase::LastFailure();
    return false;
  }
  SqlStatement st(db.db(),
                  "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND "
                  "name IN ('VELMAR_REGISTRY','sta','own','oth')");
  if (!st.ok() || st.Step() != SQLITE_ROW) {
    problem = sqlite3_errmsg(db.db());
    return false;
  }
  // All there: the open failed for a passing reason.
  if (st.Int(0) == 4) return false;
  std::error_code ec;
  problem = std::filesystem::file_size(path, ec) == 0 && !ec ? "it is empty" : "it holds no history tables";
  return true;
}

// Moves a damaged day file aside with its side file, which names the ships
// of the rows it holds; false, with `why`, when the file cannot be moved.
bool SetDayAside(const std::string& path, const std::string& damage, std::string& why) {
  std::string moveWhy;
  const std::string kept = SetStoreAside(path, moveWhy);
  if (kept.empty()) {
    why = "cannot open " + path + ": it is damaged (" + damage + ") and cannot be moved aside (" + moveWhy + ")";
    return false;
  }
  std::string note = "history: the day file " + path + " was damaged (" + damage + ") and was moved aside to " + kept;
  if (FileExists(path + ".txt")) {
    std::string listWhy;
    note += !PutInPlace(path + ".txt", kept + ".txt", listWhy)
                ? "; its ship list " + path + ".txt could not go with it (" + listWhy + ")"
                : " with its ship list";
  }
  LogLine(note + "; a new day file is made in its place");
  return true;
}

}  // namespace

// ---- HisDbShips ----

void HisDbShips::Clear() {
  path_.clear();
  names_.clear();
}

bool HisDbShips::Parse(std::string_view text) {
  names_.clear();
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array() || doc.size() % 2 != 0) return false;
  std::map<uint32_t, std::string> parsed;
  for (size_t i = 0; i < doc.size(); i += 2) {
    const nlohmann::json& number = doc[i];
    const nlohmann::json& name = doc[i + 1];
    if (!number.is_number_integer() || !name.is_string()) return false;
    const auto mmsi =
        number.is_number_unsigned() ? number.get<uint64_t>() : static_cast<uint64_t>(number.get<int64_t>());
    parsed[static_cast<uint32_t>(mmsi)] = name.get<std::string>();
  }
  names_ = std::move(parsed);
  return true;
}

HisDbShips::Read HisDbShips::ReadFile(const std::string& path, std::string& why) {
  // A pipe would hold the reader, and what stands in the list's place (a
  // folder, a link that loops) is the user's: named, and never written over.
  why = WhyNotAStore(path);
  if (!why.empty()) return Read::kUnusable;
  std::vector<uint8_t> bytes;
  switch (ReadFileBytes(path, kMaxHistoryShipsBytes, bytes, why)) {
    case FileReadResult::kRead: break;
    case FileReadResult::kTooLarge: return Read::kDamaged;
    case FileReadResult::kUnreadable: return FileExists(path) ? Read::kUnusable : Read::kMissing;
  }
  if (Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) return Read::kRead;
  why = bytes.empty() ? "it is empty" : "it is no list of ship numbers and names";
  return Read::kDamaged;
}

bool HisDbShips::LoadAs(const std::string& path, bool setAsideDamaged) {
  path_ = path;
  names_.clear();
  if (path.empty()) return false;
  std::string why;
  const Read read = ReadFile(path, why);
  if (read == Read::kRead) return true;
  if (read == Read::kMissing) return false;  // a day without own ships has none
  const std::string name = "history: the ship list " + path;
  if (read == Read::kDamaged && setAsideDamaged) {
    std::string moveWhy;
    const std::string kept = SetStoreAside(path, moveWhy);
    if (!kept.empty()) {
      LogLine(name + " was damaged (" + why + ") and was moved aside to " + kept + "; the day's ship names start anew");
      return false;
    }
    why += "; it could not be moved aside: " + moveWhy;
  }
  LogLine(name + (read == Read::kDamaged ? " is damaged (" : " cannot be used (") + why +
          "); it is left as it is and the day's ship names are not kept");
  path_.clear();
  return false;
}

bool HisDbShips::Load(const std::string& path) { return LoadAs(path, false); }

bool HisDbShips::LoadForRecording(const std::string& path) { return LoadAs(path, true); }

bool HisDbShips::Write() const {
  nlohmann::json doc = nlohmann::json::array();
  for (const auto& [mmsi, name] : names_) {
    doc.push_back(mmsi);
    doc.push_back(name);
  }
  // Names from the air may hold any bytes: replace what is not UTF-8 rather
  // than fail the whole list.
  const std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string temp = path_ + ".new";
  if (!WriteFileSynced(temp, text) || !RenameOver(temp, path_)) {
    RemoveQuietly(temp);
    return false;
  }
  return true;
}

bool HisDbShips::Put(uint32_t mmsi, const std::string& name) {
  if (mmsi == 0 || mmsi == kNoMmsi || path_.empty()) return false;
  const auto it = names_.find(mmsi);
  const bool known = it != names_.end();
  if (known && (name.empty() || it->second == name)) return false;
  std::string previous = known ? it->second : std::string();
  names_[mmsi] = name;
  if (Write()) return true;
  if (known) {
    names_[mmsi] = std::move(previous);
  } else {
    names_.erase(mmsi);
  }
  return false;
}

// ---- HistoryDb ----

HistoryDb::~HistoryDb() { HistoryDb::Close(); }

void HistoryDb::FinalizeStatements() {
  sqlite3_finalize(insertOwn_);
  sqlite3_finalize(insertOth_);
  insertOwn_ = nullptr;
  insertOth_ = nullptr;
}

void HistoryDb::Close() {
  FinalizeStatements();
  sta_ = own_ = oth_ = nullptr;
  DataSource::Close();
  ships.Clear();
  failure_.clear();
}

std::string HistoryDb::MmsiSql(uint32_t mmsi) { return std::to_string(static_cast<int32_t>(mmsi)); }

bool HistoryDb::OpenDay(const std::string& path, bool create) { return OpenDayAs(path, create, false); }

bool HistoryDb::OpenDayAs(const std::string& path, bool create, bool recording) {
  Close();
  std::string why;
  if (OpenOrCreate(path, create, recording, why)) return true;
  Close();
  failure_ = std::move(why);
  return false;
}

bool HistoryDb::OpenDayForRecording(const std::string& path) {
  if (OpenDayAs(path, true, true)) return true;
  // A missing file that could not be made, or something in the way that is
  // no file: its failure says why.
  if (!FileExists(path) || !WhyNotAStore(path).empty()) return false;
  std::string problem;
  std::string why;
  if (!DayFileDamaged(path, problem)) {
    why = "cannot open " + path + ": it cannot be read now" + (problem.empty() ? "" : " (" + problem + ")");
  } else if (SetDayAside(path, problem, why)) {
    return OpenDayAs(path, true, true);
  }
  failure_ = std::move(why);
  return false;
}

bool HistoryDb::OpenOrCreate(const std::string& path, bool create, bool recording, std::string& why) {
  if (path.empty()) {
    why = "no day file was named";
    return false;
  }
  // A folder, a pipe or a link that loops in the file's place is the user's:
  // never opened, never replaced by a new day file.
  if (const std::string unusable = WhyNotAStore(path); !unusable.empty()) {
    why = "cannot open " + path + ": " + unusable + "; it is left as it is";
    return false;
  }
  if (FileExists(path)) return OpenExisting(path, recording, why);
  if (!create) {
    why = "no day file " + path;
    return false;
  }
  return CreateWhole(path, CreateDayTables, &why) && OpenExisting(path, recording, why);
}

bool HistoryDb::OpenExisting(const std::string& path, bool recording, std::string& why) {
  if (recording) MakeDayPrivate(path);
  if (!DataSource::Open(path)) {
    // SQLite's reason when the file did not open; none when it opened but
    // is no feature store.
    const std::string& said = SqliteBase::LastFailure();
    why = "cannot open " + path + ": it is no history day file or cannot be read" +
          (said.empty() ? "" : " (" + said + ")");
    return false;
  }
  sta_ = FindTable("sta");
  own_ = FindTable("own");
  oth_ = FindTable("oth");
  if (sta_ == nullptr || own_ == nullptr || oth_ == nullptr) {
    why = "cannot open " + path + ": it lacks the history tables";
    return false;
  }
  SetBusyTimeout(kBusyTimeoutMs);
  insertOwn_ = PrepareInsert(db(), "INSERT INTO own (VELMAR_ID,t,d) VALUES (NULL,?,?)");
  insertOth_ = PrepareInsert(db(), "INSERT INTO oth (VELMAR_ID,i,t,d) VALUES (NULL,?,?,?)");
  if (recording) {
    ships.LoadForRecording(path + ".txt");
  } else {
    ships.Load(path + ".txt");
  }
  return true;
}

bool HistoryDb::PutStatic(uint32_t mmsi, std::span<const uint8_t> bytes) {
  if (sta_ == nullptr) return false;
  const int32_t id = QueryInt("SELECT VELMAR_ID FROM sta where i=" + MmsiSql(mmsi));
  if (id > 0) {
    if (!sta_->BeginUpdate(id)) return false;
  } else {
    if (!sta_->BeginInsert()) return false;
    sta_->SetInt(0, static_cast<int32_t>(mmsi));
  }
  sta_->SetBlob(1, bytes);
  return sta_->Commit() > 0;
}

bool HistoryDb::AddOwnRow(int64_t timeS, std::span<const uint8_t> bytes) {
  if (own_ == nullptr || insertOwn_ == nullptr) return false;
  sqlite3_bind_int64(insertOwn_, 1, timeS);
  sqlite3_bind_blob(insertOwn_, 2, bytes.data(), BlobLength(bytes), SQLITE_TRANSIENT);
  return RunInsert(insertOwn_);
}

bool HistoryDb::AddOtherRow(uint32_t mmsi, int64_t timeS, std::span<const uint8_t> bytes) {
  if (oth_ == nullptr || insertOth_ == nullptr) return false;
  sqlite3_bind_int(insertOth_, 1, static_cast<int32_t>(mmsi));
  sqlite3_bind_int64(insertOth_, 2, timeS);
  sqlite3_bind_blob(insertOth_, 3, bytes.data(), BlobLength(bytes), SQLITE_TRANSIENT);
  return RunInsert(insertOth_);
}

bool HistoryDb::FindStatic(FeatureCursor& cursor, uint32_t mmsi) {
  cursor.Close();
  if (sta_ == nullptr) return false;
  FeatureFilter filter;
  filter.where = "i=" + MmsiSql(mmsi);
  return sta_->Query(filter, cursor, sta_->Fields(), false, false);
}

bool HistoryDb::QueryFrom(std::string_view table, int64_t timeS, FeatureCursor& cursor) {
  cursor.Close();
  FeatureTable* handle = table == "own" ? own_ : table == "oth" ? oth_ : nullptr;
  if (handle == nullptr) return false;
  FeatureFilter filter;
  filter.where = "t>=" + std::to_string(timeS);
  filter.orderBy = "ORDER BY t,VELMAR_ID";
  return handle->Query(filter, cursor, handle->Fields(), false, false);
}

int64_t HistoryDb::QueryInt64(std::string_view sql) {
  if (db() == nullptr) return 0;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return 0;
  }
  int64_t value = 0;
  if (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return value;
}

}  // namespace Velmar
