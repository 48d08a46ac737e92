/*
 * Walks the rows of a prepared SQLite statement and reads their id, attributes, box and geometry
 * by column position. FeatureTable, a friend, opens the query; Next then moves to a row, and the
 * getters answer only while onRow_ is set, giving zero, empty or false otherwise. A column offset
 * of -1 means that this group of columns was not selected. In hit mode Next also decodes each
 * geometry and skips the rows that the point misses.
 */
#include "core/feature_cursor.h"

#include <sqlite3.h>

#include "core/feature_table.h"
#include "core/field_list.h"

namespace Velmar {

FeatureCursor::~FeatureCursor() { sqlite3_finalize(stmt_); }

void FeatureCursor::Reset() {
  // Finalising a null statement does nothing, so this also works on a cursor that was never
  // opened. The filter is kept here; Close clears its two texts.
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  table_ = nullptr;
  columns_ = nullptr;
  geometryColumn_ = -1;
  firstAttributeColumn_ = -1;
  boundsColumn_ = -1;
  onRow_ = false;
}

void FeatureCursor::Close() {
  Reset();
  filter_.where.clear();
  filter_.orderBy.clear();
}

bool FeatureCursor::Next() {
  onRow_ = false;
  if (stmt_ == nullptr || table_ == nullptr) return false;
  if (filter_.mode != FeatureFilter::kHit) {
    onRow_ = sqlite3_step(stmt_) == SQLITE_ROW;
    return onRow_;
  }
  while (sqlite3_step(stmt_) == SQLITE_ROW) {
    // GetGeometry refuses to read unless onRow_ is set, so the flag must go up before the test,
    // not after a hit. A row whose geometry is missing or malformed is passed over.
    onRow_ = true;
    FeatureGeometry view;
    if (GetGeometry(view) && view.HitTest(filter_.tolerance, filter_.hitPoint)) return true;
  }
  onRow_ = false;
  return false;
}

int32_t FeatureCursor::Id() const {
  if (!onRow_) return 0;
  return sqlite3_column_int(stmt_, 0);
}

std::string FeatureCursor::GetTextAt(int32_t n) const {
  if (!onRow_ || firstAttributeColumn_ < 0 || columns_ == nullptr || n < 0 || n >= columns_->size()) {
    return {};
  }
  const int col = firstAttributeColumn_ + n;
  // The text call comes first because it may convert the value to UTF-8, and the byte count must
  // describe the converted form. Using that count keeps embedded zero bytes.
  const unsigned char* text = sqlite3_column_text(stmt_, col);
  const int bytes = sqlite3_column_bytes(stmt_, col);
  if (text == nullptr || bytes <= 0) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
}

int32_t FeatureCursor::AttributeColumn(int32_t n) const {
  // With the first attribute in column 5 and three fields, n = 2 gives 7 and n = 3 gives -1, which
  // the callers turn into 0 or no bytes.
  if (!onRow_ || firstAttributeColumn_ < 0 || columns_ == nullptr || n < 0 || n >= columns_->size()) return -1;
  return firstAttributeColumn_ + n;
}

int64_t FeatureCursor::GetInt64At(int32_t n) const {
  const int32_t col = AttributeColumn(n);
  return col < 0 ? 0 : sqlite3_column_int64(stmt_, col);
}

double FeatureCursor::GetDoubleAt(int32_t n) const {
  const int32_t col = AttributeColumn(n);
  return col < 0 ? 0.0 : sqlite3_column_double(stmt_, col);
}

std::vector<uint8_t> FeatureCursor::GetBlobAt(int32_t n) const {
  const int32_t col = AttributeColumn(n);
  if (col < 0) return {};
  const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
  const int bytes = sqlite3_column_bytes(stmt_, col);
  if (blob == nullptr || bytes <= 0) return {};
  return std::vector<uint8_t>(blob, blob + bytes);
}

int32_t FeatureCursor::GetInt(std::string_view field) const {
  if (!onRow_ || columns_ == nullptr || firstAttributeColumn_ < 0) return 0;
  const int32_t position = columns_->IndexOf(field);
  if (position < 0) return 0;
  // The position counts within the selected fields, hence the added offset. NULL reads as 0, the
  // same as a name that was not selected.
  return sqlite3_column_int(stmt_, firstAttributeColumn_ + position);
}

int64_t FeatureCursor::GetInt64(std::string_view field) const {
  if (!onRow_ || columns_ == nullptr || firstAttributeColumn_ < 0) return 0;
  const int32_t position = columns_->IndexOf(field);
  if (position < 0) return 0;
  return sqlite3_column_int64(stmt_, firstAttributeColumn_ + position);
}

std::string FeatureCursor::GetText(std::string_view field) const {
  if (columns_ == nullptr) return {};
  const int32_t position = columns_->IndexOf(field);
  // The row check is left to GetTextAt, which returns an empty text when there is no current row.
  return position < 0 ? std::string() : GetTextAt(position);
}

std::span<const uint8_t> FeatureCursor::GetBlob(std::string_view field) const {
  if (!onRow_ || columns_ == nullptr || firstAttributeColumn_ < 0) return {};
  const int32_t position = columns_->IndexOf(field);
  if (position < 0) return {};
  const int col = firstAttributeColumn_ + position;
  const void* blob = sqlite3_column_blob(stmt_, col);
  const int bytes = sqlite3_column_bytes(stmt_, col);
  if (blob == nullptr || bytes <= 0) return {};
  // The span borrows SQLite's memory. Reading the same column as text may convert the value and
  // invalidate the span even before the cursor moves.
  return {static_cast<const uint8_t*>(blob), static_cast<size_t>(bytes)};
}

bool FeatureCursor::GetBounds(RectI& box) const {
  // The table needs no null check once onRow_ is set: Next tests it before raising the flag, and
  // Reset clears both.
  if (!onRow_ || boundsColumn_ < 0) return false;
  const int c = boundsColumn_;
  if (table_->type == kTablePoints) {
    const int32_t x = sqlite3_column_int(stmt_, c);
    const int32_t y = sqlite3_column_int(stmt_, c + 1);
    box = RectI{x, y, x, y};
    return true;
  }
  if (!IsGeometryTableType(table_->type)) return false;
  // The columns hold min x, max x, min y, max y, while RectI takes both minimums first: 10, 30, 5,
  // 8 becomes left 10, top 5, right 30, bottom 8.
  box = RectI{sqlite3_column_int(stmt_, c), sqlite3_column_int(stmt_, c + 2), sqlite3_column_int(stmt_, c + 1),
              sqlite3_column_int(stmt_, c + 3)};
  return true;
}

bool FeatureCursor::GetPoint(IntPoint& point) const {
  if (!onRow_ || table_->type != kTablePoints || geometryColumn_ < 0) return false;
  point.x = sqlite3_column_int(stmt_, geometryColumn_);
  point.y = sqlite3_column_int(stmt_, geometryColumn_ + 1);
  return true;
}

bool FeatureCursor::GetGeometry(FeatureGeometry& view) const {
  if (!onRow_ || geometryColumn_ < 0) return false;
  if (table_->type == kTablePoints || !IsGeometryTableType(table_->type)) return false;
  // Decode writes the view only on success, so emptying it here keeps an earlier row's pointers
  // from surviving a failure.
  view = FeatureGeometry{};
  const void* blob = sqlite3_column_blob(stmt_, geometryColumn_);
  const int bytes = sqlite3_column_bytes(stmt_, geometryColumn_);
  if (blob == nullptr || bytes <= 0) return false;
  return FeatureGeometry::Decode({static_cast<const uint8_t*>(blob), static_cast<size_t>(bytes)}, view, &alignedBlob_);
}

}  // namespace Velmar
