#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Velmar {

// Decompresses gzip data (a gzip header is required; zlib and raw deflate
// streams are refused) into out, from its start. An empty out is first made
// 1024 bytes; it grows in 1024-byte steps as needed and may end longer than the
// result. Returns the number of valid bytes, 0 for damaged or non-gzip input
// and for a result over maxBytes (out then grows no further).
uint32_t Inflate(const uint8_t* data, size_t length, std::vector<uint8_t>& out, size_t maxBytes = SIZE_MAX);

// Decompresses a zlib or a gzip stream (told apart by its header) into out,
// which is resized to the result. Returns the number of bytes, or nothing
// for damaged or truncated input and for a result over maxBytes.
std::optional<size_t> InflateStream(const uint8_t* data, size_t length, std::vector<uint8_t>& out, size_t maxBytes);

}  // namespace Velmar
