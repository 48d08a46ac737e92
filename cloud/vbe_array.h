#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cloud/vbe_slice.h"

namespace Velmar::VBE {

// An indexed view of one array value's elements. It does not own the
// payload, which must outlive the view. The element offsets are found by one
// walk on first access and shared by copies of the view; a view and its
// copies are used by one thread at a time.
class Array {
 public:
  // The empty view.
  Array() = default;
  // Covers the payload when the Slice holds a complete array; else empty.
  explicit Array(const Slice& value);

  bool empty() const { return payload_ == nullptr; }
  const uint8_t* payload() const { return payload_; }
  uint32_t payloadLength() const { return length_; }

  // Walks the payload once and records where each element starts. A
  // malformed or truncated element is recorded and ends the walk.
  void BuildIndex() const;
  // Returns the number of recorded elements.
  uint32_t Count() const;
  // Returns element i up to the end of the payload; the empty Slice when i is
  // out of range.
  Slice At(uint32_t i) const;

 private:
  const uint8_t* payload_ = nullptr;
  uint32_t length_ = 0;
  mutable std::shared_ptr<std::vector<uint32_t>> index_;
};

}  // namespace Velmar::VBE
