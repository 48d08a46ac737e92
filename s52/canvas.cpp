/*
 * Draws shapes, paths, images and text on a render target from a current state of colours, pen,
 * font, clip and transform. A Begin call binds the target, BeginDraw and EndDraw frame the
 * drawing, and losing the target unbinds everything. Setters record a value and drop the backend
 * object built from it; the Prepare functions rebuild the missing object just before a drawing
 * call uses it. Restore follows the same rule, so a cached object must never outlive a change to
 * the state it was made from. Paths are collected apart from the state, from MoveTo until
 * DrawPath.
 */
#include "s52/canvas.h"

#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "core/geodesy.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "platform/path_geometry.h"
#include "platform/pixel_bitmap.h"
#include "platform/render_target.h"
#include "platform/text_format.h"
#include "s52/image.h"

namespace Velmar {
namespace {

constexpr std::u16string_view kDefaultFontFamily = Str::kFontConsolas;

enum Shape { kRectShape, kEllipseShape, kRoundRectShape };

// Maps 8-bit channels to the range 0 to 1: the default grey of 128 becomes about 0.502.
GfxColor ToGfx(const Color& c) { return GfxColor{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }
GfxRect ToGfx(const RectF& r) { return GfxRect{r.left, r.top, r.right, r.bottom}; }
GfxPoint ToGfx(const PointF& p) { return GfxPoint{p.x, p.y}; }
GfxMatrix ToGfx(const Matrix2F& m) { return GfxMatrix{m.a, m.b, m.c, m.d, m.e, m.f}; }

// Returns t followed by m: the product maps p to t(m(p)).
Matrix2F Multiply(const Matrix2F& t, const Matrix2F& m) {
  // The third column carries the translation. With t moving by (10, 20) and m scaling by 2, the
  // result has a = e = 2, c = 10, f = 20, so (3, 4) maps to (16, 28): scaled first, then moved.
  Matrix2F r;
  r.a = t.a * m.a + t.b * m.d;
  r.b = t.a * m.b + t.b * m.e;
  r.c = t.a * m.c + t.b * m.f + t.c;
  r.d = t.d * m.a + t.e * m.d;
  r.e = t.d * m.b + t.e * m.e;
  r.f = t.d * m.c + t.e * m.f + t.f;
  return r;
}

// Families are equal when identical, or when one is empty and the other is
// the default family.
bool SameFamily(std::u16string_view a, std::u16string_view b) {
  if (a == b) return true;
  return (a.empty() && b == kDefaultFontFamily) || (b.empty() && a == kDefaultFontFamily);
}

TextAlignment ToTextAlignment(int32_t align) {
  return align == 1 ? TextAlignment::kCenter : align == 2 ? TextAlignment::kTrailing : TextAlignment::kLeading;
}

// The vertical codes are not ordered like the horizontal ones: 1 means far (bottom) here but
// centre in ToTextAlignment, and 2 means centre here but trailing there.
ParagraphAlignment ToParagraphAlignment(int32_t align) {
  return align == 1 ? ParagraphAlignment::kFar : align == 2 ? ParagraphAlignment::kCenter : ParagraphAlignment::kNear;
}

}  // namespace

Canvas::Canvas() = default;

Canvas::~Canvas() { ReleaseResources(); }

void Canvas::ResetState() { state_ = State{}; }

// Leaves the canvas as if newly made. The objects created from the target go before the target
// itself, and targetKind_ and targetImage_ are cleared with it so that they never describe a
// binding that is gone.
void Canvas::ReleaseResources() {
  lineFormat_.reset();
  boxFormat_.reset();
  keptFormats_.clear();
  textBrush_.reset();
  path_.reset();
  figureOpen_ = false;
  strokeStyle_.reset();
  strokeBrush_.reset();
  fillBrush_.reset();
  bitmapBrush_.reset();
  renderTarget_.reset();
  targetKind_ = kNoTarget;
  targetImage_ = nullptr;
  savedStates_.clear();
  ResetState();
}

bool Canvas::BeginWindow(HostWindow* window, int width, int height) {
  // The old binding goes before the arguments are checked, so a failed call leaves the canvas
  // unbound, not on its former target.
  ReleaseResources();
  if (!window) return false;
  renderTarget_ = RenderTarget::CreateForWindow(*window, width, height);
  if (!renderTarget_) return false;
  targetKind_ = kWindowTarget;
  return true;
}

bool Canvas::BeginImage(Image& image) {
  ReleaseResources();
  // Besides having pixels, the image must carry format 1; any other format is refused.
  if (!image.bitmap || image.format != 1) return false;
  renderTarget_ = RenderTarget::CreateForBitmap(image.bitmap);
  if (!renderTarget_) return false;
  targetKind_ = kImageTarget;
  targetImage_ = &image;
  return true;
}

void Canvas::BeginDraw() {
  if (renderTarget_) renderTarget_->BeginDraw();
}

void Canvas::Clear(const Color& color) {
  if (renderTarget_) renderTarget_->Clear(ToGfx(color));
}

void Canvas::EndDraw() {
  if (!renderTarget_) return;
  if (targetKind_ == kImageTarget && targetImage_) {
    // The frame has drawn into this image's pixels, so a device copy made from them earlier is
    // stale. Dropping it makes the next DrawImage of this image create a new one.
    targetImage_->deviceBitmap.reset();
    targetImage_->deviceTarget = nullptr;
  }
  // After this release the drawing calls do nothing, and pointers obtained from Target() or the
  // brush getters no longer point to live objects.
  if (renderTarget_->EndDraw() == EndDrawResult::kRecreateTarget) ReleaseResources();
}

// State -----------------------------------------------------------------------

void Canvas::Save() {
  if (!renderTarget_) return;
  savedStates_.push_back(state_);
}

void Canvas::Restore() {
  if (!renderTarget_ || savedStates_.empty()) return;
  // A reference into the stack, not a copy: the fill bitmap and font family are moved out of it
  // below, so the entry may be popped only at the very end.
  State& s = savedStates_.back();

  // No cached object depends on the width, which is handed over with each stroke, so nothing is
  // dropped here.
  state_.strokeWidth = s.strokeWidth;
  if (s.lineCap != state_.lineCap || s.lineJoin != state_.lineJoin || s.miterLimit != state_.miterLimit) {
    state_.lineCap = s.lineCap;
    state_.lineJoin = s.lineJoin;
    state_.miterLimit = s.miterLimit;
    strokeStyle_.reset();
  }
  if (s.strokeColor != state_.strokeColor) {
    state_.strokeColor = s.strokeColor;
    strokeBrush_.reset();
  }

  // The fill colour comes back only when the saved state has no bitmap.
  if (s.fillBitmap) {
    // PrepareFill is content with either brush, so a solid brush left here would keep the pattern
    // from being used.
    fillBrush_.reset();
    if (s.fillBitmap != state_.fillBitmap || !(s.fillBitmapMatrix == state_.fillBitmapMatrix)) {
      bitmapBrush_.reset();
      state_.fillBitmap = std::move(s.fillBitmap);
      state_.fillBitmapMatrix = s.fillBitmapMatrix;
    }
  } else {
    if (s.fillColor != state_.fillColor) {
      state_.fillColor = s.fillColor;
      fillBrush_.reset();
    }
    bitmapBrush_.reset();
    if (state_.fillBitmap) {
      state_.fillBitmap.reset();
      state_.fillBitmapMatrix = Matrix2F::Identity();
    }
  }

  // Counts back to the depth at the time of Save: saved at 1 and now at 3, two clips are popped
  // and the outer one stays.
  while (state_.clipDepth > s.clipDepth) {
    renderTarget_->PopAxisAlignedClip();
    --state_.clipDepth;
  }

  if (!(s.transform == state_.transform)) {
    state_.transform = s.transform;
    renderTarget_->SetTransform(ToGfx(state_.transform));
  }

  // Runs before the alignments and the ellipsis: a font change puts boxFormat_ aside, and the
  // steps below then only record values, which PrepareBoxTextFormat applies to the format it gets
  // for the new font.
  if (!SameFamily(s.fontFamily, state_.fontFamily) || s.fontSize != state_.fontSize || s.italic != state_.italic ||
      s.bold != state_.bold) {
    ChangeFont(std::move(s.fontFamily), s.fontSize, s.italic, s.bold);
  }

  if (s.textColor != state_.textColor) {
    state_.textColor = s.textColor;
    textBrush_.reset();
  }
  if (s.textAlign != state_.textAlign) {
    state_.textAlign = s.textAlign;
    ApplyTextAlign();
  }
  if (s.textVAlign != state_.textVAlign) {
    state_.textVAlign = s.textVAlign;
    ApplyTextVAlign();
  }
  SetTextEllipsis(s.textEllipsis);
  savedStates_.pop_back();
}

void Canvas::SetStrokeColor(const Color& color) {
  if (color == state_.strokeColor) return;
  state_.strokeColor = color;
  strokeBrush_.reset();
}

void Canvas::SetStrokeWidth(float width) { state_.strokeWidth = width; }

void Canvas::SetLineCap(int32_t cap) {
  if (cap == state_.lineCap) return;
  state_.lineCap = cap;
  strokeStyle_.reset();
}

void Canvas::SetLineJoin(int32_t join) {
  if (join == state_.lineJoin) return;
  state_.lineJoin = join;
  strokeStyle_.reset();
}

void Canvas::SetMiterLimit(float limit) {
  if (limit == state_.miterLimit) return;
  state_.miterLimit = limit;
  strokeStyle_.reset();
}

void Canvas::SetFillColor(const Color& color) {
  if (color != state_.fillColor) {
    state_.fillColor = color;
    fillBrush_.reset();
  }
  // Done even when the colour is unchanged, because the call also switches fills from a pattern
  // back to the solid colour.
  bitmapBrush_.reset();
  if (state_.fillBitmap) {
    state_.fillBitmap.reset();
    state_.fillBitmapMatrix = Matrix2F::Identity();
  }
}

void Canvas::SetFillBitmap(const Image& image, const Matrix2F& matrix) {
  if (!image.bitmap) return;
  fillBrush_.reset();
  // Compares the bitmap pointers, not the pixels: the same bitmap with the same matrix keeps its
  // brush.
  if (image.bitmap == state_.fillBitmap && matrix == state_.fillBitmapMatrix) return;
  state_.fillBitmap = image.bitmap;
  state_.fillBitmapMatrix = matrix;
  bitmapBrush_.reset();
}

void Canvas::SetFont(std::u16string_view family, float size, bool italic, bool bold) {
  if (SameFamily(family, state_.fontFamily) && size == state_.fontSize && italic == state_.italic &&
      bold == state_.bold) {
    return;
  }
  ChangeFont(std::u16string(family), size, italic, bold);
}

// Files the current formats under the old font's values, so this must happen before state_ is
// overwritten. Formats that were never made are not filed, which means a kept entry holds at least
// one. The list holds 8 entries; filing a ninth drops the oldest, at the front.
void Canvas::ChangeFont(std::u16string family, float size, bool italic, bool bold) {
  constexpr size_t kKeptFonts = 8;
  if (lineFormat_ || boxFormat_) {
    if (keptFormats_.size() >= kKeptFonts) keptFormats_.erase(keptFormats_.begin());
    keptFormats_.push_back(KeptFormats{state_.fontFamily, state_.fontSize, state_.italic, state_.bold,
                                       std::move(lineFormat_), std::move(boxFormat_)});
  }
  lineFormat_.reset();
  boxFormat_.reset();
  state_.fontFamily = std::move(family);
  state_.fontSize = size;
  state_.italic = italic;
  state_.bold = bold;
}

std::unique_ptr<TextFormat> Canvas::TakeKeptFormat(bool box) {
  // Searches from the newest entry and stops at the first one for the current font. Null therefore
  // also means that this entry lacks the wanted kind, and the caller then makes a new format.
  for (auto it = keptFormats_.rbegin(); it != keptFormats_.rend(); ++it) {
    if (!SameFamily(it->family, state_.fontFamily) || it->size != state_.fontSize || it->italic != state_.italic ||
        it->bold != state_.bold) {
      continue;
    }
    std::unique_ptr<TextFormat> format = std::move(box ? it->box : it->line);
    // The entry goes once both of its formats are taken. std::next(it).base() is the forward
    // iterator to the element that it refers to; the erase invalidates it, which is harmless only
    // because the function returns next.
    if (!it->line && !it->box) keptFormats_.erase(std::next(it).base());
    return format;
  }
  return nullptr;
}

void Canvas::SetTextColor(const Color& color) {
  if (color == state_.textColor) return;
  state_.textColor = color;
  textBrush_.reset();
}

void Canvas::SetTextAlign(int32_t align) {
  if (align == state_.textAlign) return;
  state_.textAlign = align;
  ApplyTextAlign();
}

void Canvas::SetTextVAlign(int32_t align) {
  if (align == state_.textVAlign) return;
  state_.textVAlign = align;
  ApplyTextVAlign();
}

void Canvas::SetTextEllipsis(bool on) {
  if (on == state_.textEllipsis) return;
  state_.textEllipsis = on;
  // Wrapping and trimming are opposites: with the ellipsis on, the text stays on one line and is
  // cut. Without a box format the flag alone is kept, to be applied when PrepareBoxTextFormat gets
  // one.
  if (boxFormat_) {
    boxFormat_->SetWordWrapping(!on);
    boxFormat_->SetEllipsisTrimming(on);
  }
}

void Canvas::ApplyTextAlign() {
  if (boxFormat_) boxFormat_->SetTextAlignment(ToTextAlignment(state_.textAlign));
}

void Canvas::ApplyTextVAlign() {
  if (boxFormat_) boxFormat_->SetParagraphAlignment(ToParagraphAlignment(state_.textVAlign));
}

// Transform and clip -------------------------------------------------------------

void Canvas::ApplyTransform(const Matrix2F& m) {
  if (!renderTarget_) return;
  // The new matrix goes on the right, so it acts on points first. Translate(10, 0) followed by
  // Scale(2, 2) sends x = 3 to 16, while the reverse order sends it to 26.
  state_.transform = Multiply(state_.transform, m);
  renderTarget_->SetTransform(ToGfx(state_.transform));
}

void Canvas::Scale(float sx, float sy) { ApplyTransform(Matrix2F{sx, 0, 0, 0, sy, 0}); }

void Canvas::Translate(float dx, float dy) { ApplyTransform(Matrix2F{1, 0, dx, 0, 1, dy}); }

void Canvas::Rotate(float degrees) {
  const float radians = degrees * kDegToRadF;
  const float c = static_cast<float>(std::cos(double(radians)));
  const float s = static_cast<float>(std::sin(double(radians)));
  // With y growing downwards this turns clockwise: 90 degrees takes (1, 0) to (0, 1), from right
  // to down.
  ApplyTransform(Matrix2F{c, -s, 0, s, c, 0});
}

void Canvas::ConcatTransform(const Matrix2F& m) { ApplyTransform(m); }

void Canvas::ClipRect(const RectF& rect) {
  if (!renderTarget_) return;
  renderTarget_->PushAxisAlignedClip(ToGfx(rect));
  // Must match the push above one for one, since Restore pops by this count. A clip pushed while
  // no state is saved stays, because Restore does nothing on an empty stack.
  ++state_.clipDepth;
}

// Cached objects ------------------------------------------------------------------

bool Canvas::PrepareStroke() {
  if (!strokeStyle_) {
    // Only codes 0 to 3 have a stroke style. Any other cap or join makes this fail, so strokes
    // draw nothing until a valid code is set.
    const bool valid = state_.lineCap >= 0 && state_.lineCap <= 3 && state_.lineJoin >= 0 && state_.lineJoin <= 3;
    if (!valid) return false;
    strokeStyle_ = std::make_unique<StrokeStyle>(StrokeStyle{state_.lineCap, state_.lineJoin, state_.miterLimit});
  }
  if (strokeBrush_) return true;
  if (!renderTarget_) return false;
  strokeBrush_ = renderTarget_->CreateSolidBrush(ToGfx(state_.strokeColor));
  return strokeBrush_ != nullptr;
}

bool Canvas::PrepareFill() {
  // At most one of the two brushes exists at a time: setting a colour drops the bitmap brush, and
  // setting a pattern drops the solid one. After success FillBrush() is thus not null and can be
  // dereferenced.
  if (fillBrush_ || bitmapBrush_) return true;
  if (!renderTarget_) return false;
  if (state_.fillBitmap) {
    bitmapBrush_ = renderTarget_->CreateBitmapBrush(*state_.fillBitmap, ToGfx(state_.fillBitmapMatrix));
    return bitmapBrush_ != nullptr;
  }
  fillBrush_ = renderTarget_->CreateSolidBrush(ToGfx(state_.fillColor));
  return fillBrush_ != nullptr;
}

const Brush* Canvas::FillBrush() const { return bitmapBrush_ ? bitmapBrush_.get() : fillBrush_.get(); }

bool Canvas::PrepareTextBrush() {
  if (textBrush_) return true;
  if (!renderTarget_) return false;
  textBrush_ = renderTarget_->CreateSolidBrush(ToGfx(state_.textColor));
  return textBrush_ != nullptr;
}

std::unique_ptr<TextFormat> Canvas::MakeTextFormat() const {
  const std::u16string_view family = state_.fontFamily.empty() ? kDefaultFontFamily : state_.fontFamily;
  // Create takes bold before italic, the reverse of SetFont and ChangeFont; both are bool, so a
  // swap would compile.
  return TextFormat::Create(family, state_.fontSize, state_.bold, state_.italic);
}

bool Canvas::PrepareTextFormat() {
  // The brush is checked ahead of the early return because SetTextColor drops it while the format
  // stays. It also needs the target, so measuring text fails on an unbound canvas.
  if (!PrepareTextBrush()) return false;
  if (lineFormat_) return true;
  lineFormat_ = TakeKeptFormat(false);
  // A kept line format is used as it is, since alignments, wrapping and ellipsis are set on box
  // formats only.
  if (!lineFormat_) lineFormat_ = MakeTextFormat();
  return lineFormat_ != nullptr;
}

bool Canvas::PrepareBoxTextFormat() {
  if (!PrepareTextBrush()) return false;
  if (boxFormat_) return true;
  // A kept format takes the current wrapping and alignments below (it lays
  // out again only when they differ).
  boxFormat_ = TakeKeptFormat(true);
  if (!boxFormat_) boxFormat_ = MakeTextFormat();
  if (!boxFormat_) return false;
  boxFormat_->SetWordWrapping(!state_.textEllipsis);
  boxFormat_->SetEllipsisTrimming(state_.textEllipsis);
  // The setters skip a box format that does not exist, so whatever was changed in the meantime
  // reaches the format here.
  ApplyTextAlign();
  ApplyTextVAlign();
  return true;
}

// Shapes and paths -------------------------------------------------------------

void Canvas::DrawLine(float x0, float y0, float x1, float y1) {
  if (!renderTarget_ || !PrepareStroke()) return;
  renderTarget_->DrawLine(GfxPoint{x0, y0}, GfxPoint{x1, y1}, *strokeBrush_, state_.strokeWidth, *strokeStyle_);
}

void Canvas::FillAndStroke(int32_t mode, int shape, const RectF& rect, float radiusX, float radiusY) {
  if (!renderTarget_) return;
  const GfxRect r = ToGfx(rect);
  const GfxPoint centre{(rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f};
  // The rectangle (10, 20)-(30, 60) gives centre (20, 40) and radii 10 and 20.
  const float rx = (rect.right - rect.left) * 0.5f, ry = (rect.bottom - rect.top) * 0.5f;
  if ((mode == 0 || mode == 2) && PrepareFill()) {
    const Brush& brush = *FillBrush();
    if (shape == kRectShape) renderTarget_->FillRectangle(r, brush);
    if (shape == kEllipseShape) renderTarget_->FillEllipse(centre, rx, ry, brush);
    if (shape == kRoundRectShape) renderTarget_->FillRoundedRectangle(r, radiusX, radiusY, brush);
  }
  // Comes after the fill so that the outline lies on top. The two are independent: if the fill
  // brush cannot be made, the stroke is still tried.
  if ((mode == 1 || mode == 2) && PrepareStroke()) {
    const Brush& brush = *strokeBrush_;
    const float w = state_.strokeWidth;
    if (shape == kRectShape) renderTarget_->DrawRectangle(r, brush, w, *strokeStyle_);
    if (shape == kEllipseShape) renderTarget_->DrawEllipse(centre, rx, ry, brush, w, *strokeStyle_);
    if (shape == kRoundRectShape) renderTarget_->DrawRoundedRectangle(r, radiusX, radiusY, brush, w, *strokeStyle_);
  }
}

void Canvas::DrawRect(const RectF& rect, int32_t mode) { FillAndStroke(mode, kRectShape, rect, 0, 0); }

void Canvas::DrawEllipse(const RectF& rect, int32_t mode) { FillAndStroke(mode, kEllipseShape, rect, 0, 0); }

void Canvas::FillEllipses(const RectF* rects, int32_t count) {
  if (!renderTarget_ || rects == nullptr || count < 1 || !PrepareFill()) return;
  // Centres and radii worked out as for one ellipse.
  std::vector<GfxPoint> centres(static_cast<size_t>(count));
  std::vector<GfxPoint> radii(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const RectF& r = rects[i];
    centres[size_t(i)] = GfxPoint{(r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f};
    radii[size_t(i)] = GfxPoint{(r.right - r.left) * 0.5f, (r.bottom - r.top) * 0.5f};
  }
  renderTarget_->FillEllipses(centres.data(), radii.data(), count, *FillBrush());
}

// Mode 2 fills, then strokes, as the other shapes do.
void Canvas::DrawRoundRect(const RectF& rect, float radiusX, float radiusY, int32_t mode) {
  FillAndStroke(mode, kRoundRectShape, rect, radiusX, radiusY);
}

bool Canvas::HasOpenPath() const { return path_ && path_->IsOpen(); }

void Canvas::MoveTo(float x, float y) {
  if (!HasOpenPath()) {
    path_ = std::make_unique<PathGeometry>();
    figureOpen_ = false;
  }
  // Ends the previous figure as open before beginning the next. figureOpen_ is false after
  // CloseFigure, so a closed figure is not ended a second time.
  if (figureOpen_) path_->EndFigure(false);
  path_->BeginFigure(GfxPoint{x, y});
  figureOpen_ = true;
}

void Canvas::LineTo(float x, float y) {
  if (HasOpenPath()) path_->AddLine(GfxPoint{x, y});
}

void Canvas::ArcTo(const PointF& end, float radiusX, float radiusY, bool largeArc, bool counterClockwise,
                   float rotationDegrees) {
  // AddArc takes the rotation first and the two flags in the opposite order to this function.
  if (HasOpenPath()) path_->AddArc(ToGfx(end), radiusX, radiusY, rotationDegrees, counterClockwise, largeArc);
}

void Canvas::BezierTo(const PointF& control1, const PointF& control2, const PointF& end) {
  if (HasOpenPath()) path_->AddBezier(ToGfx(control1), ToGfx(control2), ToGfx(end));
}

void Canvas::QuadraticBezierTo(const PointF& control, const PointF& end) {
  if (HasOpenPath()) path_->AddQuadraticBezier(ToGfx(control), ToGfx(end));
}

void Canvas::CloseFigure() {
  if (!HasOpenPath()) return;
  path_->EndFigure(true);
  figureOpen_ = false;
}

void Canvas::DrawPath(int32_t mode) {
  if (!HasOpenPath()) return;
  // A figure still being built has to end before the geometry is closed, and the geometry has to
  // be closed before it is drawn.
  if (figureOpen_) {
    path_->EndFigure(false);
    figureOpen_ = false;
  }
  path_->Close();
  if (renderTarget_) {
    if ((mode == 0 || mode == 2) && PrepareFill()) renderTarget_->FillGeometry(*path_, *FillBrush());
    if ((mode == 1 || mode == 2) && PrepareStroke()) {
      renderTarget_->DrawGeometry(*path_, *strokeBrush_, state_.strokeWidth, *strokeStyle_);
    }
  }
  // Dropped even when there was no target or the mode drew nothing, so the next MoveTo starts an
  // empty path.
  path_.reset();
}

// Images ----------------------------------------------------------------------

void Canvas::DrawImage(Image& image, const RectF& dst, const RectI& src, float opacity) {
  if (!image.bitmap || !renderTarget_) return;
  // The image keeps one device bitmap, tied to one target and one set of pixels. Drawing it
  // alternately into two canvases makes it anew at each switch.
  if (!image.deviceBitmap || image.deviceTarget != renderTarget_.get() || !image.deviceBitmap->IsFor(*image.bitmap)) {
    image.deviceTarget = renderTarget_.get();
    image.deviceBitmap = renderTarget_->CreateDeviceBitmap(*image.bitmap);
    if (!image.deviceBitmap) {
      image.deviceTarget = nullptr;
      return;
    }
  }
  const float width = float(image.bitmap->Width()), height = float(image.bitmap->Height());
  GfxRect s{float(src.left), float(src.top), float(src.right), float(src.bottom)};
  if (s.left < 0) s.left = 0;
  if (s.left >= width) return;
  if (s.top < 0) s.top = 0;
  if (s.top >= height) return;
  // Compared after left and top are clamped, so an empty source means the rest of the image. For a
  // 100 x 50 image, source (0, 0, 0, 0) becomes (0, 0, 100, 50), and destination (20, 30, 20, 30)
  // then grows to (20, 30, 120, 80). A destination with a size of its own is kept, and the clamped
  // source is stretched over it.
  if (s.right <= s.left || s.right > width) s.right = width;
  if (s.bottom <= s.top || s.bottom > height) s.bottom = height;
  GfxRect d = ToGfx(dst);
  if (d.right <= d.left) d.right = d.left + (s.right - s.left);
  if (d.bottom <= d.top) d.bottom = d.top + (s.bottom - s.top);
  renderTarget_->DrawBitmap(*image.deviceBitmap, d, opacity, s);
}

void Canvas::DrawImageAt(Image& image, float x, float y, float opacity) {
  // Both rectangles are empty on purpose: DrawImage widens the source to the whole image and gives
  // the destination that size.
  DrawImage(image, RectF{x, y, x, y}, RectI{0, 0, 0, 0}, opacity);
}

// Text ------------------------------------------------------------------------

void Canvas::DrawText(float x, float y, std::u16string_view text) {
  if (!renderTarget_ || !PrepareTextFormat()) return;
  renderTarget_->DrawTextLayout(*lineFormat_, ToNarrow(text), GfxRect{x, y, x, y}, *textBrush_);
}

void Canvas::DrawTextInRect(float x, float y, float width, float height, std::u16string_view text) {
  if (!renderTarget_ || !PrepareBoxTextFormat()) return;
  renderTarget_->DrawTextLayout(*boxFormat_, ToNarrow(text), GfxRect{x, y, x + width, y + height}, *textBrush_);
}

RectF Canvas::MeasureText(float x, float y, std::u16string_view text) {
  if (!PrepareTextFormat()) return RectF{};
  // The zero width and height match the empty rectangle that DrawText passes, with the same line
  // format.
  const TextMetrics m = lineFormat_->Measure(ToNarrow(text), 0, 0);
  const float left = x + m.left, top = y + m.top;
  return RectF{left, top, left + m.width, top + m.height};
}

RectF Canvas::MeasureTextInRect(float x, float y, float maxWidth, float maxHeight, std::u16string_view text,
                                bool tight) {
  if (!PrepareBoxTextFormat()) return RectF{};
  const TextMetrics m = boxFormat_->Measure(ToNarrow(text), maxWidth, maxHeight);
  const float top = y + m.top;
  // For a box at x = 10 with maxWidth 200 and centred text 60 wide (m.left = 70), tight gives 80
  // to 140 and the other form 10 to 210.
  if (tight) {
    const float left = x + m.left;
    return RectF{left, top, left + m.width, top + m.height};
  }
  return RectF{x, top, x + maxWidth, top + m.height};
}

CanvasDrawScope::~CanvasDrawScope() {
  // A null canvas is allowed. The scope only ends the frame; calling BeginDraw is left to its
  // user.
  if (canvas_) canvas_->EndDraw();
}

}  // namespace Velmar
