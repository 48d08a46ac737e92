/*
 * Turns tile records into flat byte values and back, derives a tile's expiry from HTTP response
 * headers, and builds key texts and request paths from tile numbers. Encode and Decode share one
 * fixed layout, so a change to either must be matched in the other. FromResponse sets only the
 * cache facts, so the picture has to be put into data separately before Encode.
 */
#include "view/tile_record.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <map>

#include "core/fixed_buffer.h"
#include "core/saturating.h"
#include "core/text_util.h"
#include "net/http_date.h"

namespace Velmar {
namespace {

constexpr size_t kHeaderBytes = 18;
constexpr int64_t kDefaultLifetimeS = 300;

// Works by shifts, so the byte order does not depend on the machine: 300 in 2 bytes is 0x2C, 0x01.
// A time of -1 becomes eight 0xFF bytes, which GetLe and the signed cast in Decode turn back into
// -1.
void PutLe(uint8_t* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = uint8_t(v >> (8 * i));
}

uint64_t GetLe(const uint8_t* in, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t(in[i]) << (8 * i);
  return v;
}

// The value of a whole number, saturated at the 64-bit range.
int64_t SaturatedInteger(std::string_view text) {
  const bool negative = text.front() == '-';
  if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max());
  // from_chars leaves magnitude at 0 on overflow, so it is set just past the signed maximum to
  // make the lines below saturate.
  if (error == std::errc::result_out_of_range || end != text.data() + text.size()) magnitude = kMax + 1;
  if (negative) return magnitude > kMax ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
  return magnitude > kMax ? std::numeric_limits<int64_t>::max() : int64_t(magnitude);
}

// The cache-control directives that have a value, name -> value.
std::map<std::string, std::string> Directives(std::string_view value) {
  std::map<std::string, std::string> out;
  std::vector<std::string> pieces;
  SplitBySeparator(value, pieces, ",", true);
  for (const std::string& piece : pieces) {
    std::vector<std::string> parts;
    SplitBySeparator(piece, parts, "=", false);
    // Directives without a value, such as no-store, do not give two parts and are skipped; a
    // repeated name keeps its last value.
    if (parts.size() == 2) out[parts[0]] = parts[1];
  }
  return out;
}

}  // namespace

std::string TileKeyText(const TileKey& key) {
  return std::to_string(unsigned(key.zoom)) + "/" + std::to_string(key.x) + "/" + std::to_string(key.y);
}

std::shared_ptr<FixedBuffer> TileRecord::Encode() const {
  const size_t etagBytes = etag.size() <= 0xFFFF ? etag.size() : 0;
  std::vector<uint8_t> out(kHeaderBytes + etagBytes + data.size());
  PutLe(out.data(), uint64_t(expires), 8);
  PutLe(out.data() + 8, uint64_t(lastModified), 8);
  PutLe(out.data() + 16, etagBytes, 2);
  if (etagBytes > 0) std::memcpy(out.data() + kHeaderBytes, etag.data(), etagBytes);
  if (!data.empty()) std::memcpy(out.data() + kHeaderBytes + etagBytes, data.data(), data.size());
  return MakeFixedBuffer(out.data(), out.size());
}

bool TileRecord::Decode(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr) size = 0;
  // The times are filled in as far as the bytes reach, so they may have changed even when the
  // result is false.
  if (size >= 8) expires = int64_t(GetLe(bytes, 8));
  if (size >= 16) lastModified = int64_t(GetLe(bytes + 8, 8));
  if (size < kHeaderBytes) return false;
  const size_t n = size_t(GetLe(bytes + 16, 2));
  // The subtraction cannot wrap, because shorter values have already returned.
  if (n > size - kHeaderBytes) return false;
  etag.assign(reinterpret_cast<const char*>(bytes) + kHeaderBytes, n);
  data.assign(bytes + kHeaderBytes + n, bytes + size);
  return true;
}

int64_t TileRecord::FromResponse(const HttpCli::HeaderMap& headers, int64_t nowS) {
  expires = -1;
  lastModified = -1;
  etag.clear();
  bool maxAgeSeen = false;
  for (const auto& [rawName, value] : headers) {
    std::string name = rawName;
    ToLowerInPlace(name);
    if (name == "last-modified") {
      lastModified = ParseHttpDate(value);
    } else if (name == "cache-control") {
      const auto directives = Directives(value);
      const auto it = directives.find("max-age");
      if (it != directives.end() && IsSignedInteger(it->second)) {
        maxAgeSeen = true;
        expires = SaturatingAdd(nowS, SaturatedInteger(it->second));
      }
    } else if (name == "expires") {
      if (!maxAgeSeen) expires = ParseHttpDate(value);
    } else if (name == "etag") {
      etag = value;
    }
  }
  // Also catches the -1 of absent headers. With nowS 1000, max-age=60 gives 1060, but max-age=0
  // gives 1000 and so becomes 1300.
  if (nowS >= expires) expires = nowS + kDefaultLifetimeS;
  return expires;
}

bool IsSignedInteger(std::string_view text) {
  if (text.empty()) return false;
  if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool ExpandTilePath(std::string_view pathTemplate, const TileKey& key, std::string& path) {
  path.clear();
  for (size_t i = 0; i < pathTemplate.size(); ++i) {
    const char c = pathTemplate[i];
    if (c != '%') {
      path += c;
      continue;
    }
    // Steps onto the place-holder letter; on failure path keeps what was expanded so far.
    if (++i == pathTemplate.size()) return false;
    switch (pathTemplate[i]) {
      case '%': path += '%'; break;
      case 'x': path += std::to_string(key.x); break;
      case 'y': path += std::to_string(key.y); break;
      case 'z': path += std::to_string(unsigned(key.zoom)); break;
      default: return false;
    }
  }
  return true;
}

}  // namespace Velmar
