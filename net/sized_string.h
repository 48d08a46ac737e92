#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

// Length-prefixed texts: a 32-bit little-endian byte count followed by the bytes.
// Used by the storage requests' replies and the stored records of the network
// subsystem.

// Appends the sized text to out; returns 4 plus the text's length.
uint32_t AppendSizedString(std::vector<uint8_t>& out, std::string_view text);

// Reads a sized text at pos. On success advances pos past it and returns true.
// Returns false with pos unchanged when fewer than 4 bytes remain or the count
// runs past size.
bool ReadSizedString(const uint8_t* data, size_t& pos, size_t size, std::string& out);

// Reads the sized text at the start of data. Returns the position just after it,
// with remaining set to the number of bytes that follow, when at least one byte
// follows; otherwise null (also for null data, length 0 or a failed read), with
// remaining 0. text is cleared first and holds what was read.
const uint8_t* TakeSizedString(const uint8_t* data, size_t length, std::string& text, size_t& remaining);

// Returns why a storage space's name is refused, or empty when the UTF-8
// name is not empty, does not start with '.' (a hidden or relative name),
// and holds 1 to 256 characters (counting stops at the first byte that does
// not begin a valid sequence).
std::string_view SpaceNameRefusal(std::string_view name);
// Returns true when SpaceNameRefusal refuses nothing.
bool IsValidSpaceName(std::string_view name);

}  // namespace Velmar
