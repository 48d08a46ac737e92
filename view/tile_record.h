#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_cli.h"

namespace Velmar {

class FixedBuffer;

// One tile of the Web-Mercator pyramid: column x from 180 W, row y from the
// north edge. Keys order by zoom, then x, then y.
struct TileKey {
  uint8_t zoom = 0;
  uint32_t x = 0;
  uint32_t y = 0;

  friend constexpr auto operator<=>(const TileKey&, const TileKey&) = default;
};

// The tile database key of a tile: "zoom/x/y" in decimal.
std::string TileKeyText(const TileKey& key);

// One stored tile with the HTTP cache facts needed to revalidate it. Times are
// seconds since 1970 UTC, -1 when unknown. The tile is fresh while the
// current time is not later than expires.
struct TileRecord {
  int64_t expires = -1;
  int64_t lastModified = -1;
  std::string etag;           // as received, quotes included; empty when none
  std::vector<uint8_t> data;  // the picture as sent; empty for a blank tile

  // The stored value: expires and lastModified (8 bytes each, signed), the
  // ETag's length (2 bytes, unsigned) and bytes, then the picture; all
  // little-endian. An ETag longer than 65 535 bytes is stored as none.
  std::shared_ptr<FixedBuffer> Encode() const;
  // False (a missing tile) for a value shorter than 18 bytes or one whose
  // ETag runs past its end.
  bool Decode(const uint8_t* bytes, size_t size);

  // Fills expires, lastModified and etag from response headers (names in any
  // case) by the cache rules: max-age wins over Expires in any order; a
  // max-age that is not a whole number is ignored, one out of range saturates;
  // an expiry not after nowS becomes nowS + 300. Returns expires; data is not
  // touched.
  int64_t FromResponse(const HttpCli::HeaderMap& headers, int64_t nowS);
};

// True for a non-empty text of digits with an optional leading sign that is
// followed by at least one digit.
bool IsSignedInteger(std::string_view text);

// Expands a request path template: %z, %x, %y by the tile's numbers and %% by
// %. False for any other place-holder or a trailing %.
bool ExpandTilePath(std::string_view pathTemplate, const TileKey& key, std::string& path);

}  // namespace Velmar
