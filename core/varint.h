#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace Velmar {

// Unsigned little-endian base-128 integers: 7 bits a byte, least significant
// group first, the high bit set on every byte but the last. The binary messages
// of the cloud and target-server clients and the stored id sets use them.

// Appends the varint of `value`; returns the number of bytes appended (1 to 10).
int WriteVarint(std::vector<uint8_t>& out, uint64_t value);

// Reads a varint of at most 5 bytes from bytes[pos..end) into `value` and moves
// `pos` past it. A longer varint is cut after its fifth byte and read as valid.
// Returns false when `end` comes first; `value` then holds the bits gathered and
// `pos` equals `end`.
bool ReadVarint32(const uint8_t* bytes, size_t& pos, size_t end, uint32_t& value);

// As ReadVarint32 with 64 bits and at most 10 bytes.
bool ReadVarint64(const uint8_t* bytes, size_t& pos, size_t end, uint64_t& value);

// Appends a set of ids as: the count, then each id in ascending order,
// zigzag-mapped ((id << 1) ^ (id >> 63)), all as varints.
void EncodeIdSet(const std::set<int64_t>& ids, std::vector<uint8_t>& out);

// Reads an id set written by EncodeIdSet from bytes[pos..end) and adds its ids
// to `ids` (not cleared first). Returns false for truncated bytes or an id named
// twice; `ids` is then left as it was. `pos` ends after the last id read.
bool DecodeIdSet(const uint8_t* bytes, size_t& pos, size_t end, std::set<int64_t>& ids);

}  // namespace Velmar
