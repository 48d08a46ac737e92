#include "cloud/vbe_bounds.h"

#include <vector>

namespace Velmar::VBE {

std::string CheckBounds(const Slice& value, const Bounds& bounds) {
  const uint8_t* data = value.data();
  const uint32_t length = value.length();
  // The end of each array being walked, outermost first; never deeper than
  // the bound, so the walk's own memory stays small.
  std::vector<uint32_t> ends;
  std::vector<uint32_t> counts;
  uint64_t elements = 0;
  uint32_t pos = 0;
  for (;;) {
    while (!ends.empty() && pos >= ends.back()) {
      ends.pop_back();
      counts.pop_back();
      // The one value, walked: what follows it is another value's.
      if (ends.empty()) return {};
    }
    if (pos >= length) return {};  // all there was (of a partial value: so far)
    if (!ends.empty()) {
      if (++counts.back() > bounds.maxArrayElements) {
        return "an array of more than " + std::to_string(bounds.maxArrayElements) + " elements";
      }
      if (++elements > bounds.maxElements) {
        return "more than " + std::to_string(bounds.maxElements) + " elements in all";
      }
    }
    // An element ends with its array, as the decoders read it.
    const uint32_t limit = ends.empty() ? length : ends.back();
    Header header;
    const Measured m = MeasureHeader(Slice(data + pos, limit - pos), header);
    if (m.status == MeasureStatus::kMalformed) return {};
    const bool headerHere = m.status == MeasureStatus::kComplete || header.payloadOffset > 1 ||
                            (header.info != kLongLength && header.type >= kText);
    if (header.type == kArray && headerHere) {
      if (ends.size() >= bounds.maxDepth) {
        return "arrays nested deeper than " + std::to_string(bounds.maxDepth) + " levels";
      }
      // A partial array's end lies beyond the bytes here; the walk stops at
      // their end.
      const uint64_t end = uint64_t{pos} + header.payloadOffset + header.payloadLength;
      ends.push_back(m.status == MeasureStatus::kComplete ? static_cast<uint32_t>(end) : limit);
      counts.push_back(0);
      pos += header.payloadOffset;
      continue;
    }
    if (m.status != MeasureStatus::kComplete) return {};  // the bytes here end inside it
    pos += m.size;
    if (ends.empty()) return {};  // the one value, walked
  }
}

}  // namespace Velmar::VBE
