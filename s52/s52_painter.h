#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include "core/geo_types.h"
#include "s52/color.h"
#include "s52/complex_line.h"
#include "s52/line_run_cutter.h"
#include "s52/rendered_image_cache.h"
#include "s52/symbol_lib.h"
#include "s52/symbol_stroke.h"

namespace Velmar {

class Canvas;
class ColorTable;
class GeometryI;
class InstAC;
class InstSEC;
class PixelBitmap;
class PresLib;

// The pattern tile that a painter last made its canvas's fill bitmap.
struct PatternTileDescriptor {
  int32_t patternIndex = -1;
  int32_t tileWidth = 0;
  int32_t tileHeight = 0;
  float offsetX = 0;
  float offsetY = 0;
};

// Draws presentation-library graphics onto a canvas: point symbols through
// cached rendered pictures, solid, dashed and dotted lines, colour and pattern
// fills, light sectors and complex lines. It is bound to a presentation library
// and one of its colour tables (PrepareSymbolPainter) and to a canvas (Begin);
// it owns its caches and compiled line styles, and any change of library,
// palette, pixel size or symbol scale clears them. No lock: one thread at a
// time. The global painter serves the chart render thread; layers and views
// make painters of their own.
//
// Geometry is in canvas pixels. Symbol geometry is in 0.01 mm; a length of m
// millimetres is m x symbolScale / pixelSize pixels. Rotations are whole
// degrees counter-clockwise on the screen.
class S52Painter {
 public:
  // Counters of the expensive steps, for tests and benchmarks.
  struct Stats {
    uint64_t symbolsMeasured = 0;
    uint64_t imagesRendered = 0;
    uint64_t patternTilesBuilt = 0;
    uint64_t linePiecesDrawn = 0;
  };

  // Capacities of the three caches: pictures held, and sizes of evicted
  // pictures remembered.
  static constexpr size_t kSymbolCacheEntries = 1000, kSymbolCacheBounds = 2000;
  static constexpr size_t kElementCacheEntries = 500, kElementCacheBounds = 1000;
  static constexpr size_t kPatternCacheEntries = 50, kPatternCacheBounds = 50;

  S52Painter();
  ~S52Painter();
  S52Painter(const S52Painter&) = delete;
  S52Painter& operator=(const S52Painter&) = delete;

  // Binding and state ---------------------------------------------------------

  // Binds the painter to a canvas until the next Begin or End, setting flat
  // line caps and round joins. A null canvas does nothing.
  // REQUIRES: the canvas outlives the binding.
  void Begin(Canvas* target);
  // Releases the canvas binding.
  void End();
  // Selects the library's colour table of a palette (falling back to palette
  // 0); 255 selects none. Clears the caches whenever the table changes.
  void SelectPalette(uint8_t paletteId);
  // Drops every cached picture, the pattern tile, the compiled line styles and
  // the line piece.
  void ClearCaches();
  // Computes the dash and dot metrics from symbolScale and pixelSize.
  void UpdateDashMetrics();

  // Point symbols -------------------------------------------------------------

  // Draws the symbol with its pivot at pixel (x, y), rendering it once per
  // (symbol, rotation) into the symbol cache. Returns the cache entry, or null
  // for an unknown symbol or one that draws no pixel.
  const RenderedImageEntry* DrawSymbol(int32_t index, int32_t x, int32_t y, int32_t rotationDeg);
  // DrawSymbol turned for a bearing (degrees clockwise from north).
  const RenderedImageEntry* DrawSymbolAtBearing(int32_t x, int32_t y, int32_t index, double bearingDeg);
  // Writes the pixel bounds of the rotated symbol relative to its pivot; true
  // when not empty. With render the picture is made and cached as well.
  bool GetSymbolBounds(int32_t index, int32_t rotationDeg, ShortRect& out, bool render);
  RenderedImageCache& SymbolCache();

  // Returns the pixel bounds, relative to the pivot, of what the strokes draw
  // at the rotation; empty without a library or colour table, or when nothing
  // is drawn.
  ShortRect MeasureSymbol(ShortPoint pivot, StrokeSpan strokes, float sine, float cosine);
  // Measures, and when the bounds are not empty renders with them.
  std::shared_ptr<PixelBitmap> MeasureAndRenderSymbol(ShortPoint pivot, StrokeSpan strokes, float sine, float cosine,
                                                      ShortRect& bounds);
  // Returns a picture of the strokes with the pivot at (-left, -top) of the
  // bounds; null when it cannot be made.
  std::shared_ptr<PixelBitmap> RenderSymbolImage(ShortPoint pivot, StrokeSpan strokes, const ShortRect& bounds,
                                                 float sine, float cosine);
  // Draws a cached picture with its pivot at (x, y); nothing without a bound
  // canvas or an entry.
  void DrawCachedImage(int32_t x, int32_t y, const RenderedImageEntry* entry);

  // Lines, areas, patterns and light sectors -----------------------------------

  // Style 0 solid, 1 dashed, any other dotted.
  void DrawPolyline(const IntPoint* points, int32_t count, uint8_t style, float width, const Color& colour);
  // REQUIRES: the part sizes add up to no more than the points held.
  void DrawPolylines(const IntPoint* points, const int32_t* sizes, int32_t parts, uint8_t style, float width,
                     const Color& colour);
  // Solid line with cap 1 flat, 2 square, else round and join 1 miter,
  // 2 bevel, else round; leaves the canvas with flat caps and round joins.
  void DrawPolylineCapJoin(float width, const IntPoint* points, int32_t count, const Color& colour, uint8_t cap,
                           uint8_t join);
  void DrawPolylinesCapJoin(const IntPoint* points, const int32_t* sizes, int32_t parts, float width,
                            const Color& colour, uint8_t cap, uint8_t join);
  // Fills and strokes (2 pixels wide, same colour, so neighbouring areas
  // leave no seam) one ring, or all rings as one path.
  void FillPolygon(const IntPoint* points, int32_t count, const Color& colour);
  void FillPolygons(const IntPoint* points, const int32_t* sizes, int32_t parts, const Color& colour);
  // Fills the area in the instruction's palette colour and transparency.
  void FillArea(const GeometryI& area, const InstAC& fill);
  void PatternFillPolygon(const IntPoint* points, int32_t count, int32_t patternIndex);
  void PatternFillPolygons(const IntPoint* points, const int32_t* sizes, int32_t parts, int32_t patternIndex);
  void PatternFillArea(const GeometryI& area, int32_t patternIndex);
  // Draws the legs and the arc of a light's sector at pixel (x, y) for a chart
  // turned by rotationDeg.
  void DrawLightSector(int32_t x, int32_t y, const InstSEC& sector, double rotationDeg);

  // Strokes a run of points with the canvas's current pen.
  void StrokeRun(const IntPoint* points, int32_t count);
  void DrawSolidPolyline(const IntPoint* points, int32_t count);
  void DrawDashedPolyline(const IntPoint* points, int32_t count, int32_t dash, int32_t gap);
  // Returns the pattern's unrotated picture from the pattern cache.
  const RenderedImageEntry* GetPatternTile(int32_t patternIndex);
  // Makes the pattern's tile the canvas's fill bitmap for an area with the
  // given pixel box; false when no tile could be made.
  bool ApplyPatternFill(int32_t patternIndex, const RectI& box);

  // Complex lines -------------------------------------------------------------

  // Returns the compiled line style, compiling it on first use; null for an
  // index the library does not hold.
  CompiledLineStyle* GetLineStyle(int32_t index);
  // Lays the style's unit along the line again and again, following its bends.
  void DrawComplexLine(const IntPoint* points, int32_t count, int32_t lineStyleIndex);
  // The same for each part; the unit starts afresh at each part.
  void DrawComplexLines(const IntPoint* points, const int32_t* sizes, int32_t parts, int32_t lineStyleIndex);
  // Cuts the line into pieces of one unit each (the last usually shorter) and
  // draws each; the variant with a handler hands each piece to it instead.
  void WalkComplexLine(const IntPoint* points, int32_t count, double unit);
  void WalkComplexLine(const IntPoint* points, int32_t count, double unit,
                       const std::function<void(const LinePiece&)>& onPiece);
  // Draws the compiled style's primitives along one piece.
  void DrawLinePiece(const LinePiece& piece);
  // Draws one group of a style as a cached picture with the style's pivot at
  // (x, y); null when no picture results.
  const RenderedImageEntry* DrawLineStyleElement(const CompiledLineStyle& style, int32_t lineStyleIndex,
                                                 int32_t groupIndex, int32_t x, int32_t y, int32_t rotationDeg);

  // Fields -------------------------------------------------------------------

  bool bound = false;
  Canvas* canvas = nullptr;                // not owned
  const PresLib* library = nullptr;        // not owned
  const ColorTable* colorTable = nullptr;  // the selected palette of library; not owned
  // The palette colorTable was chosen for, kept apart from it: a new library
  // takes the same palette without reading the old library's table.
  uint8_t paletteId = 0;
  float symbolScale = 1.0f;
  float pixelSize = 0.2f;                                          // millimetres per pixel
  PainterClipRange clip;                                           // callers set it to their drawing area
  int32_t dashLength = 0, dashGap = 0, dotLength = 0, dotGap = 0;  // pixels
  std::map<uint16_t, std::unique_ptr<CompiledLineStyle>> lineStyles;
  std::unique_ptr<LinePiece> linePiece;
  int64_t patternOriginX = 0, patternOriginY = 0;  // origin of the pattern tile grid, pixels
  std::unique_ptr<PatternTileDescriptor> tileDescriptor;
  std::unique_ptr<RenderedImageCache> symbolCache, elementCache, patternCache;
  Stats stats;

 private:
  // Clears the image and draws the strokes on it with the pivot at origin;
  // false when no canvas can be bound to the image.
  bool DrawStrokesOnImage(Image& image, ShortPoint pivot, StrokeSpan strokes, PointF origin, float sine, float cosine);
  void StrokeRuns();
  void FillRings(const IntPoint* points, const int32_t* sizes, int32_t parts, int32_t mode);
  void DrawPieceStroke(const LinePiece& piece, const StrokePrimitive& s);
  void StrokeWithCapJoin(const IntPoint* points, int32_t count, uint8_t cap, uint8_t join);

  // The measured bounds of symbols by cache key, kept for the library, colour
  // table and sizes they were measured with: measuring strokes the symbol
  // into a picture, too dear to repeat for every feature that asks.
  const ShortRect* MeasuredBounds(uint64_t key);
  void RememberMeasuredBounds(uint64_t key, const ShortRect& bounds);
  struct MeasuredBoundsMemo {
    const PresLib* library = nullptr;
    const ColorTable* colorTable = nullptr;
    float symbolScale = 0;
    float pixelSize = 0;
    std::unordered_map<uint64_t, ShortRect> byKey;
  };
  MeasuredBoundsMemo measured_;

  LineRunCutter cutter_;
  std::vector<IntPoint> scratch_;      // a piece's sub-path
  std::vector<int32_t> offsetPoints_;  // offset polylines and arcs
  std::vector<int32_t> offsetParts_;
};

// Attaches the loaded presentation library, the display's pixel size and the
// display settings' symbol scale and palette to the painter, clearing its
// caches where they change. Returns false when no library is loaded or no
// colour table could be selected.
bool PrepareSymbolPainter(S52Painter& painter);

}  // namespace Velmar
