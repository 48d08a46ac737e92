/*
 * Draws symbols, lines, areas, patterns and light sectors on the canvas bound between Begin and
 * End. PrepareSymbolPainter brings the library, pixel size, symbol scale and colour table up to
 * date and clears the caches when one of them changes, so it has to run before drawing that
 * depends on them. Symbols and patterns share one path: a trial render measures them, a second
 * render makes a picture of exactly that size, and a RenderedImageCache keeps it for later draws.
 * Polylines pass through cutter_, which holds the runs of the latest cut until they are stroked.
 * Pattern fills compose a repeating tile from the cached picture and keep a descriptor of it, so
 * that an unchanged tile is not built again.
 */
#include "s52/s52_painter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/engine_state.h"
#include "core/geodesy.h"
#include "core/geometry_i.h"
#include "core/planar.h"
#include "core/rounding.h"
#include "platform/pixel_bitmap.h"
#include "s52/canvas.h"
#include "s52/display_settings.h"
#include "s52/image.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"

namespace Velmar {
namespace {

const Color kTransparent(0, 0, 0, 0);

// The largest picture side the painter renders: a symbol or tile beyond it
// could not be meant for a screen, and its pixels would cost gigabytes.
constexpr float kMaxPictureSide = 4096;

// Bounds are stored in 16 bits, so an offset outside that range is held at the limit instead of
// wrapping round: 40000 becomes 32767.
int16_t ClampI16(int64_t v) {
  return static_cast<int16_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// Returns the colour at an index of the table, transparent black beyond it.
Color TableColourOrClear(const ColorTable* table, int32_t index) {
  const Color* c = table ? table->At(index) : nullptr;
  return c ? *c : kTransparent;
}

}  // namespace

// Binding and state ------------------------------------------------------------

S52Painter::S52Painter() { UpdateDashMetrics(); }

S52Painter::~S52Painter() {
  End();
  ClearCaches();
}

// A null target leaves the current binding as it is. The flat cap and round join set here are the
// state StrokeWithCapJoin returns to after each use, so the two places must agree.
void S52Painter::Begin(Canvas* target) {
  if (!target) return;
  // The new canvas holds no tile of this painter.
  if (bound) tileDescriptor.reset();
  canvas = target;
  canvas->SetLineCap(Canvas::kCapFlat);
  canvas->SetLineJoin(Canvas::kJoinRound);
  bound = true;
}

void S52Painter::End() {
  tileDescriptor.reset();
  canvas = nullptr;
  bound = false;
}

// Id 255 selects no palette at all. An id without a table falls back to table 0, and paletteId
// then records the table in use, not the id asked for. Rendered pixels carry the table's colours,
// so the caches are cleared when the table changes and kept when the fallback ends at the current
// one.
void S52Painter::SelectPalette(uint8_t paletteId) {
  if (paletteId == 255) {
    colorTable = nullptr;
    ClearCaches();
    return;
  }
  if (!library || (colorTable && colorTable->paletteId == paletteId)) return;
  const ColorTable* table = library->colors.Table(paletteId);
  if (!table && paletteId != 0) table = library->colors.Table(0);
  if (table != colorTable) {
    ClearCaches();
    colorTable = table;
  }
  if (table) this->paletteId = table->paletteId;
}

// The cache objects stay, but their entries go, so an entry pointer returned by DrawSymbol or
// GetPatternTile must not be used after this call.
void S52Painter::ClearCaches() {
  tileDescriptor.reset();
  if (symbolCache) symbolCache->Clear();
  if (elementCache) elementCache->Clear();
  if (patternCache) patternCache->Clear();
  lineStyles.clear();
  linePiece.reset();
  measured_.byKey.clear();
}

// The memo is valid for one combination of library, colour table, symbol scale and pixel size.
// When any of them differs, the stored bounds are dropped, the new combination is recorded and the
// lookup misses. The returned pointer lasts until the memo next changes.
const ShortRect* S52Painter::MeasuredBounds(uint64_t key) {
  MeasuredBoundsMemo& m = measured_;
  if (m.library != library || m.colorTable != colorTable || m.symbolScale != symbolScale || m.pixelSize != pixelSize) {
    m.byKey.clear();
    m.library = library;
    m.colorTable = colorTable;
    m.symbolScale = symbolScale;
    m.pixelSize = pixelSize;
    return nullptr;
  }
  const auto it = m.byKey.find(key);
  return it == m.byKey.end() ? nullptr : &it->second;
}

// Call this after MeasuredBounds for the same key, which brings the recorded combination up to
// date; otherwise the next lookup could throw the new bounds away. Empty bounds are stored too, so
// a symbol that draws nothing is not measured each time.
void S52Painter::RememberMeasuredBounds(uint64_t key, const ShortRect& bounds) {
  // Every symbol at every whole degree fits; past that, start afresh.
  constexpr size_t kMaxMeasured = 1u << 18;
  if (measured_.byKey.size() >= kMaxMeasured) measured_.byKey.clear();
  measured_.byKey.insert_or_assign(key, bounds);
}

void S52Painter::UpdateDashMetrics() {
  const float s = symbolScale, p = pixelSize;
  // Lengths round up to whole pixels. With symbolScale 1 and pixelSize 0.25 the dash is 14.4 and
  // becomes 15, its gap 7.2 becomes 8, the dot 2.4 becomes 3 and its gap 4.8 becomes 5.
  dashLength = int32_t(std::ceil(3.6f * s / p));
  dashGap = int32_t(std::ceil(1.8f * s / p));
  dotLength = int32_t(std::ceil(0.6f * s / p));
  dotGap = int32_t(std::ceil(1.2f * s / p));
  // A symbol scale of zero would make every length zero, so fixed positive lengths replace all
  // four values together.
  if (!(dotLength >= 1)) {
    dashLength = 6;
    dashGap = 3;
    dotLength = 1;
    dotGap = 2;
  }
}

bool PrepareSymbolPainter(S52Painter& painter) {
  const PresLib* loaded = LoadedPresLib();
  if (!loaded) return false;
  if (loaded != painter.library) {
    // The current colour table comes from the library being replaced, so only its palette id is
    // carried over and looked up again in the new one.
    const uint8_t remembered = painter.colorTable ? painter.paletteId : 0;
    painter.ClearCaches();
    painter.library = loaded;
    const ColorTable* table = loaded->colors.Table(remembered);
    if (!table && remembered != 0) table = loaded->colors.Table(0);
    painter.colorTable = table;
    if (table) painter.paletteId = table->paletteId;
  }
  const float displayScale = DisplayScale();
  // The pixel size is a divisor in the size calculations, so a display scale near zero is ignored
  // and the previous value stays. A real change alters the dash lengths as well as the rendered
  // pictures, hence both calls below.
  if (std::fabs(displayScale - painter.pixelSize) > 1e-6f && std::fabs(displayScale) > 1e-6f) {
    painter.pixelSize = displayScale;
    painter.UpdateDashMetrics();
    painter.ClearCaches();
  }
  const DisplaySettings& settings = GlobalDisplaySettings();
  if (std::fabs(settings.symbolScale - painter.symbolScale) > 1e-6f) {
    painter.symbolScale = settings.symbolScale;
    painter.UpdateDashMetrics();
    painter.ClearCaches();
  }
  // This comes last because it looks the palette up in the library set above. A palette setting of
  // 255 leaves no table, and the function then returns false.
  painter.SelectPalette(settings.palette);
  return painter.colorTable != nullptr;
}

// Point symbols ----------------------------------------------------------------

RenderedImageCache& S52Painter::SymbolCache() {
  if (!symbolCache) symbolCache = std::make_unique<RenderedImageCache>(kSymbolCacheEntries, kSymbolCacheBounds);
  return *symbolCache;
}

// The symbol's pivot lands on origin, in pixels of the image. The image is cleared to transparent
// first, because MeasureSymbol finds the symbol's extent by telling drawn pixels from untouched
// ones.
bool S52Painter::DrawStrokesOnImage(Image& image, ShortPoint pivot, StrokeSpan strokes, PointF origin, float sine,
                                    float cosine) {
  Canvas target;
  if (!target.BeginImage(image)) return false;
  target.BeginDraw();
  target.Clear(kTransparent);
  SymbolDrawParams params;
  params.library = library;
  params.pivot = pivot;
  params.canvas = &target;
  params.colorTable = colorTable;
  params.origin = origin;
  params.symbolScale = symbolScale;
  params.pixelSize = pixelSize;
  params.sine = sine;
  params.cosine = cosine;
  DrawSymbolStrokes(params, strokes);
  target.EndDraw();
  return true;
}

// Gets the exact pixel bounds by drawing the symbol once and searching the result. The stroke
// bounds only give the size of the trial image and the place of the pivot in it; the returned
// rectangle comes from the drawn pixels and is relative to the pivot. Any failure returns an empty
// rectangle, just as a symbol without visible pixels does.
ShortRect S52Painter::MeasureSymbol(ShortPoint pivot, StrokeSpan strokes, float sine, float cosine) {
  if (!library || !colorTable) return ShortRect{};
  const ShortRect box = StrokeSpanBounds(strokes, library);
  const float k = 0.01f * symbolScale / pixelSize;
  // The box centre's offset from the pivot in pixels, turned with the symbol.
  const float bx = ((float(box.left) + float(box.right)) / 2 - float(pivot.x)) * 0.01f * symbolScale / pixelSize;
  const float by = ((float(box.top) + float(box.bottom)) / 2 - float(pivot.y)) * 0.01f * symbolScale / pixelSize;
  const float cx = bx * cosine + by * sine;
  const float cy = by * cosine - bx * sine;

  float w, h;
  // A turned box needs more room than its own sides: a square 10 pixels wide turned by 45 degrees
  // spans about 14.1. The extent of the four transformed corners gives that size.
  if (std::fabs(sine) > 1e-6f || std::fabs(cosine - 1.0f) > 1e-6f) {
    const int16_t corners[8] = {box.left, box.top, box.right, box.top, box.right, box.bottom, box.left, box.bottom};
    float out[8];
    TransformSymbolPoints(pivot, corners, 4, out, PointF{}, symbolScale, pixelSize, sine, cosine);
    float minX = out[0], maxX = out[0], minY = out[1], maxY = out[1];
    for (int i = 1; i < 4; ++i) {
      minX = std::min(minX, out[2 * i]);
      maxX = std::max(maxX, out[2 * i]);
      minY = std::min(minY, out[2 * i + 1]);
      maxY = std::max(maxY, out[2 * i + 1]);
    }
    w = maxX - minX;
    h = maxY - minY;
  } else {
    w = float(int32_t(box.right) - box.left) * k;
    h = float(int32_t(box.bottom) - box.top) * k;
  }
  // The size is checked before it is converted to integers for the image, so a non-finite or
  // oversized result ends here as empty bounds.
  if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0 || w > kMaxPictureSide || h > kMaxPictureSide) {
    return ShortRect{};
  }

  ++stats.symbolsMeasured;
  Image image;
  if (!image.Create(int32_t(std::ceil(w)) + 6, int32_t(std::ceil(h)) + 6)) return ShortRect{};
  // The box centre goes to the image centre, which spreads the 6 spare pixels around the symbol.
  // Take a box from 0 to 400 with its pivot at 0, symbolScale 1 and pixelSize 0.25: w is 16, the
  // image is 22 wide and cx is 8, so ox is 11 - 8 = 3. Pixels drawn from column 3 up to 19 then
  // give bounds 0 to 16.
  const int32_t ox = RoundHalfAwayI32(image.width / 2.0 - cx);
  const int32_t oy = RoundHalfAwayI32(image.height / 2.0 - cy);
  if (!DrawStrokesOnImage(image, pivot, strokes, PointF{float(ox), float(oy)}, sine, cosine)) return ShortRect{};
  ImageLock lock;
  RectI drawn;
  if (!lock.Lock(&image) || !lock.OpaqueBounds(drawn, kTransparent)) return ShortRect{};
  return ShortRect{ClampI16(int64_t(drawn.left) - ox), ClampI16(int64_t(drawn.top) - oy),
                   ClampI16(int64_t(drawn.right) - ox), ClampI16(int64_t(drawn.bottom) - oy)};
}

std::shared_ptr<PixelBitmap> S52Painter::MeasureAndRenderSymbol(ShortPoint pivot, StrokeSpan strokes, float sine,
                                                                float cosine, ShortRect& bounds) {
  bounds = MeasureSymbol(pivot, strokes, sine, cosine);
  if (bounds.IsEmpty()) return nullptr;
  return RenderSymbolImage(pivot, strokes, bounds, sine, cosine);
}

// The image has exactly the size of bounds, and the pivot is shifted so that the top left corner
// of bounds falls on pixel 0,0. With bounds from -8 to 8 the image is 16 wide and the pivot sits
// at column 8. Bounds measured at another rotation or scale would cut the symbol off.
std::shared_ptr<PixelBitmap> S52Painter::RenderSymbolImage(ShortPoint pivot, StrokeSpan strokes,
                                                           const ShortRect& bounds, float sine, float cosine) {
  if (!library || !colorTable) return nullptr;
  Image image;
  if (!image.Create(int32_t(bounds.right) - bounds.left, int32_t(bounds.bottom) - bounds.top)) return nullptr;
  if (!DrawStrokesOnImage(image, pivot, strokes, PointF{-float(bounds.left), -float(bounds.top)}, sine, cosine)) {
    return nullptr;
  }
  ++stats.imagesRendered;
  return image.Detach();
}

void S52Painter::DrawCachedImage(int32_t x, int32_t y, const RenderedImageEntry* entry) {
  if (!bound || !canvas || !entry || !entry->image.HasBitmap()) return;
  // The canvas keeps its device copy in the image; the pixels stay the entry's.
  Image& image = const_cast<Image&>(entry->image);
  canvas->DrawImageAt(image, float(x + entry->bounds.left), float(y + entry->bounds.top), 1.0f);
}

// Looks for the cheapest source first: the cached picture, then the bounds left by an evicted one,
// then the measured memo, and only then a trial render. The entry belongs to the symbol cache and
// can be reused by a later insertion, so callers should not hold on to it. Null means that nothing
// was drawn for lack of a picture.
const RenderedImageEntry* S52Painter::DrawSymbol(int32_t index, int32_t x, int32_t y, int32_t rotationDeg) {
  if (index < 0 || index > 0xFFFF) return nullptr;
  const int32_t rotation = NormalizeRotation(rotationDeg);
  // The index fills the low 16 bits and the rotation the bits above, which is why larger indices
  // are refused: symbol 5 at 90 degrees has key 90 * 65536 + 5 = 5898245. GetSymbolBounds must
  // build the same key to share the cache.
  const uint64_t key = uint64_t(rotation) * 65536u + uint64_t(index);
  RenderedImageCache& cache = SymbolCache();
  std::optional<ShortRect> remembered;
  const RenderedImageEntry* entry = cache.Find(key, remembered);
  if (!entry) {
    if (!library || index >= library->symbols.size()) return nullptr;
    const Symbol* symbol = library->symbols.At(index);
    if (!symbol) return nullptr;
    float s, c;
    RotationSinCos(rotation, s, c);
    ShortRect bounds;
    std::shared_ptr<PixelBitmap> bitmap;
    if (!remembered) {
      if (const ShortRect* measured = MeasuredBounds(key)) remembered = *measured;
    }
    if (remembered) {
      bounds = *remembered;
      // Known empty bounds mean there is nothing to show, so no image is created and the call ends
      // below without an entry.
      if (!bounds.IsEmpty()) bitmap = RenderSymbolImage(symbol->pivot, symbol->strokes, bounds, s, c);
    } else {
      bitmap = MeasureAndRenderSymbol(symbol->pivot, symbol->strokes, s, c, bounds);
      RememberMeasuredBounds(key, bounds);
    }
    if (!bitmap) return nullptr;
    entry = cache.Insert(key, bounds, std::move(bitmap));
  }
  DrawCachedImage(x, y, entry);
  return entry;
}

const RenderedImageEntry* S52Painter::DrawSymbolAtBearing(int32_t x, int32_t y, int32_t index, double bearingDeg) {
  return DrawSymbol(index, x, y, BearingToSymbolRotation(bearingDeg));
}

// Answers from the same cache and memo as DrawSymbol, so a picture rendered here serves a later
// draw. False goes with empty bounds, whether the index is invalid, the measurement failed or the
// symbol shows nothing.
bool S52Painter::GetSymbolBounds(int32_t index, int32_t rotationDeg, ShortRect& out, bool render) {
  out = ShortRect{};
  if (index < 0 || index > 0xFFFF) return false;
  const int32_t rotation = NormalizeRotation(rotationDeg);
  const uint64_t key = uint64_t(rotation) * 65536u + uint64_t(index);
  RenderedImageCache& cache = SymbolCache();
  std::optional<ShortRect> remembered;
  if (const RenderedImageEntry* entry = cache.Find(key, remembered)) {
    out = entry->bounds;
    return !out.IsEmpty();
  }
  // Find has already moved these bounds out of the cache's memory. They answer the query at once,
  // without a render.
  if (remembered) {
    out = *remembered;
    return !out.IsEmpty();
  }
  if (!library || index >= library->symbols.size()) return false;
  const Symbol* symbol = library->symbols.At(index);
  if (!symbol) return false;
  float s, c;
  RotationSinCos(rotation, s, c);
  const ShortRect* measured = MeasuredBounds(key);
  if (measured != nullptr) out = *measured;
  // A symbol already measured as empty is not rendered. For one not yet measured,
  // MeasureAndRenderSymbol fills out and makes the picture in one go.
  if (render && (measured == nullptr || !out.IsEmpty())) {
    std::shared_ptr<PixelBitmap> bitmap = measured != nullptr
                                              ? RenderSymbolImage(symbol->pivot, symbol->strokes, out, s, c)
                                              : MeasureAndRenderSymbol(symbol->pivot, symbol->strokes, s, c, out);
    if (bitmap) cache.Insert(key, out, std::move(bitmap));
  } else if (measured == nullptr) {
    out = MeasureSymbol(symbol->pivot, symbol->strokes, s, c);
  }
  if (measured == nullptr) RememberMeasuredBounds(key, out);
  return !out.IsEmpty();
}

// Lines ----------------------------------------------------------------------

void S52Painter::StrokeRun(const IntPoint* points, int32_t count) {
  // A run of more than two points is stroked as one path, so its corners get the line join. When
  // it ends where it began, the figure is closed and the meeting point is joined too, instead of
  // showing two line ends.
  if (!bound || !canvas || !points || count < 2) return;
  if (count == 2) {
    canvas->DrawLine(float(points[0].x), float(points[0].y), float(points[1].x), float(points[1].y));
    return;
  }
  canvas->MoveTo(float(points[0].x), float(points[0].y));
  for (int32_t i = 1; i < count; ++i) canvas->LineTo(float(points[i].x), float(points[i].y));
  if (points[0] == points[count - 1]) canvas->CloseFigure();
  canvas->DrawPath(Canvas::kShapeStroke);
}

// Strokes what the latest CutSolid or CutDashed call left in cutter_, so nothing may cut another
// line between the two steps.
void S52Painter::StrokeRuns() {
  for (int32_t i = 0; i < cutter_.RunCount(); ++i) {
    const std::span<const IntPoint> run = cutter_.Run(i);
    StrokeRun(run.data(), int32_t(run.size()));
  }
}

void S52Painter::DrawSolidPolyline(const IntPoint* points, int32_t count) {
  if (!bound || !canvas) return;
  cutter_.CutSolid(points, count, clip);
  StrokeRuns();
}

void S52Painter::DrawDashedPolyline(const IntPoint* points, int32_t count, int32_t dash, int32_t gap) {
  if (!bound || !canvas) return;
  cutter_.CutDashed(points, count, dash, gap, clip);
  StrokeRuns();
}

// Style 0 is solid and 1 is dashed; every other value is drawn dotted. Width and colour stay set
// on the canvas afterwards.
void S52Painter::DrawPolyline(const IntPoint* points, int32_t count, uint8_t style, float width, const Color& colour) {
  if (!bound || !canvas) return;
  canvas->SetStrokeWidth(width);
  canvas->SetStrokeColor(colour);
  if (style == 0) {
    DrawSolidPolyline(points, count);
  } else if (style == 1) {
    DrawDashedPolyline(points, count, dashLength, dashGap);
  } else {
    DrawDashedPolyline(points, count, dotLength, dotGap);
  }
}

// The parts lie one after another in points. A size of zero or less is skipped without moving on,
// so with sizes 3, 0 and 2 the last part starts at point 3.
void S52Painter::DrawPolylines(const IntPoint* points, const int32_t* sizes, int32_t parts, uint8_t style, float width,
                               const Color& colour) {
  if (!bound || !canvas || !points || !sizes) return;
  const IntPoint* part = points;
  for (int32_t i = 0; i < parts; ++i) {
    if (sizes[i] <= 0) continue;
    DrawPolyline(part, sizes[i], style, width, colour);
    part += sizes[i];
  }
}

// Callers check the canvas first. The cap and join are put back afterwards because the other line
// methods set neither and rely on the state from Begin.
void S52Painter::StrokeWithCapJoin(const IntPoint* points, int32_t count, uint8_t cap, uint8_t join) {
  canvas->SetLineCap(LineCapOfPen(cap));
  canvas->SetLineJoin(LineJoinOfPen(join));
  DrawSolidPolyline(points, count);
  canvas->SetLineCap(Canvas::kCapFlat);
  canvas->SetLineJoin(Canvas::kJoinRound);
}

void S52Painter::DrawPolylineCapJoin(float width, const IntPoint* points, int32_t count, const Color& colour,
                                     uint8_t cap, uint8_t join) {
  if (!bound || !canvas) return;
  canvas->SetStrokeWidth(width);
  canvas->SetStrokeColor(colour);
  StrokeWithCapJoin(points, count, cap, join);
}

// Width and colour are set once, since StrokeWithCapJoin changes only the cap and join between
// parts.
void S52Painter::DrawPolylinesCapJoin(const IntPoint* points, const int32_t* sizes, int32_t parts, float width,
                                      const Color& colour, uint8_t cap, uint8_t join) {
  if (!bound || !canvas || !points || !sizes) return;
  canvas->SetStrokeWidth(width);
  canvas->SetStrokeColor(colour);
  const IntPoint* part = points;
  for (int32_t i = 0; i < parts; ++i) {
    if (sizes[i] <= 0) continue;
    StrokeWithCapJoin(part, sizes[i], cap, join);
    part += sizes[i];
  }
}

// Areas -----------------------------------------------------------------------

// One closed figure per ring of positive size, drawn with the mode.
void S52Painter::FillRings(const IntPoint* points, const int32_t* sizes, int32_t parts, int32_t mode) {
  const IntPoint* ring = points;
  for (int32_t i = 0; i < parts; ++i) {
    const int32_t n = sizes[i];
    if (n <= 0) continue;
    canvas->MoveTo(float(ring[0].x), float(ring[0].y));
    for (int32_t k = 1; k < n; ++k) canvas->LineTo(float(ring[k].x), float(ring[k].y));
    canvas->CloseFigure();
    ring += n;
  }
  // One call draws all rings as a single shape. Drawn ring by ring, the ring of a hole would be
  // filled as an area of its own.
  canvas->DrawPath(mode);
}

// The outline is stroked in the fill colour with a width of 2, so the edge of the area is painted
// along with its inside.
void S52Painter::FillPolygon(const IntPoint* points, int32_t count, const Color& colour) {
  if (!bound || !canvas || !points || count < 1) return;
  canvas->SetStrokeWidth(2.0f);
  canvas->SetStrokeColor(colour);
  canvas->SetFillColor(colour);
  FillRings(points, &count, 1, Canvas::kShapeFillStroke);
}

void S52Painter::FillPolygons(const IntPoint* points, const int32_t* sizes, int32_t parts, const Color& colour) {
  if (!bound || !canvas || !points || !sizes || parts < 1) return;
  canvas->SetStrokeWidth(2.0f);
  canvas->SetStrokeColor(colour);
  canvas->SetFillColor(colour);
  FillRings(points, sizes, parts, Canvas::kShapeFillStroke);
}

namespace {

// True when the area's parts fit in its points.
bool PartsFit(const GeometryI& area) {
  // The part list itself has to lie within its capacity before its sizes can be read.
  if (!area.partSizes || area.partCount > area.partCapacity) return false;
  int64_t total = 0;
  // The sum is 64 bits wide so that large sizes cannot overflow it. Negative sizes count as zero,
  // matching FillRings, which skips them without moving through the points.
  for (int32_t i = 0; i < area.partCount; ++i) total += std::max<int32_t>(0, area.partSizes[i]);
  return total <= area.pointCount;
}

}  // namespace

// The colour comes from the table but the alpha from the instruction, and an index outside the
// table gives black with that alpha. With fewer than two parts the whole point list is one ring
// and the part sizes are not read. A part list that claims more points than there are draws
// nothing.
void S52Painter::FillArea(const GeometryI& area, const InstAC& fill) {
  if (!bound || !canvas || !colorTable) return;
  const Color* c = colorTable->At(fill.colour);
  const Color colour = c ? Color(c->r, c->g, c->b, fill.alpha) : Color(0, 0, 0, fill.alpha);
  if (area.partCount < 2) {
    FillPolygon(area.points, area.pointCount, colour);
  } else if (PartsFit(area)) {
    FillPolygons(area.points, area.partSizes, area.partCount, colour);
  }
}

// Patterns --------------------------------------------------------------------

const RenderedImageEntry* S52Painter::GetPatternTile(int32_t patternIndex) {
  // Patterns are not rotated, so the index alone is the key. The memo of symbol bounds is left out
  // on purpose: there the same number means the symbol with this index at rotation 0.
  if (patternIndex < 0 || patternIndex > 0xFFFF) return nullptr;
  if (!patternCache) patternCache = std::make_unique<RenderedImageCache>(kPatternCacheEntries, kPatternCacheBounds);
  std::optional<ShortRect> remembered;
  if (const RenderedImageEntry* hit = patternCache->Find(uint64_t(patternIndex), remembered)) return hit;
  if (!library || patternIndex >= library->patterns.size()) return nullptr;
  const Pattern* pattern = library->patterns.PatternAt(patternIndex);
  if (!pattern) return nullptr;
  ShortRect bounds;
  std::shared_ptr<PixelBitmap> bitmap;
  if (remembered) {
    bounds = *remembered;
    bitmap = RenderSymbolImage(pattern->pivot, pattern->strokes, bounds, 0.0f, 1.0f);
  } else {
    bitmap = MeasureAndRenderSymbol(pattern->pivot, pattern->strokes, 0.0f, 1.0f, bounds);
  }
  if (!bitmap) return nullptr;
  return patternCache->Insert(uint64_t(patternIndex), bounds, std::move(bitmap));
}

// Makes the canvas fill with the pattern's tile, and returns false without changing the fill when
// no tile can be made. The box matters only for patterns whose spacing depends on the area's size.
bool S52Painter::ApplyPatternFill(int32_t patternIndex, const RectI& box) {
  if (!bound || !canvas) return false;
  // A canvas state without a fill bitmap no longer has the tile, so the descriptor is blanked
  // before it is compared below.
  if (!canvas->CurrentState().fillBitmap && tileDescriptor) *tileDescriptor = PatternTileDescriptor{};
  const Pattern* pattern = library && patternIndex >= 0 && patternIndex < library->patterns.size()
                               ? library->patterns.PatternAt(patternIndex)
                               : nullptr;
  const RenderedImageEntry* entry = pattern ? GetPatternTile(patternIndex) : nullptr;
  if (!pattern || !entry) return false;
  const int32_t w = std::max(1, int32_t(entry->bounds.right) - entry->bounds.left);
  const int32_t h = std::max(1, int32_t(entry->bounds.bottom) - entry->bounds.top);

  // Library lengths are hundredths of the unit pixelSize is given in: 500 at symbolScale 1 and
  // pixelSize 0.25 is 20 pixels.
  const auto toPixels = [this](int16_t units) {
    return RoundHalfAwayI32(double(float(units) * 0.01f * symbolScale / pixelSize));
  };
  int32_t sx, sy;
  if (pattern->spaceType == 0) {
    sx = toPixels(pattern->horzMin);
    sy = toPixels(pattern->vertMin);
  } else {
    const int32_t minX = toPixels(pattern->horzMin), maxX = toPixels(pattern->horzMax);
    const int32_t minY = toPixels(pattern->vertMin), maxY = toPixels(pattern->vertMax);
    // The gap aims at six cells across the box and is kept between the pattern's limits. For a
    // picture 20 wide with limits 10 and 50, a box of 600 gives 100 - 20 = 80, cut to 50, while a
    // box of 150 gives 25 - 20 = 5, raised to 10.
    const int64_t gx = (int64_t(box.right) - box.left) / 6 - w;
    const int64_t gy = (int64_t(box.bottom) - box.top) / 6 - h;
    sx = gx >= minX ? int32_t(std::min<int64_t>(maxX, gx)) : minX;
    sy = gy >= minY ? int32_t(std::min<int64_t>(maxY, gy)) : minY;
  }
  // A gap below one pixel counts as none, so a cell is never smaller than its picture and
  // neighbours do not overlap.
  const int64_t cw = sx >= 1 ? int64_t(w) + sx : w;
  const int64_t ch = sy >= 1 ? int64_t(h) + sy : h;
  const bool linear = pattern->fillType == 1;
  // A linear pattern repeats after one cell, a staggered one after two columns and two rows. For a
  // 20 by 10 picture with gaps 30 and 5 the cell is 50 by 15, so the tile is 50 by 15 or 100 by
  // 30.
  const int64_t tw = linear ? cw : 2 * cw, th = linear ? ch : 2 * ch;
  if (tw > int64_t(kMaxPictureSide) || th > int64_t(kMaxPictureSide)) return false;
  // Only the remainder of the origin matters because the tile repeats: an origin of 130 with a
  // tile 100 wide gives an offset of 30.
  const float ox = float(patternOriginX % tw), oy = float(patternOriginY % th);

  // The same index, size and offset mean the canvas already has this tile. The colours are not
  // compared, which works because ClearCaches drops the descriptor when the palette changes.
  if (tileDescriptor && tileDescriptor->patternIndex == patternIndex && tileDescriptor->tileWidth == tw &&
      tileDescriptor->tileHeight == th && std::fabs(tileDescriptor->offsetX - ox) <= 1e-6f &&
      std::fabs(tileDescriptor->offsetY - oy) <= 1e-6f) {
    return true;
  }

  Image tile;
  if (!tile.Create(int32_t(tw), int32_t(th))) return false;
  {
    // The inner scope ends this canvas before the tile is handed to the other one as its fill.
    Canvas target;
    if (!target.BeginImage(tile)) return false;
    target.BeginDraw();
    target.Clear(kTransparent);
    Image& picture = const_cast<Image&>(entry->image);
    target.DrawImageAt(picture, 0, 0, 1.0f);
    if (!linear) {
      // Every second row moves right by the horizontal gap, not by half a cell.
      target.DrawImageAt(picture, float(cw), 0, 1.0f);
      // With a picture 20 wide and a cell of 50 by 15, the second row starts at 30 and 80. Its
      // last picture ends at 100, exactly the tile's edge, so none is cut.
      target.DrawImageAt(picture, float(cw - w), float(ch), 1.0f);
      target.DrawImageAt(picture, float(2 * cw - w), float(ch), 1.0f);
    }
    target.EndDraw();
  }
  canvas->SetFillBitmap(tile, Matrix2F{1, 0, ox, 0, 1, oy});
  if (!tileDescriptor) tileDescriptor = std::make_unique<PatternTileDescriptor>();
  *tileDescriptor = PatternTileDescriptor{patternIndex, int32_t(tw), int32_t(th), ox, oy};
  ++stats.patternTilesBuilt;
  return true;
}

void S52Painter::PatternFillPolygon(const IntPoint* points, int32_t count, int32_t patternIndex) {
  PatternFillPolygons(points, &count, 1, patternIndex);
}

// The points of all parts share one bounding box, so every ring gets the same spacing. The total
// is summed in 64 bits and checked before it is used as the length of the point array.
void S52Painter::PatternFillPolygons(const IntPoint* points, const int32_t* sizes, int32_t parts,
                                     int32_t patternIndex) {
  if (!bound || !canvas || !points || !sizes || parts < 1) return;
  int64_t total = 0;
  for (int32_t i = 0; i < parts; ++i) total += std::max<int32_t>(0, sizes[i]);
  if (total < 1 || total > INT32_MAX) return;
  const RectI box = PointsBounds(std::span<const IntPoint>(points, size_t(total)));
  // Without a tile the area stays unfilled, so the path is not built at all.
  if (!ApplyPatternFill(patternIndex, box)) return;
  FillRings(points, sizes, parts, Canvas::kShapeFill);
}

// Follows the same rule as FillArea: fewer than two parts means one ring of all points, and parts
// that do not fit are not drawn.
void S52Painter::PatternFillArea(const GeometryI& area, int32_t patternIndex) {
  if (area.partCount < 2) {
    PatternFillPolygon(area.points, area.pointCount, patternIndex);
  } else if (PartsFit(area)) {
    PatternFillPolygons(area.points, area.partSizes, area.partCount, patternIndex);
  }
}

// Light sectors -----------------------------------------------------------------

void S52Painter::DrawLightSector(int32_t x, int32_t y, const InstSEC& sector, double rotationDeg) {
  if (!bound || !canvas || !library || !colorTable) return;
  const int32_t black = library->colors.IndexOf("CHBLK");
  if (black < 0) return;
  const Color chblk = TableColourOrClear(colorTable, black);
  const float w1 = std::max(0.5f, 0.25f * symbolScale / pixelSize);
  const float w2 = std::max(0.5f, 0.5f * symbolScale / pixelSize);
  const float w4 = std::max(0.5f, 1.0f * symbolScale / pixelSize);

  // Each leg is 25 units long, which is 100 pixels at symbolScale 1 and pixelSize 0.25.
  const double legPx = 25.0 * symbolScale / pixelSize;
  for (const float limit : {sector.sector1, sector.sector2}) {
    double sinTheta = 0, cosTheta = 1;
    // Angles run clockwise from the right because y grows downwards, so a bearing alone would need
    // 90 subtracted. Adding 90 instead turns the leg to the opposite side: a limit of 0 without
    // rotation gives 90 degrees, straight down.
    SinCosDeg(double(limit) + 90.0 - rotationDeg, sinTheta, cosTheta);
    const IntPoint leg[2] = {IntPoint{x, y}, IntPoint{RoundHalfAwayI32(x + RoundHalfAway(legPx * cosTheta)),
                                                      RoundHalfAwayI32(y + RoundHalfAway(legPx * sinTheta))}};
    DrawPolyline(leg, 2, 1, w1, chblk);
  }

  const float radius = float(sector.arcRadius) * symbolScale / pixelSize;
  // Normalising lets a sector run across north: from 350 to 20 the difference is -330, which
  // becomes a sweep of 30. Equal limits give no sweep, and only the legs are drawn.
  const double sweep = NormalizeDegrees(double(sector.sector2) - double(sector.sector1));
  if (sweep == 0 || !(radius > 0)) return;
  const double startDeg = double(sector.sector1) + 90.0 - rotationDeg;

  // A black sector has no coloured band; its arc becomes a polyline so that it can be dashed like
  // the legs. AppendArc delivers x and y in turn, which are paired into points here.
  if (sector.colour == black) {
    offsetPoints_.clear();
    const int32_t n = AppendArc(x, y, radius, startDeg, sweep, 30, offsetPoints_);
    scratch_.clear();
    for (int32_t i = 0; i < n; ++i)
      scratch_.push_back(IntPoint{offsetPoints_[2 * size_t(i)], offsetPoints_[2 * size_t(i) + 1]});
    DrawPolyline(scratch_.data(), int32_t(scratch_.size()), 1, w1, chblk);
    return;
  }
  const int32_t outlineIndex = library->colors.IndexOf("OUTLW");
  const Color outline = outlineIndex >= 0 ? TableColourOrClear(colorTable, outlineIndex) : kTransparent;
  const Color light = TableColourOrClear(colorTable, sector.colour);
  double s1 = 0, c1 = 1, s2 = 0, c2 = 1;
  SinCosDeg(startDeg, s1, c1);
  SinCosDeg(startDeg + sweep, s2, c2);
  const PointF from{float(x + radius * c1), float(y + radius * s1)};
  const PointF to{float(x + radius * c2), float(y + radius * s2)};
  // Two end points and a radius fit both a short and a long arc, so a sweep above 180 degrees has
  // to ask for the long one.
  const bool large = sweep > 180;
  // The wide outline goes first and the narrower light colour on top. At symbolScale 1 and
  // pixelSize 0.25 the widths are 4 and 2, which leaves one pixel of outline on either side.
  for (int pass = 0; pass < 2; ++pass) {
    canvas->SetStrokeWidth(pass == 0 ? w4 : w2);
    canvas->SetStrokeColor(pass == 0 ? outline : light);
    canvas->MoveTo(from.x, from.y);
    canvas->ArcTo(to, radius, radius, large, false, 0.0f);
    canvas->DrawPath(Canvas::kShapeStroke);
  }
}

}  // namespace Velmar
