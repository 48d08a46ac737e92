#pragma once

#include <cstdint>
#include <vector>

#include "core/geo_types.h"
#include "core/view_mapping.h"

namespace Velmar {

// One tile of a view's tile grid: columns grow to the right, rows upwards
// (towards north when the view is not rotated).
struct TilePosition {
  int32_t column = 0;
  int32_t row = 0;

  friend constexpr bool operator==(const TilePosition&, const TilePosition&) = default;
};

// Returns the scale key of a scale in pixels per world metre: the world's
// width in pixels, rounded half up and clamped to 16 .. 4,007,501,668.
uint32_t ScaleKeyOf(double scalePxPerM);

// Returns the view key under which the rendered-tile cache files a view's
// tiles: the scale key in the high half, the rotation in the low half. Keys
// order by scale first, then by rotation.
constexpr uint64_t MakeViewKey(uint32_t scaleKey, int32_t rotationCentiDeg) {
  return (static_cast<uint64_t>(scaleKey) << 32) | static_cast<uint32_t>(rotationCentiDeg);
}

// Returns a tile position as one number: the row in the high half, the column
// in the low half.
constexpr uint64_t TilePositionKey(int32_t column, int32_t row) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32) | static_cast<uint32_t>(column);
}

// The tiles that cover a chart view at one tile size, in the order the
// renderer visits them (nearest to the centre tile first), with the view key
// that files them in the rendered-tile cache. One per render, owned by the
// render thread.
//
// The view is given as its world-to-screen mapping; the tile grid is anchored
// at the world origin in the frame turned by the view's rotation, so it is
// aligned with the screen whatever the rotation.
class TileCover {
 public:
  // Fills the cover of the viewport (screen pixels, right and bottom
  // exclusive) for the view at tiles of tileSize pixels, and returns the
  // scale key. The list is empty when the viewport and the world do not
  // overlap or the tile size is not positive.
  uint32_t Compute(const RectI& viewport, const ViewMapping& view, int32_t tileSize);

  // Returns the cache key of the covered view.
  uint64_t ViewKey() const { return MakeViewKey(scaleKey, rotationCentiDeg); }

  // Returns where a tile of this cover lies on the screen.
  RectI TileRectOnScreen(TilePosition tile) const;

  int32_t rotationCentiDeg = 0;
  uint32_t scaleKey = 0;
  int32_t tileSizePx = 0;
  int32_t centerColumn = 0;  // the tile under the viewport's centre pixel
  int32_t centerRow = 0;
  int32_t originX = 0;  // top-left corner of the centre tile on the screen
  int32_t originY = 0;
  bool partial = false;  // rotated, with part of the viewport outside the world
  std::vector<TilePosition> tiles;

 private:
  void CollectTiles(const ViewMapping& view, int32_t firstColumn, int32_t lastColumn, int32_t topRow,
                    int32_t bottomRow);
  void SortNearestFirst();
};

}  // namespace Velmar
