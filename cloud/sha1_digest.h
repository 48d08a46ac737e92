#pragma once

#include <string>
#include <string_view>

namespace Velmar::Shoal {

inline constexpr size_t kSha1Bytes = 20;

// Returns the 20-byte SHA-1 digest of `first` immediately followed by
// `second` (no separator), as raw bytes; empty only if the digest could not
// be computed. The token request hashes the device id and the token with it.
std::string Sha1Digest(std::string_view first, std::string_view second);

}  // namespace Velmar::Shoal
