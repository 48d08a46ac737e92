#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Velmar {

// A heap byte buffer of exactly the size asked for, with no spare capacity, so
// cached tiles and records cost no more than their bytes. Buffers are not
// copied: they are made as shared objects and handed on by shared pointer; the
// creator fills one, everyone after it only reads.
class FixedBuffer {
 public:
  FixedBuffer() = default;
  ~FixedBuffer();
  FixedBuffer(const FixedBuffer&) = delete;
  FixedBuffer& operator=(const FixedBuffer&) = delete;

  // Makes the buffer n bytes long. The same size keeps the contents; any other
  // size drops them (new bytes are not initialised); n <= 0 empties it.
  // Returns false when the memory cannot be had, leaving the buffer empty.
  bool Resize(int32_t n);

  // Replaces the contents with a copy of n bytes. A null pointer, n == 0 or a
  // negative n empties the buffer and returns true; false when the memory
  // cannot be had (the buffer is then empty).
  bool Assign(const void* bytes, int32_t n);

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  int32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const uint8_t> bytes() const { return {data_, static_cast<size_t>(size_)}; }

 private:
  void Free();

  uint8_t* data_ = nullptr;  // owned; null when empty
  int32_t size_ = 0;
};

// Returns a new shared buffer holding a copy of exactly the given bytes; an
// empty pointer when the memory cannot be had or the range exceeds 2^31 - 1
// bytes.
std::shared_ptr<FixedBuffer> MakeFixedBuffer(const void* bytes, size_t n);

}  // namespace Velmar
