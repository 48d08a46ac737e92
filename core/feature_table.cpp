/*
 * Turns pending records and filters into SQL against a table and its companion R-tree index. A
 * write starts with a Begin call, which resets the pending record; setters fill its value map by
 * schema position, and Commit builds one statement from it, then writes the box under the same row
 * id. Row inserts, deletes and geometry updates set statsStale, which RefreshStats clears after
 * recounting. Query assembles a SELECT by table kind, notes which result column holds what, and
 * passes the prepared statement to the cursor. The schema is loaded from the registry on first
 * need and shared by setters and commits.
 */
#include "core/feature_table.h"

#include <sqlite3.h>

#include <cstring>

#include "core/data_source.h"
#include "core/feature_cursor.h"
#include "core/sql_statement.h"

namespace Velmar {

namespace {

// The suffix is added before quoting, so it ends up inside the quoted identifier rather than after
// it.
std::string RtreeName(const std::string& table) { return QuotedName(table + "_RTREE"); }

// The geometry's box and, for tables that keep it, its blob; false for a
// geometry that cannot be stored.
bool PrepareGeometry(const FeatureGeometry& geometry, bool withBlob, RectI& box, std::vector<uint8_t>& blob) {
  if (geometry.points == nullptr || geometry.pointCount <= 0) return false;
  // Serialize returns 0 for part sizes it cannot use, so such a geometry is turned down before any
  // SQL runs. Point tables pass withBlob as false and need the box alone.
  if (withBlob && geometry.Serialize(blob) <= 0) return false;
  box = geometry.Bounds();
  return true;
}

std::string BoxUpdateSql(const std::string& table, const RectI& box, int32_t id) {
  return "UPDATE " + RtreeName(table) + " SET VELMAR_X1=" + std::to_string(box.left) +
         ",VELMAR_X2=" + std::to_string(box.right) + ",VELMAR_Y1=" + std::to_string(box.top) +
         ",VELMAR_Y2=" + std::to_string(box.bottom) + " WHERE VELMAR_RD=" + std::to_string(id);
}

// The values are positional: id, min x, max x, min y, max y, the column order of an SQLite R-tree.
// RectI goes left, top, right, bottom, so top and right swap places here.
std::string BoxInsertSql(const std::string& table, const RectI& box, int32_t id) {
  return "INSERT INTO " + RtreeName(table) + " VALUES (" + std::to_string(id) + "," + std::to_string(box.left) + "," +
         std::to_string(box.right) + "," + std::to_string(box.top) + "," + std::to_string(box.bottom) + ")";
}

}  // namespace

bool IsGeometryTableType(uint8_t type) {
  return type == kTablePoints || type == kTableLines || type == kTableAreas || type == kTableGeometry;
}

// The size check comes first so that size() - 4 cannot wrap around. In a 10-byte blob a count of 6
// yields bytes 4 to 9, while a count of 7 fails because 6 bytes remain. Bytes after the counted
// ones are ignored. The span points into the blob and lives no longer than it does.
std::optional<std::span<const uint8_t>> StyleBlobBody(std::span<const uint8_t> blob) {
  if (blob.size() < 4) return std::nullopt;
  int32_t n;
  std::memcpy(&n, blob.data(), 4);
  if (n < 0 || static_cast<uint64_t>(n) > blob.size() - 4) return std::nullopt;
  return blob.subspan(4, static_cast<size_t>(n));
}

FeatureTable::FeatureTable(DataSource& store, std::string tableName, uint8_t tableType)
    : owner(store), name(std::move(tableName)), type(tableType) {}

FeatureTable::~FeatureTable() = default;

FieldList* FeatureTable::Fields() {
  if (fields_ != nullptr) return fields_.get();
  SqlStatement st(owner.db(), "SELECT FIELDS FROM VELMAR_REGISTRY WHERE NAME=?");
  if (!st.ok() || !st.BindText(1, name) || st.Step() != SQLITE_ROW) return nullptr;
  // Parsing goes into a local list that moves to fields_ on success, so a half-read schema is
  // never kept. Once set, fields_ is not replaced, and the returned pointer stays good for the
  // life of the handle.
  auto list = std::make_unique<FieldList>();
  if (sqlite3_column_type(st.get(), 0) != SQLITE_NULL && !ParseFieldsBlob(st.Blob(0), *list)) return nullptr;
  fields_ = std::move(list);
  return fields_.get();
}

bool FeatureTable::RefreshStats() {
  const bool geometryTable = IsGeometryTableType(type);
  int32_t rows = 0;
  RectI bounds;
  {
    // A geometry table is counted through its R-tree, which gives the row count and the total
    // extent in one statement. This relies on CommitInsert and Delete keeping one box per row.
    const std::string sql = geometryTable ? "SELECT COUNT(*),MIN(VELMAR_X1),MAX(VELMAR_X2),MIN(VELMAR_Y1),"
                                            "MAX(VELMAR_Y2) FROM " +
                                                RtreeName(name)
                                          : "SELECT COUNT(*) FROM " + QuotedName(name);
    SqlStatement st(owner.db(), sql);
    if (!st.ok() || st.Step() != SQLITE_ROW) return false;
    rows = st.Int(0);
    // The SELECT yields x1, x2, y1, y2 in columns 1 to 4, while RectI takes min x, min y, max x,
    // max y; hence the order 1, 3, 2, 4.
    if (geometryTable) bounds = RectI{st.Int(1), st.Int(3), st.Int(2), st.Int(4)};
    if (!st.Finish()) return false;
  }
  if (geometryTable) {
    SqlStatement st(owner.db(),
                    "UPDATE VELMAR_REGISTRY SET VELMAR_X1=?,VELMAR_X2=?,VELMAR_Y1=?,VELMAR_Y2=?,COUNT=? WHERE NAME=?");
    if (!st.ok() || !st.BindInt(1, bounds.left) || !st.BindInt(2, bounds.right) || !st.BindInt(3, bounds.top) ||
        !st.BindInt(4, bounds.bottom) || !st.BindInt(5, rows) || !st.BindText(6, name) || !st.RunToDone()) {
      return false;
    }
    // The handle changes only after the registry update has run, so an earlier failure keeps the
    // old box and count, and statsStale stays as it was.
    box = bounds;
  } else {
    SqlStatement st(owner.db(), "UPDATE VELMAR_REGISTRY SET COUNT=? WHERE NAME=?");
    if (!st.ok() || !st.BindInt(1, rows) || !st.BindText(2, name) || !st.RunToDone()) return false;
  }
  count = rows;
  statsStale = false;
  return true;
}

bool FeatureTable::ReadStyle(std::vector<uint8_t>& body) {
  body.clear();
  // The name is bound, so a quote in it cannot change the statement.
  SqlStatement st(owner.db(), "SELECT STYLE FROM VELMAR_REGISTRY WHERE NAME=?");
  if (!st.ok() || !st.BindText(1, name) || st.Step() != SQLITE_ROW) return false;
  const std::optional<std::span<const uint8_t>> bytes = StyleBlobBody(st.Blob(0));
  if (!bytes) return false;
  // The bytes are copied before Finish, because SQLite's column memory is valid only until the
  // statement is stepped, reset or finalized.
  body.assign(bytes->begin(), bytes->end());
  if (!st.Finish()) {
    body.clear();
    return false;
  }
  return true;
}

// An existing record is reset in place, so a pointer from Pending() survives later Begin calls,
// although the values and geometry behind it are cleared. The default id of 0 is what makes Commit
// insert.
bool FeatureTable::BeginInsert() {
  if (pending_ == nullptr) {
    pending_ = std::make_unique<FeatureRecord>();
  } else {
    *pending_ = FeatureRecord();
  }
  return true;
}

// The id is not checked here: with 0 Commit inserts a new row, and with a negative id it returns
// 0.
bool FeatureTable::BeginUpdate(int32_t id) {
  BeginInsert();
  pending_->id = id;
  return true;
}

bool FeatureTable::BeginInsertAs(int32_t id) {
  // Tested before BeginInsert, so a refused id leaves an earlier pending record untouched.
  if (id < 1) return false;
  BeginInsert();
  pending_->insertAs = id;
  return true;
}

// All setters end here. The value is stored as given, whatever the field's type; conversion waits
// until BindValue. The position is checked against the schema now, so that the commit can look up
// a name and type for it.
bool FeatureTable::SetValue(int32_t position, FieldValue value) {
  if (pending_ == nullptr) return false;
  FieldList* list = Fields();
  if (list == nullptr || position < 0 || position >= list->size()) return false;
  pending_->values.insert_or_assign(position, std::move(value));
  return true;
}

bool FeatureTable::SetByName(std::string_view field, FieldValue value) {
  int32_t position = -1;
  if (!FieldIndex(field, position)) return false;
  return SetValue(position, std::move(value));
}

bool FeatureTable::SetInt(int32_t position, int32_t value) { return SetValue(position, FieldValue::Int32(value)); }

bool FeatureTable::SetInt64(int32_t position, int64_t value) { return SetValue(position, FieldValue::Int64(value)); }

bool FeatureTable::SetDouble(int32_t position, double value) { return SetValue(position, FieldValue::Double(value)); }

bool FeatureTable::SetText(int32_t position, std::string_view text) {
  return SetValue(position, FieldValue::Text(text));
}

bool FeatureTable::SetBlob(int32_t position, std::span<const uint8_t> bytes) {
  return SetValue(position, FieldValue::Bytes(bytes));
}

bool FeatureTable::SetBlobBytes(int32_t position, const void* data, int32_t n) {
  // A negative count has to be caught before the cast to size_t, which would turn it into a huge
  // length.
  if (data == nullptr || n <= 0) return SetValue(position, FieldValue::Bytes({}));
  return SetValue(position, FieldValue::Bytes({static_cast<const uint8_t*>(data), static_cast<size_t>(n)}));
}

bool FeatureTable::SetInt64ByName(std::string_view field, int64_t value) {
  return SetByName(field, FieldValue::Int64(value));
}

bool FeatureTable::SetDoubleByName(std::string_view field, double value) {
  return SetByName(field, FieldValue::Double(value));
}

bool FeatureTable::FieldIndex(std::string_view field, int32_t& position) {
  position = -1;
  if (pending_ == nullptr) return false;
  FieldList* list = Fields();
  if (list == nullptr) return false;
  position = list->IndexOf(field);
  return position >= 0;
}

std::shared_ptr<const FieldInfo> FeatureTable::FieldAt(int32_t position) {
  FieldList* list = Fields();
  return list == nullptr ? nullptr : list->At(position);
}

// The schema's type code picks the conversion, not the setter that was used: a value given through
// SetInt for a kFieldDouble field is bound through AsDouble. Type codes without a case of their
// own are bound as text.
bool FeatureTable::BindValue(SqlStatement& st, int index, uint8_t fieldType, const FieldValue& value) {
  switch (fieldType) {
    case kFieldInt32:
    case kFieldInt32Alt: return st.BindInt(index, value.AsInt32());
    case kFieldInt64: return st.BindInt64(index, value.AsInt64());
    case kFieldDouble: return st.BindDouble(index, value.AsDouble());
    case kFieldBytes: {
      const std::string bytes = value.AsBytes();
      return st.BindBlob(index, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    }
    default: return st.BindText(index, value.AsText());
  }
}

// The pending record is not cleared, so committing an insert twice without a new Begin call
// attempts a second insert. A geometry set on an attribute table is ignored.
int32_t FeatureTable::Commit() {
  if (pending_ == nullptr || pending_->id < 0) return 0;
  const bool geometryGiven = IsGeometryTableType(type) && pending_->geometry.kind != FeatureGeometry::kNone;
  return pending_->id > 0 ? CommitUpdate(geometryGiven) : CommitInsert(geometryGiven);
}

int32_t FeatureTable::CommitUpdate(bool geometryGiven) {
  const FeatureRecord& record = *pending_;
  if (record.values.empty() && !geometryGiven) return 0;
  // A point table has no blob column in play; its position is written to the R-tree alone. A
  // geometry-only update of a point therefore skips the first statement and goes straight to the
  // box.
  const bool blobInStatement = geometryGiven && type != kTablePoints;
  RectI bounds;
  std::vector<uint8_t> blob;
  if (geometryGiven && !PrepareGeometry(record.geometry, blobInStatement, bounds, blob)) return 0;
  sqlite3* db = owner.db();

  if (!record.values.empty() || blobInStatement) {
    std::string sql = "UPDATE " + QuotedName(name);
    if (blobInStatement) sql += " SET VELMAR_GE=?";
    // When the blob opens the SET list, the fields must continue with commas. With the blob and
    // fields A and B the text, quoting aside, is SET VELMAR_GE=?,A=?,B=?; without the blob it is
    // SET A=?,B=?.
    bool first = !blobInStatement;
    // Collected in the order the placeholders are written, so both can be walked together when
    // binding. The pointers refer to entries of the record's map, which must not change until the
    // binding is done.
    std::vector<std::pair<uint8_t, const FieldValue*>> binds;
    for (const auto& [position, value] : record.values) {
      const std::shared_ptr<const FieldInfo> field = FieldAt(position);
      if (field == nullptr) return 0;
      sql += first ? " SET " : ",";
      AppendQuotedName(sql, field->name);
      sql += "=?";
      first = false;
      binds.emplace_back(field->type, &value);
    }
    sql += " WHERE VELMAR_ID=" + std::to_string(record.id);
    SqlStatement st(db, sql);
    if (!st.ok()) return 0;
    // SQLite numbers parameters from 1. The blob, when present, takes 1 and the first field 2;
    // otherwise the first field takes 1.
    int index = 1;
    if (blobInStatement && !st.BindBlob(index++, blob)) return 0;
    for (const auto& [fieldType, value] : binds) {
      if (!BindValue(st, index++, fieldType, *value)) return 0;
    }
    // An UPDATE that matches no row still runs to completion, so the change count is what reveals
    // a missing id. It has to be read before another statement changes rows on this connection.
    if (!st.RunToDone() || sqlite3_changes(db) != 1) return 0;
  }

  if (geometryGiven) {
    // By now the row's own update, if there was one, has run. If the box update fails, undoing the
    // row is up to the caller's transaction.
    if (!owner.Exec(BoxUpdateSql(name, bounds, record.id)) || sqlite3_changes(db) != 1) return 0;
    statsStale = true;
  }
  return record.id;
}

int32_t FeatureTable::CommitInsert(bool geometryGiven) {
  const FeatureRecord& record = *pending_;
  const bool geometryTable = IsGeometryTableType(type);
  // A geometry table takes no row without a geometry, since the row would have no box and joined
  // queries would never return it.
  if (geometryTable && !geometryGiven) return 0;
  const bool blobInStatement = geometryGiven && type != kTablePoints;
  RectI bounds;
  std::vector<uint8_t> blob;
  if (geometryGiven && !PrepareGeometry(record.geometry, blobInStatement, bounds, blob)) return 0;
  sqlite3* db = owner.db();

  std::string sql = "INSERT INTO " + QuotedName(name) + " (VELMAR_ID";
  if (blobInStatement) sql += ",VELMAR_GE";
  std::vector<std::pair<uint8_t, const FieldValue*>> binds;
  for (const auto& [position, value] : record.values) {
    const std::shared_ptr<const FieldInfo> field = FieldAt(position);
    if (field == nullptr) return 0;
    sql += ',';
    AppendQuotedName(sql, field->name);
    binds.emplace_back(field->type, &value);
  }
  // The id is written as a literal and takes no parameter; NULL leaves the choice to the store.
  // With a blob and two fields the list becomes (NULL,?,?,?), and three values are bound.
  sql += ") VALUES (" + (record.insertAs > 0 ? std::to_string(record.insertAs) : std::string("NULL"));
  if (blobInStatement) sql += ",?";
  for (size_t i = 0; i < binds.size(); ++i) sql += ",?";
  sql += ")";

  SqlStatement st(db, sql);
  if (!st.ok()) return 0;
  int index = 1;
  if (blobInStatement && !st.BindBlob(index++, blob)) return 0;
  for (const auto& [fieldType, value] : binds) {
    if (!BindValue(st, index++, fieldType, *value)) return 0;
  }
  if (!st.RunToDone()) return 0;
  // Read before the box is inserted, because a further insert on the connection could change the
  // value. The same id then keys the R-tree row, which is what the query join matches on.
  const auto id = static_cast<int32_t>(static_cast<uint32_t>(sqlite3_last_insert_rowid(db)));
  if (id < 1) return 0;
  if (geometryTable && !owner.Exec(BoxInsertSql(name, bounds, id))) return 0;
  statsStale = true;
  return id;
}

bool FeatureTable::Delete(int32_t id) {
  if (!owner.Exec("DELETE FROM " + QuotedName(name) + " WHERE VELMAR_ID=" + std::to_string(id))) return false;
  if (IsGeometryTableType(type) &&
      !owner.Exec("DELETE FROM " + RtreeName(name) + " WHERE VELMAR_RD=" + std::to_string(id))) {
    return false;
  }
  // Set even when no row had the id, as the change count is not consulted; the cost is a recount
  // that finds the same numbers.
  statsStale = true;
  return true;
}

namespace {

// The SELECT of a query and where its columns land in the rows.
struct QuerySql {
  // VELMAR_ID is result column 0 in every query, so other columns start at 1 and -1 marks one that
  // was not selected. hasWhere tells AppendWhereAndOrder whether the caller's condition continues
  // a WHERE or opens one.
  std::string sql = "SELECT VELMAR_ID";
  int32_t geometryColumn = -1;
  int32_t firstAttributeColumn = -1;
  int32_t boundsColumn = -1;
  bool hasWhere = false;
};

// What a query asks, and the pieces of its SQL that every table kind shares.
struct QueryParts {
  const FeatureFilter& filter;
  const FieldList* columns;
  int32_t columnCount;
  bool wantGeometry, wantBounds, boxFilter;
  std::string table, join, minX, minY, maxX, maxY;

  void AppendColumns(std::string& sql) const {
    for (int32_t i = 0; i < columnCount; ++i) {
      sql += ',';
      AppendQuotedName(sql, columns->At(i)->name);
    }
  }
};

// A point table: the points' own coordinates are its geometry and bounds.
void BuildPointsQuery(const QueryParts& q, QuerySql& out) {
  q.AppendColumns(out.sql);
  if (q.columnCount > 0) out.firstAttributeColumn = 1;
  if (q.wantGeometry || q.wantBounds) {
    out.sql += ",VELMAR_X1,VELMAR_Y1";
    // Geometry and bounds share the same two columns, which follow the attributes. With 3
    // attributes in columns 1 to 3, x is column 4 and y column 5.
    out.geometryColumn = out.boundsColumn = 1 + q.columnCount;
  }
  if (!q.wantGeometry && !q.wantBounds && !q.boxFilter) {
    out.sql += " FROM " + q.table;
    return;
  }
  out.sql += q.join;
  // The join text already contains a WHERE matching the row ids, so later conditions are added
  // with AND.
  out.hasWhere = true;
  if (q.boxFilter) {
    out.sql += " AND (VELMAR_X1<=" + q.maxX + " AND VELMAR_X1>=" + q.minX + " AND VELMAR_Y1<=" + q.maxY +
               " AND VELMAR_Y1>=" + q.minY + ")";
  }
}

// A line or area table: the geometry blob, and the box from the R-tree.
void BuildShapesQuery(const QueryParts& q, QuerySql& out) {
  if (q.wantGeometry) {
    out.sql += ",VELMAR_GE";
    out.geometryColumn = 1;
  }
  q.AppendColumns(out.sql);
  if (q.columnCount > 0) out.firstAttributeColumn = 1 + (q.wantGeometry ? 1 : 0);
  if (q.wantBounds) {
    out.sql += ",VELMAR_X1,VELMAR_X2,VELMAR_Y1,VELMAR_Y2";
    // The order is id, blob, attributes, box. With the geometry and 2 attributes the blob is
    // column 1, the attributes are 2 and 3, and the box takes 4 to 7.
    out.boundsColumn = 1 + (q.wantGeometry ? 1 : 0) + q.columnCount;
  }
  if (!q.boxFilter && !q.wantBounds && q.filter.minSize < 1) {
    out.sql += " FROM " + q.table;
    return;
  }
  out.sql += q.join;
  out.hasWhere = true;
  if (q.boxFilter) {
    // Two boxes overlap when each starts no later than the other ends. For a filter from x 10 to
    // 20, a shape spanning 5 to 12 passes (5<=20, 12>=10) and one spanning 21 to 30 fails (21>20).
    // Touching edges count as overlap.
    out.sql += " AND (VELMAR_X1<=" + q.maxX + " AND VELMAR_X2>=" + q.minX + " AND VELMAR_Y1<=" + q.maxY +
               " AND VELMAR_Y2>=" + q.minY + ")";
  }
  if (q.filter.minSize >= 1) {
    const std::string size = std::to_string(q.filter.minSize);
    // One large side is enough, so long thin shapes stay: with a minSize of 10, a box 50 wide and
    // 2 high is kept.
    out.sql += " AND ((VELMAR_X2-VELMAR_X1)>=" + size + " OR (VELMAR_Y2-VELMAR_Y1)>=" + size + ")";
  }
}

// The caller's condition and order, after what the table kind added.
void AppendWhereAndOrder(const FeatureFilter& filter, QuerySql& out) {
  if (!filter.where.empty()) {
    // The parentheses hold the caller's condition together. Without them an OR inside it would
    // bind more loosely than the preceding AND and let through rows that fail the join or box
    // test.
    out.sql += out.hasWhere ? " AND (" : " WHERE (";
    out.sql += filter.where;
    out.sql += ")";
  }
  if (!filter.orderBy.empty()) {
    out.sql += " ";
    // Appended as it stands, so the string has to bring its own ORDER BY keywords.
    out.sql += filter.orderBy;
  }
}

}  // namespace

bool FeatureTable::Query(const FeatureFilter& filter, FeatureCursor& cursor, const FieldList* columns,
                         bool wantGeometry, bool wantBounds) {
  // The cursor is reset before anything can fail, so a failed Query also ends whatever the cursor
  // was reading.
  cursor.Reset();
  // A kHit filter is narrowed by its box just like kBox; the SQL built here adds no finer test for
  // it.
  const bool boxFilter = filter.mode == FeatureFilter::kBox || filter.mode == FeatureFilter::kHit;
  if (!IsGeometryTableType(type) && boxFilter) return false;
  const std::string table = QuotedName(name);
  const std::string rtree = RtreeName(name);
  const QueryParts parts{filter,
                         columns,
                         columns != nullptr ? columns->size() : 0,
                         wantGeometry,
                         wantBounds,
                         boxFilter,
                         table,
                         " FROM " + table + "," + rtree + " WHERE (" + table + ".VELMAR_ID=" + rtree + ".VELMAR_RD)",
                         std::to_string(filter.box.left),
                         std::to_string(filter.box.top),
                         std::to_string(filter.box.right),
                         std::to_string(filter.box.bottom)};
  QuerySql q;
  if (type == kTablePoints) {
    BuildPointsQuery(parts, q);
  } else if (IsGeometryTableType(type)) {
    BuildShapesQuery(parts, q);
  } else {
    // Attribute tables have neither geometry nor box, so requests for them are ignored and those
    // column positions stay -1.
    parts.AppendColumns(q.sql);
    if (parts.columnCount > 0) q.firstAttributeColumn = 1;
    q.sql += " FROM " + table;
  }
  AppendWhereAndOrder(filter, q);

  SqlStatement st(owner.db(), q.sql);
  if (!st.ok()) return false;
  cursor.filter_ = filter;
  cursor.table_ = this;
  cursor.stmt_ = st.Release();
  cursor.columns_ = columns;
  cursor.geometryColumn_ = q.geometryColumn;
  cursor.firstAttributeColumn_ = q.firstAttributeColumn;
  cursor.boundsColumn_ = q.boundsColumn;
  return true;
}

}  // namespace Velmar
