/*
 * Gives indexed access to the elements of an encoded array without decoding them, by measuring
 * them one after another on first use and keeping their offsets.
 */
#include "cloud/vbe_array.h"

namespace Velmar::VBE {

Array::Array(const Slice& value) {
  Header header;
  if (MeasureHeader(value, header).status != MeasureStatus::kComplete || header.type != kArray) {
    return;
  }
  payload_ = value.data() + header.payloadOffset;
  length_ = header.payloadLength;
}

void Array::BuildIndex() const {
  if (index_ || payload_ == nullptr || length_ == 0) return;
  auto index = std::make_shared<std::vector<uint32_t>>();
  uint32_t offset = 0;
  while (offset < length_) {
    // Recorded before measuring, so an incomplete last element still counts.
    index->push_back(offset);
    const Measured m = Measure(Slice(payload_ + offset, length_ - offset));
    if (m.status != MeasureStatus::kComplete) break;
    offset += m.size;
  }
  index_ = std::move(index);
}

uint32_t Array::Count() const {
  BuildIndex();
  return index_ ? static_cast<uint32_t>(index_->size()) : 0;
}

Slice Array::At(uint32_t i) const {
  if (i >= Count()) return Slice();
  const uint32_t offset = (*index_)[i];
  // The slice runs to the payload's end, not the element's.
  return Slice(payload_ + offset, length_ - offset);
}

}  // namespace Velmar::VBE
