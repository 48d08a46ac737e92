#include "core/data_source.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/feature_geometry.h"
#include "core/field_list.h"
#include "core/file_util.h"
#include "core/geometry_i.h"
#include "core/log.h"
#include "core/sql_statement.h"
#include "core/store_health.h"
#include "core/store_write_watch.h"
#include "core/text_util.h"
#include "core/pending_file.h"

namespace Velmar {

namespace {

constexpr const char* kCreateRegistry =
    "CREATE TABLE VELMAR_REGISTRY(VELMAR_ID INTEGER PRIMARY KEY,\t\t\t\t\t\t\t"
    "VELMAR_X1 INTEGER,VELMAR_X2 INTEGER,VELMAR_Y1 INTEGER,VELMAR_Y2 INTEGER,\t\t\t\t\t\t\t"
    "NAME TEXT,TYPE INTEGER,COUNT INTEGER,FIELDS BLOB,STYLE BLOB,HIDE INTEGER,\t\t\t\t\t\t\t"
    "SCAMIN INTEGER,SCAMAX INTEGER,RESERVED1 TEXT,RESERVED2 BLOB)";

constexpr const char* kSelectRegistry =
    "SELECT VELMAR_X1,VELMAR_X2,VELMAR_Y1,VELMAR_Y2,NAME,TYPE,COUNT,HIDE,SCAMIN,SCAMAX \t\t\t\t\t\t\t "
    "FROM VELMAR_REGISTRY WHERE NAME <> 'VELMAR_META' ORDER BY VELMAR_ID";

constexpr std::string_view kMetaName = "velmar_meta";

std::string Lowered(std::string_view name) {
  std::string key(name);
  ToLowerInPlace(key);
  return key;
}

// The column type of a field type code in CREATE TABLE.
const char* ColumnType(uint8_t type) {
  switch (type) {
    case kFieldInt32:
    case kFieldInt64:
    case kFieldInt32Alt: return " INTEGER";
    case kFieldDouble: return " REAL";
    case kFieldBytes: return " BLOB";
    default: return " TEXT";
  }
}

void RemoveWithJournal(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::filesystem::remove(path + "-journal", ec);
}

// The names of the tables the file's schema lists, SQLite's own excepted;
// false when the schema cannot be read.
bool ListTables(SqliteBase& db, std::vector<std::string>& names) {
  SqlStatement st(db.db(), "SELECT name FROM sqlite_master WHERE type='table' AND substr(name,1,7)<>'sqlite_'");
  if (!st.ok()) return false;
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) names.emplace_back(st.Text(0));
  return st.Finish() && rc == SQLITE_DONE;
}

// True when the file holds no rows: empty, or a database whose every table
// but the registry is empty (what a creation cut short leaves). False when it
// cannot be read.
bool HoldsNoRows(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == 0 && !ec) return true;
  SqliteBase db;
  std::vector<std::string> names;
  if (!db.Open(path) || !ListTables(db, names)) return false;
  for (const std::string& name : names) {
    if (Lowered(name) == "velmar_registry") continue;
    std::string sql = "SELECT EXISTS(SELECT 1 FROM ";
    AppendQuotedName(sql, name);
    sql += ')';
    SqlStatement st(db.db(), sql);
    if (!st.ok() || st.Step() != SQLITE_ROW || st.Int(0) != 0) return false;
  }
  return true;
}

// Frees the path of a store file its owner could not open, for a new store:
// true when the file was damaged and set aside, or held nothing. openFailure
// is SQLite's reason when the open itself failed.
bool FreeUnopened(const std::string& path, std::string_view what, const std::string& openFailure) {
  const std::string name = std::string(what) + " " + path;
  if (!SetAsideIfDamaged(path, what)) return false;
  if (!FileExists(path)) return true;  // it was damaged, and is kept aside
  if (HoldsNoRows(path)) {
    LogLine(name + " was left unfinished (it holds no rows); a new one is made in its place");
    return true;
  }
  LogLine(name +
          (openFailure.empty() ? " holds other tables than expected, or cannot be read now"
                               : " cannot be opened (" + openFailure + ")") +
          "; it is left as it is and not used");
  return false;
}

}  // namespace

bool DataSource::CreateWhole(const std::string& path, const std::function<bool(DataSource&)>& makeTables,
                             std::string* why) {
  // The new store is renamed over the path: a link, a pipe or a folder
  // standing there is the user's and stays.
  if (const std::string unusable = WhyNotAStore(path); !unusable.empty()) {
    if (why != nullptr) *why = "cannot create " + path + ": " + unusable;
    return false;
  }
  const std::string temp = path + ".new";
  // Leftovers of a creation cut short; their journal would be replayed into
  // the new file.
  RemoveWithJournal(temp);
  std::string failure;
  bool made = false;
  {
    DataSource store;
    if (!store.Create(temp)) {
      failure = SqliteBase::LastFailure();
    } else if (!makeTables || !makeTables(store)) {
      failure =
          sqlite3_errcode(store.db()) != SQLITE_OK ? SqliteWhy(store.db(), SQLITE_ERROR) : SqliteBase::LastFailure();
    } else {
      made = true;
    }
  }
  if (made) {
    // A journal of whatever was at path would be replayed into the new store.
    std::error_code ec;
    std::filesystem::remove(path + "-journal", ec);
    if (PutInPlace(temp, path, failure)) return true;
  }
  RemoveWithJournal(temp);
  if (why != nullptr) *why = "cannot create " + path + ": " + (failure.empty() ? "unknown reason" : failure);
  return false;
}

bool DataSource::ReadyFile(const std::string& path, std::string_view what, bool checkHealth,
                           const std::function<bool(const std::string&)>& opens,
                           const std::function<bool(DataSource&)>& makeTables, bool* made) {
  if (made != nullptr) *made = false;
  if (checkHealth ? !SetAsideIfDamaged(path, what) : !StorePlaceUsable(path, what)) return false;
  if (FileExists(path)) {
    if (opens(path)) return true;
    // Empty when SQLite opened the file and the owner found it wanting.
    const std::string openFailure = SqliteBase::LastFailure();
    if (!FreeUnopened(path, what, openFailure)) return false;
  }
  std::string why;
  if (!CreateWhole(path, makeTables, &why)) {
    LogLine(std::string(what) + ": " + why);
    return false;
  }
  if (made != nullptr) *made = true;
  return true;
}

DataSource::~DataSource() { DataSource::Close(); }

bool DataSource::Create(const std::string& path) {
  Close();
  if (path.empty()) return false;
  if (FileExists(path)) {
    std::error_code ec;
    // Only a file is replaced; a folder in the way stays and the call fails.
    if (std::filesystem::is_directory(path, ec) || !std::filesystem::remove(path, ec) || ec) return false;
    // A journal left by an earlier crash would otherwise be replayed into
    // the new file.
    std::filesystem::remove(path + "-journal", ec);
  }
  if (!SqliteBase::Open(path)) return false;
  if (!Exec(kCreateRegistry)) {
    Close();
    return false;
  }
  SetCacheSize();
  return true;
}

bool DataSource::Open(const std::string& path) {
  Close();
  if (path.empty() || !FileExists(path)) return false;
  if (!SqliteBase::Open(path)) return false;
  if (!TableExists("VELMAR_REGISTRY", "table")) {
    Close();
    return false;
  }
  SqlStatement st(db(), kSelectRegistry);
  if (!st.ok()) {
    Close();
    return false;
  }
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    const std::string_view name = st.Text(4);
    std::string key = Lowered(name);
    if (key.empty() || tablesByName_.count(key) != 0) {
      st.Finish();
      Close();
      return false;
    }
    if (name.find('\0') != std::string_view::npos) continue;
    auto table = std::make_unique<FeatureTable>(*this, std::string(name), static_cast<uint8_t>(st.Int(5) & 0xFF));
    table->box = RectI{st.Int(0), st.Int(2), st.Int(1), st.Int(3)};
    table->count = st.Int(6);
    table->hidden = st.Int(7) != 0;
    table->scaleMin = st.Int(8);
    table->scaleMax = st.Int(9);
    AddHandle(std::move(table), std::move(key));
  }
  if (!st.Finish() || rc != SQLITE_DONE) {
    Close();
    return false;
  }
  SetCacheSize();
  return true;
}

void DataSource::Close() {
  for (std::unique_ptr<FeatureTable>& table : tables_) {
    if (table->statsStale && IsOpen()) table->RefreshStats();
    table.reset();
  }
  tables_.clear();
  tablesByName_.clear();
  SqliteBase::Close();
}

void DataSource::AddHandle(std::unique_ptr<FeatureTable> table, std::string key) {
  tablesByName_[std::move(key)] = table.get();
  tables_.push_back(std::move(table));
}

FeatureTable* DataSource::FindTable(std::string_view name) const {
  const auto it = tablesByName_.find(Lowered(name));
  return it == tablesByName_.end() ? nullptr : it->second;
}

void DataSource::RollBack() {
  // A full disk has SQLite roll back by itself; a second rollback would fail
  // and put its own message over the one that says why.
  if (sqlite3_get_autocommit(db()) == 0) Exec("rollback");
}

FeatureTable* DataSource::CreateTable(const std::string& name, const FieldList& list) {
  if (!IsOpen() || name.empty() || name.find('\0') != std::string::npos) return nullptr;
  std::string key = Lowered(name);
  if (key == kMetaName || FindTable(name) != nullptr) return nullptr;

  std::string sql = "CREATE TABLE ";
  AppendQuotedName(sql, name);
  sql += "(VELMAR_ID INTEGER PRIMARY KEY";
  for (int32_t i = 0; i < list.size(); ++i) {
    const std::shared_ptr<const FieldInfo> field = list.At(i);
    if (field->name.find('\0') != std::string::npos) return nullptr;
    sql += ',';
    AppendQuotedName(sql, field->name);
    sql += ColumnType(field->type);
  }
  sql += ')';
  std::vector<uint8_t> fieldsBlob;
  if (!BuildFieldsBlob(list, fieldsBlob)) return nullptr;

  if (!Exec("begin")) return nullptr;
  bool ok = Exec(sql);
  if (ok) {
    SqlStatement st(db(), "INSERT INTO VELMAR_REGISTRY VALUES(NULL,0,0,0,0,?,?,0,?,NULL,0,0,0,NULL,NULL)");
    ok = st.ok() && st.BindText(1, name) && st.BindInt(2, kTableAttributes) && st.BindBlob(3, fieldsBlob) &&
         st.RunToDone();
  }
  if (!ok) {
    RollBack();
    return nullptr;
  }
  auto table = std::make_unique<FeatureTable>(*this, name, kTableAttributes);
  if (!Exec("commit")) {
    RollBack();
    return nullptr;
  }
  FeatureTable* handle = table.get();
  AddHandle(std::move(table), std::move(key));
  return handle;
}

bool DataSource::LoadCoverage() {
  g_scratchGeometry.pointCount = 0;
  g_scratchGeometry.partCount = 0;
  SqlStatement st(db(), "SELECT RESERVED2 FROM VELMAR_REGISTRY WHERE NAME = 'VELMAR_META'");
  if (!st.ok()) return false;
  bool copied = false;
  if (st.Step() == SQLITE_ROW) {
    const std::span<const uint8_t> blob = st.Blob(0);
    FeatureGeometry view;
    std::vector<uint32_t> aligned;
    if (!blob.empty() && FeatureGeometry::Decode(blob, view, &aligned)) copied = view.CopyToScratch();
  }
  return st.Finish() && copied;
}

}  // namespace Velmar
