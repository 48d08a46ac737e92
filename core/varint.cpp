/*
 * Packs integers seven bits to a byte and builds the id-set format on top. The readers advance the
 * caller's position as they consume bytes, even when they fail, so successive calls walk one
 * buffer.
 */
#include "core/varint.h"

namespace Velmar {

namespace {

template <typename T, int kMaxGroups>
bool ReadVarint(const uint8_t* bytes, size_t& pos, size_t end, T& value) {
  value = 0;
  int group = 0;
  while (pos < end) {
    const uint8_t b = bytes[pos++];
    // Groups past the width of T shift out: the last byte adds only its low bits.
    value |= static_cast<T>(static_cast<T>(b & 0x7F) << (7 * group));
    if ((b & 0x80) == 0) return true;
    // The last allowed byte ends the value even with its high bit set; this also keeps the shift
    // at most 28 or 63, below the width of T.
    if (++group == kMaxGroups) return true;
  }
  return false;
}

}  // namespace

int WriteVarint(std::vector<uint8_t>& out, uint64_t value) {
  int count = 1;
  while (value > 0x7F) {
    out.push_back(static_cast<uint8_t>((value & 0x7F) | 0x80));
    value >>= 7;
    ++count;
  }
  out.push_back(static_cast<uint8_t>(value));
  return count;
}

bool ReadVarint32(const uint8_t* bytes, size_t& pos, size_t end, uint32_t& value) {
  return ReadVarint<uint32_t, 5>(bytes, pos, end, value);
}

bool ReadVarint64(const uint8_t* bytes, size_t& pos, size_t end, uint64_t& value) {
  return ReadVarint<uint64_t, 10>(bytes, pos, end, value);
}

void EncodeIdSet(const std::set<int64_t>& ids, std::vector<uint8_t>& out) {
  WriteVarint(out, ids.size());
  for (const int64_t id : ids) {
    const uint64_t u = static_cast<uint64_t>(id);
    // Folding the sign into the lowest bit keeps small negatives short: -1 becomes 1, 1 becomes 2,
    // -2 becomes 3.
    WriteVarint(out, (u << 1) ^ static_cast<uint64_t>(id >> 63));
  }
}

bool DecodeIdSet(const uint8_t* bytes, size_t& pos, size_t end, std::set<int64_t>& ids) {
  uint64_t count = 0;
  if (!ReadVarint64(bytes, pos, end, count)) return false;
  // Every id takes at least one byte: a count beyond what remains cannot be met.
  if (count > end - pos) {
    pos = end;
    return false;
  }
  // Ids gather here first, so that neither truncation nor a repeat, which leaves fewer entries
  // than the count, touches the caller's set.
  std::set<int64_t> working;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t v = 0;
    if (!ReadVarint64(bytes, pos, end, v)) return false;
    working.insert(static_cast<int64_t>((v >> 1) ^ (0 - (v & 1))));
  }
  if (working.size() < count) return false;
  ids.insert(working.begin(), working.end());
  return true;
}

}  // namespace Velmar
