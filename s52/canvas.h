#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo_types.h"
#include "platform/gfx_types.h"
#include "s52/color.h"

namespace Velmar {

class Brush;
class HostWindow;
class Image;
class PathGeometry;
class PixelBitmap;
class RenderTarget;
class TextFormat;

// The presentation library's pen codes, which symbol pens, complex-line
// strokes and the painter's cap and join arguments carry: cap 1 flat,
// 2 square, anything else round; join 1 miter, 2 bevel, anything else round.
// The painter turns them into the canvas's codes at its boundary.
enum PenCap : uint8_t { kPenCapRound = 0, kPenCapFlat = 1, kPenCapSquare = 2 };
enum PenJoin : uint8_t { kPenJoinRound = 0, kPenJoinMiter = 1, kPenJoinBevel = 2 };

// The one drawing path of the program: the chart image, the overlay layers and
// the touch UI all draw through a canvas, into a host window or into an Image.
// It keeps a drawing state with a stack of saved states, and caches the
// backend objects made from that state (brushes, stroke style, text formats)
// until the state they depend on changes. Used by one thread at a time; never
// copied.
//
// The codes of the state (caps, joins, text alignments) and of the shape
// modes are named below; the setters and drawers take the integers the
// design fixes, which the names convert to.
class Canvas {
 public:
  // How DrawRect, DrawEllipse, DrawRoundRect and DrawPath draw a shape;
  // other values draw nothing.
  enum ShapeMode : int32_t { kShapeFill = 0, kShapeStroke = 1, kShapeFillStroke = 2 };
  // Stroke ends and corners.
  enum LineCap : int32_t { kCapFlat = 0, kCapSquare = 1, kCapRound = 2, kCapTriangle = 3 };
  enum LineJoin : int32_t { kJoinMiter = 0, kJoinBevel = 1, kJoinRound = 2, kJoinMiterOrBevel = 3 };
  // Text alignments in a box: any other horizontal value is left, any other
  // vertical value top.
  enum TextAlign : int32_t { kAlignCentre = 1, kAlignRight = 2, kAlignLeft = 3 };
  enum TextVAlign : int32_t { kAlignBottom = 1, kAlignMiddle = 2, kAlignTop = 3 };

  // The drawing state that Save and Restore keep.
  struct State {
    float strokeWidth = 1;
    int32_t lineCap = kCapRound;    // a LineCap
    int32_t lineJoin = kJoinRound;  // a LineJoin
    float miterLimit = 10;
    Color strokeColor{0, 0, 0, 255};
    Color fillColor{128, 128, 128, 255};
    std::shared_ptr<PixelBitmap> fillBitmap;  // fills use this pattern instead of fillColor
    Matrix2F fillBitmapMatrix;                // places the pattern in user space
    int32_t clipDepth = 0;                    // clip rectangles pushed on the target
    Matrix2F transform;                       // user space to device pixels
    std::u16string fontFamily;                // empty: the default family "Consolas"
    float fontSize = 12;                      // canvas units
    bool italic = false;
    bool bold = false;
    Color textColor{0, 0, 0, 255};
    int32_t textAlign = kAlignLeft;  // a TextAlign
    int32_t textVAlign = kAlignTop;  // a TextVAlign
    bool textEllipsis = false;       // boxed text on one line, cut with a trailing ellipsis
  };

  static constexpr int32_t kNoTarget = 0;
  static constexpr int32_t kImageTarget = 1;
  static constexpr int32_t kWindowTarget = 3;

  Canvas();
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Binds the canvas to a window's client area of width x height pixels,
  // starting from the default state. False when the target cannot be made.
  // REQUIRES: the window outlives the binding.
  bool BeginWindow(HostWindow* window, int width, int height);
  // Binds the canvas to the image's pixels, starting from the default state.
  // False when the image has no pixels.
  // REQUIRES: the image outlives the binding.
  bool BeginImage(Image& image);
  void BeginDraw();
  void Clear(const Color& color);
  // Ends a frame. A window target presents it; when the target is lost the
  // canvas releases everything and the owner binds it again on its next paint.
  void EndDraw();
  // Releases the target and every cached object, drops the path being built,
  // empties the saved-state stack and resets the state to the defaults.
  void ReleaseResources();

  // Save and Restore do nothing without a target; Restore pops the last saved
  // state, popping the clips pushed since and re-applying only what differs.
  void Save();
  void Restore();

  void SetStrokeColor(const Color& color);
  void SetStrokeWidth(float width);
  void SetLineCap(int32_t cap);
  void SetLineJoin(int32_t join);
  void SetMiterLimit(float limit);
  // Makes fills solid in the colour.
  void SetFillColor(const Color& color);
  // Makes fills repeat the image's pixels placed by the matrix in user space;
  // nothing when the image has no pixels. The canvas keeps its own reference
  // to the pixels.
  void SetFillBitmap(const Image& image, const Matrix2F& matrix);
  void SetFont(std::u16string_view family, float size, bool italic, bool bold);
  void SetTextColor(const Color& color);
  void SetTextAlign(int32_t align);
  void SetTextVAlign(int32_t align);
  void SetTextEllipsis(bool on);

  // Each multiplies the transform on the right, so the operation acts in the
  // current user space; nothing without a target. Positive angles turn
  // clockwise on screen.
  void Scale(float sx, float sy);
  void Translate(float dx, float dy);
  void Rotate(float degrees);
  void ConcatTransform(const Matrix2F& m);
  // Pushes a clip (the device-space bounding box of the rectangle in user
  // space); popped only by Restore. Nothing without a target.
  void ClipRect(const RectF& rect);

  void DrawLine(float x0, float y0, float x1, float y1);
  void DrawRect(const RectF& rect, int32_t mode);
  // The ellipse inscribed in the rectangle.
  void DrawEllipse(const RectF& rect, int32_t mode);
  // Fills the ellipses in the rectangles in the fill colour as one path.
  void FillEllipses(const RectF* rects, int32_t count);
  void DrawRoundRect(const RectF& rect, float radiusX, float radiusY, int32_t mode);

  // Paths: MoveTo starts a figure (and a new path when none is being built);
  // the segment adders do nothing without one. DrawPath fills every figure as
  // if closed, strokes open figures without a closing segment, and drops the
  // path.
  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  // An elliptic arc from the current point to end, clockwise on screen unless
  // counterClockwise, the larger arc when largeArc, the ellipse turned by
  // rotationDegrees.
  void ArcTo(const PointF& end, float radiusX, float radiusY, bool largeArc, bool counterClockwise,
             float rotationDegrees);
  void DrawPath(int32_t mode);
  // For compiled symbols, working on the open path: cubic and quadratic
  // Bezier segments, and ending the current figure as closed (its outline
  // then gets the closing segment).
  void BezierTo(const PointF& control1, const PointF& control2, const PointF& end);
  void QuadraticBezierTo(const PointF& control, const PointF& end);
  void CloseFigure();
  // True while a path is being built.
  bool HasOpenPath() const;

  // Draws the source rectangle of the image (pixels) into the destination
  // with linear interpolation and the opacity (0 to 1). A source edge below 0
  // counts as 0; a left or top at or beyond the image draws nothing; a right
  // or bottom not beyond the left or top, or beyond the image, becomes the
  // image's edge. A destination right or bottom not beyond its left or top
  // gets the source's size.
  void DrawImage(Image& image, const RectF& dst, const RectI& src, float opacity);
  // The whole image at (x, y) in its own pixel size.
  void DrawImageAt(Image& image, float x, float y, float opacity);

  // One line (lines break only at line breaks in the text) with its layout's
  // top-left at (x, y).
  void DrawText(float x, float y, std::u16string_view text);
  // Text laid out in the box with the text alignments and the ellipsis flag;
  // wraps at word boundaries unless the ellipsis flag is on.
  void DrawTextInRect(float x, float y, float width, float height, std::u16string_view text);
  // Returns the rectangle DrawText at (x, y) covers; (0, 0, 0, 0) when the
  // text format cannot be made (for instance without a target).
  RectF MeasureText(float x, float y, std::u16string_view text);
  // Returns the rectangle of boxed text: tight, the text's own left and
  // width; else left x and exactly maxWidth wide. Top and height are the
  // text's. (0, 0, 0, 0) when the box format cannot be made.
  RectF MeasureTextInRect(float x, float y, float maxWidth, float maxHeight, std::u16string_view text, bool tight);

  // Make the cached objects of a drawing call on demand and report whether
  // drawing can go on; for callers that issue backend calls of their own.
  bool PrepareStroke();
  bool PrepareFill();
  bool PrepareTextFormat();
  bool PrepareBoxTextFormat();

  const State& CurrentState() const { return state_; }
  size_t SavedStateCount() const { return savedStates_.size(); }
  int32_t TargetKind() const { return targetKind_; }
  Image* TargetImage() const { return targetImage_; }
  // The backend target and the cached objects; null when not made.
  RenderTarget* Target() const { return renderTarget_.get(); }
  const StrokeStyle* CurrentStrokeStyle() const { return strokeStyle_.get(); }
  const Brush* StrokeBrush() const { return strokeBrush_.get(); }
  // The brush fills use: the bitmap brush when a fill bitmap is set.
  const Brush* FillBrush() const;
  const Brush* TextBrush() const { return textBrush_.get(); }
  TextFormat* LineFormat() const { return lineFormat_.get(); }
  TextFormat* BoxFormat() const { return boxFormat_.get(); }

 private:
  void ResetState();
  void ApplyTransform(const Matrix2F& m);
  bool PrepareTextBrush();
  std::unique_ptr<TextFormat> MakeTextFormat() const;
  // Sets the font, keeping the formats of the one it replaces (with their
  // laid-out texts) for when it comes back.
  void ChangeFont(std::u16string family, float size, bool italic, bool bold);
  // The kept format of the current font, or null.
  std::unique_ptr<TextFormat> TakeKeptFormat(bool box);
  void ApplyTextAlign();
  void ApplyTextVAlign();
  void FillAndStroke(int32_t mode, int shape, const RectF& rect, float radiusX, float radiusY);

  State state_;
  std::vector<State> savedStates_;
  int32_t targetKind_ = kNoTarget;
  Image* targetImage_ = nullptr;  // not owned

  std::unique_ptr<RenderTarget> renderTarget_;
  std::unique_ptr<StrokeStyle> strokeStyle_;
  std::unique_ptr<Brush> strokeBrush_;
  std::unique_ptr<Brush> fillBrush_;
  std::unique_ptr<Brush> bitmapBrush_;
  std::unique_ptr<PathGeometry> path_;
  bool figureOpen_ = false;
  std::unique_ptr<TextFormat> lineFormat_;
  std::unique_ptr<TextFormat> boxFormat_;
  // Formats of fonts used before, newest last (a few: texts switch among a
  // handful of fonts while a picture is drawn).
  struct KeptFormats {
    std::u16string family;
    float size = 0;
    bool italic = false, bold = false;
    std::unique_ptr<TextFormat> line, box;
  };
  std::vector<KeptFormats> keptFormats_;
  std::unique_ptr<Brush> textBrush_;
};

// The canvas's cap and join for a pen code.
constexpr Canvas::LineCap LineCapOfPen(uint8_t code) {
  return code == kPenCapFlat ? Canvas::kCapFlat : code == kPenCapSquare ? Canvas::kCapSquare : Canvas::kCapRound;
}
constexpr Canvas::LineJoin LineJoinOfPen(uint8_t code) {
  return code == kPenJoinMiter ? Canvas::kJoinMiter : code == kPenJoinBevel ? Canvas::kJoinBevel : Canvas::kJoinRound;
}

// Ends the canvas's frame when it goes out of scope, so that a render pass
// that leaves early still ends its frame.
class CanvasDrawScope {
 public:
  explicit CanvasDrawScope(Canvas* canvas) : canvas_(canvas) {}
  ~CanvasDrawScope();
  CanvasDrawScope(const CanvasDrawScope&) = delete;
  CanvasDrawScope& operator=(const CanvasDrawScope&) = delete;

 private:
  Canvas* canvas_;
};

}  // namespace Velmar
