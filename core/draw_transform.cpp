/*
 * Maps world centimetres to screen pixels with an affine matrix and screen rectangles back to
 * world boxes with its inverse. Setup computes both from a view and has to run before the other
 * methods, since a fresh transform is all zeros. Both polyline functions go through Decimate,
 * which thins points in world units before transforming them, so dropped points cost no matrix
 * work. TransformPolylineBounded reads the shared g_drawTransform, the other methods their own
 * object.
 */
#include "core/draw_transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/geodesy.h"
#include "core/rounding.h"
#include "core/view_mapping.h"

namespace Velmar {

DrawTransform g_drawTransform;

void DrawTransform::Setup(const ViewMapping& view, int32_t tolerancePx) {
  const double s = view.scalePxPerM;
  const double ox = view.offsetXPx;
  const double oy = view.offsetYPx;
  const double sn = view.rotationSin;
  const double cs = view.rotationCos;
  const double cx = view.centerXM;
  const double cy = view.centerYM;

  // The scale is in pixels per metre and must not be zero: 0.05 gives 2000 cm per pixel.
  cmPerPixel = 100.0 / s;
  // At 2000 cm per pixel, 2 pixels give 4000. A count of 0 or less keeps the earlier tolerance.
  // The floor of 1 matters at large scales, where a tolerance of 0 would keep even repeated
  // points.
  if (tolerancePx > 0) tolerance = std::max(1, RoundHalfAwayI32(tolerancePx * cmPerPixel));

  if (view.rotationCentiDeg != 0) {
    rotated = true;
    fwd[0] = cs * s / 100;
    fwd[1] = -sn * s / 100;
    // The constant terms make the view centre the pivot: it lands on the same pixel as without
    // rotation, s * cx + ox across and oy - s * cy down.
    fwd[2] = s * cx - s * cs * cx + s * sn * cy + ox;
    fwd[3] = -sn * s / 100;
    fwd[4] = -cs * s / 100;
    fwd[5] = s * cs * cy - s * cy + s * sn * cx + oy;
    // The rotation combined with the flipped Y axis is its own inverse, so these four factors keep
    // the signs of fwd and only the scale is inverted.
    inv[0] = 100 * cs / s;
    inv[1] = -100 * sn / s;
    inv[2] = 100 * cx - 100 * cs * cx - 100 * sn * cy - 100 * cs * ox / s + 100 * sn * oy / s;
    inv[3] = -100 * sn / s;
    inv[4] = -100 * cs / s;
    inv[5] = 100 * cy - 100 * cs * cy + 100 * sn * cx + 100 * sn * ox / s + 100 * cs * oy / s;
  } else {
    rotated = false;
    fwd[0] = s / 100;
    fwd[1] = 0;
    fwd[2] = ox;
    fwd[3] = 0;
    // Negative because world Y grows upwards and screen Y downwards.
    fwd[4] = -s / 100;
    fwd[5] = oy;
    inv[0] = 100 / s;
    inv[1] = 0;
    inv[2] = -100 * ox / s;
    inv[3] = 0;
    inv[4] = -100 / s;
    inv[5] = 100 * oy / s;
  }
}

void DrawTransform::Apply(int32_t xCm, int32_t yCm, int32_t& px, int32_t& py) const {
  const double x = xCm;
  const double y = yCm;
  if (rotated) {
    px = RoundHalfAwayI32(fwd[0] * x + fwd[1] * y + fwd[2]);
    py = RoundHalfAwayI32(fwd[3] * x + fwd[4] * y + fwd[5]);
  } else {
    px = RoundHalfAwayI32(fwd[0] * x + fwd[2]);
    py = RoundHalfAwayI32(fwd[4] * y + fwd[5]);
  }
}

namespace {

// Decimates and transforms; onWrite sees every written pixel point.
template <typename OnWrite>
int32_t Decimate(const DrawTransform& t, const IntPoint* in, int32_t count, IntPoint* out, OnWrite onWrite) {
  if (count < 1) return 0;
  int32_t written = 0;
  auto emit = [&](const IntPoint& p) {
    IntPoint& q = out[written++];
    t.Apply(p.x, p.y, q.x, q.y);
    onWrite(q, written == 1);
  };
  emit(in[0]);
  IntPoint kept = in[0];
  const int64_t tol = t.tolerance;
  for (int32_t i = 1; i < count - 1; ++i) {
    const IntPoint& p = in[i];
    // Each axis is tested alone, against the last kept point, so small steps add up until one is
    // kept. With tolerance 4000 and (0, 0) kept, (3000, 3999) is dropped and (4000, 0) kept. The
    // 64-bit difference cannot overflow for distant points.
    if (std::llabs(int64_t{p.x} - kept.x) >= tol || std::llabs(int64_t{p.y} - kept.y) >= tol) {
      emit(p);
      // Read from the input after emit has written its output, so in and out must not overlap.
      kept = p;
    }
  }
  // The count test stops a single point from being written twice.
  if (count >= 2) emit(in[count - 1]);
  return written;
}

}  // namespace

int32_t DrawTransform::TransformPolyline(const IntPoint* in, int32_t count, IntPoint* out) const {
  return Decimate(*this, in, count, out, [](const IntPoint&, bool) {});
}

int32_t DrawTransform::TransformPolylineBounded(const IntPoint* in, int32_t count, IntPoint* out, RectI& boundsPx) {
  return Decimate(g_drawTransform, in, count, out, [&boundsPx](const IntPoint& q, bool first) {
    // The first point sets all four sides, so a later one can pass only one side per axis and the
    // else-if tests suffice. With no points, boundsPx is left untouched.
    if (first) {
      boundsPx = RectI{q.x, q.y, q.x, q.y};
      return;
    }
    if (q.x < boundsPx.left) {
      boundsPx.left = q.x;
    } else if (q.x > boundsPx.right) {
      boundsPx.right = q.x;
    }
    if (q.y < boundsPx.top) {
      boundsPx.top = q.y;
    } else if (q.y > boundsPx.bottom) {
      boundsPx.bottom = q.y;
    }
  });
}

void DrawTransform::ScreenToWorldBox(const RectI& screenPx, RectI& worldCm) const {
  double lowX = 0, lowY = 0, highX = 0, highY = 0;
  // A turned screen rectangle is tilted in the world, so the box is taken around all four corners
  // and also covers some ground off the screen.
  if (rotated) {
    const double xs[4] = {double(screenPx.left), double(screenPx.right), double(screenPx.right), double(screenPx.left)};
    const double ys[4] = {double(screenPx.top), double(screenPx.top), double(screenPx.bottom), double(screenPx.bottom)};
    for (int i = 0; i < 4; ++i) {
      const double wx = inv[0] * xs[i] + inv[1] * ys[i] + inv[2];
      const double wy = inv[3] * xs[i] + inv[4] * ys[i] + inv[5];
      if (i == 0) {
        lowX = highX = wx;
        lowY = highY = wy;
      } else {
        lowX = std::min(lowX, wx);
        highX = std::max(highX, wx);
        lowY = std::min(lowY, wy);
        highY = std::max(highY, wy);
      }
    }
  } else {
    lowX = inv[0] * screenPx.left + inv[2];
    highX = inv[0] * screenPx.right + inv[2];
    // The bottom edge gives the low Y because inv[4] is negative.
    lowY = inv[4] * screenPx.bottom + inv[5];
    highY = inv[4] * screenPx.top + inv[5];
  }
  // Clamped while still a double, before rounding to 32 bits, as a zoomed-out view can reach far
  // beyond the world.
  auto toCm = [](double v) { return RoundHalfAwayI32(std::clamp(v, -kWorldMaxCm, kWorldMaxCm)); };
  worldCm = RectI{toCm(lowX), toCm(lowY), toCm(highX), toCm(highY)};
}

}  // namespace Velmar
