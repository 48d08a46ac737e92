// Throughput of the geometry every drawn position passes through, in points
// per second: projection both ways, rhumb lines, ring clipping of a large
// polygon, blob decoding and point-in-polygon.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/draw_transform.h"
#include "core/ellipsoid.h"
#include "core/feature_geometry.h"
#include "core/geodesy.h"
#include "core/geometry_i.h"
#include "core/mercator.h"
#include "core/planar.h"
#include "core/rect_clip.h"
#include "core/view_mapping.h"

namespace {

struct LonLat {
  double lon, lat;
};

// Latitude stops at 85 degrees because Mercator northing grows without limit towards the poles.
// The fixed seed repeats the same positions in each benchmark.
std::vector<LonLat> Positions(size_t n) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> lon(-180, 180), lat(-85, 85);
  std::vector<LonLat> v(n);
  for (LonLat& p : v) p = LonLat{lon(rng), lat(rng)};
  return v;
}

// A wobbly ring of n points around (cx, cy) that crosses the clip rectangle's
// edges many times.
std::vector<Velmar::IntPoint> WobblyRing(int n, double cx, double cy, double radius) {
  std::vector<Velmar::IntPoint> ring(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double a = Velmar::kTwoPi * i / n;
    // The radius swings between 0.7 and 1.3 times the given one, in 97 waves around the ring. With
    // 10 000 points that is about 103 points per wave. The first point is not repeated at the end.
    const double r = radius * (1 + 0.3 * std::sin(a * 97));
    ring[size_t(i)] = Velmar::IntPoint{int32_t(cx + r * std::cos(a)), int32_t(cy + r * std::sin(a))};
  }
  return ring;
}

void BM_MercatorForward(benchmark::State& state) {
  // The benchmark argument picks the earth model: 0 for the sphere, 1 for the WGS 84 ellipsoid.
  // The label set at the end names it in the results.
  const Velmar::Mercator m = state.range(0) ? Velmar::Mercator::Wgs84() : Velmar::Mercator::Spherical();
  const std::vector<LonLat> pos = Positions(4096);
  for (auto _ : state) {
    for (const LonLat& p : pos) {
      double x, y;
      m.Forward(p.lon, p.lat, x, y);
      benchmark::DoNotOptimize(x);
      benchmark::DoNotOptimize(y);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pos.size()));
  state.SetLabel(state.range(0) ? "ellipsoid" : "sphere");
}
BENCHMARK(BM_MercatorForward)->Arg(0)->Arg(1);

void BM_MercatorInverse(benchmark::State& state) {
  const Velmar::Mercator m = state.range(0) ? Velmar::Mercator::Wgs84() : Velmar::Mercator::Spherical();
  std::vector<Velmar::PointD> xy;
  // The inputs come from the same projection's Forward before timing starts, so Inverse gets only
  // coordinates that belong to real positions.
  for (const LonLat& p : Positions(4096)) {
    double x, y;
    m.Forward(p.lon, p.lat, x, y);
    xy.emplace_back(x, y);
  }
  for (auto _ : state) {
    for (const Velmar::PointD& p : xy) {
      double lon, lat;
      m.Inverse(p.x, p.y, lon, lat);
      benchmark::DoNotOptimize(lon);
      benchmark::DoNotOptimize(lat);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(xy.size()));
  state.SetLabel(state.range(0) ? "ellipsoid" : "sphere");
}
BENCHMARK(BM_MercatorInverse)->Arg(0)->Arg(1);

void BM_RhumbInverse(benchmark::State& state) {
  const std::vector<LonLat> a = Positions(4096);
  std::vector<LonLat> b = a;
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> step(-2, 2);
  // The second point lies up to 2 degrees away on each axis. Latitude is held to 85 degrees, so
  // 84.5 + 1.2 becomes 85, but longitude is not wrapped and may reach 182.
  for (LonLat& p : b) p = LonLat{p.lon + step(rng), std::fmax(-85, std::fmin(85, p.lat + step(rng)))};
  for (auto _ : state) {
    for (size_t i = 0; i < a.size(); ++i) {
      double course, dist;
      Velmar::g_wgs84.RhumbInverse(a[i].lat, a[i].lon, b[i].lat, b[i].lon, course, dist);
      benchmark::DoNotOptimize(course);
      benchmark::DoNotOptimize(dist);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_RhumbInverse);

void BM_ClipRing(benchmark::State& state) {
  const int n = int(state.range(0));
  // Centred on the default 1024 x 768 rectangle's corner so that about a
  // quarter of the ring is kept and its edges cross both rectangle edges.
  const std::vector<Velmar::IntPoint> ring = WobblyRing(n, 1024, 768, 600);
  Velmar::PolygonClipper clipper;
  for (auto _ : state) {
    clipper.ClipRing(ring.data(), n);
    benchmark::DoNotOptimize(clipper.output().pointCount);
  }
  // Counts the points that go in, not those kept, so the rate does not depend on how much of the
  // ring the rectangle cuts away.
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_ClipRing)->Arg(10000);

void BM_ClipPolyline(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::vector<Velmar::IntPoint> line = WobblyRing(n, 1024, 768, 600);
  for (auto _ : state) {
    Velmar::ClipPolylineToRect(line.data(), n);
    // The clipped line is left in the global g_scratchGeometry. Reading its point count there
    // keeps the work from being optimized away.
    benchmark::DoNotOptimize(Velmar::g_scratchGeometry.pointCount);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_ClipPolyline)->Arg(10000);

void BM_BlobDecode(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::vector<Velmar::IntPoint> ring = WobblyRing(n, 0, 0, 1e6);
  Velmar::FeatureGeometry view;
  view.kind = Velmar::FeatureGeometry::kAreas;
  view.pointCount = n;
  view.points = ring.data();
  std::vector<uint8_t> blob;
  // Serialized once, outside the loop. The decoded geometry points into this blob, so the blob
  // must outlive it and stay unchanged while it is read.
  view.Serialize(blob);
  for (auto _ : state) {
    Velmar::FeatureGeometry g;
    Velmar::FeatureGeometry::Decode(blob, g);
    // Decoding is a view; the box touches every point as a reader would.
    benchmark::DoNotOptimize(g.Bounds());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_BlobDecode)->Arg(100)->Arg(10000);

void BM_PointInPolygon(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::vector<Velmar::IntPoint> ring = WobblyRing(n, 0, 0, 100000);
  std::mt19937 rng(3);
  // The ring's edge runs between 70 000 and 130 000 from the origin and the probes fill a square
  // of that outer size, so both inside and outside answers occur.
  std::uniform_int_distribution<int32_t> coord(-130000, 130000);
  std::vector<Velmar::IntPoint> probes(64);
  for (Velmar::IntPoint& p : probes) p = Velmar::IntPoint{coord(rng), coord(rng)};
  for (auto _ : state) {
    for (const Velmar::IntPoint& p : probes) {
      benchmark::DoNotOptimize(Velmar::PointInPolygon(ring.data(), n, p.x, p.y));
    }
  }
  // Ring points examined per second.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(probes.size()) * n);
}
BENCHMARK(BM_PointInPolygon)->Arg(10000);

void BM_TransformPolyline(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::vector<Velmar::IntPoint> line = WobblyRing(n, 150000000, 720000000, 500000);
  // The view is centred on the ring, whose coordinates are in centimetres: 150 000 000 cm is 1 500
  // 000 m. The offsets are that centre in pixels, 1 500 000 x 0.2 = 300 000 and 7 200 000 x 0.2 =
  // 1 440 000, with opposite signs for x and y. The ring's 5000 m radius comes to 1000 px.
  Velmar::ViewMapping view;
  view.scalePxPerM = 0.2;
  view.offsetXPx = -300000;
  view.offsetYPx = 1440000;
  view.SetRotationCentiDeg(int32_t(state.range(1)));
  view.centerXM = 1500000;
  view.centerYM = 7200000;
  Velmar::DrawTransform t;
  t.Setup(view, 1);
  // One output slot for each input point, allocated once so that the loop does not time the
  // allocation.
  std::vector<Velmar::IntPoint> out(static_cast<size_t>(n));
  for (auto _ : state) benchmark::DoNotOptimize(t.TransformPolyline(line.data(), n, out.data()));
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
// The second argument is the rotation in hundredths of a degree, so the same line is measured
// unturned and at 45 degrees.
BENCHMARK(BM_TransformPolyline)->Args({10000, 0})->Args({10000, 4500});

}  // namespace
