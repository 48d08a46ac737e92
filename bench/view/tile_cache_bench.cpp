// The rendered-tile cache on chart-like tiles drawn with the canvas, 256 and
// 1024 pixels, in two scenes: 0, sea with anti-aliased land polygons, depth
// contours and a label (more than 64 colours: not packable); 1, flat areas
// and grid lines on whole pixels (a few colours: packed). Store and Find
// beside plain LZ4 of the raw pixels. Each Store benchmark
// reports the stored bytes per tile and their ratio to the LZ4 block
// (bytes_vs_lz4); compare the times of the pairs for the speed ratio.
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "chart/small_object_pool.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "view/tile_cache.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Serves both as the clear colour of the drawn tiles and as the colour handed to Prepare, so the
// cache is set up with the background the tiles really have.
const Velmar::Color kSea(201, 237, 252, 255);
constexpr int kVariants = 8;

Bytes ReadPixels(Velmar::Canvas& canvas, Velmar::Image& image, int d);

// Flat areas and lines on whole pixels: no partly covered pixels.
void DrawFlatScene(Velmar::Canvas& canvas, int d, int variant) {
  // An integer scale, 1 at 256 pixels and 4 at 1024, keeps the rectangle edges on whole pixels. It
  // needs d to be a multiple of 256; a smaller d would give 0 and empty areas.
  const int s = d / 256;
  const int shift = variant * 23 * s;
  const Velmar::Color areas[] = {{233, 220, 176, 255}, {167, 217, 251, 255}, {130, 202, 255, 255}};
  for (int k = 0; k < 6; ++k) {
    canvas.SetFillColor(areas[k % 3]);
    // The remainder wraps the left edge into the tile. For d = 256, variant 1 and k = 2: x = 82 +
    // 23 = 105, y = 74. An area that starts near the right edge runs past it: k = 5 with variant 2
    // spans 251 to 341.
    const float x = float((k * 41 * s + shift) % d), y = float(k * 37 * s);
    canvas.DrawRect(Velmar::RectF{x, y, x + 90.0f * s, y + 60.0f * s}, Velmar::Canvas::kShapeFill);
  }
  canvas.SetFillColor(Velmar::Color(120, 140, 160, 255));
  // The grid lines stay one pixel wide at both sizes, while their spacing grows with s.
  for (int i = 0; i < 4; ++i) {
    const float p = float((50 * i * s + shift) % d);
    canvas.DrawRect(Velmar::RectF{p, 0, p + 1, float(d)}, Velmar::Canvas::kShapeFill);
    canvas.DrawRect(Velmar::RectF{0, p, float(d), p + 1}, Velmar::Canvas::kShapeFill);
  }
}

// Draws one tile of a scene, shifted by the variant.
Bytes DrawTile(int d, int scene, int variant) {
  Velmar::Image image;
  Velmar::Canvas canvas;
  // An empty result means failure; the cache benchmarks test tiles[0] for it before they use the
  // pixels.
  if (!image.Create(d, d) || !canvas.BeginImage(image)) return {};
  canvas.BeginDraw();
  canvas.Clear(kSea);
  if (scene == 1) {
    DrawFlatScene(canvas, d, variant);
    return ReadPixels(canvas, image, d);
  }
  // Unlike the flat scene, the scale and shift are floats here, so edges may fall between pixels
  // and be blended.
  const float s = d / 256.0f;
  const float shift = variant * 23.0f * s;
  canvas.SetFillColor(Velmar::Color(233, 220, 176, 255));
  canvas.SetStrokeColor(Velmar::Color(90, 90, 90, 255));
  canvas.SetStrokeWidth(1.5f * s);
  for (int k = 0; k < 3; ++k) {
    // Land moves left and down as the variant grows. At 256 pixels, variant 7 shifts by 161: the
    // first centre lands at x = -101, and with a radius of at most 66 that polygon leaves the
    // tile.
    const float cx = (60 + 70 * k) * s - shift, cy = (50 + 60 * k) * s + shift / 2;
    canvas.MoveTo(cx, cy);
    for (int i = 1; i <= 9; ++i) {
      // Nine steps of 0.698 radians make about one full turn. The radius cycles through 30, 42, 54
      // and 66: for k = 0, i = 1 gives 7 % 4 = 3 and so 66, i = 2 gives 54. As the path starts at
      // the centre, the wedge between the last and the first corner stays open.
      const float a = i * 0.698f, r = (30 + 12 * ((i * 7 + k) % 4)) * s;
      canvas.LineTo(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    canvas.DrawPath(Velmar::Canvas::kShapeFillStroke);
  }
  canvas.SetFillColor(Velmar::Color(167, 217, 251, 255));
  canvas.DrawEllipse(Velmar::RectF{120 * s + shift, 150 * s, 230 * s + shift, 240 * s}, Velmar::Canvas::kShapeFill);
  canvas.SetStrokeColor(Velmar::Color(120, 140, 160, 255));
  canvas.SetStrokeWidth(1 * s);
  for (int i = 0; i < 6; ++i) {
    const float y = (20 + 40 * i) * s + shift / 3;
    canvas.MoveTo(0, y);
    canvas.LineTo(d * 0.4f, y + 25 * s);
    canvas.LineTo(float(d), y - 10 * s);
    canvas.DrawPath(Velmar::Canvas::kShapeStroke);
  }
  canvas.SetFont(u"Arial", 11 * s, false, false);
  canvas.SetTextColor(Velmar::Color(0, 0, 0, 255));
  canvas.DrawText(100 * s - shift, 120 * s, u"Anchorage 12");
  return ReadPixels(canvas, image, d);
}

// Ends the drawing before it locks the image, so callers must not draw afterwards. Rows are copied
// one at a time because the image's stride may differ from d * 4; the result has no padding, 262
// 144 bytes for a tile of 256 pixels.
Bytes ReadPixels(Velmar::Canvas& canvas, Velmar::Image& image, int d) {
  canvas.EndDraw();
  Velmar::ImageLock lock;
  if (!lock.Lock(&image)) return {};
  Bytes pixels(size_t(d) * d * 4);
  for (int y = 0; y < d; ++y)
    std::memcpy(&pixels[size_t(y) * d * 4], lock.data + size_t(y) * lock.stride, size_t(d) * 4);
  return pixels;
}

// The index in the result is the variant, which the benchmarks rely on when they pick tiles by i %
// kVariants.
std::vector<Bytes> DrawTiles(int d, int scene) {
  std::vector<Bytes> tiles;
  for (int v = 0; v < kVariants; ++v) tiles.push_back(DrawTile(d, scene, v));
  return tiles;
}

// Declare it before the cache: locals are destroyed in reverse order, so the pool then stops after
// the cache is gone.
struct PoolScope {
  PoolScope() { Velmar::StartSmallObjectPool(); }
  ~PoolScope() { Velmar::StopSmallObjectPool(); }
};

// Sums the image data and 4 bytes for each colour in an entry's table, counted once per entry
// however many tiles it holds. Keys and map nodes are left out.
int64_t StoredBytes(const Velmar::TileCache& cache) {
  int64_t bytes = 0;
  for (const auto& [key, e] : cache.entries()) {
    if (e->images) {
      for (const auto& [pos, t] : *e->images) bytes += t->DataBytes();
    }
    if (e->colors) bytes += 4 * int64_t(e->colors->size());
  }
  return bytes;
}

// Compresses each tile on its own, as separate blocks, and returns the total; callers divide by
// kVariants. The buffer has LZ4's worst-case size, so compression cannot fail for lack of room.
int64_t Lz4Bytes(const std::vector<Bytes>& tiles) {
  int64_t bytes = 0;
  for (const Bytes& t : tiles) {
    std::vector<char> out(LZ4_compressBound(int(t.size())));
    bytes += LZ4_compress_default(reinterpret_cast<const char*>(t.data()), out.data(), int(t.size()), int(out.size()));
  }
  return bytes;
}

void BM_CacheStore(benchmark::State& state) {
  const int d = int(state.range(0));
  const std::vector<Bytes> tiles = DrawTiles(d, int(state.range(1)));
  PoolScope pool;
  Velmar::TileCache cache;
  if (tiles[0].empty() || !cache.Prepare(d, kSea)) {
    state.SkipWithError("no tile");
    return;
  }
  Bytes work(tiles[0].size());
  int64_t i = 0;
  for (auto _ : state) {
    // Empties the cache after each 512 stores, off the clock, to bound memory: 512 raw tiles of
    // 1024 pixels would take 2 GiB.
    if (i % 512 == 0 && i > 0) {
      state.PauseTiming();
      cache.Clear();
      state.ResumeTiming();
    }
    // Fetched on each pass, so that no entry pointer from before a Clear is used; the lookup is
    // part of the measured time.
    Velmar::TileCacheEntry* e = cache.GetEntry(Velmar::MakeViewKey(1000, 0), true);
    // Store gets a scratch copy, so the drawn tiles stay intact for later passes. The copy is
    // timed too, and BM_Lz4Compress makes the same one, which keeps the pair comparable.
    std::memcpy(work.data(), tiles[i % kVariants].data(), work.size());
    benchmark::DoNotOptimize(cache.Store(e, int32_t(i), 0, work.data()));
    ++i;
  }
  // The timed loop leaves a number of tiles that depends on the iteration count. Starting again
  // with one of each variant makes the size counters repeatable.
  cache.Clear();
  Velmar::TileCacheEntry* e = cache.GetEntry(Velmar::MakeViewKey(1000, 0), true);
  for (int v = 0; v < kVariants; ++v) {
    std::memcpy(work.data(), tiles[v].data(), work.size());
    cache.Store(e, v, 0, work.data());
  }
  const double stored = double(StoredBytes(cache)) / kVariants;
  state.counters["bytes"] = stored;
  // Below 1 the cache is smaller than LZ4: 3 000 stored bytes against 4 000 give 0.75.
  state.counters["bytes_vs_lz4"] = stored / (double(Lz4Bytes(tiles)) / kVariants);
  state.counters["bytes_vs_raw"] = stored / double(work.size());
}
BENCHMARK(BM_CacheStore)->ArgsProduct({{256, 1024}, {0, 1}});

void BM_Lz4Compress(benchmark::State& state) {
  const int d = int(state.range(0));
  const std::vector<Bytes> tiles = DrawTiles(d, int(state.range(1)));
  std::vector<char> out(LZ4_compressBound(int(tiles[0].size())));
  Bytes work(tiles[0].size());
  int64_t i = 0;
  for (auto _ : state) {
    std::memcpy(work.data(), tiles[i % kVariants].data(), work.size());
    benchmark::DoNotOptimize(LZ4_compress_default(reinterpret_cast<const char*>(work.data()), out.data(),
                                                  int(work.size()), int(out.size())));
    ++i;
  }
  state.counters["bytes"] = double(Lz4Bytes(tiles)) / kVariants;
}
BENCHMARK(BM_Lz4Compress)->ArgsProduct({{256, 1024}, {0, 1}});

void BM_CacheFind(benchmark::State& state) {
  const int d = int(state.range(0));
  const std::vector<Bytes> tiles = DrawTiles(d, int(state.range(1)));
  PoolScope pool;
  Velmar::TileCache cache;
  if (tiles[0].empty() || !cache.Prepare(d, kSea)) {
    state.SkipWithError("no tile");
    return;
  }
  Velmar::TileCacheEntry* e = cache.GetEntry(Velmar::MakeViewKey(1000, 0), true);
  Bytes work(tiles[0].size());
  for (int v = 0; v < kVariants; ++v) {
    std::memcpy(work.data(), tiles[v].data(), work.size());
    cache.Store(e, v, 0, work.data());
  }
  int64_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.Find(e, int32_t(i % kVariants), 0, work.data()));
    ++i;
  }
  // Find wrote the tile of the last pass into work, and i is already one past it: after 10 passes
  // i is 10 and the tile is 9 % 8 = 1. Comparing all bytes shows that this tile came back without
  // loss.
  if (std::memcmp(work.data(), tiles[(i - 1) % kVariants].data(), work.size()) != 0)
    state.SkipWithError("tile differs");
  cache.Clear();
}
BENCHMARK(BM_CacheFind)->ArgsProduct({{256, 1024}, {0, 1}});

void BM_Lz4Decompress(benchmark::State& state) {
  const int d = int(state.range(0));
  const std::vector<Bytes> tiles = DrawTiles(d, int(state.range(1)));
  std::vector<std::vector<char>> blocks;
  for (const Bytes& t : tiles) {
    std::vector<char> out(LZ4_compressBound(int(t.size())));
    // Cut from the worst-case size to the bytes really written, because LZ4_decompress_safe needs
    // the exact length of the block.
    out.resize(
        LZ4_compress_default(reinterpret_cast<const char*>(t.data()), out.data(), int(t.size()), int(out.size())));
    blocks.push_back(std::move(out));
  }
  Bytes work(tiles[0].size());
  int64_t i = 0;
  for (auto _ : state) {
    const std::vector<char>& b = blocks[i % kVariants];
    benchmark::DoNotOptimize(
        LZ4_decompress_safe(b.data(), reinterpret_cast<char*>(work.data()), int(b.size()), int(work.size())));
    ++i;
  }
}
BENCHMARK(BM_Lz4Decompress)->ArgsProduct({{256, 1024}, {0, 1}});

}  // namespace
