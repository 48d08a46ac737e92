#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct _cairo;

namespace Velmar {

// The coverage of one small shape as the drawing library rasterises it,
// placed relative to the whole pixel the shape is anchored at. The library's
// rasteriser gives the same coverage for the same shape moved by whole
// pixels, so a shape drawn many times (dots, short dashes) is rasterised once
// and composited from its mask after that.
struct StampMask {
  int32_t left = 0, top = 0;  // of the first mask pixel, relative to the anchor pixel
  int32_t width = 0, height = 0;
  // Per row the columns [first, end) holding coverage and where their values
  // start in alpha; the columns outside hold none.
  struct Row {
    int16_t first = 0, end = 0;
    int32_t offset = 0;
  };
  std::vector<Row> rows;
  std::vector<uint8_t> alpha;
  // The smallest box [left, right) x [top, bottom) holding all coverage,
  // relative to the anchor pixel like left and top.
  int32_t coverLeft = 0, coverTop = 0, coverRight = 0, coverBottom = 0;
};

// A solid colour as the library composites it: premultiplied ARGB32 and
// whether it counts as opaque.
struct StampColour {
  uint32_t pixel = 0;
  bool opaque = false;
};

// Returns the colour of a solid source of the given components (0..1, not
// premultiplied) as the library turns it into a pixel.
StampColour MakeStampColour(double red, double green, double blue, double alpha);

// Premultiplied ARGB32 pixels and the whole-pixel clip [left, right) x
// [top, bottom) stamps stay inside.
struct StampTarget {
  uint8_t* data = nullptr;
  int32_t stride = 0;
  int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
};

// Composites the mask anchored at pixel (x, y) in the colour with the
// library's "over" arithmetic, leaving pixels exactly as its own fill of the
// shape would. Returns false and touches nothing when that cannot be
// promised: coverage the clip cuts, or a translucent colour over pixels that
// are fully transparent (the library may then take another route with other
// rounding).
bool CompositeStamp(const StampTarget& target, const StampMask& mask, int32_t x, int32_t y, const StampColour& colour);

// A path of straight segments between whole pixels and how it is drawn, as
// the key of its mask: per segment its kind (0 move, 1 line, 2 close) and
// its point relative to the first one, then the drawing's own codes (fill
// rule or stroke width, cap, join and miter limit as bits).
struct StampPath {
  std::vector<int32_t> codes;
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;  // bounds of the points, relative
  int32_t pad = 2;  // how far the drawing reaches beyond the points, pixels (follows from codes)
  size_t hash = 0;
  bool operator==(const StampPath& o) const { return hash == o.hash && codes == o.codes; }
};

// The masks kept for one render target, rasterised on first use. Masks stay
// where they are until Trim or Clear, which empties the cache when it has
// grown beyond maxBytes.
class CoverageStamps {
 public:
  static constexpr size_t kDefaultMaxBytes = size_t(16) << 20;
  // How far a stamped path's drawing may reach beyond its points, and how
  // far its points may spread.
  static constexpr int32_t kPathPadPx = 12;
  static constexpr int32_t kMaxPathSpanPx = 128;
  static_assert(kDefaultMaxBytes > 0);
  explicit CoverageStamps(size_t maxBytes = kDefaultMaxBytes) : maxBytes_(maxBytes) {}

  // The filled ellipse of radii (rx, ry) centred (fracX, fracY) into its
  // anchor pixel (both in [0, 1)); null for radii beyond the stamp size or not
  // positive.
  const StampMask* Ellipse(float fracX, float fracY, float rx, float ry);
  // The stroke of the segment from the anchor pixel's corner to (dx, dy)
  // pixels away, width and cap (0 flat, 1 square, 2 round) as the library
  // strokes it; null for segments beyond the stamp size, and the first time a
  // long one is asked for.
  const StampMask* Segment(int32_t dx, int32_t dy, float width, int cap);
  // The mask of the path, drawn by draw(context, x, y) with the path's first
  // point at (x, y) of the context: null the first time a path is seen (a
  // shape drawn once is not worth keeping) and for paths beyond the stamp
  // size.
  const StampMask* Path(const StampPath& path, const std::function<void(_cairo*, double, double)>& draw);
  void Trim();
  void Clear();
  size_t Count() const { return ellipses_.size() + segments_.size(); }

 private:
  struct EllipseKey {
    float fracX, fracY, rx, ry;
    bool operator==(const EllipseKey& o) const {
      return fracX == o.fracX && fracY == o.fracY && rx == o.rx && ry == o.ry;
    }
  };
  struct SegmentKey {
    int32_t dx, dy;
    float width;
    int cap;
    bool operator==(const SegmentKey& o) const { return dx == o.dx && dy == o.dy && width == o.width && cap == o.cap; }
  };
  struct KeyHash {
    size_t operator()(const EllipseKey& k) const;
    size_t operator()(const SegmentKey& k) const;
  };
  // True the second time a shape of this hash is asked for: shapes worth
  // keeping come back.
  bool SeenBefore(size_t hash);
  struct PathHash {
    size_t operator()(const StampPath& p) const { return p.hash; }
  };
  void Account(const StampMask& mask);

  std::unordered_map<EllipseKey, StampMask, KeyHash> ellipses_;
  std::unordered_map<SegmentKey, StampMask, KeyHash> segments_;
  std::unordered_map<StampPath, StampMask, PathHash> paths_;
  std::unordered_set<size_t> seen_;  // hashes of the paths and long segments drawn once
  size_t maxBytes_;
  size_t bytes_ = 0;
};

}  // namespace Velmar
