#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/coverage_stamps.h"
#include "platform/gfx_types.h"

struct _cairo;
struct _cairo_pattern;
struct _cairo_surface;

namespace Velmar {

class HostWindow;
class PathGeometry;
class PixelBitmap;
class TextFormat;

// Paint for fills, strokes and text: one solid colour, or a bitmap repeated in
// both directions with linear interpolation. Made by a render target.
class Brush {
 public:
  ~Brush();
  Brush(const Brush&) = delete;
  Brush& operator=(const Brush&) = delete;
  _cairo_pattern* Pattern() const { return pattern_; }

 private:
  friend class RenderTarget;
  explicit Brush(_cairo_pattern* pattern) : pattern_(pattern) {}
  _cairo_pattern* pattern_;
};

// A bitmap made ready for drawing on one render target. It shares the pixels
// of the bitmap it was made from.
class DeviceBitmap {
 public:
  ~DeviceBitmap();
  DeviceBitmap(const DeviceBitmap&) = delete;
  DeviceBitmap& operator=(const DeviceBitmap&) = delete;
  int Width() const { return width_; }
  int Height() const { return height_; }
  // True when made from these pixels.
  bool IsFor(const PixelBitmap& bitmap) const;

 private:
  friend class RenderTarget;
  DeviceBitmap() = default;
  _cairo_surface* surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

// What a frame's end reports: drawn, or the target is lost (its window went
// away or changed size) and must be made again.
enum class EndDrawResult { kOk, kRecreateTarget };

// A drawing target: the pixels of a bitmap, or a host window's client area
// drawn off-screen and presented at the end of each frame. It keeps a
// transform (user space to pixels) and a stack of axis-aligned clip
// rectangles across frames. Used by one thread at a time.
class RenderTarget {
 public:
  // Returns a target drawing into the bitmap, which it keeps alive.
  static std::unique_ptr<RenderTarget> CreateForBitmap(std::shared_ptr<PixelBitmap> bitmap);
  // Returns a target of width x height pixels presenting into the window's
  // client area; null when the size is not positive or memory runs out.
  // REQUIRES: the window outlives the target.
  static std::unique_ptr<RenderTarget> CreateForWindow(HostWindow& window, int width, int height);

  ~RenderTarget();
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  bool IsWindow() const { return window_ != nullptr; }
  int Width() const;
  int Height() const;
  // Gives a window target a new pixel size (after the window was resized);
  // false for bitmap targets and sizes that cannot be made.
  bool Resize(int width, int height);

  void BeginDraw();
  // Ends a frame; a window target presents it.
  EndDrawResult EndDraw();
  // Sets every pixel inside the clip to the colour, whatever the transform.
  void Clear(const GfxColor& color);

  // A transform that cannot be inverted makes every drawing call draw nothing
  // until another transform is set.
  void SetTransform(const GfxMatrix& m);
  const GfxMatrix& Transform() const { return transform_; }
  // Pushes the device-space bounding box of the rectangle under the current
  // transform, intersected with the clips already pushed.
  void PushAxisAlignedClip(const GfxRect& rect);
  // Pops the last clip; nothing when none is pushed.
  void PopAxisAlignedClip();
  int ClipDepth() const { return int(clips_.size()); }

  std::unique_ptr<Brush> CreateSolidBrush(const GfxColor& color);
  // Returns a brush repeating the bitmap, placed in user space by the matrix;
  // null when the matrix cannot be inverted.
  std::unique_ptr<Brush> CreateBitmapBrush(const PixelBitmap& bitmap, const GfxMatrix& placement);
  std::unique_ptr<DeviceBitmap> CreateDeviceBitmap(const PixelBitmap& bitmap);

  // Strokes pass the brush, the width in user units and the style; a width
  // that is negative or not a number draws nothing.
  void DrawLine(GfxPoint p0, GfxPoint p1, const Brush& brush, float width, const StrokeStyle& style);
  void DrawRectangle(const GfxRect& r, const Brush& brush, float width, const StrokeStyle& style);
  void FillRectangle(const GfxRect& r, const Brush& brush);
  void DrawRoundedRectangle(const GfxRect& r, float radiusX, float radiusY, const Brush& brush, float width,
                            const StrokeStyle& style);
  void FillRoundedRectangle(const GfxRect& r, float radiusX, float radiusY, const Brush& brush);
  void DrawEllipse(GfxPoint center, float radiusX, float radiusY, const Brush& brush, float width,
                   const StrokeStyle& style);
  void FillEllipse(GfxPoint center, float radiusX, float radiusY, const Brush& brush);
  // Fills many ellipses (centres and x, y radii) as one path: where they do
  // not overlap, the pixels of one FillEllipse each.
  void FillEllipses(const GfxPoint* centres, const GfxPoint* radii, int32_t count, const Brush& brush);
  // Open figures are stroked without a closing segment; fills close every
  // figure and use the even-odd rule.
  void DrawGeometry(const PathGeometry& path, const Brush& brush, float width, const StrokeStyle& style);
  void FillGeometry(const PathGeometry& path, const Brush& brush);
  // Draws the source rectangle of the bitmap (pixels, inside the bitmap) into
  // the destination rectangle with linear interpolation and the opacity.
  void DrawBitmap(const DeviceBitmap& bitmap, const GfxRect& dst, float opacity, const GfxRect& src);
  // Draws text laid out by the format in the box.
  void DrawTextLayout(TextFormat& format, std::string_view utf8, const GfxRect& box, const Brush& brush);

 private:
  RenderTarget() = default;
  bool MakeContext();
  bool ReadyToDraw();
  void ApplyStroke(const Brush& brush, float width, const StrokeStyle& style);
  void AddTriangleCaps(const PathGeometry& path, float width);
  void AddTriangleCapsForLine(GfxPoint p0, GfxPoint p1, float width);
  // Fills in where shapes may be stamped from kept coverage masks: plain
  // drawing (identity transform, "over", default smoothing), a solid brush,
  // a clip of whole pixels. False when the library must draw.
  bool PrepareStamps(const Brush& brush, StampTarget& target, StampColour& colour);
  // Stamps the ellipses whose masks overlap no other one's and marks them
  // in `stamped`; the others are left to the library.
  void StampEllipses(const GfxPoint* centres, const GfxPoint* radii, int32_t count, const Brush& brush,
                     std::vector<char>& stamped);
  // An ellipse of a batch, its mask anchored at (x, y) covering the pixels
  // [left, right) x [top, bottom).
  struct EllipseStamp {
    const StampMask* mask;
    int32_t index, x, y;
    int64_t left, top, right, bottom;
    bool alone;
  };
  // Clears `alone` of the ellipses whose covered pixels meet another's.
  void MarkOverlappingEllipses(std::vector<EllipseStamp>& items, const StampTarget& target);
  // Stamps a path of straight segments between whole pixels, filled
  // (even-odd) or stroked (stroke not null: width and style); false when it
  // was not.
  bool StampPathGeometry(const PathGeometry& path, const Brush& brush, float width, const StrokeStyle* stroke);
  // Stamps a slanted segment between whole pixels; false when it was not.
  bool StampSegment(GfxPoint p0, GfxPoint p1, const Brush& brush, float width, int cap);

  std::shared_ptr<PixelBitmap> pixels_;  // the bitmap drawn into, or a window's back buffer
  HostWindow* window_ = nullptr;
  _cairo* cr_ = nullptr;
  GfxMatrix transform_;
  bool transformUsable_ = true;
  std::vector<GfxRect> clips_;  // device space, each already intersected with the one below
  bool clipApplied_ = false;
  CoverageStamps stamps_;
  std::vector<char> stampScratch_;
  std::vector<uint8_t> stampCounts_;
  std::vector<EllipseStamp> ellipseStamps_;  // per clip pixel, how many ellipse masks cover it (held at 2)
  StampPath stampPath_;                      // scratch key
};

}  // namespace Velmar
