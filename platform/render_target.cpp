/*
 * Draws lines, shapes, bitmaps and text with cairo into a pixel bitmap and, for a window target,
 * copies the finished frame to the SDL window surface in EndDraw. Drawing calls first go through
 * ReadyToDraw, which replaces a failed context, applies a pending clip, empties the path and tells
 * whether the transform can be used. The transform, clip stack and pixels live in the target
 * rather than in the context, so a new context can be set up from them. Ellipse fills, slanted
 * lines and straight-edged paths first try kept coverage masks written straight into the pixels,
 * and fall back to cairo when a condition fails.
 */
#include "platform/render_target.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <SDL.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include "core/geodesy.h"
#include "platform/host_window.h"
#include "platform/path_geometry.h"
#include "platform/pixel_bitmap.h"
#include "platform/text_format.h"

namespace Velmar {
namespace {

// GfxMatrix maps x to a*x + b*y + c and y to d*x + e*y + f. Cairo takes its values column by
// column, hence the order a, d, b, e, c, f.
cairo_matrix_t ToCairo(const GfxMatrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.a, m.d, m.b, m.e, m.c, m.f);
  return c;
}

bool Invertible(const GfxMatrix& m) {
  // The products are taken in double, so a tiny scale such as 1e-30 on both axes gives 1e-60
  // rather than a float zero. Testing the reciprocal also rejects determinants so small that
  // inverting them would overflow.
  const double det = double(m.a) * m.e - double(m.b) * m.d;
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.e) &&
         std::isfinite(m.f) && det != 0 && std::isfinite(1.0 / det);
}

// Zero passes; NaN and infinity fail the finite test.
bool UsableWidth(float width) { return std::isfinite(width) && width >= 0; }

cairo_line_cap_t CairoCap(int cap) {
  switch (cap) {
    case 1: return CAIRO_LINE_CAP_SQUARE;
    case 2: return CAIRO_LINE_CAP_ROUND;
    default: return CAIRO_LINE_CAP_BUTT;  // flat, and triangle caps added as shapes
  }
}

cairo_line_join_t CairoJoin(int join) {
  switch (join) {
    case 1: return CAIRO_LINE_JOIN_BEVEL;
    case 2: return CAIRO_LINE_JOIN_ROUND;
    default: return CAIRO_LINE_JOIN_MITER;
  }
}

// The unit direction from a to b; false when they coincide.
bool Direction(GfxPoint a, GfxPoint b, double& dx, double& dy) {
  // On false, dx and dy hold the raw difference and not a unit vector, so callers must check the
  // result. From (0, 0) to (3, 4) the length is 5 and the direction (0.6, 0.8).
  dx = double(b.x) - a.x;
  dy = double(b.y) - a.y;
  const double len = std::hypot(dx, dy);
  // Written as a negated comparison so that a NaN length is refused too.
  if (!(len > 1e-9) || !std::isfinite(len)) return false;
  dx /= len;
  dy /= len;
  return true;
}

// Adds the triangle that caps a line end at p heading outwards along (dx, dy).
void AddCapTriangle(cairo_t* cr, GfxPoint p, double dx, double dy, double half) {
  // The base spans the full stroke width across p and the tip lies half a width ahead. For p =
  // (10, 0), direction (1, 0) and half 2, the corners are (10, 2), (12, 0) and (10, -2).
  const double nx = -dy, ny = dx;
  cairo_move_to(cr, p.x + nx * half, p.y + ny * half);
  cairo_line_to(cr, p.x + dx * half, p.y + dy * half);
  cairo_line_to(cr, p.x - nx * half, p.y - ny * half);
  cairo_close_path(cr);
}

// Accepts rectangles with swapped edges and negative radii by ordering the sides and taking
// absolute values.
void AddRoundedRectangle(cairo_t* cr, const GfxRect& r, double rx, double ry) {
  const double left = std::min(r.left, r.right), right = std::max(r.left, r.right);
  const double top = std::min(r.top, r.bottom), bottom = std::max(r.top, r.bottom);
  // Each radius is held to half its side so that opposite corners never cross: a radius of 8 on a
  // side of 10 becomes 5.
  rx = std::min(std::fabs(rx), (right - left) * 0.5);
  ry = std::min(std::fabs(ry), (bottom - top) * 0.5);
  // A zero or NaN radius gives square corners. It must not reach the lambda below, where a zero
  // scale would put the context into an error state.
  if (!(rx > 0) || !(ry > 0)) {
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    return;
  }
  // Each corner is a quarter of a unit circle drawn under a scale. Restoring the matrix afterwards
  // keeps the path points but stops the scale from distorting a later stroke's width.
  auto corner = [&](double cx, double cy, double a1, double a2) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a1, a2);
    cairo_restore(cr);
  };
  // Starts without a current point, so no line leads into the first arc. Each later arc is joined
  // to the one before it by a straight line, which forms the sides.
  cairo_new_sub_path(cr);
  corner(right - rx, top + ry, -kHalfPi, 0);
  corner(right - rx, bottom - ry, 0, kHalfPi);
  corner(left + rx, bottom - ry, kHalfPi, kPi);
  corner(left + rx, top + ry, kPi, 3 * kHalfPi);
  cairo_close_path(cr);
}

// Returns false and leaves the path untouched when a radius is zero or not finite; the sign of a
// radius is ignored.
bool AddEllipse(cairo_t* cr, GfxPoint c, double rx, double ry) {
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry)) return false;
  cairo_save(cr);
  cairo_translate(cr, c.x, c.y);
  cairo_scale(cr, rx, ry);
  // Without a new sub-path, a line would run from the previous ellipse when FillEllipses gathers
  // several in one path.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, kTwoPi);
  cairo_close_path(cr);
  cairo_restore(cr);
  return true;
}

// A move keeps its point in p[0], while lines and cubics keep their end point in p[2].
// AddTriangleCaps relies on the same layout.
void AddGeometry(cairo_t* cr, const PathGeometry& path) {
  for (const PathSegment& s : path.Segments()) {
    switch (s.kind) {
      case PathSegment::kMove: cairo_move_to(cr, s.p[0].x, s.p[0].y); break;
      case PathSegment::kLine: cairo_line_to(cr, s.p[2].x, s.p[2].y); break;
      case PathSegment::kCubic: cairo_curve_to(cr, s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y); break;
      case PathSegment::kClose: cairo_close_path(cr); break;
    }
  }
}

}  // namespace

// The brush owns the one pattern reference handed to its constructor. A context that still has the
// pattern as its source holds a reference of its own.
Brush::~Brush() { cairo_pattern_destroy(pattern_); }

DeviceBitmap::~DeviceBitmap() { cairo_surface_destroy(surface_); }

// Compares surface identity, not contents. The reference held in surface_ keeps that surface from
// being freed, so its address cannot be reused by another one meanwhile.
bool DeviceBitmap::IsFor(const PixelBitmap& bitmap) const { return surface_ == bitmap.Surface(); }

std::unique_ptr<RenderTarget> RenderTarget::CreateForBitmap(std::shared_ptr<PixelBitmap> bitmap) {
  if (!bitmap) return nullptr;
  std::unique_ptr<RenderTarget> target(new RenderTarget());
  target->pixels_ = std::move(bitmap);
  if (!target->MakeContext()) return nullptr;
  return target;
}

// The back buffer takes the size passed in, without asking the window. A mismatch shows up in
// EndDraw, which then reports kRecreateTarget.
std::unique_ptr<RenderTarget> RenderTarget::CreateForWindow(HostWindow& window, int width, int height) {
  std::shared_ptr<PixelBitmap> back = PixelBitmap::Create(width, height);
  if (!back) return nullptr;
  std::unique_ptr<RenderTarget> target(new RenderTarget());
  target->pixels_ = std::move(back);
  target->window_ = &window;
  if (!target->MakeContext()) return nullptr;
  return target;
}

RenderTarget::~RenderTarget() {
  if (cr_) cairo_destroy(cr_);
}

int RenderTarget::Width() const { return pixels_->Width(); }
int RenderTarget::Height() const { return pixels_->Height(); }

// A new cairo context starts with an identity matrix and no clip, so the stored transform is set
// again here and a non-empty clip stack is marked as pending for ReadyToDraw.
bool RenderTarget::MakeContext() {
  if (cr_) cairo_destroy(cr_);
  cr_ = cairo_create(pixels_->Surface());
  // cairo_create reports failure through the status of the object it returns, not through null.
  // That object still has to be destroyed, and cr_ is left null for later calls to test.
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    cr_ = nullptr;
    return false;
  }
  if (transformUsable_) {
    const cairo_matrix_t m = ToCairo(transform_);
    cairo_set_matrix(cr_, &m);
  }
  clipApplied_ = clips_.empty();
  return true;
}

// The new buffer is made first, so a failed allocation leaves the old pixels and context in use.
// On success the old picture is not copied over, while the transform and the clips, in pixel
// coordinates, stay as they were.
bool RenderTarget::Resize(int width, int height) {
  if (!window_) return false;
  std::shared_ptr<PixelBitmap> back = PixelBitmap::Create(width, height);
  if (!back) return false;
  pixels_ = std::move(back);
  return MakeContext();
}

// A context that went into an error state (the library keeps such a state for
// good) is replaced, so one bad call never ends drawing on the target.
bool RenderTarget::ReadyToDraw() {
  // A false return here means there is no context at all, whereas the false at the end means the
  // transform cannot be used.
  if ((!cr_ || cairo_status(cr_) != CAIRO_STATUS_SUCCESS) && !MakeContext()) return false;
  if (!clipApplied_) {
    // A cairo clip can only shrink, so it is reset and built again from the top entry, which
    // already includes those below it.
    cairo_reset_clip(cr_);
    if (!clips_.empty()) {
      const GfxRect& c = clips_.back();
      // Clips are stored in device space, so the rectangle is added under the identity matrix and
      // the user transform is put back afterwards.
      cairo_identity_matrix(cr_);
      cairo_new_path(cr_);
      // Clips that do not meet leave an inverted box, say left 50 and right 40. Its width is held
      // at 0 so that nothing is drawn; cairo would take -10 as a real rectangle running to the
      // left.
      cairo_rectangle(cr_, c.left, c.top, std::max(0.0f, c.right - c.left), std::max(0.0f, c.bottom - c.top));
      cairo_clip(cr_);
      if (transformUsable_) {
        const cairo_matrix_t m = ToCairo(transform_);
        cairo_set_matrix(cr_, &m);
      }
    }
    clipApplied_ = true;
  }
  // Drops points left by an earlier call, which would otherwise become part of the next shape.
  cairo_new_path(cr_);
  return transformUsable_;
}

// Only repairs the context: pixels, transform and clips carry over from the previous frame. A
// failure here is not reported, and ReadyToDraw tries again at the next call.
void RenderTarget::BeginDraw() {
  if (!cr_ || cairo_status(cr_) != CAIRO_STATUS_SUCCESS) MakeContext();
}

EndDrawResult RenderTarget::EndDraw() {
  // Cairo may hold back drawing, so it is flushed before the pixel memory is read below.
  cairo_surface_flush(pixels_->Surface());
  if (!window_) return EndDrawResult::kOk;
  SDL_Window* native = window_->Native();
  SDL_Surface* surface = SDL_GetWindowSurface(native);
  // SDL's surface follows the window's size, so a difference means the window was resized since
  // the buffer was made.
  if (!surface || surface->w != pixels_->Width() || surface->h != pixels_->Height()) {
    return EndDrawResult::kRecreateTarget;
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return EndDrawResult::kRecreateTarget;
  // Reads the buffer as packed 32-bit ARGB and converts it to the window's own format. Both row
  // lengths are passed because rows may be padded.
  const int converted = SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_ARGB8888, pixels_->Data(),
                                          pixels_->Stride(), surface->format->format, surface->pixels, surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  // The surface is already unlocked by this point, so a failed conversion does not leave it
  // locked.
  if (converted != 0 || SDL_UpdateWindowSurface(native) != 0) return EndDrawResult::kRecreateTarget;
  return EndDrawResult::kOk;
}

void RenderTarget::Clear(const GfxColor& color) {
  // Called for its repair and clip work. Its result is ignored because painting the whole clip
  // does not depend on the transform; just a missing context stops the clear.
  ReadyToDraw();
  if (!cr_) return;
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  // SOURCE replaces the pixels, alpha included, so clearing with alpha 0 gives transparency
  // instead of leaving the old picture. The restore below brings back OVER, which PrepareStamps
  // requires.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr_, color.r, color.g, color.b, color.a);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void RenderTarget::SetTransform(const GfxMatrix& m) {
  // An unusable matrix is still stored, so Transform() returns it and pushed clips use it, but it
  // is kept from cairo, which would go into an error state. If the context has failed, MakeContext
  // sets the matrix later.
  transform_ = m;
  transformUsable_ = Invertible(m);
  if (cr_ && transformUsable_ && cairo_status(cr_) == CAIRO_STATUS_SUCCESS) {
    const cairo_matrix_t c = ToCairo(m);
    cairo_set_matrix(cr_, &c);
  }
}

// Bounds the four transformed corners. Under a quarter turn with x' = -y and y' = x, the rectangle
// (0, 0, 10, 20) becomes the box (-20, 0, 0, 10). The box is fixed at this moment: later
// transforms do not move it.
void RenderTarget::PushAxisAlignedClip(const GfxRect& rect) {
  const GfxMatrix& m = transform_;
  const float xs[4] = {rect.left, rect.right, rect.right, rect.left};
  const float ys[4] = {rect.top, rect.top, rect.bottom, rect.bottom};
  GfxRect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  bool finite = true;
  for (int i = 0; i < 4; ++i) {
    const float x = m.a * xs[i] + m.b * ys[i] + m.c;
    const float y = m.d * xs[i] + m.e * ys[i] + m.f;
    finite = finite && std::isfinite(x) && std::isfinite(y);
    box.left = std::min(box.left, x);
    box.right = std::max(box.right, x);
    box.top = std::min(box.top, y);
    box.bottom = std::max(box.bottom, y);
  }
  // std::min and std::max as called above skip a NaN coordinate without a trace, so the finite
  // flag is what catches it.
  if (!finite) box = GfxRect{};
  // Storing the intersection lets ReadyToDraw apply the top entry alone. The result may be
  // inverted when the two do not meet; it is kept that way and clamped there.
  if (!clips_.empty()) {
    const GfxRect& below = clips_.back();
    box.left = std::max(box.left, below.left);
    box.top = std::max(box.top, below.top);
    box.right = std::min(box.right, below.right);
    box.bottom = std::min(box.bottom, below.bottom);
  }
  clips_.push_back(box);
  clipApplied_ = false;
}

void RenderTarget::PopAxisAlignedClip() {
  if (clips_.empty()) return;
  // The entry below already holds its own full intersection, so nothing has to be computed again.
  clips_.pop_back();
  clipApplied_ = false;
}

std::unique_ptr<Brush> RenderTarget::CreateSolidBrush(const GfxColor& color) {
  cairo_pattern_t* p = cairo_pattern_create_rgba(color.r, color.g, color.b, color.a);
  // Cairo signals a failed allocation through the pattern's status, and the failed pattern is
  // released like a good one.
  if (cairo_pattern_status(p) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(p);
    return nullptr;
  }
  return std::unique_ptr<Brush>(new Brush(p));
}

std::unique_ptr<Brush> RenderTarget::CreateBitmapBrush(const PixelBitmap& bitmap, const GfxMatrix& placement) {
  if (!Invertible(placement)) return nullptr;
  // The placement maps bitmap to user space, and cairo wants the reverse. With a placement that
  // shifts by (10, 0), user x = 10 must read bitmap x = 0.
  cairo_matrix_t m = ToCairo(placement);
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_pattern_t* p = cairo_pattern_create_for_surface(bitmap.Surface());
  if (cairo_pattern_status(p) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(p);
    return nullptr;
  }
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_matrix(p, &m);  // the pattern's matrix maps user space to the bitmap
  return std::unique_ptr<Brush>(new Brush(p));
}

std::unique_ptr<DeviceBitmap> RenderTarget::CreateDeviceBitmap(const PixelBitmap& bitmap) {
  std::unique_ptr<DeviceBitmap> device(new DeviceBitmap());
  // Takes a counted reference and copies no pixels, so the surface lives at least as long as the
  // device bitmap.
  device->surface_ = cairo_surface_reference(bitmap.Surface());
  device->width_ = bitmap.Width();
  device->height_ = bitmap.Height();
  return device;
}

// Also sets the source that later paints the triangle caps. A miter limit of 10 reaches cairo as
// 5, and limits below 1 count as 1. StampPathGeometry repeats these settings for its masks, so the
// two must change together.
void RenderTarget::ApplyStroke(const Brush& brush, float width, const StrokeStyle& style) {
  cairo_set_source(cr_, brush.Pattern());
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, CairoCap(style.cap));
  cairo_set_line_join(cr_, CairoJoin(style.join));
  // The style's limit counts half stroke widths, the backend's whole ones.
  cairo_set_miter_limit(cr_, std::max(1.0f, style.miterLimit) * 0.5);
}

void RenderTarget::AddTriangleCapsForLine(GfxPoint p0, GfxPoint p1, float width) {
  double dx, dy;
  // A line of no length has no direction and gets no caps.
  if (!Direction(p0, p1, dx, dy)) return;
  AddCapTriangle(cr_, p0, -dx, -dy, width * 0.5);
  AddCapTriangle(cr_, p1, dx, dy, width * 0.5);
}

void RenderTarget::AddTriangleCaps(const PathGeometry& path, float width) {
  const std::vector<PathSegment>& segs = path.Segments();
  size_t i = 0;
  while (i < segs.size()) {
    size_t end = i + 1;
    while (end < segs.size() && segs[end].kind != PathSegment::kMove) ++end;
    // Figure [i, end): a move, its segments, perhaps a close.
    bool closed = false;
    // Closed figures have no ends to cap, and a lone move has no direction to take one from.
    for (size_t k = i + 1; k < end; ++k) closed = closed || segs[k].kind == PathSegment::kClose;
    if (!closed && end > i + 1) {
      double dx = 0, dy = 0;
      bool found = false;
      GfxPoint from = segs[i].p[0];
      // Segments without length are passed over until one gives a direction; the cap still sits on
      // the figure's first point.
      for (size_t k = i + 1; k < end && !found; ++k) {
        const PathSegment& s = segs[k];
        if (s.kind == PathSegment::kCubic) {
          // The tangent at a cubic's start points to the first control point. When that coincides
          // with the start, the next point that differs is used.
          found = Direction(from, s.p[0], dx, dy) || Direction(from, s.p[1], dx, dy) || Direction(from, s.p[2], dx, dy);
        } else {
          found = Direction(from, s.p[2], dx, dy);
        }
        if (found) AddCapTriangle(cr_, segs[i].p[0], -dx, -dy, width * 0.5);
        from = s.p[2];
      }
      found = false;
      const GfxPoint last = segs[end - 1].p[2];
      // The same search from the far end. It stops above i because the move there is no segment.
      for (size_t k = end - 1; k > i && !found; --k) {
        const PathSegment& s = segs[k];
        // The segment's start is the previous one's end, which a move keeps in p[0] and the others
        // in p[2].
        const GfxPoint start = segs[k - 1].kind == PathSegment::kMove ? segs[k - 1].p[0] : segs[k - 1].p[2];
        if (s.kind == PathSegment::kCubic) {
          // At the end of a cubic the tangent comes from the last control point, so the candidates
          // are tried in reverse order.
          found = Direction(s.p[1], last, dx, dy) || Direction(s.p[0], last, dx, dy) || Direction(start, last, dx, dy);
        } else {
          found = Direction(start, last, dx, dy);
        }
        if (found) AddCapTriangle(cr_, last, dx, dy, width * 0.5);
      }
    }
    i = end;
  }
}

bool RenderTarget::PrepareStamps(const Brush& brush, StampTarget& target, StampColour& colour) {
  const GfxMatrix& m = transform_;
  // The comparison is exact: even a plain shift sends the shape to cairo, because stamp positions
  // are taken directly from user coordinates.
  if (!(m.a == 1 && m.b == 0 && m.c == 0 && m.d == 0 && m.e == 1 && m.f == 0)) return false;
  // Drawing state other than these defaults could give other pixels than a stamp, so cairo then
  // draws the shape itself.
  if (cairo_get_operator(cr_) != CAIRO_OPERATOR_OVER || cairo_get_antialias(cr_) != CAIRO_ANTIALIAS_DEFAULT ||
      cairo_get_tolerance(cr_) != 0.1) {
    return false;
  }
  cairo_surface_t* surface = pixels_->Surface();
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return false;
  double rgba[4];
  // Fails for a bitmap brush, which has no single colour to stamp with.
  if (cairo_pattern_get_rgba(brush.Pattern(), &rgba[0], &rgba[1], &rgba[2], &rgba[3]) != CAIRO_STATUS_SUCCESS) {
    return false;
  }
  target.clipLeft = 0;
  target.clipTop = 0;
  target.clipRight = pixels_->Width();
  target.clipBottom = pixels_->Height();
  if (!clips_.empty()) {
    const GfxRect& c = clips_.back();
    // A fractional edge such as 3.5 would need partly covered pixels, which a whole-pixel clip
    // cannot express. The bound keeps the conversion to int32_t in range and, with the comparison,
    // refuses infinity and NaN.
    const auto whole = [](float v) { return std::floor(v) == v && std::fabs(v) < 1e8f; };
    if (!whole(c.left) || !whole(c.top) || !whole(c.right) || !whole(c.bottom)) return false;
    // The clip may reach past the bitmap, so it is cut to the pixel area. Clips that do not meet
    // can leave right below left.
    target.clipLeft = std::max(target.clipLeft, int32_t(c.left));
    target.clipTop = std::max(target.clipTop, int32_t(c.top));
    target.clipRight = std::min(target.clipRight, int32_t(c.right));
    target.clipBottom = std::min(target.clipBottom, int32_t(c.bottom));
  }
  colour = MakeStampColour(rgba[0], rgba[1], rgba[2], rgba[3]);
  target.data = pixels_->Data();
  target.stride = pixels_->Stride();
  return target.data != nullptr;
}

namespace {

// The pixels a mask anchored at (x, y) covers.
struct StampBox {
  // Half-open: right and bottom are the first pixels outside. 64 bits keep the sum of an anchor
  // and a mask offset from overflowing.
  int64_t left, top, right, bottom;
};

// The pixels the mask's coverage touches, inside the clip once stamped.
StampBox CoverOf(const StampMask& m, int32_t x, int32_t y) {
  return StampBox{int64_t(x) + m.coverLeft, int64_t(y) + m.coverTop, int64_t(x) + m.coverRight,
                  int64_t(y) + m.coverBottom};
}

// The bound keeps int32_t conversions in range, and also the difference of two such values, at
// most 2e8. NaN and infinity fail.
bool Whole(float v) { return std::floor(v) == v && std::fabs(v) < 1e8f; }

}  // namespace

void RenderTarget::StampEllipses(const GfxPoint* centres, const GfxPoint* radii, int32_t count, const Brush& brush,
                                 std::vector<char>& stamped) {
  // Cleared before the checks, so an early return marks each ellipse as still to be drawn by the
  // caller.
  stamped.assign(size_t(count), 0);
  StampTarget target;
  StampColour colour;
  if (!PrepareStamps(brush, target, colour)) return;
  // Done before the lookups and not between them, since the items hold mask pointers until the
  // second loop has used them.
  stamps_.Trim();
  std::vector<EllipseStamp>& items = ellipseStamps_;
  items.clear();
  for (int32_t i = 0; i < count; ++i) {
    const GfxPoint c = centres[i];
    // Negated comparisons also skip NaN. A skipped ellipse keeps its 0 in stamped and goes to the
    // library.
    if (!(std::fabs(c.x) < 1e6f) || !(std::fabs(c.y) < 1e6f)) continue;
    // Splits the centre into a whole-pixel anchor and a fraction from 0 up to 1: 12.25 gives 12
    // and 0.25, and -0.25 gives -1 and 0.75. A mask then depends on the fraction and the radii,
    // not on the place.
    const float ax = std::floor(c.x), ay = std::floor(c.y);
    const StampMask* mask = stamps_.Ellipse(c.x - ax, c.y - ay, std::fabs(radii[i].x), std::fabs(radii[i].y));
    if (mask == nullptr) continue;
    const StampBox box = CoverOf(*mask, int32_t(ax), int32_t(ay));
    items.push_back(EllipseStamp{mask, i, int32_t(ax), int32_t(ay), box.left, box.top, box.right, box.bottom, true});
  }
  MarkOverlappingEllipses(items, target);
  cairo_surface_t* surface = pixels_->Surface();
  // Cairo must finish its own drawing before the pixels are written directly, and is told
  // afterwards which area changed.
  cairo_surface_flush(surface);
  // Starts inverted, so the first stamp sets all four sides; if none is made, left stays above
  // right and nothing is marked.
  StampBox dirty{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  for (const EllipseStamp& item : items) {
    if (!item.alone || !CompositeStamp(target, *item.mask, item.x, item.y, colour)) continue;
    stamped[size_t(item.index)] = 1;
    dirty = StampBox{std::min(dirty.left, item.left), std::min(dirty.top, item.top), std::max(dirty.right, item.right),
                     std::max(dirty.bottom, item.bottom)};
  }
  if (dirty.left < dirty.right) {
    cairo_surface_mark_dirty_rectangle(surface, int(dirty.left), int(dirty.top), int(dirty.right - dirty.left),
                                       int(dirty.bottom - dirty.top));
  }
}

// A mask that overlaps another is left to the library, which fills
// overlapping ellipses of one path together. A few are checked pair by pair;
// many by counting covered boxes pixel by pixel over the clip (a box reaching
// outside it is not stamped anyway).
void RenderTarget::MarkOverlappingEllipses(std::vector<EllipseStamp>& items, const StampTarget& target) {
  // Boxes that merely touch do not overlap: [0, 10) and [10, 20) share no pixel.
  const auto overlap = [](const EllipseStamp& a, const EllipseStamp& b) {
    return b.left < a.right && a.left < b.right && b.top < a.bottom && a.top < b.bottom;
  };
  // Up to 16 items need at most 120 pair tests; beyond that, the counting below does not grow with
  // the square of the number.
  constexpr size_t kPairwise = 16;
  if (items.size() <= kPairwise) {
    for (size_t k = 0; k < items.size(); ++k) {
      for (size_t j = k + 1; j < items.size(); ++j) {
        if (overlap(items[k], items[j])) items[k].alone = items[j].alone = false;
      }
    }
    return;
  }
  const int64_t w = target.clipRight - target.clipLeft, h = target.clipBottom - target.clipTop;
  if (w <= 0 || h <= 0) return;
  std::vector<uint8_t>& counts = stampCounts_;
  counts.assign(size_t(w * h), 0);
  const auto forPixels = [&](const EllipseStamp& b, auto visit) {
    for (int64_t y = b.top; y < b.bottom; ++y) {
      // The row pointer is shifted so that it takes absolute x. With clipLeft 100, the pixel x =
      // 103 in the clip's first row is counts[3].
      uint8_t* row = counts.data() + (y - target.clipTop) * w - target.clipLeft;
      for (int64_t x = b.left; x < b.right; ++x) visit(row[x]);
    }
  };
  for (EllipseStamp& item : items) {
    // These boxes must be left out before counting, because their pixels would index outside the
    // buffer.
    if (item.left < target.clipLeft || item.top < target.clipTop || item.right > target.clipRight ||
        item.bottom > target.clipBottom) {
      item.alone = false;
      continue;
    }
    // Holding the count at 2 is enough to tell one from several, and keeps a byte from wrapping to
    // 0 after 256 overlaps.
    forPixels(item, [](uint8_t& c) { c = uint8_t(std::min(c + 1, 2)); });
  }
  // Needs the finished counts, hence a second pass: both partners of an overlap then find a 2 and
  // are left to the library.
  for (EllipseStamp& item : items) {
    if (item.alone) forPixels(item, [&](uint8_t& c) { item.alone = item.alone && c == 1; });
  }
}

bool RenderTarget::StampSegment(GfxPoint p0, GfxPoint p1, const Brush& brush, float width, int cap) {
  if (!Whole(p0.x) || !Whole(p0.y) || !Whole(p1.x) || !Whole(p1.y)) return false;
  const int32_t x = int32_t(p0.x), y = int32_t(p0.y);
  // The mask is looked up by the offset between the ends, so (10, 10) to (15, 13) and (40, 2) to
  // (45, 5) both ask for (5, 3).
  const int32_t dx = int32_t(p1.x) - x, dy = int32_t(p1.y) - y;
  // Level and upright strokes take another route through the library.
  if (dx == 0 || dy == 0) return false;
  StampTarget target;
  StampColour colour;
  if (!PrepareStamps(brush, target, colour)) return false;
  stamps_.Trim();
  const StampMask* mask = stamps_.Segment(dx, dy, width, cap);
  if (mask == nullptr) return false;
  cairo_surface_t* surface = pixels_->Surface();
  cairo_surface_flush(surface);
  if (!CompositeStamp(target, *mask, x, y, colour)) return false;
  const StampBox box = CoverOf(*mask, x, y);
  // The mask may reach past the clip, so its box is cut before being reported as changed.
  const int64_t l = std::max<int64_t>(box.left, target.clipLeft), t = std::max<int64_t>(box.top, target.clipTop);
  const int64_t r = std::min<int64_t>(box.right, target.clipRight),
                b = std::min<int64_t>(box.bottom, target.clipBottom);
  if (l < r && t < b) cairo_surface_mark_dirty_rectangle(surface, int(l), int(t), int(r - l), int(b - t));
  return true;
}

namespace {

// Fills key with the path relative to its first point; false when the path
// has curves, points off whole pixels, or only level and upright segments
// (which the library draws by another route).
bool MakeStampKey(const PathGeometry& path, StampPath& key) {
  // Writes 0, x, y for a move, 1, x, y for a line and 2 for a close. The figure (10, 10), (20,
  // 15), (10, 20), closed, becomes 0 0 0, 1 10 5, 1 0 10, 2. The same shape elsewhere on whole
  // pixels gives the same codes.
  key.codes.clear();
  const std::vector<PathSegment>& segs = path.Segments();
  if (segs.empty() || segs.front().kind != PathSegment::kMove) return false;
  const GfxPoint origin = segs.front().p[0];
  if (!Whole(origin.x) || !Whole(origin.y)) return false;
  // The first point is (0, 0) in relative terms, so the bounds include the origin from the start.
  key.minX = key.minY = key.maxX = key.maxY = 0;
  bool slanted = false;
  GfxPoint last = origin;
  for (const PathSegment& s : segs) {
    if (s.kind == PathSegment::kCubic) return false;
    if (s.kind == PathSegment::kClose) {
      key.codes.push_back(2);
      continue;
    }
    const GfxPoint p = s.kind == PathSegment::kMove ? s.p[0] : s.p[2];
    if (!Whole(p.x) || !Whole(p.y)) return false;
    const int32_t x = int32_t(p.x - origin.x), y = int32_t(p.y - origin.y);
    if (s.kind == PathSegment::kLine && p.x != last.x && p.y != last.y) slanted = true;
    last = p;
    key.codes.push_back(s.kind == PathSegment::kMove ? 0 : 1);
    key.codes.push_back(x);
    key.codes.push_back(y);
    key.minX = std::min(key.minX, x);
    key.minY = std::min(key.minY, y);
    key.maxX = std::max(key.maxX, x);
    key.maxY = std::max(key.maxY, y);
    // Too wide to keep: known before the rest of a long outline is read.
    if (key.maxX - key.minX > CoverageStamps::kMaxPathSpanPx || key.maxY - key.minY > CoverageStamps::kMaxPathSpanPx) {
      return false;
    }
  }
  return slanted;
}

size_t HashCodes(const std::vector<int32_t>& codes) {
  uint64_t h = 1469598103934665603ull;
  // The xor comes before the multiplication, so the order of the codes matters. The unsigned cast
  // keeps negative coordinates from spreading their sign into the upper half.
  for (const int32_t c : codes) h = (h ^ uint32_t(c)) * 1099511628211ull;
  return size_t(h);
}

}  // namespace

bool RenderTarget::StampPathGeometry(const PathGeometry& path, const Brush& brush, float width,
                                     const StrokeStyle* stroke) {
  // A member serves as the key so that its code buffer is reused from call to call.
  StampPath& key = stampPath_;
  if (!MakeStampKey(path, key)) return false;
  key.pad = 2;
  if (stroke != nullptr) {
    // Miter tips land a little differently from place to place: only
    // bevelled and round joins are stamped. A square cap's corner reaches
    // farthest.
    const double reach = 1.5 * width * 0.5;
    // The width test also refuses NaN and zero. A width of 4 gives a reach of 3.
    if (stroke->cap == 3 || (stroke->join != 1 && stroke->join != 2) || !(width > 0) ||
        !(reach + 2 <= CoverageStamps::kPathPadPx)) {
      return false;
    }
    // Rounded up with two pixels to spare: a reach of 3 gives a pad of 5.
    key.pad = int32_t(std::ceil(reach)) + 2;
    uint32_t bits;
    // The float's exact bits go into the key, so two widths that differ at all get separate masks.
    std::memcpy(&bits, &width, sizeof bits);
    key.codes.push_back(int32_t(bits));
    // The join is 1 or 2 here, so multiplying the cap by 4 keeps the pairs apart: cap 2 with join
    // 1 gives 9.
    key.codes.push_back(stroke->cap * 4 + stroke->join);
    std::memcpy(&bits, &stroke->miterLimit, sizeof bits);
    key.codes.push_back(int32_t(bits));
  } else {
    // A fill adds this one code and a stroke adds three, so the same outline filled and stroked
    // has different keys.
    key.codes.push_back(-1);
  }
  // Computed last, once the stroke or fill codes are in the key.
  key.hash = HashCodes(key.codes);
  StampTarget target;
  StampColour colour;
  if (!PrepareStamps(brush, target, colour)) return false;
  stamps_.Trim();
  const GfxPoint origin = path.Segments().front().p[0];
  const StampMask* mask = stamps_.Path(key, [&](cairo_t* cr, double x, double y) {
    // The path moved so that its first point lands at (x, y), drawn as the
    // library would draw it here.
    cairo_translate(cr, x - origin.x, y - origin.y);
    AddGeometry(cr, path);
    if (stroke != nullptr) {
      cairo_set_line_width(cr, width);
      cairo_set_line_cap(cr, CairoCap(stroke->cap));
      cairo_set_line_join(cr, CairoJoin(stroke->join));
      cairo_set_miter_limit(cr, std::max(1.0f, stroke->miterLimit) * 0.5);
      // The path points are already in device space, so resetting the matrix does not move them.
      // The stroke is then made under the identity, the same matrix PrepareStamps demands of the
      // target.
      cairo_identity_matrix(cr);
      cairo_stroke(cr);
    } else {
      // Must match the rule in FillGeometry, or a stamped fill would differ from one drawn by
      // cairo.
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_identity_matrix(cr);
      cairo_fill(cr);
    }
  });
  if (mask == nullptr) return false;
  // The mask is relative to the path's first point, so that point is the anchor.
  const int32_t x = int32_t(origin.x), y = int32_t(origin.y);
  cairo_surface_t* surface = pixels_->Surface();
  cairo_surface_flush(surface);
  if (!CompositeStamp(target, *mask, x, y, colour)) return false;
  const StampBox box = CoverOf(*mask, x, y);
  if (box.left < box.right) {
    cairo_surface_mark_dirty_rectangle(surface, int(box.left), int(box.top), int(box.right - box.left),
                                       int(box.bottom - box.top));
  }
  return true;
}

void RenderTarget::DrawLine(GfxPoint p0, GfxPoint p1, const Brush& brush, float width, const StrokeStyle& style) {
  if (!UsableWidth(width) || !ReadyToDraw()) return;
  // Triangle caps are not part of the mask request, so such lines go to cairo. ReadyToDraw must
  // come first, because the stamping code reads the context's state.
  if (style.cap != 3 && StampSegment(p0, p1, brush, width, style.cap)) return;
  cairo_move_to(cr_, p0.x, p0.y);
  cairo_line_to(cr_, p1.x, p1.y);
  ApplyStroke(brush, width, style);
  cairo_stroke(cr_);
  // cairo_stroke has emptied the path, so this fill covers the two triangles alone, in the source
  // ApplyStroke set.
  if (style.cap == 3) {
    AddTriangleCapsForLine(p0, p1, width);
    cairo_fill(cr_);
  }
}

void RenderTarget::DrawRectangle(const GfxRect& r, const Brush& brush, float width, const StrokeStyle& style) {
  if (!UsableWidth(width) || !ReadyToDraw()) return;
  // The sizes are subtracted in double to avoid float rounding when the edges are large.
  cairo_rectangle(cr_, r.left, r.top, double(r.right) - r.left, double(r.bottom) - r.top);
  ApplyStroke(brush, width, style);
  cairo_stroke(cr_);
}

void RenderTarget::FillRectangle(const GfxRect& r, const Brush& brush) {
  if (!ReadyToDraw()) return;
  cairo_rectangle(cr_, r.left, r.top, double(r.right) - r.left, double(r.bottom) - r.top);
  cairo_set_source(cr_, brush.Pattern());
  cairo_fill(cr_);
}

void RenderTarget::DrawRoundedRectangle(const GfxRect& r, float radiusX, float radiusY, const Brush& brush, float width,
                                        const StrokeStyle& style) {
  if (!UsableWidth(width) || !ReadyToDraw()) return;
  AddRoundedRectangle(cr_, r, radiusX, radiusY);
  ApplyStroke(brush, width, style);
  cairo_stroke(cr_);
}

void RenderTarget::FillRoundedRectangle(const GfxRect& r, float radiusX, float radiusY, const Brush& brush) {
  if (!ReadyToDraw()) return;
  AddRoundedRectangle(cr_, r, radiusX, radiusY);
  cairo_set_source(cr_, brush.Pattern());
  cairo_fill(cr_);
}

void RenderTarget::DrawEllipse(GfxPoint center, float radiusX, float radiusY, const Brush& brush, float width,
                               const StrokeStyle& style) {
  if (!UsableWidth(width) || !ReadyToDraw()) return;
  // An ellipse with a zero radius draws nothing, not even a line.
  if (!AddEllipse(cr_, center, radiusX, radiusY)) return;
  ApplyStroke(brush, width, style);
  cairo_stroke(cr_);
}

void RenderTarget::FillEllipse(GfxPoint center, float radiusX, float radiusY, const Brush& brush) {
  if (!ReadyToDraw()) return;
  const GfxPoint radii{radiusX, radiusY};
  // Runs as a batch of one; a non-zero entry in the scratch vector means the pixels are already
  // written.
  StampEllipses(&center, &radii, 1, brush, stampScratch_);
  if (stampScratch_[0] != 0) return;
  if (!AddEllipse(cr_, center, radiusX, radiusY)) return;
  cairo_set_source(cr_, brush.Pattern());
  cairo_fill(cr_);
}

void RenderTarget::FillEllipses(const GfxPoint* centres, const GfxPoint* radii, int32_t count, const Brush& brush) {
  if (centres == nullptr || radii == nullptr || count < 1 || !ReadyToDraw()) return;
  StampEllipses(centres, radii, count, brush, stampScratch_);
  bool any = false;
  for (int32_t i = 0; i < count; ++i) {
    // AddEllipse stands before the || so that it runs even when any is already true; swapped,
    // later ellipses would be missed.
    if (stampScratch_[size_t(i)] == 0) any = AddEllipse(cr_, centres[i], radii[i].x, radii[i].y) || any;
  }
  if (!any) return;
  cairo_set_source(cr_, brush.Pattern());
  // The remaining ellipses are filled together under the winding rule, so a translucent colour is
  // laid down once where they overlap.
  cairo_fill(cr_);
}

void RenderTarget::DrawGeometry(const PathGeometry& path, const Brush& brush, float width, const StrokeStyle& style) {
  if (!UsableWidth(width) || !ReadyToDraw()) return;
  if (StampPathGeometry(path, brush, width, &style)) return;
  AddGeometry(cr_, path);
  ApplyStroke(brush, width, style);
  cairo_stroke(cr_);
  if (style.cap == 3) {
    AddTriangleCaps(path, width);
    // The cap triangles all turn the same way, so under the winding rule places where they overlap
    // stay filled.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
  }
}

void RenderTarget::FillGeometry(const PathGeometry& path, const Brush& brush) {
  if (!ReadyToDraw()) return;
  if (StampPathGeometry(path, brush, 0, nullptr)) return;
  AddGeometry(cr_, path);
  cairo_set_source(cr_, brush.Pattern());
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr_);
  // Put back because the other fills, such as overlapping ellipses in FillEllipses, count on the
  // winding rule.
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void RenderTarget::DrawBitmap(const DeviceBitmap& bitmap, const GfxRect& dst, float opacity, const GfxRect& src) {
  const double sw = double(src.right) - src.left, sh = double(src.bottom) - src.top;
  const double dw = double(dst.right) - dst.left, dh = double(dst.bottom) - dst.top;
  // Swapped edges do not mirror the picture: a width or height that is not positive, or is NaN,
  // draws nothing.
  if (!(sw > 0) || !(sh > 0) || !(dw > 0) || !(dh > 0) || !std::isfinite(dw) || !std::isfinite(dh)) return;
  if (src.left < 0 || src.top < 0 || src.right > bitmap.width_ || src.bottom > bitmap.height_) return;
  if (!ReadyToDraw()) return;
  // A sub-surface confines sampling to the source rectangle, so neighbouring pixels of the bitmap
  // do not bleed in at its edges.
  cairo_surface_t* part = cairo_surface_create_for_rectangle(bitmap.surface_, src.left, src.top, sw, sh);
  if (cairo_surface_status(part) == CAIRO_STATUS_SUCCESS) {
    cairo_save(cr_);
    cairo_rectangle(cr_, dst.left, dst.top, dw, dh);
    // The padded source below extends without end and the paint fills the whole clip, so this clip
    // is what bounds the picture.
    cairo_clip(cr_);
    cairo_translate(cr_, dst.left, dst.top);
    // A source 10 pixels wide drawn into a width of 40 is scaled by 4.
    cairo_scale(cr_, dw / sw, dh / sh);
    cairo_set_source_surface(cr_, part, 0, 0);
    // Edge pixels are repeated outwards so that interpolation never fades the
    // picture's border into transparency.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_BILINEAR);
    // NaN would pass through std::clamp, so an opacity that is not finite is turned into 0 first.
    cairo_paint_with_alpha(cr_, std::isfinite(opacity) ? std::clamp(double(opacity), 0.0, 1.0) : 0.0);
    cairo_restore(cr_);
  }
  // Released on both paths, since a surface returned in an error state must be destroyed as well.
  cairo_surface_destroy(part);
}

void RenderTarget::DrawTextLayout(TextFormat& format, std::string_view utf8, const GfxRect& box, const Brush& brush) {
  if (!ReadyToDraw()) return;
  float dx = 0, dy = 0;
  // The layout is borrowed from the format and not released here. dx and dy come back as the
  // text's offset inside the box.
  PangoLayout* layout = format.LayoutFor(utf8, box.right - box.left, box.bottom - box.top, dx, dy);
  if (!layout) return;
  cairo_set_source(cr_, brush.Pattern());
  // Pango places the layout's top left corner at the current point.
  cairo_move_to(cr_, double(box.left) + dx, double(box.top) + dy);
  pango_cairo_show_layout(cr_, layout);
  cairo_new_path(cr_);
}

}  // namespace Velmar
