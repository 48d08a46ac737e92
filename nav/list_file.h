#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/data_source.h"
#include "core/geo_types.h"

namespace Velmar {

class FeatureCursor;

// The list-table fields, in column order, and their type codes.
inline constexpr const char* kListFieldNames[8] = {"OrderNumber", "Name", "PRIM",      "GEOM",
                                                   "Last",        "Json", "Reserved1", "Reserved2"};
inline constexpr uint8_t kListFieldTypes[8] = {1, 4, 1, 5, 2, 4, 4, 5};
// The name a new list table gets.
inline constexpr const char* kListTableName = "Default";
// The ordering every list reader asks for.
inline constexpr const char* kListOrder = "ORDER BY OrderNumber";

// A list file: a feature store whose first table is the list table of routes,
// marks, notices or corrections (order number, name, primitive kind, a run of
// 8-byte points, the time of the last write, a JSON text, two reserved
// columns). The stores make one for the length of one operation: open (or
// create), work through table(), let it go.
class ListFile : public DataSource {
 public:
  ListFile() = default;
  // Forgets the table handle and closes the store.
  ~ListFile() override;

  // Replaces any file at the path by a new list file with an empty list
  // table, made whole under a temporary name and renamed into place, and
  // opens it. False, the path as it was, when the store or its table cannot
  // be made.
  bool Create(const std::string& path);
  // Opens an existing list file: its first table must be an attribute table
  // holding the eight list fields (any name, extra fields allowed). Never
  // creates or changes the file; false, closed, otherwise.
  bool Open(const std::string& path) override;
  void Close() override;

  // Readies the list file a store of this device keeps (the user's routes,
  // the user's marks) before its first use: a missing one is made; one a
  // crash left without its list table and rows is made anew; a damaged one
  // is set aside with a log line naming it and made anew. `made` (may be
  // null) tells whether a new file was made. False, logged, when no list file
  // can be used there (another kind of file is left as it is).
  static bool Ready(const std::string& path, bool* made = nullptr);
  // Checks a list file before a store loads it (the cloud's files are only
  // read, never made here): a damaged one is set aside with a log line
  // naming it, so the list loads empty rather than in part. An empty or
  // table-less one simply loads as an empty list.
  static void CheckBeforeLoad(const std::string& path);

  // The list table; null while none is bound.
  FeatureTable* table() const { return table_; }

  // Opens a cursor over every row of the list table in list order, selecting
  // every field of the table. False when no table is bound or the statement
  // does not prepare.
  bool QueryAll(FeatureCursor& cursor);

 private:
  FeatureTable* table_ = nullptr;  // owned by the store
};

// One transaction of a store's change on the file at path, as the list
// writer (core/list_writer.h) runs it: opens the file, takes its table (the
// list table for an empty name, else that feature table: "EBL", "FRM"),
// begins at once for writing, runs `work` and commits. "" once committed;
// else why not, in the system's or SQLite's words, nothing changed.
std::string WriteListTable(const std::string& path, const std::string& tableName,
                           const std::function<bool(DataSource&, FeatureTable&)>& work);

// The row id a new row of the table gets: `wanted` while no row holds it
// (the store picked it above every id it knows of), else one above every
// row's (another process took it meanwhile). 0 when the table cannot be read.
int32_t FreeRowId(DataSource& file, const FeatureTable& table, int32_t wanted);

// The row id a store's id names now: a row another process took before this
// program's insert reached the file was moved to a free one (FreeRowId), and
// the store notes the move so that its later changes follow the row.
int32_t MovedRowId(const std::map<int32_t, int32_t>& moved, int32_t id);

// Returns the points of a GEOM blob: whole 8-byte points (x, y little-endian
// signed 32-bit world centimetres), a shorter tail ignored.
std::vector<IntPoint> DecodeListPoints(std::span<const uint8_t> blob);
// Appends one point in the GEOM encoding.
void AppendListPoint(std::vector<uint8_t>& blob, IntPoint point);

// Returns the text SQLite keeps for a double bound to a TEXT column (15
// significant digits, "1500.0"): how numbers are stored in the text columns
// of the user's files, so they read back as the number.
std::string StoredDoubleText(double value);

}  // namespace Velmar
