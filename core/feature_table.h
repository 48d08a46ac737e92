#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/feature_geometry.h"
#include "core/field_list.h"
#include "core/field_value.h"
#include "core/geo_types.h"

namespace Velmar {

class DataSource;
class FeatureCursor;
struct FeatureFilter;

// Table type codes of the registry.
inline constexpr uint8_t kTablePoints = 1;  // position kept in the box index only
inline constexpr uint8_t kTableLines = 2;
inline constexpr uint8_t kTableAreas = 3;
inline constexpr uint8_t kTableAttributes = 100;  // what the store creates
inline constexpr uint8_t kTableGeometry = 101;    // stored like lines and areas

// Returns true for the types whose rows have a box in the <name>_RTREE index.
bool IsGeometryTableType(uint8_t type);

// The row being written through a table handle: id 0 inserts, a positive id
// updates that row. The geometry view does not own its points; the caller
// keeps them alive until Commit returns.
struct FeatureRecord {
  int32_t id = 0;
  int32_t insertAs = 0;  // an insert's own row id; 0: the store picks one
  FeatureGeometry geometry;
  std::map<int32_t, FieldValue> values;  // field position -> value
};

// The handle of one feature table of an open store, owned by the store and
// valid until it closes. Carries the registry's metadata, reads the schema and
// style, writes rows through a pending record and opens queries. Used by the
// store's owning thread only.
class FeatureTable {
 public:
  FeatureTable(DataSource& owner, std::string name, uint8_t type);
  ~FeatureTable();
  FeatureTable(const FeatureTable&) = delete;
  FeatureTable& operator=(const FeatureTable&) = delete;

  // Registry values; the chart passes read them directly and call RefreshStats
  // first when statsStale is set.
  DataSource& owner;
  const std::string name;  // exactly as stored
  const uint8_t type;
  int32_t count = 0;
  RectI box;  // min x, min y, max x, max y
  int32_t scaleMin = 0;
  int32_t scaleMax = 0;
  bool hidden = false;
  bool statsStale = false;  // rows changed since count and box were computed

  // Returns the schema from the registry, read once and kept; null when the
  // table has no registry row or its FIELDS blob is malformed (a later call
  // tries again). A NULL blob gives an empty list.
  FieldList* Fields();
  // Recounts the rows (and the box of a geometry table) and writes them to the
  // registry row; false, leaving the handle as it was, on any failure.
  bool RefreshStats();
  // Puts the instruction-list bytes of the table's STYLE blob into body.
  // Returns false, with body empty, when there is no row, the blob is NULL or
  // shorter than its count says, or the count is negative. The presentation
  // code turns the bytes into instructions.
  bool ReadStyle(std::vector<uint8_t>& body);

  // Row writing. Begin... creates or clears the pending record.
  bool BeginInsert();
  // As BeginInsert, the new row taking that id (positive): its Commit fails
  // when a row holds it.
  bool BeginInsertAs(int32_t id);
  bool BeginUpdate(int32_t id);
  // Setters: false without a pending record, without a schema or with a
  // position outside the schema; a later value for a field replaces the first.
  bool SetInt(int32_t position, int32_t value);
  bool SetInt64(int32_t position, int64_t value);
  bool SetDouble(int32_t position, double value);
  bool SetText(int32_t position, std::string_view text);
  bool SetBlob(int32_t position, std::span<const uint8_t> bytes);
  // A null pointer or a count of 0 or less stores empty bytes.
  bool SetBlobBytes(int32_t position, const void* data, int32_t count);
  bool SetInt64ByName(std::string_view field, int64_t value);
  bool SetDoubleByName(std::string_view field, double value);
  // Sets position to the field's index (ASCII case ignored); -1 and false
  // without a pending record, a schema or such a field.
  bool FieldIndex(std::string_view field, int32_t& position);
  // Returns the schema entry at the position; null when there is none.
  std::shared_ptr<const FieldInfo> FieldAt(int32_t position);
  // Returns the pending record (to give it a geometry); null before Begin...
  FeatureRecord* Pending() { return pending_.get(); }

  // Writes the pending record and, for geometry tables, its box. Returns the
  // row id, 0 on failure (the record is left as it was). Opens no
  // transaction: callers group commits in their own "begin"/"commit".
  int32_t Commit();
  // Deletes a row and its box; an absent id succeeds.
  bool Delete(int32_t id);

  // Prepares the filter's query on the cursor, selecting the geometry, the box
  // and the attribute columns of `columns` (which must outlive the cursor's
  // use). False when the statement does not prepare, or for a box filter on a
  // table without boxes.
  bool Query(const FeatureFilter& filter, FeatureCursor& cursor, const FieldList* columns, bool wantGeometry,
             bool wantBounds);

 private:
  bool SetValue(int32_t position, FieldValue value);
  bool SetByName(std::string_view field, FieldValue value);
  // Binds value as the field type code says.
  bool BindValue(class SqlStatement& st, int index, uint8_t fieldType, const FieldValue& value);
  int32_t CommitUpdate(bool geometryGiven);
  int32_t CommitInsert(bool geometryGiven);

  std::unique_ptr<FieldList> fields_;       // null until loaded
  std::unique_ptr<FeatureRecord> pending_;  // null until the first Begin...
};

// Returns the instruction-list bytes of a STYLE blob (int32 count n, then n
// bytes), or nothing when the count is negative or runs past the blob.
std::optional<std::span<const uint8_t>> StyleBlobBody(std::span<const uint8_t> blob);

}  // namespace Velmar
