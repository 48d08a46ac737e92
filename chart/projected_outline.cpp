#include "chart/projected_outline.h"

#include <algorithm>
#include <cstdlib>

#include "core/draw_transform.h"
#include "core/geometry_i.h"
#include "core/rounding.h"

namespace Velmar {

namespace {

// The points kept at the start of a run: a stage that has not yet had a
// point takes its first from the run's head (the next stage the point after),
// and the first point of each stage decides where the clipped ring starts.
constexpr int32_t kRunHead = 4;

// The stage of the clipper a box lies wholly beyond while inside the stages
// before it; -1 for none. Stage order as the clipper's: x < x2, y >= y1,
// x >= x1, y < y2.
int StageBeyond(const RectI& b, const PolygonClipper::ClipRect& c) {
  if (b.left >= c.x2) return 0;
  if (b.right >= c.x2) return -1;
  if (b.bottom < c.y1) return 1;
  if (b.top < c.y1) return -1;
  if (b.right < c.x1) return 2;
  if (b.left < c.x1) return -1;
  if (b.top >= c.y2) return 3;
  return -1;
}

}  // namespace

bool ProjectedOutline::Build(const GeometryI& g, const DrawTransform& t) {
  return BuildParts(g.points, g.pointCount, g.partSizes, g.partCount, t);
}

bool ProjectedOutline::BuildLine(const IntPoint* points, int32_t count, const DrawTransform& t) {
  return BuildParts(points, count, nullptr, 0, t);
}

bool ProjectedOutline::BuildParts(const IntPoint* points, int32_t pointCount, const int32_t* sizes, int32_t partCount,
                                  const DrawTransform& t) {
  xs_.clear();
  ys_.clear();
  partSizes_.clear();
  chunks_.clear();
  chunkStarts_.clear();
  partChunkEnds_.clear();
  partCount_ = partCount;
  if (partCount > 0 && sizes == nullptr) return false;
  const int32_t parts = partCount < 2 ? 1 : partCount;
  xs_.reserve(size_t(std::max(0, pointCount)));
  ys_.reserve(size_t(std::max(0, pointCount)));
  const double f0 = t.fwd[0], f1 = t.fwd[1], f3 = t.fwd[3], f4 = t.fwd[4];
  const bool rotated = t.rotated;
  auto emit = [&](const IntPoint& p) {
    const double x = p.x, y = p.y;
    xs_.push_back(rotated ? f0 * x + f1 * y : f0 * x);
    ys_.push_back(rotated ? f3 * x + f4 * y : f4 * y);
  };
  const int64_t tol = t.tolerance;
  int64_t read = 0;
  for (int32_t p = 0; p < parts && pointCount > 0; ++p) {
    const int32_t n = parts == 1 ? pointCount : sizes[p];
    if (n < 0 || read + n > pointCount) {
      xs_.clear();
      ys_.clear();
      chunks_.clear();
      return false;
    }
    const IntPoint* in = points + read;
    const size_t before = xs_.size();
    if (n >= 1) {
      emit(in[0]);
      IntPoint kept = in[0];
      for (int32_t i = 1; i < n - 1; ++i) {
        if (std::llabs(int64_t{in[i].x} - kept.x) >= tol || std::llabs(int64_t{in[i].y} - kept.y) >= tol) {
          emit(in[i]);
          kept = in[i];
        }
      }
      if (n >= 2) emit(in[n - 1]);
    }
    partSizes_.push_back(int32_t(xs_.size() - before));
    for (size_t s = before; s < xs_.size(); s += kChunkPoints) {
      const size_t e = std::min(xs_.size(), s + kChunkPoints);
      Box b{xs_[s], ys_[s], xs_[s], ys_[s]};
      for (size_t i = s + 1; i < e; ++i) {
        b.left = std::min(b.left, xs_[i]);
        b.right = std::max(b.right, xs_[i]);
        b.top = std::min(b.top, ys_[i]);
        b.bottom = std::max(b.bottom, ys_[i]);
      }
      chunks_.push_back(b);
      chunkStarts_.push_back(int32_t(s));
    }
    partChunkEnds_.push_back(int32_t(chunks_.size()));
    read += n;
  }
  return true;
}

RectI ProjectedOutline::ChunkPx(size_t chunk, double dx, double dy) const {
  const Box& b = chunks_[chunk];
  return RectI{RoundHalfAwayI32(b.left + dx), RoundHalfAwayI32(b.top + dy), RoundHalfAwayI32(b.right + dx),
               RoundHalfAwayI32(b.bottom + dy)};
}

RectI ProjectedOutline::BoundsPx(const DrawTransform& t) const {
  // The rounded sums grow with the summand, so a chunk's extreme points give
  // its extreme pixels.
  RectI r = ChunkPx(0, t.fwd[2], t.fwd[5]);
  for (size_t c = 1; c < chunks_.size(); ++c) {
    const RectI b = ChunkPx(c, t.fwd[2], t.fwd[5]);
    r = RectI{std::min(r.left, b.left), std::min(r.top, b.top), std::max(r.right, b.right),
              std::max(r.bottom, b.bottom)};
  }
  return r;
}

int32_t ProjectedOutline::WritePoints(const DrawTransform& t, IntPoint* out) const {
  const auto n = int32_t(xs_.size());
  const double dx = t.fwd[2], dy = t.fwd[5];
  for (int32_t i = 0; i < n; ++i) {
    out[i] = IntPoint{RoundHalfAwayI32(xs_[size_t(i)] + dx), RoundHalfAwayI32(ys_[size_t(i)] + dy)};
  }
  return n;
}

bool ProjectedOutline::WritePixels(const DrawTransform& t, GeometryI& out) const {
  out.Clear();
  const auto n = int32_t(xs_.size());
  if (!out.Reserve(n, std::max(partCount_, 1))) return false;
  out.pointCount = WritePoints(t, out.points);
  for (int32_t p = 0; p < partCount_ && p < int32_t(partSizes_.size()); ++p) out.partSizes[p] = partSizes_[size_t(p)];
  out.partCount = partCount_;
  return true;
}

bool ProjectedOutline::WriteForClip(const DrawTransform& t, const PolygonClipper::ClipRect& clip,
                                    GeometryI& out) const {
  out.Clear();
  if (!out.Reserve(int32_t(xs_.size()), std::max(partCount_, 1))) return false;
  const double dx = t.fwd[2], dy = t.fwd[5];
  auto put = [&](size_t i) {
    out.points[out.pointCount++] = IntPoint{RoundHalfAwayI32(xs_[i] + dx), RoundHalfAwayI32(ys_[i] + dy)};
  };
  size_t chunk = 0, point = 0;
  for (size_t p = 0; p < partSizes_.size(); ++p) {
    const int32_t before = out.pointCount;
    const size_t partEnd = point + size_t(partSizes_[p]);
    int lastStage = -1;
    int32_t runStart = 0;  // where the current run beyond one stage starts in out
    for (; chunk < size_t(partChunkEnds_[p]); ++chunk) {
      const auto s = size_t(chunkStarts_[chunk]);
      const size_t e = std::min(partEnd, s + size_t(kChunkPoints));
      const int stage = StageBeyond(ChunkPx(chunk, dx, dy), clip);
      if (stage >= 0 && stage == lastStage && out.pointCount - runStart == kRunHead + 1) {
        // The run goes on: its end moves to this chunk's last point.
        --out.pointCount;
        put(e - 1);
      } else if (stage >= 0 && e - s > size_t(kRunHead) + 1) {
        runStart = out.pointCount;
        for (size_t i = s; i < s + size_t(kRunHead); ++i) put(i);
        put(e - 1);
      } else {
        for (size_t i = s; i < e; ++i) put(i);
      }
      lastStage = stage;
    }
    point = partEnd;
    if (p < size_t(partCount_)) out.partSizes[p] = out.pointCount - before;
  }
  out.partCount = partCount_;
  return true;
}

}  // namespace Velmar
