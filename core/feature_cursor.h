#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/feature_geometry.h"
#include "core/geo_types.h"

struct sqlite3_stmt;

namespace Velmar {

class FeatureTable;
class FieldList;

// What a feature query selects: every row, the rows whose box meets `box`, or
// those that `hitPoint` then hits within `tolerance`; plus an SQL condition
// and order of the caller's and a smallest feature size.
struct FeatureFilter {
  static constexpr uint8_t kAll = 0;
  static constexpr uint8_t kBox = 1;
  static constexpr uint8_t kHit = 2;

  uint8_t mode = kAll;
  std::string where;    // extra SQL condition; empty for none
  std::string orderBy;  // appended to the statement, e.g. "ORDER BY VELMAR_ID"
  RectI box;            // min x, min y, max x, max y, edges included
  IntPoint hitPoint;
  double tolerance = 0;  // in coordinate units
  int32_t minSize = 0;   // smallest box width or height; 0 or less = any
};

// The rows of one query over a feature table, read one at a time. Opened by
// FeatureTable::Query; values read from a row (texts, geometry views) stay
// valid only until the cursor moves. Owned and used by one thread.
class FeatureCursor {
 public:
  FeatureCursor() = default;
  ~FeatureCursor();
  FeatureCursor(const FeatureCursor&) = delete;
  FeatureCursor& operator=(const FeatureCursor&) = delete;

  // Steps to the next row that passes the filter; false at the end or when
  // no query is open.
  bool Next();
  // Returns the id of the current row; 0 when there is none.
  int32_t Id() const;

  // Returns the bytes of attribute column n of the current row; empty when the
  // column is not selected or NULL.
  std::string GetTextAt(int32_t n) const;
  // Raw values of attribute column n of the current row with SQLite's own
  // conversions: 0, 0.0 or no bytes when the column is not selected or NULL.
  int64_t GetInt64At(int32_t n) const;
  double GetDoubleAt(int32_t n) const;
  std::vector<uint8_t> GetBlobAt(int32_t n) const;
  // Attribute values by name; 0 or empty when the name was not selected.
  int32_t GetInt(std::string_view field) const;
  int64_t GetInt64(std::string_view field) const;
  std::string GetText(std::string_view field) const;
  // The bytes of a blob column by name, valid until the cursor moves; empty
  // when the name was not selected or the value is NULL.
  std::span<const uint8_t> GetBlob(std::string_view field) const;
  // The current feature's box (min x, min y, max x, max y); false when boxes
  // were not selected.
  bool GetBounds(RectI& box) const;
  // The current point of a point table; false for other tables or when the
  // position was not selected.
  bool GetPoint(IntPoint& point) const;
  // A view of the current row's geometry blob, valid until the cursor moves;
  // false for point and attribute tables, an unselected or NULL geometry, or
  // a malformed blob.
  bool GetGeometry(FeatureGeometry& view) const;

  // Finalises the statement and forgets the table and columns.
  void Close();

  const FeatureFilter& filter() const { return filter_; }

 private:
  friend class FeatureTable;
  void Reset();
  // Returns the statement column of attribute n on the current row; -1 when
  // there is no row or no such column.
  int32_t AttributeColumn(int32_t n) const;

  FeatureFilter filter_;
  FeatureTable* table_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;        // owned
  const FieldList* columns_ = nullptr;  // not owned
  int32_t geometryColumn_ = -1;
  int32_t firstAttributeColumn_ = -1;
  int32_t boundsColumn_ = -1;
  bool onRow_ = false;                         // the last Next stopped on a row
  mutable std::vector<uint32_t> alignedBlob_;  // copy of a misaligned geometry blob
};

}  // namespace Velmar
