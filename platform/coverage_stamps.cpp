/*
 * Draws small solid shapes by rasterising each with cairo into an 8-bit coverage mask, then
 * blending that mask into ARGB32 pixels with integer arithmetic. Ellipse, Segment and Path look a
 * mask up by its geometry and, when it is missing, make it through Rasterise; CompositeStamp lays
 * it down in a colour from MakeStampColour. A null mask means there is nothing to composite. The
 * masks share one byte count, which the lookups only raise; Trim compares it with the limit, and
 * clearing ends the life of the mask pointers handed out before.
 */
#include "platform/coverage_stamps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <cairo.h>

#include "core/geodesy.h"

namespace Velmar {

namespace {

constexpr float kMaxStampRadiusPx = 16;
constexpr int32_t kMaxSegmentPx = 128;
constexpr int32_t kShortSegmentPx = 32;  // kept at once; longer ones once seen twice
constexpr float kMaxSegmentWidthPx = 8;

constexpr uint32_t kLanes = 0x00ff00ff;

// Two channels held in the lanes 0x00XX00YY, each times m over 255 rounded
// with the bias as the libraries round it: 0x7f in the span filler, 0x80 in
// the compositor.
inline uint32_t MulLanes(uint32_t lanes, uint32_t m, uint32_t bias) {
  // A lane reaches at most 255 * 255 + 128 = 65153, below 65536, so nothing carries into its
  // neighbour. For 200 at m = 128 and bias 127: t = 25727, t >> 8 = 100, (25727 + 100) >> 8 = 100.
  const uint32_t t = lanes * m + bias;
  return ((t + ((t >> 8) & kLanes)) >> 8) & kLanes;
}

// Adds two lane pairs, each lane held at 255.
inline uint32_t AddLanes(uint32_t a, uint32_t b) {
  const uint32_t t = a + b;
  const uint32_t over = (t >> 8) & 0x00010001;  // lanes that passed 255
  // Multiplying the flag by 0xff fills just the lane that overflowed: 200 + 100 = 0x12c becomes
  // 0x1ff, which the mask cuts to 0xff.
  return (t | (over * 0xff)) & kLanes;
}

// An opaque colour blended towards by the coverage, channel by channel.
inline uint32_t LerpPixel(uint32_t src, uint32_t m, uint32_t dst) {
  constexpr uint32_t kBias = 0x007f007f;
  const uint32_t low = AddLanes(MulLanes(src & kLanes, m, kBias), MulLanes(dst & kLanes, 255 - m, kBias));
  const uint32_t high =
      AddLanes(MulLanes((src >> 8) & kLanes, m, kBias), MulLanes((dst >> 8) & kLanes, 255 - m, kBias));
  return low | high << 8;
}

// A translucent colour scaled by the coverage, laid over the pixel.
inline uint32_t OverPixel(uint32_t src, uint32_t m, uint32_t dst) {
  constexpr uint32_t kBias = 0x00800080;
  const uint32_t sLow = m == 255 ? src & kLanes : MulLanes(src & kLanes, m, kBias);
  const uint32_t sHigh = m == 255 ? (src >> 8) & kLanes : MulLanes((src >> 8) & kLanes, m, kBias);
  // The upper lane of sHigh is alpha. Alpha 128 at coverage 128 scales to 64, so the pixel keeps
  // 191 parts of 255.
  const uint32_t inverse = 255 - (sHigh >> 16);
  const uint32_t low = AddLanes(sLow, MulLanes(dst & kLanes, inverse, kBias));
  const uint32_t high = AddLanes(sHigh, MulLanes((dst >> 8) & kLanes, inverse, kBias));
  return low | high << 8;
}

// Rasterises what draw puts into an A8 surface of the size and copies its
// coverage out; an empty mask when the surface cannot be had.
template <typename Draw>
StampMask Rasterise(int32_t left, int32_t top, int32_t width, int32_t height, Draw draw) {
  StampMask mask;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_t* cr = cairo_create(surface);
  // cairo_create on a failed surface gives a context in an error state, so this test covers both.
  // The mask then keeps no rows, which the lookups take as failure.
  if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    draw(cr);
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (data != nullptr && cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
      mask.left = left;
      mask.top = top;
      mask.width = width;
      mask.height = height;
      mask.rows.resize(size_t(height));
      for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = data + y * stride;
        int32_t first = 0, end = width;
        while (first < end && row[first] == 0) ++first;
        while (end > first && row[end - 1] == 0) --end;
        // The offset is alpha's size before the row is appended. A blank row ends with first ==
        // end and adds no values.
        mask.rows[size_t(y)] = StampMask::Row{int16_t(first), int16_t(end), int32_t(mask.alpha.size())};
        mask.alpha.insert(mask.alpha.end(), row + first, row + end);
      }
      mask.alpha.shrink_to_fit();
      // The box starts inside out, so a mask without coverage keeps coverLeft >= coverRight and is
      // made an empty box below.
      int32_t coverLeft = width, coverRight = 0, coverTop = height, coverBottom = 0;
      for (int32_t y = 0; y < height; ++y) {
        const StampMask::Row& row = mask.rows[size_t(y)];
        if (row.first >= row.end) continue;
        coverLeft = std::min<int32_t>(coverLeft, row.first);
        coverRight = std::max<int32_t>(coverRight, row.end);
        coverTop = std::min(coverTop, y);
        coverBottom = y + 1;
      }
      if (coverLeft >= coverRight) coverLeft = coverRight = coverTop = coverBottom = 0;
      mask.coverLeft = left + coverLeft;
      mask.coverRight = left + coverRight;
      mask.coverTop = top + coverTop;
      mask.coverBottom = top + coverBottom;
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return mask;
}

}  // namespace

StampColour MakeStampColour(double red, double green, double blue, double alpha) {
  // Each component in [0, 1], premultiplied, to 16 bits rounded to nearest,
  // then its high byte: how the library turns a solid colour into a pixel.
  const auto clamp = [](double v) { return v >= 0 ? (v <= 1 ? v : 1.0) : 0.0; };
  const auto byte = [](double v) { return uint32_t(uint16_t(v * 65535.0 + 0.5)) >> 8; };
  const double a = clamp(alpha);
  StampColour colour;
  colour.pixel = byte(a) << 24 | byte(clamp(red) * a) << 16 | byte(clamp(green) * a) << 8 | byte(clamp(blue) * a);
  // Judged on the stored byte, not on the given alpha: 0.999 gives 65469 >> 8 = 255 and counts as
  // opaque.
  colour.opaque = (colour.pixel >> 24) == 0xff;
  return colour;
}

bool CompositeStamp(const StampTarget& target, const StampMask& mask, int32_t x, int32_t y, const StampColour& colour) {
  // Shapes the clip cuts are rasterised differently near the cut.
  if (mask.coverLeft >= mask.coverRight) return true;
  // The sums are 64-bit so that a far-off anchor cannot overflow. No later step checks bounds, so
  // the clip itself must lie within the pixel buffer.
  if (int64_t(x) + mask.coverLeft < target.clipLeft || int64_t(y) + mask.coverTop < target.clipTop ||
      int64_t(x) + mask.coverRight > target.clipRight || int64_t(y) + mask.coverBottom > target.clipBottom) {
    return false;
  }
  // Rows and columns outside the covered box hold nothing: only those inside
  // are visited.
  const int64_t left = int64_t(x) + mask.left, top = int64_t(y) + mask.top;
  const int32_t firstRow = mask.coverTop - mask.top, endRow = mask.coverBottom - mask.top;
  // The destination pixels under the mask's first column in row r.
  const auto destRow = [&](int32_t r) {
    return reinterpret_cast<uint32_t*>(target.data + (top + r) * target.stride) + left;
  };
  // A separate pass before any write, so that a false result leaves the target untouched.
  if (!colour.opaque) {
    for (int32_t r = firstRow; r < endRow; ++r) {
      const StampMask::Row& row = mask.rows[size_t(r)];
      // Shifted back by first so that mask and pixels share the column index c.
      const uint8_t* m = mask.alpha.data() + row.offset - row.first;
      const uint32_t* d = destRow(r);
      for (int32_t c = row.first; c < row.end; ++c) {
        if (m[c] != 0 && d[c] == 0) return false;
      }
    }
  }
  // One loop per kind of colour, so that the pixel loop does not branch on it.
  const auto blend = [&](auto pixel) {
    for (int32_t r = firstRow; r < endRow; ++r) {
      const StampMask::Row& row = mask.rows[size_t(r)];
      const uint8_t* m = mask.alpha.data() + row.offset - row.first;
      uint32_t* d = destRow(r);
      for (int32_t c = row.first; c < row.end; ++c) {
        if (m[c] != 0) d[c] = pixel(m[c], d[c]);
      }
    }
  };
  const uint32_t src = colour.pixel;
  if (colour.opaque) {
    blend([src](uint32_t a, uint32_t d) { return a == 255 ? src : LerpPixel(src, a, d); });
  } else {
    blend([src](uint32_t a, uint32_t d) { return OverPixel(src, a, d); });
  }
  return true;
}

size_t CoverageStamps::KeyHash::operator()(const EllipseKey& k) const {
  uint32_t v[4];
  std::memcpy(v, &k.fracX, sizeof(float));
  std::memcpy(v + 1, &k.fracY, sizeof(float));
  std::memcpy(v + 2, &k.rx, sizeof(float));
  std::memcpy(v + 3, &k.ry, sizeof(float));
  return std::hash<uint64_t>()((uint64_t(v[0] ^ v[2] * 31) << 32) | (v[1] ^ v[3] * 17));
}

size_t CoverageStamps::KeyHash::operator()(const SegmentKey& k) const {
  uint32_t w;
  std::memcpy(&w, &k.width, sizeof(float));
  return std::hash<uint64_t>()((uint64_t(uint32_t(k.dx)) << 40) ^ (uint64_t(uint32_t(k.dy)) << 20) ^ w ^
                               (uint64_t(k.cap) << 62));
}

// The lookups never call this, so the cache can outgrow maxBytes_ until the owner does. Call it
// while no mask pointer is in use, since it drops all masks or none.
void CoverageStamps::Trim() {
  if (bytes_ > maxBytes_) Clear();
}

// seen_ goes too, so paths and long segments must be asked for twice again before they are kept.
void CoverageStamps::Clear() {
  ellipses_.clear();
  segments_.clear();
  paths_.clear();
  seen_.clear();
  bytes_ = 0;
}

void CoverageStamps::Account(const StampMask& mask) {
  bytes_ += mask.alpha.size() + mask.rows.size() * sizeof(StampMask::Row) + sizeof(StampMask) + 64;
}

bool CoverageStamps::SeenBefore(size_t hash) {
  if (seen_.insert(hash).second) {
    // Hashes count as well, so a stream of shapes drawn once still brings the next clearing
    // nearer.
    bytes_ += sizeof(size_t) * 4;
    return false;
  }
  return true;
}

const StampMask* CoverageStamps::Ellipse(float fracX, float fracY, float rx, float ry) {
  // Written as negated comparisons so that a NaN radius is refused too.
  if (!(rx > 0) || !(ry > 0) || !(rx <= kMaxStampRadiusPx) || !(ry <= kMaxStampRadiusPx)) return nullptr;
  const EllipseKey key{fracX, fracY, rx, ry};
  if (auto it = ellipses_.find(key); it != ellipses_.end()) return &it->second;
  // Radius 2.5 gives px = 3 + 2 = 5 and a mask 11 wide whose column 5 is the anchor pixel; the
  // fraction and the soft edge fit in the margin.
  const int32_t px = int32_t(std::ceil(rx)) + 2, py = int32_t(std::ceil(ry)) + 2;
  StampMask mask = Rasterise(-px, -py, 2 * px + 1, 2 * py + 1, [&](cairo_t* cr) {
    // The same path the render target builds for a filled ellipse.
    cairo_save(cr);
    cairo_translate(cr, px + double(fracX), py + double(fracY));
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, kTwoPi);
    cairo_close_path(cr);
    cairo_restore(cr);
    cairo_fill(cr);
  });
  if (mask.rows.empty()) return nullptr;
  // Counted before the move below empties the mask. The returned pointer survives later
  // insertions, as unordered_map does not move its elements.
  Account(mask);
  return &ellipses_.emplace(key, std::move(mask)).first->second;
}

const StampMask* CoverageStamps::Segment(int32_t dx, int32_t dy, float width, int cap) {
  if (std::abs(dx) > kMaxSegmentPx || std::abs(dy) > kMaxSegmentPx || !(width > 0) || !(width <= kMaxSegmentWidthPx) ||
      cap < 0 || cap > 2) {
    return nullptr;
  }
  const SegmentKey key{dx, dy, width, cap};
  if (auto it = segments_.find(key); it != segments_.end()) return &it->second;
  // A long segment such as (40, 0) gets null at first and its mask on the second request. Only the
  // hash is remembered, so a collision merely keeps a segment early.
  if ((std::abs(dx) > kShortSegmentPx || std::abs(dy) > kShortSegmentPx) && !SeenBefore(KeyHash()(key))) return nullptr;
  // The 2 spare pixels take in a square cap's corners: at width 8 they reach 4 * 1.41 = 5.7
  // pixels, and pad is 6.
  const int32_t pad = int32_t(std::ceil(width / 2)) + 2;
  // A negative extent moves the start right or down: dx = -10 with pad 4 starts at 14 and ends at
  // 4 in a mask 19 wide.
  const int32_t sx = pad + std::max(0, -dx), sy = pad + std::max(0, -dy);
  StampMask mask = Rasterise(-sx, -sy, std::abs(dx) + 2 * pad + 1, std::abs(dy) + 2 * pad + 1, [&](cairo_t* cr) {
    cairo_move_to(cr, sx, sy);
    cairo_line_to(cr, sx + dx, sy + dy);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, cap == 1 ? CAIRO_LINE_CAP_SQUARE : cap == 2 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_stroke(cr);
  });
  if (mask.rows.empty()) return nullptr;
  Account(mask);
  return &segments_.emplace(key, std::move(mask)).first->second;
}

const StampMask* CoverageStamps::Path(const StampPath& path,
                                      const std::function<void(cairo_t*, double, double)>& draw) {
  if (path.maxX - path.minX > kMaxPathSpanPx || path.maxY - path.minY > kMaxPathSpanPx) return nullptr;
  if (auto it = paths_.find(path); it != paths_.end()) return &it->second;
  if (!SeenBefore(path.hash)) return nullptr;
  // draw must reach no more than kPathPadPx beyond the points, or the mask's edge cuts it.
  const int32_t pad = std::clamp(path.pad, 2, kPathPadPx);
  // The first point is the anchor. With minX = -5 and pad 2 it lies at column 7, and the leftmost
  // point at column 2.
  const int32_t sx = pad - path.minX, sy = pad - path.minY;
  StampMask mask = Rasterise(-sx, -sy, path.maxX - path.minX + 2 * pad + 1, path.maxY - path.minY + 2 * pad + 1,
                             [&](cairo_t* cr) { draw(cr, sx, sy); });
  if (mask.rows.empty()) return nullptr;
  Account(mask);
  bytes_ += path.codes.size() * sizeof(int32_t) + sizeof(StampPath);
  return &paths_.emplace(path, std::move(mask)).first->second;
}

}  // namespace Velmar
