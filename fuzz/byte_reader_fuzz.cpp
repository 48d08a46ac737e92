// Byte readers, varints and the id-set decoder over arbitrary bytes: reads must
// stay inside the input, positions must only move forward to at most the end,
// and every decoded id set must survive a round trip through its encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "core/fixed_buffer.h"
#include "core/reader.h"
#include "core/varint.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void FuzzVarints(const uint8_t* data, size_t size) {
  for (size_t pos = 0; pos < size;) {
    const size_t before = pos;
    uint32_t v32 = 0;
    const bool ok = Velmar::ReadVarint32(data, pos, size, v32);
    Check(pos > before && pos <= size && pos - before <= 5);
    Check(ok || pos == size);
  }
  for (size_t pos = 0; pos < size;) {
    const size_t before = pos;
    uint64_t v64 = 0;
    const bool ok = Velmar::ReadVarint64(data, pos, size, v64);
    Check(pos > before && pos <= size && pos - before <= 10);
    Check(ok || pos == size);
    if (ok) {
      // A canonical re-encoding reads back as the same value.
      std::vector<uint8_t> out;
      const int n = Velmar::WriteVarint(out, v64);
      Check(n >= 1 && n <= 10 && static_cast<size_t>(n) == out.size());
      size_t p = 0;
      uint64_t again = 0;
      Check(Velmar::ReadVarint64(out.data(), p, out.size(), again) && again == v64 && p == out.size());
    }
  }
}

void FuzzIdSet(const uint8_t* data, size_t size) {
  std::set<int64_t> ids = {INT64_MIN, 0};
  const std::set<int64_t> before = ids;
  size_t pos = 0;
  if (!Velmar::DecodeIdSet(data, pos, size, ids)) {
    Check(ids == before);
    return;
  }
  Check(pos <= size);
  std::set<int64_t> decoded;
  size_t p = 0;
  Check(Velmar::DecodeIdSet(data, p, size, decoded) && p == pos);
  std::vector<uint8_t> encoded;
  Velmar::EncodeIdSet(decoded, encoded);
  std::set<int64_t> again;
  p = 0;
  Check(Velmar::DecodeIdSet(encoded.data(), p, encoded.size(), again) && again == decoded && p == encoded.size());
}

void FuzzMemReader(const uint8_t* data, size_t size) {
  // The first byte picks the chunk sizes; the rest is the block.
  if (size == 0) return;
  const uint8_t step = data[0];
  const uint8_t* block = data + 1;
  const int32_t blockSize = static_cast<int32_t>(size - 1);
  Velmar::MemReader reader(block, blockSize);
  std::vector<uint8_t> got;
  uint8_t chunk[256];
  for (int round = 0; round < 100000; ++round) {
    const int32_t want = static_cast<int32_t>((step + round * 37) % 257);
    const int32_t n = reader.Read(chunk, want);
    Check(n >= 0 && n <= want);
    if (want > 0 && n == 0) break;
    got.insert(got.end(), chunk, chunk + n);
  }
  Check(got.size() == static_cast<size_t>(blockSize) &&
        (blockSize == 0 || std::memcmp(got.data(), block, got.size()) == 0));

  auto copy = Velmar::MakeFixedBuffer(block, static_cast<size_t>(blockSize));
  Check(copy != nullptr && copy->size() == blockSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzVarints(data, size);
  FuzzIdSet(data, size);
  FuzzMemReader(data, size);
  return 0;
}
