#pragma once

#include <cstdint>
#include <string>

#include "cloud/vbe_slice.h"

namespace Velmar::VBE {

// How large a value from outside may be in what it holds: its arrays
// nested no deeper than maxDepth (the outermost array is level 1), none of
// them with more than maxArrayElements elements (a map counts its keys and
// values), and no more than maxElements elements in all. Decoding a value
// costs memory by its elements far more than by its bytes: these bounds
// keep what one value can make the program hold in step with what any
// record needs.
// The default bounds nothing.
struct Bounds {
  uint32_t maxDepth = UINT32_MAX;
  uint32_t maxArrayElements = UINT32_MAX;
  uint32_t maxElements = UINT32_MAX;
};

// Returns why the value at the start of the Slice passes the bounds, in
// words ("arrays nested deeper than 16 levels", "an array of more than 40000
// elements", "more than 400000 elements in all"), or empty when it stays
// within them. Walks the value once, without recursion; a malformed element
// ends the walk (the decoders refuse it). The Slice may hold only the
// beginning of a value still arriving: what is there is walked, so a value
// nested too deep or too long is refused from its first bytes on. Bytes
// after the value (the next message of a stream) are never walked: each
// value is held to the bounds on its own.
std::string CheckBounds(const Slice& value, const Bounds& bounds);

}  // namespace Velmar::VBE
