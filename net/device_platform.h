#pragma once

#include <string_view>

namespace Velmar::Shoal {

// Returns the platform letter of a device identifier of 16 hexadecimal
// characters: 'W', 'A' or 'I' from the two lowest bits of its first byte, or
// 0 when the identifier is malformed or both bits are set.
char DevicePlatform(std::string_view deviceId);

}  // namespace Velmar::Shoal
