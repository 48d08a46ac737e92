#pragma once

// The byte layout of a ".vec" cell file, shared by the reader (VECFile) and the
// writer (CellWriter) so that both agree on every offset. All integers in a
// cell are little-endian.

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/geo_types.h"

namespace Velmar::CellLayout {

// File header.
inline constexpr int32_t kHeaderSize = 120;
inline constexpr int32_t kKindByte = 3;
inline constexpr int32_t kVersion = 4;
inline constexpr int32_t kLookupOffset = 8;
inline constexpr int32_t kLookupSize = 12;
inline constexpr int32_t kWord52 = 52;
inline constexpr int32_t kSoundingDivisor = 56;
inline constexpr int32_t kCellBox = 60;  // four doubles, metres
inline constexpr int32_t kGroupCount = 92;
inline constexpr int32_t kWords96 = 96;  // two ints
inline constexpr int32_t kByte106 = 106;
inline constexpr int32_t kEncipheredFlag = 107;
inline constexpr int32_t kGroupTableCrc = 108;
inline constexpr int32_t kSealedBlock = 112;  // one cipher block
inline constexpr int32_t kKeyTableOffset = 112;
inline constexpr int32_t kByte116 = 116;

// Cells newer than this carry a feature-key table.
inline constexpr int32_t kLastVersionWithoutKeys = 20170810;

// Object-group table, from the end of the header.
inline constexpr int32_t kGroupSize = 40;

// Index nodes: a flag byte, then entries of a box, an offset and a count.
inline constexpr int32_t kIndexEntrySize = 21;
inline constexpr uint8_t kNodeOfNodes = 1;

// Leaf blocks.
inline constexpr int32_t kLeafBytes = 192;
inline constexpr int32_t kSpanEntrySize = 24;      // lines and areas
inline constexpr int32_t kSoundingEntrySize = 17;  // points of SOUNDG
inline constexpr int32_t kPointEntrySize = 13;     // other points

// Geometry records of lines and areas: edge count, feature flags, one flag
// per edge, then the edge references from the next multiple of four.
inline constexpr int32_t kMinGeometryRecord = 5;
inline constexpr int32_t kEdgeRefSize = 8;
inline constexpr uint8_t kEdgeReversed = 0x20;

// Feature records: an int length, then at least this many bytes.
inline constexpr int32_t kMinFeatureRecord = 14;
inline constexpr int32_t kAttributeStart = 10;
inline constexpr int32_t kAttributeCountAt = 8;

// Feature-key table: eight unread bytes, four counts, 12-byte items.
inline constexpr int32_t kKeyCountsAt = 8;
inline constexpr int32_t kKeyItemSize = 12;

// Lookup entries: three bytes, viewing group, instruction size, instructions.
inline constexpr int32_t kLookupHeadSize = 11;

// Object classes and primitives the reader treats specially.
inline constexpr int32_t kClassAchare = 4;
inline constexpr int32_t kClassSoundg = 129;
inline constexpr int32_t kClassMcovr = 302;
inline constexpr int32_t kAttributeCatcov = 18;
inline constexpr uint8_t kPrimitivePoint = 1;
inline constexpr uint8_t kPrimitiveLine = 2;
inline constexpr uint8_t kPrimitiveArea = 3;

// Returns the leaf-entry size of a group of that primitive and class.
inline constexpr int32_t EntrySize(uint8_t primitive, int32_t objectClass) {
  if (primitive != kPrimitivePoint) return kSpanEntrySize;
  return objectClass == kClassSoundg ? kSoundingEntrySize : kPointEntrySize;
}

// Returns the offset of the edge references after n edge flags.
inline constexpr int64_t EdgeRefsAt(int64_t n) { return (5 + n + 3) / 4 * 4; }

inline int32_t LoadI32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline uint32_t LoadU32(const uint8_t* p) { return static_cast<uint32_t>(LoadI32(p)); }
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline double LoadF64(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
inline RectI LoadBox(const uint8_t* p) { return RectI{LoadI32(p), LoadI32(p + 4), LoadI32(p + 8), LoadI32(p + 12)}; }

inline void StoreI32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = uint8_t(u);
  p[1] = uint8_t(u >> 8);
  p[2] = uint8_t(u >> 16);
  p[3] = uint8_t(u >> 24);
}
inline void StoreF64(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(bits >> (8 * i));
}
inline void AppendI32(std::vector<uint8_t>& out, int32_t v) {
  const size_t at = out.size();
  out.resize(at + 4);
  StoreI32(out.data() + at, v);
}
inline void AppendF64(std::vector<uint8_t>& out, double v) {
  const size_t at = out.size();
  out.resize(at + 8);
  StoreF64(out.data() + at, v);
}
inline void AppendU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void AppendBox(std::vector<uint8_t>& out, const RectI& r) {
  AppendI32(out, r.left);
  AppendI32(out, r.top);
  AppendI32(out, r.right);
  AppendI32(out, r.bottom);
}

// True when the boxes overlap with a positive area in common: touching
// edges do not count.
inline bool BoxesOverlapStrictly(const RectI& a, const RectI& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// True when the boxes have at least a point in common: touching counts.
inline bool BoxesMeet(const RectI& a, const RectI& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace Velmar::CellLayout
