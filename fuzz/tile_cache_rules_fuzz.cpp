// Runs arbitrary response headers through the tile cache rules: lines of
// "name: value"; the first eight bytes give the current time. The expiry is
// always later than now (or saturated) and the call never throws.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "view/tile_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  int64_t now = 0;
  std::memcpy(&now, data, 8);
  now = now % (int64_t(1) << 40);
  if (now < 0) now = -now;
  const std::string text(reinterpret_cast<const char*>(data + 8), size - 8);
  Velmar::HttpCli::HeaderMap headers;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) headers.emplace(line.substr(0, colon), line.substr(colon + 1));
    at = end + 1;
  }
  Velmar::TileRecord record;
  const int64_t expires = record.FromResponse(headers, now);
  if (expires <= now) __builtin_trap();
  std::string path;
  Velmar::ExpandTilePath(text, Velmar::TileKey{uint8_t(data[0]), data[1], data[2]}, path);
  return 0;
}
