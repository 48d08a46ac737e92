#include "net/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace Velmar {

namespace {
constexpr size_t kGrowBytes = 1024;
constexpr int kGzipOnlyWindowBits = 31;    // 15-bit window, gzip wrapper required
constexpr int kZlibOrGzipWindowBits = 47;  // 15-bit window, either wrapper
}  // namespace

uint32_t Inflate(const uint8_t* data, size_t length, std::vector<uint8_t>& out, size_t maxBytes) {
  if (data == nullptr && length != 0) return 0;
  z_stream zs{};
  if (inflateInit2(&zs, kGzipOnlyWindowBits) != Z_OK) return 0;
  if (out.empty()) out.resize(kGrowBytes);

  // zlib counts in 32-bit units; feed very large inputs in slices.
  size_t inputLeft = length;
  const uint8_t* next = data;
  size_t written = 0;
  uint32_t result = 0;
  // One byte past the bound tells a result over it from one that fills it.
  const size_t limit = maxBytes == SIZE_MAX ? SIZE_MAX : maxBytes + 1;
  for (;;) {
    if (zs.avail_in == 0 && inputLeft > 0) {
      const size_t slice = inputLeft > UINT_MAX ? UINT_MAX : inputLeft;
      zs.next_in = const_cast<Bytef*>(next);
      zs.avail_in = static_cast<uInt>(slice);
      next += slice;
      inputLeft -= slice;
    }
    if (written >= limit) break;  // more than the caller takes
    if (written == out.size()) out.resize(out.size() + kGrowBytes, 0);
    const size_t space = std::min(out.size(), limit) - written;
    zs.next_out = out.data() + written;
    zs.avail_out = static_cast<uInt>(space > UINT_MAX ? UINT_MAX : space);
    const uInt before = zs.avail_out;
    const int flush = (zs.avail_in == 0 && inputLeft == 0) ? Z_FINISH : Z_NO_FLUSH;
    const int rc = inflate(&zs, flush);
    written += before - zs.avail_out;
    if (rc == Z_STREAM_END) {
      result = written > UINT32_MAX || written > maxBytes ? 0 : static_cast<uint32_t>(written);
      break;
    }
    // Z_OK means progress was made; Z_BUF_ERROR with the output full is zlib
    // asking for room. Anything else is damaged, truncated or not gzip.
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && zs.avail_out == 0) continue;
    break;
  }
  inflateEnd(&zs);
  return result;
}

std::optional<size_t> InflateStream(const uint8_t* data, size_t length, std::vector<uint8_t>& out, size_t maxBytes) {
  out.clear();
  if (data == nullptr && length != 0) return std::nullopt;
  z_stream zs{};
  if (inflateInit2(&zs, kZlibOrGzipWindowBits) != Z_OK) return std::nullopt;
  size_t inputLeft = length;
  const uint8_t* next = data;
  std::optional<size_t> result;
  uint8_t chunk[16384];
  for (;;) {
    if (zs.avail_in == 0 && inputLeft > 0) {
      const size_t slice = inputLeft > UINT_MAX ? UINT_MAX : inputLeft;
      zs.next_in = const_cast<Bytef*>(next);
      zs.avail_in = static_cast<uInt>(slice);
      next += slice;
      inputLeft -= slice;
    }
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = sizeof chunk - zs.avail_out;
    if (out.size() + produced > maxBytes) break;
    out.insert(out.end(), chunk, chunk + produced);
    if (rc == Z_STREAM_END) {
      result = out.size();
      break;
    }
    // Progress, or zlib asking for room it now has; anything else (or no
    // input left before the end) is damage.
    const bool stalled = zs.avail_in == 0 && inputLeft == 0 && produced == 0;
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || stalled) break;
  }
  inflateEnd(&zs);
  if (!result) out.clear();
  return result;
}

}  // namespace Velmar
