/*
 * Decides whether an item centred on an area or an edge is shown and at which pixel. The shape is
 * projected to pixels, clipped to the render rectangle if the settings ask for it, rejected when
 * too small, and given an anchor that the coverage mask may still veto. Record data, transform,
 * clipper and scratch polygon are globals, so the area record and transform must be current before
 * a call, and an outline lasts only until the scratch polygon is next written.
 */
#include "chart/centred_items.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "chart/cell_feature.h"
#include "chart/coverage_mask.h"
#include "chart/outline_memo.h"
#include "chart/render_context.h"
#include "chart/s57_draw_c.h"
#include "chart/vec_file.h"
#include "core/draw_transform.h"
#include "core/engine_state.h"
#include "core/geometry_i.h"
#include "core/planar.h"
#include "core/rect_clip.h"
#include "s52/display_settings.h"
#include "s52/inst.h"

namespace Velmar {

// Place keeps its answer for as long as computed is set and does not clear it itself, so computed
// must be reset before these serve another area or edge.
AreaPlacement g_areaPlacement;
EdgePlacement g_edgePlacement;

namespace {

// The outline is copied out before clipping, because the clipper writes
// into the scratch polygon the outline was built in.
GeometryI g_outlineCopy;
// An edge in pixels.
std::vector<IntPoint> g_edgePixels;

// Touching sides count as inside, so a shape that just fills the rectangle is not clipped.
bool Inside(const RectI& r, const RectI& outer) {
  return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right && r.bottom <= outer.bottom;
}

// A box wholly outside collapses onto the nearest side: 120..150 against 0..100 becomes 100..100,
// with a size of 0. The outer rectangle must not be inverted, as std::clamp requires.
RectI Clamp(const RectI& r, const RectI& outer) {
  return RectI{std::clamp(r.left, outer.left, outer.right), std::clamp(r.top, outer.top, outer.bottom),
               std::clamp(r.right, outer.left, outer.right), std::clamp(r.bottom, outer.top, outer.bottom)};
}

// Widened first, because the difference of two int32 coordinates can overflow.
int64_t LargerSide(const RectI& r) { return std::max(int64_t{r.right} - r.left, int64_t{r.bottom} - r.top); }

void SetClipperTo(const RectI& r) { g_polygonClipper.SetClipRect(r.left, r.top, r.right, r.bottom); }

void SetClipperToRenderRect() { SetClipperTo(RenderRect); }

bool CopyOutline(const GeometryI& from, GeometryI& to) {
  to.Clear();
  if (!to.Reserve(from.pointCount, from.partCount)) return false;
  std::copy(from.points, from.points + from.pointCount, to.points);
  // A part count of 0 is valid and means one ring made of all the points, so there are no sizes to
  // copy.
  if (from.partCount > 0) std::copy(from.partSizes, from.partSizes + from.partCount, to.partSizes);
  to.pointCount = from.pointCount;
  to.partCount = from.partCount;
  return true;
}

IntPoint OutlineLabelPoint(const GeometryI& g) {
  RectI box;
  if (g.partCount < 2) return PolygonLabelPoint(g.points, g.pointCount, box);
  return MultiPolygonLabelPoint(g.partSizes, g.partCount, g.points, box);
}

// Without a mask nothing counts as covered.
bool Covered(const S57DrawC& pass, const IntPoint& p) {
  return pass.coverageMask != nullptr && pass.coverageMask->IsCovered(p.x, p.y);
}

// Finds the longest stretch of at least 2 points the polyline clipper left
// in g_scratchGeometry.
bool LongestClippedPiece(const IntPoint*& piece, int32_t& count) {
  // The piece returned points into the scratch polygon, so it must be used before that is written
  // again. With parts of 3, 1 and 4 points the starts are 0, 3 and 4, and the single point is
  // passed over.
  const GeometryI& g = g_scratchGeometry;
  const int32_t parts = g.partCount < 1 ? 1 : g.partCount;
  // Starting below zero lets a piece of length 0 still be found, while pieces under 2 points,
  // rated -1, never win. On a tie the earlier piece stays.
  double best = -1;
  int64_t start = 0;
  for (int32_t p = 0; p < parts; ++p) {
    const int32_t n = g.partCount < 1 ? g.pointCount : g.partSizes[p];
    if (n < 0 || start + n > g.pointCount) break;
    const double length = n >= 2 ? PolylineLength(g.points + start, n) : -1;
    if (length > best) {
      best = length;
      piece = g.points + start;
      count = n;
    }
    start += n;
  }
  return best >= 0;
}

}  // namespace

float CentredItemMinPx(const DisplaySettings& settings, float pixelSizeMm) {
  // Millimetres divided by millimetres per pixel: 10 mm at 0.25 mm per pixel is 40 pixels.
  return settings.centredItemMinMm / pixelSizeMm;
}

namespace {

// The current area record's outline projected under g_drawTransform, from the
// active memo or projected and kept there; null without a memo, when the
// outline cannot be read or is too large to keep.
const ProjectedOutline* ProjectedArea(const VECFile& cell) {
  OutlineMemo* memo = OutlineMemo::Active();
  const VECFile::AreaData& area = g_cellRecords.area;
  if (memo == nullptr || area.recordSize() <= 0 || cell.openSerial() == 0) return nullptr;
  // The key joins the cell's open serial, the record's place, size and ring count, and the
  // transform, so a change in any of them looks for a different outline.
  const ProjectedKey key =
      ProjectedKey::Of(cell.openSerial(), area.recordOffset(), area.recordSize(), area.ringCount(), g_drawTransform);
  if (const ProjectedOutline* kept = memo->FindProjected(key)) return kept;
  // Overwrites the scratch polygon. Callers that get null back build the outline again through
  // ReadWorldOutline, so they do not depend on what is left there.
  if (!cell.BuildPolygon()) return nullptr;
  auto outline = std::make_unique<ProjectedOutline>();
  if (!outline->Build(g_scratchGeometry, g_drawTransform)) return nullptr;
  return memo->KeepProjected(key, std::move(outline));
}

// Builds the outline in world units and projects it in place, so afterwards the scratch polygon
// holds pixels.
bool ReadWorldOutline(const VECFile& cell, RectI& boundsPx) {
  if (!cell.BuildPolygon() || !TransformScratchPolygon() || g_scratchGeometry.pointCount < 1) return false;
  boundsPx = PointsBounds(std::span<const IntPoint>(g_scratchGeometry.points, size_t(g_scratchGeometry.pointCount)));
  return true;
}

}  // namespace

bool ReadAreaOutline(const VECFile& cell, RectI& boundsPx) {
  if (const ProjectedOutline* projected = ProjectedArea(cell)) {
    if (projected->pointCount() < 1) return false;
    boundsPx = projected->BoundsPx(g_drawTransform);
    return projected->WritePixels(g_drawTransform, g_scratchGeometry);
  }
  return ReadWorldOutline(cell, boundsPx);
}

// Leaves the clipped outline in the scratch polygon, and returns false if nothing remains. The
// bounds are those of the whole outline cut to clipRect, so they can be larger than the box of the
// clipped shape.
bool ReadAreaOutlineClipped(const VECFile& cell, RectI& boundsPx, const RectI& clipRect) {
  const ProjectedOutline* projected = ProjectedArea(cell);
  if (projected != nullptr) {
    // Only the points the clip needs are written out.
    if (projected->pointCount() < 1) return false;
    boundsPx = projected->BoundsPx(g_drawTransform);
    if (Inside(boundsPx, clipRect)) return projected->WritePixels(g_drawTransform, g_scratchGeometry);
    // The rectangle must be set before the next call, which reads it back from the clipper.
    SetClipperTo(clipRect);
    if (!projected->WriteForClip(g_drawTransform, g_polygonClipper.clipRect, g_outlineCopy)) return false;
  } else {
    if (!ReadWorldOutline(cell, boundsPx)) return false;
    if (Inside(boundsPx, clipRect)) return true;
    if (!CopyOutline(g_scratchGeometry, g_outlineCopy)) return false;
    SetClipperTo(clipRect);
  }
  ClipPolygonToRect(g_outlineCopy.points, g_outlineCopy.pointCount, g_outlineCopy.partSizes, g_outlineCopy.partCount);
  boundsPx = Clamp(boundsPx, clipRect);
  return g_scratchGeometry.pointCount > 0;
}

bool AreaPlacement::Place(const S57DrawC& pass) {
  if (computed) return result != 0;
  // Marked before any test, so a failure is remembered too and the outline is not read again for
  // later items on the same area.
  computed = 1;
  result = 0;
  if (pass.cell == nullptr) return false;
  const DisplaySettings& settings = pass.Settings();
  RectI bounds;
  const bool built = settings.clipOutlinesFirst ? ReadAreaOutlineClipped(*pass.cell, bounds, RenderRect)
                                                : ReadAreaOutline(*pass.cell, bounds);
  if (!built) return false;
  // Set before the size and coverage tests, so outline and bounds are filled in even when one of
  // those tests refuses the item.
  outline = &g_scratchGeometry;
  boundsPx = bounds;
  if (!(float(LargerSide(bounds)) > CentredItemMinPx(settings, DisplayScale()))) return false;
  anchor = OutlineLabelPoint(g_scratchGeometry);
  if (Covered(pass, anchor)) return false;
  result = 1;
  return true;
}

// Reads the edge's points, projects them and anchors the item at the midpoint along the line. If
// the line was clipped, only its longest remaining piece is measured and used.
bool EdgePlacement::Place(const S57Draw::EdgeMark& mark, const S57DrawC& pass) {
  if (computed) return result != 0;
  computed = 1;
  result = 0;
  VECFile::PointData& block = g_cellRecords.points;
  if (pass.cell == nullptr || !block.Read(*pass.cell, mark.blockOffset, mark.blockSize) || block.count() < 1) {
    return false;
  }
  g_edgePixels.resize(size_t(block.count()));
  RectI bounds;
  const int32_t n = DrawTransform::TransformPolylineBounded(block.points(), block.count(), g_edgePixels.data(), bounds);

  const DisplaySettings& settings = pass.Settings();
  const bool clipped = settings.clipOutlinesFirst && !Inside(bounds, RenderRect);
  if (clipped) bounds = Clamp(bounds, RenderRect);
  const float minPx = CentredItemMinPx(settings, DisplayScale());
  // A cheap test before clipping and measuring. A winding line can be much longer than its box, so
  // the box needs only a quarter of the limit: over 10 pixels when the limit is 40.
  if (!(float(LargerSide(bounds)) > minPx / 4)) return false;

  const IntPoint* piece = g_edgePixels.data();
  int32_t count = n;
  if (clipped) {
    SetClipperToRenderRect();
    ClipPolylineToRect(g_edgePixels.data(), n);
    if (!LongestClippedPiece(piece, count)) return false;
  }
  // The real length test, on the piece that will carry the anchor, so several short pieces do not
  // add up to a pass.
  if (!(PolylineLength(piece, count) > double(minPx))) return false;
  anchor = PolylineMidpoint(piece, count);
  if (Covered(pass, anchor)) return false;
  result = 1;
  return true;
}

// Leaves rotation untouched and returns false when the attribute is missing or empty, so the
// caller's own value stands.
bool SymbolRotation(const InstSYA& sya, double chartRotationDeg, const CellFeature& feature,
                    const S57Dictionary* dictionary, uint16_t& rotation) {
  double value = 0;
  bool isEmpty = true;
  if (!feature.GetDouble(dictionary, sya.attribute, value, isEmpty) || isEmpty) return false;
  // The chart's rotation is taken off so that the symbol follows the turned chart: a bearing of 90
  // on a chart rotated by 30 is converted as 60.
  rotation = BearingToSymbolRotation(value - chartRotationDeg);
  return true;
}

}  // namespace Velmar
