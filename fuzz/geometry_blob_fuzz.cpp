// Geometry blobs over arbitrary bytes, at an aligned and at an odd address: a
// decode must never read past the blob, a decoded view must be safe to walk
// part by part and to hit-test, and what Serialize writes must decode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "core/feature_geometry.h"
#include "core/geometry_i.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Touches every point the view claims to hold, part by part.
int64_t Walk(const Velmar::FeatureGeometry& g) {
  int64_t sum = 0;
  for (int32_t i = 0; i < g.pointCount; ++i) sum += g.points[i].x ^ g.points[i].y;
  int64_t offset = 0;
  for (int32_t part = 0; part < g.partCount; ++part) {
    Check(g.partSizes[part] >= 0);
    offset += g.partSizes[part];
  }
  Check(g.partCount == 0 || offset == g.pointCount);
  return sum;
}

void Exercise(const Velmar::FeatureGeometry& g) {
  Walk(g);
  const Velmar::RectI box = g.Bounds();
  Check(box.left <= box.right && box.top <= box.bottom);
  const Velmar::IntPoint probe = g.pointCount > 0 ? g.points[g.pointCount / 2] : Velmar::IntPoint{};
  g.HitTest(2.5, probe);
  g.HitTest(0, Velmar::IntPoint{box.left, box.bottom});

  std::vector<uint8_t> out;
  const int32_t written = g.Serialize(out);
  Check(written == int32_t(out.size()));
  if (written > 0) {
    Velmar::FeatureGeometry again;
    Check(Velmar::FeatureGeometry::Decode(out, again));
    Check(again.kind == g.kind);
    if (g.kind != Velmar::FeatureGeometry::kAreas) {
      Check(again.pointCount == g.pointCount);
      Check(std::memcmp(again.points, g.points, size_t(g.pointCount) * 8) == 0);
    } else {
      Check(again.pointCount >= g.pointCount);
    }
  }

  if (g.CopyToScratch()) {
    Velmar::GeometryI& s = Velmar::g_scratchGeometry;
    Check(s.pointCount == g.pointCount);
    if (g.IsValid() && g.kind == Velmar::FeatureGeometry::kAreas) {
      Velmar::IntPoint anchor;
      Velmar::RectI labelBox;
      s.LabelPoint(anchor, labelBox);
    }
    std::vector<Velmar::PointSpan> spans;
    Velmar::CollectLongParts(s, 3, spans);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exact-size heap copies so that any read past the blob is caught; new[]
  // gives the first an aligned start, the second starts one byte in.
  auto* alignedStore = new uint8_t[size];
  if (size > 0) std::memcpy(alignedStore, data, size);
  const std::span<const uint8_t> aligned(alignedStore, size);
  Velmar::FeatureGeometry g;
  if (Velmar::FeatureGeometry::Decode(aligned, g)) Exercise(g);

  auto* odd = new uint8_t[size + 1];
  if (size > 0) std::memcpy(odd + 1, data, size);
  std::vector<uint32_t> copy;
  Velmar::FeatureGeometry h;
  const bool plain = Velmar::FeatureGeometry::Decode(std::span<const uint8_t>(odd + 1, size), h);
  const bool copied = Velmar::FeatureGeometry::Decode(std::span<const uint8_t>(odd + 1, size), h, &copy);
  Check(!plain);
  Check(copied == Velmar::FeatureGeometry::Decode(aligned, g));
  if (copied) Exercise(h);
  delete[] odd;
  delete[] alignedStore;
  return 0;
}
