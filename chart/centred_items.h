#pragma once

#include <cstdint>

#include "chart/s57_draw.h"
#include "core/feature_geometry.h"
#include "core/geo_types.h"

namespace Velmar {

class CellFeature;
class GeometryI;
class InstSYA;
class S57DrawC;
class S57Dictionary;
class VECFile;
struct DisplaySettings;

// Where an area gets its centred symbols and texts, and whether it gets any:
// its outline must be larger than the least size on screen and the label
// point of the outline must not be covered by a more detailed cell. Computed
// once per feature (the users reset it before each) and then answered from
// the cache. g_areaPlacement is the one instance, used by the thread that
// renders charts.
struct AreaPlacement {
  const GeometryI* outline = nullptr;  // g_scratchGeometry once built
  RectI boundsPx;
  uint8_t computed = 0;
  uint8_t result = 0;
  IntPoint anchor;

  void Reset() { *this = AreaPlacement(); }
  // Returns whether the current area record (g_cellRecords) of the pass's
  // cell gets centred items; anchor holds their pixel.
  bool Place(const S57DrawC& pass);
};

// The same for the items along one shared edge: the edge must be longer than
// the least size on screen, and the point at half its length not covered.
struct EdgePlacement {
  uint8_t computed = 0;
  uint8_t result = 0;
  IntPoint anchor;

  void Reset() { *this = EdgePlacement(); }
  bool Place(const S57Draw::EdgeMark& mark, const S57DrawC& pass);
};

extern AreaPlacement g_areaPlacement;
extern EdgePlacement g_edgePlacement;

// Returns the least on-screen size of centred items in pixels:
// centredItemMinMm / pixelSizeMm (75 by default).
float CentredItemMinPx(const DisplaySettings& settings, float pixelSizeMm);

// Builds the current area record's outline in pixels into g_scratchGeometry
// (one part per ring) through g_drawTransform and writes its pixel bounds.
// False when an edge cannot be read or the outline is empty.
bool ReadAreaOutline(const VECFile& cell, RectI& boundsPx);
// The same, the outline clipped to clipRect (and the bounds clamped to it)
// when its bounds do not lie inside it. The clipper joins the pieces of an
// outline by runs along the clip rectangle's sides, which a fill's edge
// stroke paints; the tile pass therefore clips to RenderRectWide, so those
// runs fall outside the tile.
bool ReadAreaOutlineClipped(const VECFile& cell, RectI& boundsPx, const RectI& clipRect);

// Returns whether an SYA gets a rotation, writing it (0..359): the value of
// its attribute in the feature less the chart rotation, taken as a bearing.
// False when the attribute is missing or empty or there is no dictionary.
bool SymbolRotation(const InstSYA& sya, double chartRotationDeg, const CellFeature& feature,
                    const S57Dictionary* dictionary, uint16_t& rotation);

}  // namespace Velmar
