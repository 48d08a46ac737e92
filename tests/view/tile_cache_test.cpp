#include "view/tile_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "chart/small_object_pool.h"

namespace Velmar {
namespace {

using Bytes = std::vector<uint8_t>;

const Color kSea(200, 220, 240, 255);
const Color kLand(250, 230, 160, 255);

Bytes Tile(int32_t d, const Color& c) {
  Bytes t(size_t(d) * d * 4);
  for (size_t i = 0; i < t.size(); i += 4) {
    t[i] = c.b;
    t[i + 1] = c.g;
    t[i + 2] = c.r;
    t[i + 3] = c.a;
  }
  return t;
}

void SetPixel(Bytes& t, int32_t d, int32_t x, int32_t y, uint32_t bgra) {
  std::memcpy(&t[(size_t(y) * d + x) * 4], &bgra, 4);
}

// A sea tile with a land rectangle and a diagonal of a third colour: a few
// colours in large areas.
Bytes ChartLikeTile(int32_t d) {
  Bytes t = Tile(d, kSea);
  for (int y = d / 4; y < d / 2; ++y)
    for (int x = d / 8; x < d * 3 / 4; ++x) SetPixel(t, d, x, y, 0xFFA0E6FA);
  for (int i = 0; i < d; ++i) SetPixel(t, d, i, i, 0xFF000000);
  return t;
}

// The cache runs with the process-wide pool, or without one (every block on
// the heap).
class TileCacheTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) StartSmallObjectPool();
  }
  void TearDown() override {
    cache.Clear();
    StopSmallObjectPool();
  }

  // The three counts must always equal what the entries hold.
  void ExpectCountsMatch() {
    int32_t images = 0, colors = 0, blanks = 0;
    for (const auto& [key, e] : cache.entries()) {
      if (e->images) images += int32_t(e->images->size());
      if (e->colors) colors += int32_t(e->colors->size());
      if (e->blanks) blanks += int32_t(e->blanks->size());
    }
    EXPECT_EQ(cache.imagesCount(), images);
    EXPECT_EQ(cache.colorsCount(), colors);
    EXPECT_EQ(cache.blanksCount(), blanks);
  }

  const StoredTile& Stored(TileCacheEntry* e, int32_t c, int32_t r) { return *e->images->at(TilePositionKey(c, r)); }

  TileCache cache;
};

INSTANTIATE_TEST_SUITE_P(Pool, TileCacheTest, ::testing::Values(true, false));

TEST_P(TileCacheTest, KeepsEachTileInItsCheapestForm) {
  const int32_t d = 256;
  ASSERT_TRUE(cache.Prepare(d, kSea));
  TileCacheEntry* e = cache.GetEntry(MakeViewKey(1000, 0), true);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(cache.GetEntry(MakeViewKey(1000, 0), false), e);
  EXPECT_EQ(cache.GetEntry(MakeViewKey(1001, 0), false), nullptr);

  // The background colour: a blank, and Find leaves the buffer alone.
  Bytes t = Tile(d, kSea);
  EXPECT_TRUE(cache.Store(e, 0, 0, t.data()));
  Bytes out(t.size(), 0x5A);
  EXPECT_EQ(cache.Find(e, 0, 0, out.data()), TileCache::kBlank);
  EXPECT_EQ(out, Bytes(t.size(), 0x5A));

  // One other colour: four bytes, and Find fills the buffer with it.
  t = Tile(d, kLand);
  EXPECT_TRUE(cache.Store(e, 1, 0, t.data()));
  EXPECT_EQ(e->colors->at(TilePositionKey(1, 0)), kLand);
  EXPECT_EQ(cache.Find(e, 1, 0, out.data()), TileCache::kColor);
  EXPECT_EQ(out, Tile(d, kLand));

  // A few colours: packed, then LZ4 on top since it shrinks the packing.
  const Bytes chart = ChartLikeTile(d);
  t = chart;
  EXPECT_TRUE(cache.Store(e, 2, 0, t.data()));
  EXPECT_EQ(Stored(e, 2, 0).Mode(), StoredTile::kLz4Packed);
  EXPECT_LT(Stored(e, 2, 0).DataBytes(), 1000u);
  EXPECT_EQ(cache.Find(e, 2, 0, out.data()), TileCache::kImage);
  EXPECT_EQ(out, chart);

  // 65 colours cannot be packed: an LZ4 block of the pixels.
  Bytes many = Tile(d, kSea);
  for (int i = 0; i < 65; ++i) SetPixel(many, d, i, 3, 0xFF000000u + i);
  t = many;
  EXPECT_TRUE(cache.Store(e, 3, 0, t.data()));
  EXPECT_EQ(Stored(e, 3, 0).Mode(), StoredTile::kLz4Pixels);
  EXPECT_EQ(cache.Find(e, 3, 0, out.data()), TileCache::kImage);
  EXPECT_EQ(out, many);

  // Noise that LZ4 cannot shrink: the raw pixels.
  std::mt19937 rng(3);
  Bytes noise(t.size());
  for (uint8_t& b : noise) b = uint8_t(rng());
  t = noise;
  EXPECT_TRUE(cache.Store(e, 4, 0, t.data()));
  EXPECT_EQ(Stored(e, 4, 0).Mode(), StoredTile::kRawPixels);
  EXPECT_EQ(Stored(e, 4, 0).DataBytes(), uint32_t(4 * d * d));
  EXPECT_EQ(cache.Find(e, 4, 0, out.data()), TileCache::kImage);
  EXPECT_EQ(out, noise);

  EXPECT_EQ(cache.imagesCount(), 3);
  EXPECT_EQ(cache.colorsCount(), 1);
  EXPECT_EQ(cache.blanksCount(), 1);
  EXPECT_EQ(cache.Find(e, 9, 9, out.data()), TileCache::kNotCached);
  EXPECT_EQ(cache.Find(nullptr, 0, 0, out.data()), TileCache::kNotCached);

  // A position is stored once, in one form.
  t = chart;
  EXPECT_FALSE(cache.Store(e, 0, 0, t.data()));
  EXPECT_FALSE(cache.Store(e, 2, 0, t.data()));
  EXPECT_FALSE(cache.StoreBlank(e, 1, 0));
  EXPECT_FALSE(cache.StoreColor(e, 2, 0, kLand));
  EXPECT_TRUE(cache.StoreColor(e, -5, 7, kLand));
  EXPECT_TRUE(cache.StoreBlank(e, 5, -7));
  ExpectCountsMatch();
}

TEST_P(TileCacheTest, SmallTilesAndPackedTilesThatLz4CannotShrink) {
  // 16-pixel tiles of up to 64 scattered colours: the packing stays as it is.
  // 1- to 8-pixel tiles: the scratch buffer holds their worst packing.
  std::mt19937 rng(5);
  for (int32_t d : {16, 1, 2, 3, 8}) {
    SCOPED_TRACE(d);
    ASSERT_TRUE(cache.Prepare(d, kSea));
    TileCacheEntry* e = cache.GetEntry(MakeViewKey(2000, 0), true);
    Bytes tile = Tile(d, kSea);
    for (int y = 0; y < d; ++y)
      for (int x = 0; x < d; ++x) SetPixel(tile, d, x, y, 0xFF000000u | uint32_t(rng() % 64) * 0x010203u);
    Bytes t = tile;
    ASSERT_TRUE(cache.Store(e, 0, 0, t.data()));
    if (d == 16) {
      EXPECT_EQ(Stored(e, 0, 0).Mode(), StoredTile::kPacked);
    }
    Bytes out(tile.size());
    EXPECT_NE(cache.Find(e, 0, 0, out.data()), TileCache::kNotCached);
    EXPECT_EQ(out, tile);
    ExpectCountsMatch();
  }
}

TEST_P(TileCacheTest, ATileCorruptedInMemoryIsDroppedAndReportedNotCached) {
  struct Case {
    int32_t d;
    uint32_t mode;
  } cases[] = {{16, StoredTile::kPacked}, {256, StoredTile::kLz4Packed}, {256, StoredTile::kLz4Pixels}};
  std::mt19937 rng(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(cache.Prepare(c.d, kSea));
    TileCacheEntry* e = cache.GetEntry(MakeViewKey(3000, 0), true);
    Bytes t = c.mode == StoredTile::kLz4Packed ? ChartLikeTile(c.d) : Tile(c.d, kSea);
    if (c.mode == StoredTile::kLz4Pixels) {
      for (int i = 0; i < 65; ++i) SetPixel(t, c.d, i, 0, 0xFF000000u + i);
    } else if (c.mode == StoredTile::kPacked) {
      for (int i = 0; i < c.d * c.d; ++i) SetPixel(t, c.d, i % c.d, i / c.d, 0xFF000000u + rng() % 64);
    }
    ASSERT_TRUE(cache.Store(e, 1, 1, t.data()));
    const StoredTile& s = Stored(e, 1, 1);
    ASSERT_EQ(s.Mode(), c.mode);
    std::memset(s.data, 0xFF, s.DataBytes());
    const int32_t before = cache.imagesCount();
    Bytes out(t.size());
    EXPECT_EQ(cache.Find(e, 1, 1, out.data()), TileCache::kNotCached);
    EXPECT_EQ(cache.imagesCount(), before - 1);
    EXPECT_EQ(cache.Find(e, 1, 1, out.data()), TileCache::kNotCached);
    t = ChartLikeTile(c.d);
    EXPECT_TRUE(cache.Store(e, 1, 1, t.data())) << "rendered and stored again";
    ExpectCountsMatch();
    cache.Clear();
  }
}

TEST_P(TileCacheTest, ANewTileSizeOrBackgroundEmptiesTheCache) {
  ASSERT_TRUE(cache.Prepare(256, kSea));
  EXPECT_EQ(cache.Capacity(), 2731);
  auto fill = [this] {
    TileCacheEntry* e = cache.GetEntry(MakeViewKey(4000, 0), true);
    Bytes t = ChartLikeTile(cache.raster().width);
    EXPECT_TRUE(cache.Store(e, 0, 0, t.data()));
    EXPECT_TRUE(cache.StoreColor(e, 1, 0, kLand));
    EXPECT_TRUE(cache.StoreBlank(e, 2, 0));
  };
  fill();
  ASSERT_TRUE(cache.Prepare(256, kSea));  // nothing changed: kept
  EXPECT_EQ(cache.entries().size(), 1u);

  ASSERT_TRUE(cache.Prepare(1024, kSea));
  EXPECT_TRUE(cache.entries().empty());
  EXPECT_EQ(cache.imagesCount() + cache.colorsCount() + cache.blanksCount(), 0);
  EXPECT_EQ(cache.Capacity(), 171);
  EXPECT_EQ(cache.raster().stride, 4096);

  fill();
  ASSERT_TRUE(cache.Prepare(1024, kLand));
  EXPECT_TRUE(cache.entries().empty());
  EXPECT_EQ(cache.background(), kLand);

  for (int32_t bad : {0, -1, 4097}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(cache.Prepare(bad, kLand));
    EXPECT_FALSE(cache.IsConfigured());
    Bytes t(16);
    EXPECT_FALSE(cache.Store(cache.GetEntry(1, true), 0, 0, t.data()));
  }
  EXPECT_TRUE(cache.Prepare(4096, kLand));
  EXPECT_TRUE(cache.Prepare(1, kLand));
  ExpectCountsMatch();
}

// A cover of the view key (scale key, rotation) holding the given tiles.
TileCover CoverOf(uint32_t scaleKey, int32_t rotation, std::vector<TilePosition> tiles) {
  TileCover cover;
  cover.scaleKey = scaleKey;
  cover.rotationCentiDeg = rotation;
  cover.tiles = std::move(tiles);
  return cover;
}

TEST_P(TileCacheTest, TrimEatsTheScaleExtremesFirstTheEarlierKeyOnATie) {
  ASSERT_TRUE(cache.Prepare(256, kSea));
  // Five views of 600 colour tiles each: 3000 against a limit of 2048.
  for (uint32_t scale : {1000u, 2000u, 4000u, 8000u, 16000u}) {
    TileCacheEntry* e = cache.GetEntry(MakeViewKey(scale, 0), true);
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(cache.StoreColor(e, i, 0, kLand));
  }
  // Scale 1000 and 16000 lie four times off the current 4000: the earlier goes
  // first; then 16000 (four times) before 2000 (two times).
  cache.Trim(CoverOf(4000, 0, {{0, 0}}));
  std::vector<uint64_t> keys;
  for (const auto& [key, e] : cache.entries()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<uint64_t>{MakeViewKey(2000, 0), MakeViewKey(4000, 0), MakeViewKey(8000, 0)}));
  EXPECT_EQ(cache.colorsCount(), 1800);
  ExpectCountsMatch();
}

TEST_P(TileCacheTest, TrimComparesRotationsWithinOneScale) {
  ASSERT_TRUE(cache.Prepare(256, kSea));
  // At one scale, 9000 blanks against 8192: rotation 35000 lies 4000 (folded)
  // from the current 3000, rotation 1000 only 2000, so 35000 goes.
  for (int32_t rotation : {1000, 3000, 35000}) {
    TileCacheEntry* e = cache.GetEntry(MakeViewKey(5000, rotation), true);
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(cache.StoreBlank(e, i, 1));
  }
  cache.Trim(CoverOf(5000, 3000, {}));
  EXPECT_EQ(cache.GetEntry(MakeViewKey(5000, 35000), false), nullptr);
  EXPECT_NE(cache.GetEntry(MakeViewKey(5000, 1000), false), nullptr);
  EXPECT_EQ(cache.blanksCount(), 6000);
  // Equal folded distances (1000 and 5000 from 3000): the earlier key goes.
  TileCacheEntry* e = cache.GetEntry(MakeViewKey(5000, 5000), true);
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(cache.StoreBlank(e, i, 1));
  cache.Trim(CoverOf(5000, 3000, {}));
  EXPECT_EQ(cache.GetEntry(MakeViewKey(5000, 1000), false), nullptr);
  EXPECT_NE(cache.GetEntry(MakeViewKey(5000, 5000), false), nullptr);
  ExpectCountsMatch();
}

TEST_P(TileCacheTest, TrimNeverRemovesATileOfTheCurrentCover) {
  ASSERT_TRUE(cache.Prepare(1024, kSea));
  const std::vector<TilePosition> coverTiles = {{3, 3}, {4, 3}, {3, 2}, {200, -5}};
  const TileCover cover = CoverOf(7000, 9000, coverTiles);
  TileCacheEntry* e = cache.GetEntry(cover.ViewKey(), true);
  // 172 images against the 171 of 1024-pixel tiles, all in the current view.
  const Bytes chart = ChartLikeTile(1024);
  Bytes t;
  for (int i = 0; i < 172; ++i) {
    t = chart;
    const TilePosition p = i < 4 ? coverTiles[i] : TilePosition{i, 0};
    ASSERT_TRUE(cache.Store(e, p.column, p.row, t.data()));
  }
  // Colours and blanks of the current view and of another one.
  TileCacheEntry* other = cache.GetEntry(MakeViewKey(9000, 0), true);
  for (int i = 0; i < 2100; ++i) ASSERT_TRUE(cache.StoreColor(i < 1000 ? e : other, i, 1, kLand));
  cache.Trim(cover);
  EXPECT_EQ(cache.imagesCount(), 4);
  for (const TilePosition& p : coverTiles) EXPECT_EQ(e->images->count(TilePositionKey(p.column, p.row)), 1u);
  // Colours: the other view, further from the current one, is evicted alone.
  EXPECT_EQ(cache.colorsCount(), 1000);
  EXPECT_EQ(cache.GetEntry(MakeViewKey(9000, 0), false), nullptr);
  ExpectCountsMatch();

  // Trimming starts after more than max(8, 171 / 8) rendered tiles.
  for (int i = 0; i < 21; ++i) cache.CountRenderedTile();
  EXPECT_FALSE(cache.TrimIfDue(cover));
  cache.CountRenderedTile();
  EXPECT_TRUE(cache.TrimIfDue(cover));
  EXPECT_EQ(cache.storedSinceTrim(), 0);
}

TEST_P(TileCacheTest, TrimBelowTheLimitsChangesNothing) {
  ASSERT_TRUE(cache.Prepare(256, kSea));
  TileCacheEntry* e = cache.GetEntry(MakeViewKey(6000, 0), true);
  cache.GetEntry(MakeViewKey(6001, 0), true);  // empty, but no victim was chosen
  ASSERT_TRUE(cache.StoreBlank(e, 0, 0));
  cache.Trim(CoverOf(1, 0, {}));
  EXPECT_EQ(cache.entries().size(), 2u);
  ExpectCountsMatch();
}

}  // namespace
}  // namespace Velmar
