// The whole-cell check: every record a drawing pass could reach must lie in
// the file and read, so that a damaged cell is refused as a whole.
#include <string>
#include <utility>

#include "chart/cell_feature.h"
#include "chart/cell_layout.h"
#include "chart/vec_file.h"

namespace Velmar {

using namespace CellLayout;

namespace {

// Follows each object group from its root down to the feature records, reading into buffers of the
// Checker's own so that g_cellRecords stays untouched. CheckRecords tests the lookup and
// feature-key tables first, then runs one Checker over the groups: Node recurses through the
// index, Leaf reads a block of entries, and Span follows a line or area entry to its geometry,
// edges and feature. The three budgets are spent by the groups together, and the first failure
// leaves its text in why and ends the walk.
constexpr int kMaxDepth = 32;
constexpr size_t kMaxNode = 1 + size_t(kIndexEntrySize) * 255;

struct Checker {
  explicit Checker(const VECFile& c) : cell(c) {}

  const VECFile& cell;
  int32_t entrySize = 0;
  uint8_t primitive = 0;
  int64_t nodesLeft = 0;
  int64_t entriesLeft = 0;  // every leaf entry has bytes of its own: more means one is read twice
  int64_t bytesLeft = 0;    // edges are shared, but not without end
  std::string why;
  CellFeature feature;
  VECFile::AreaData area;
  VECFile::PointData points;

  bool Fail(const std::string& what, int64_t offset, const char* problem = "does not fit the file") {
    why = what + " at byte " + std::to_string(offset) + " " + problem + " (" + std::to_string(cell.fileSize()) +
          " bytes)";
    return false;
  }

  bool Span(const uint8_t* entry) {
    const int32_t offset = LoadI32(entry + 16), size = LoadI32(entry + 20);
    // Only an area has its ring sizes checked; for a line, ReadLine leaves bytes after the edge
    // references unread as a ring count.
    const bool read = primitive == 3 ? area.Read(cell, offset, size) : area.ReadLine(cell, offset, size);
    if (!read) return Fail("geometry record", offset);
    bytesLeft -= size;
    for (int32_t i = 0; i < area.edgeCount() && bytesLeft >= 0; ++i) {
      if (!points.Read(cell, area.EdgeOffset(i), area.EdgeSize(i))) return Fail("edge", area.EdgeOffset(i));
      bytesLeft -= area.EdgeSize(i);
    }
    if (bytesLeft < 0) return Fail("geometry", offset, "reads the file over and over");
    // The feature record starts where the geometry record ends: offset 1000 and size 40 put it at
    // byte 1040. The sum is 64-bit because two int32 values can overflow.
    return cell.ReadFeature(int64_t{offset} + size, feature) || Fail("feature record", int64_t{offset} + size);
  }

  bool Leaf(int32_t offset, uint8_t count) {
    uint8_t leaf[kLeafBytes];
    const int32_t bytes = int32_t{count} * entrySize;
    // The size test must come before the read, because leaf is a fixed buffer and count is taken
    // from the file.
    if (bytes > kLeafBytes || !cell.ReadAt(offset, leaf, size_t(bytes))) return Fail("leaf block", offset);
    entriesLeft -= count;
    if (entriesLeft < 0) return Fail("leaf block", offset, "is reached more often than the file has entries");
    for (uint8_t i = 0; i < count; ++i) {
      const uint8_t* entry = leaf + size_t(i) * size_t(entrySize);
      if (entrySize == kSpanEntrySize) {
        if (!Span(entry)) return false;
        continue;
      }
      // The feature offset sits behind the depth and flags in a sounding, but behind a single flag
      // byte in a point.
      const int32_t record = LoadI32(entry + (entrySize == kSoundingEntrySize ? 13 : 9));
      if (!cell.ReadFeature(record, feature)) return Fail("feature record", record);
    }
    return true;
  }

  bool Node(int32_t offset, uint8_t count, int depth) {
    if (--nodesLeft < 0 || depth > kMaxDepth) {
      return Fail("index node", offset, "lies deeper or is reached more often than the file allows");
    }
    // Each level needs a buffer of its own: the loop below still reads its remaining entries after
    // a child has been visited.
    uint8_t node[kMaxNode];
    if (!cell.ReadAt(offset, node, 1 + size_t(kIndexEntrySize) * count)) return Fail("index node", offset);
    for (uint8_t i = 0; i < count; ++i) {
      const uint8_t* entry = node + 1 + size_t(kIndexEntrySize) * i;
      const int32_t child = LoadI32(entry + 16);
      const bool ok = node[0] == kNodeOfNodes ? Node(child, entry[20], depth + 1) : Leaf(child, entry[20]);
      if (!ok) return false;
    }
    return true;
  }
};

}  // namespace

bool VECFile::CheckRecords(std::string* why) const {
  const auto fail = [why](std::string text) {
    if (why != nullptr) *why = std::move(text);
    return false;
  };
  if (lookupSize_ > 0 && !Holds(lookupOffset_, lookupSize_)) {
    return fail("the lookup table at byte " + std::to_string(lookupOffset_) + " does not fit the file");
  }
  KeyTable keys;
  // A table offset of 0 or less means the cell has no key table, which is no failure.
  if (keyTableOffset_ > 0 && !ReadKeyTable(keys)) {
    return fail("the feature-key table at byte " + std::to_string(keyTableOffset_) + " does not fit the file");
  }
  Checker check(*this);
  // Each node takes at least one entry's bytes: more nodes means a loop.
  check.nodesLeft = fileSize_ / kIndexEntrySize + 1;
  check.entriesLeft = fileSize_ / kPointEntrySize + 1;
  // For a file of 1,000,000 bytes this allows 17,048,576 bytes of geometry and edges; the fixed
  // part leaves small cells room for sharing.
  check.bytesLeft = 16 * fileSize_ + (1 << 20);
  for (const ObjectGroup& group : groups_) {
    check.entrySize = EntrySize(group.primitive, group.objectClass);
    check.primitive = group.primitive;
    const bool ok =
        group.treeFlag == 1 ? check.Node(group.offset, group.count, 0) : check.Leaf(group.offset, group.count);
    if (!ok) return fail(check.why);
  }
  return true;
}

}  // namespace Velmar
