#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

// Field type codes of a feature table's attribute schema.
inline constexpr uint8_t kFieldInt32 = 1;
inline constexpr uint8_t kFieldInt64 = 2;
inline constexpr uint8_t kFieldDouble = 3;
inline constexpr uint8_t kFieldText = 4;
inline constexpr uint8_t kFieldBytes = 5;
inline constexpr uint8_t kFieldInt32Alt = 6;  // stored and bound like kFieldInt32

// One attribute field of a feature table. Shared by reference counting between
// the field lists that hold it; never changed once made.
struct FieldInfo {
  std::string name;  // UTF-8, letter case as given
  uint8_t type = 0;  // field type code
};

// The attribute schema of a feature table: fields in column order plus a map
// from the ASCII-lower-cased name to the position. Names are kept unique
// (ignoring ASCII case) and clear of the store's own column names by Add and
// InsertFront, which append a "_<n>" suffix where needed.
class FieldList {
 public:
  FieldList() = default;
  FieldList(const FieldList&) = delete;
  FieldList& operator=(const FieldList&) = delete;

  int32_t size() const { return static_cast<int32_t>(fields_.size()); }
  bool empty() const { return fields_.empty(); }
  // Returns the field at a position; null outside 0 .. size() - 1.
  std::shared_ptr<const FieldInfo> At(int32_t position) const;

  // Returns the position of the name, ignoring ASCII case; -1 when absent.
  int32_t IndexOf(std::string_view name) const;
  // Appends a new field, its name made unique by a suffix. False only when
  // memory runs out.
  bool Add(std::string_view name, uint8_t type);
  // Inserts a new field at position 0, its name made unique by a suffix.
  bool InsertFront(std::string_view name, uint8_t type);
  // Appends the same shared field unless its lower-cased name is present; no
  // renaming. False for a null field or a name already held.
  bool AddShared(std::shared_ptr<const FieldInfo> info);
  // Removes the first field; false on an empty list.
  bool RemoveFront();
  // Recomputes the name map from the fields.
  void RebuildIndex();

 private:
  // Returns the field as it would be entered: the name plus the suffix that
  // keeps it unique, and that key lower-cased.
  std::shared_ptr<FieldInfo> MakeUnique(std::string_view name, uint8_t type, std::string& key) const;

  std::vector<std::shared_ptr<const FieldInfo>> fields_;
  std::map<std::string, int32_t> index_;  // lower-cased name -> position
};

// Returns true when the name is one of the store's own column names
// (VELMAR_ID, VELMAR_RD, VELMAR_GE and the four box columns), ASCII case ignored.
bool IsReservedFieldName(std::string_view name);

// Reads a FIELDS blob (int32 count, then per field: u8 type, u16 length, the
// name's bytes; little-endian) into list with Add. Returns false, leaving the
// list as it was, when the count is negative, a field runs past the blob or a
// name holds a zero byte; bytes after the last field are ignored.
bool ParseFieldsBlob(std::span<const uint8_t> blob, FieldList& list);
// Appends the FIELDS blob of the list to out. Returns false, appending
// nothing, when a name is longer than 65535 bytes.
bool BuildFieldsBlob(const FieldList& list, std::vector<uint8_t>& out);

}  // namespace Velmar
