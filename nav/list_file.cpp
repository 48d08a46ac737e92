/*
 * Treats a list file as one table of eight known fields inside a feature store, and changes it in
 * single transactions. Opening binds the first table only when it is an attribute table with every
 * list field; queries and list writes go through that handle, which belongs to the store and is
 * dropped before the store closes. A writer opens the file afresh for each change and returns a
 * failure as words. The other functions encode points and numbers and pick row ids that do not
 * collide.
 */
#include "nav/list_file.h"

#include <sqlite3.h>

#include "core/feature_cursor.h"
#include "core/feature_table.h"
#include "core/store_write_watch.h"
#include "core/field_list.h"
#include "core/sql_statement.h"
#include "core/store_health.h"

namespace Velmar {

ListFile::~ListFile() { Close(); }

void ListFile::Close() {
  table_ = nullptr;
  DataSource::Close();
}

namespace {

bool MakeListTable(DataSource& store) {
  FieldList fields;
  for (int i = 0; i < 8; ++i) fields.Add(kListFieldNames[i], kListFieldTypes[i]);
  return store.CreateTable(kListTableName, fields) != nullptr;
}

// Runs the full open, field check included, on a throwaway object whose destructor closes the file
// again.
bool OpensAsList(const std::string& path) {
  ListFile list;
  return list.Open(path);
}

}  // namespace

bool ListFile::Create(const std::string& path) {
  Close();
  return !path.empty() && DataSource::CreateWhole(path, MakeListTable) && Open(path);
}

bool ListFile::Ready(const std::string& path, bool* made) {
  return DataSource::ReadyFile(path, "the list file", true, OpensAsList, MakeListTable, made);
}

void ListFile::CheckBeforeLoad(const std::string& path) { SetAsideIfDamaged(path, "the list file"); }

bool ListFile::Open(const std::string& path) {
  Close();
  if (!DataSource::Open(path)) return false;
  FeatureTable* first = tables().empty() ? nullptr : tables().front().get();
  // Fields are found by name, so their order and extra columns do not matter. No table, another
  // table type or one absent field leaves `complete` false, and the store is closed again.
  FieldList* fields = first != nullptr && first->type == kTableAttributes ? first->Fields() : nullptr;
  bool complete = fields != nullptr;
  for (int i = 0; complete && i < 8; ++i) complete = fields->IndexOf(kListFieldNames[i]) >= 0;
  if (!complete) {
    Close();
    return false;
  }
  table_ = first;
  return true;
}

bool ListFile::QueryAll(FeatureCursor& cursor) {
  if (table_ == nullptr) return false;
  const FieldList* fields = table_->Fields();
  if (fields == nullptr) return false;
  FeatureFilter filter;
  filter.orderBy = kListOrder;
  return table_->Query(filter, cursor, fields, false, false);
}

std::vector<IntPoint> DecodeListPoints(std::span<const uint8_t> blob) {
  std::vector<IntPoint> points;
  points.reserve(blob.size() / 8);
  auto le32 = [](const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  };
  // A 20-byte blob gives two points, at 0 and 8; at 16 the test 24 <= 20 fails and the last four
  // bytes are left out.
  for (size_t at = 0; at + 8 <= blob.size(); at += 8) {
    points.push_back(IntPoint{le32(blob.data() + at), le32(blob.data() + at + 4)});
  }
  return points;
}

void AppendListPoint(std::vector<uint8_t>& blob, IntPoint point) {
  for (const int32_t v : {point.x, point.y}) {
    // Shifting the unsigned form gives the same bytes on any machine: 258 becomes 02 01 00 00 and
    // -2 becomes FE FF FF FF.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
}

std::string StoredDoubleText(double value) {
  char* text = sqlite3_mprintf("%!.15g", value);
  std::string out = text != nullptr ? text : "";
  // The text comes from SQLite's allocator, so it must go back through sqlite3_free, which accepts
  // null.
  sqlite3_free(text);
  return out;
}

std::string WriteListTable(const std::string& path, const std::string& tableName,
                           const std::function<bool(DataSource&, FeatureTable&)>& work) {
  if (path.empty()) return "no user folder";
  ListFile list;
  DataSource tools;
  DataSource& file = tableName.empty() ? static_cast<DataSource&>(list) : tools;
  const bool opened = tableName.empty() ? list.Open(path) : tools.Open(path);
  if (!opened) {
    const std::string why = SqliteBase::LastFailure();
    return "it cannot be opened" + (why.empty() ? std::string() : " (" + why + ")");
  }
  FeatureTable* table = tableName.empty() ? list.table() : tools.FindTable(tableName);
  if (table == nullptr) return "it holds no table \"" + (tableName.empty() ? kListTableName : tableName) + "\"";
  // Taking the write lock at the start reports a busy file before `work` has changed anything.
  if (!file.Exec("begin immediate")) return SqliteWhy(file.db(), file.LastCode());
  if (work(file, *table) && file.Exec("commit")) return {};
  // Taken before the rollback, whose success would replace SQLite's words.
  const int code = file.LastCode();
  // These codes are not errors: `work` refused by itself, so SQLite has no words for it and a
  // plain reason is given.
  std::string why = code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW
                        ? std::string("a row did not take the change")
                        : SqliteWhy(file.db(), code);
  file.Exec("rollback");
  return why;
}

int32_t FreeRowId(DataSource& file, const FeatureTable& table, int32_t wanted) {
  std::string quoted = "\"";
  for (const char c : table.name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += '"';
  // One statement reads both the count for `wanted` and the highest id. With ids 1 to 7, wanted 9
  // counts 0 and is returned; wanted 7 counts 1, so the result is 8.
  SqlStatement taken(file.db(), "SELECT count(*), (SELECT max(VELMAR_ID) FROM " + quoted + ") FROM " + quoted +
                                    " WHERE VELMAR_ID=" + std::to_string(wanted));
  if (!taken.ok() || taken.Step() != SQLITE_ROW) return 0;
  if (sqlite3_column_int(taken.get(), 0) == 0) return wanted;
  const int64_t highest = sqlite3_column_int64(taken.get(), 1);
  // At INT32_MAX there is no higher id that fits the return type, so 0 is returned.
  return highest >= 1 && highest < INT32_MAX ? static_cast<int32_t>(highest + 1) : 0;
}

int32_t MovedRowId(const std::map<int32_t, int32_t>& moved, int32_t id) {
  // A row moves at most once: its new id was free in the file then.
  const auto it = moved.find(id);
  return it == moved.end() ? id : it->second;
}

}  // namespace Velmar
