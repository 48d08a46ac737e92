#pragma once

// Builds spatial feature stores the way delivered files arrive: geometry
// tables with their R*Tree box index, registry rows with any FIELDS and STYLE
// bytes (well formed or not) and the meta row with its coverage.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/feature_geometry.h"
#include "core/field_list.h"
#include "core/sqlite_base.h"
#include "core/text_util.h"

namespace Velmar::feature_store_test {

using Bytes = std::vector<uint8_t>;
using FieldSpec = std::vector<std::pair<std::string, uint8_t>>;

// Returns an SQL literal for bytes: X'..', or NULL for nullptr.
inline std::string BlobLiteral(const Bytes* bytes) {
  if (bytes == nullptr) return "NULL";
  std::string hex;
  HexEncode(bytes->data(), bytes->size(), hex);
  return "X'" + hex + "'";
}

inline std::string TextLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

inline Bytes FieldsBlobOf(const FieldSpec& fields) {
  FieldList list;
  for (const auto& [name, type] : fields) list.Add(name, type);
  Bytes blob;
  BuildFieldsBlob(list, blob);
  return blob;
}

// Adds a registry row as a delivered file carries it.
inline bool AddRegistryRow(SqliteBase& db, const std::string& name, int type, const Bytes* fields,
                           const Bytes* style = nullptr, int count = 0) {
  return db.Exec("INSERT INTO VELMAR_REGISTRY VALUES(NULL,0,0,0,0," + TextLiteral(name) + "," + std::to_string(type) +
                 "," + std::to_string(count) + "," + BlobLiteral(fields) + "," + BlobLiteral(style) +
                 ",0,0,0,NULL,NULL)");
}

// Adds a geometry table of the given type with its box index and registry row.
inline bool AddGeometryTable(SqliteBase& db, const std::string& name, int type, const FieldSpec& fields) {
  std::string sql = "CREATE TABLE `" + name + "`(VELMAR_ID INTEGER PRIMARY KEY";
  if (type != 1) sql += ",VELMAR_GE BLOB";
  for (const auto& [field, code] : fields) {
    sql += ",`" + field + "` " + (code == 3 ? "REAL" : code == 4 ? "TEXT" : code == 5 ? "BLOB" : "INTEGER");
  }
  sql += ")";
  const Bytes blob = FieldsBlobOf(fields);
  return db.Exec(sql) &&
         db.Exec("CREATE VIRTUAL TABLE `" + name +
                 "_RTREE` USING rtree_i32(VELMAR_RD,VELMAR_X1,VELMAR_X2,VELMAR_Y1,VELMAR_Y2)") &&
         AddRegistryRow(db, name, type, &blob);
}

// Returns the blob of a single-part geometry.
inline Bytes GeometryBlob(uint8_t kind, const std::vector<IntPoint>& points) {
  FeatureGeometry g;
  g.kind = kind;
  g.pointCount = static_cast<int32_t>(points.size());
  g.points = points.data();
  Bytes blob;
  g.Serialize(blob);
  return blob;
}

}  // namespace Velmar::feature_store_test
