#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "s52/color.h"
#include "view/raster_pack.h"
#include "view/tile_cover.h"

namespace Velmar {

// One rendered tile kept as data: header = data bytes x 4 + mode, and the
// data (owned, from the small-object pool or, when larger than a pool block,
// the heap).
struct StoredTile {
  static constexpr uint32_t kRawPixels = 0;  // the pixels as rendered
  static constexpr uint32_t kPacked = 1;     // RasterPack output
  static constexpr uint32_t kLz4Pixels = 2;  // an LZ4 block of the pixels
  static constexpr uint32_t kLz4Packed = 3;  // an LZ4 block of the packed raster

  uint32_t DataBytes() const { return header >> 2; }
  uint32_t Mode() const { return header & 3; }

  uint32_t header = 0;
  uint8_t* data = nullptr;
};

// The tiles of one view key, each position in at most one of the three maps.
// Each map exists only once it holds something. Positions are
// TilePositionKey values.
struct TileCacheEntry {
  using ImageMap = std::map<uint64_t, StoredTile*>;  // records owned by the cache
  using ColorMap = std::map<uint64_t, Color>;
  using BlankSet = std::set<uint64_t>;  // tiles of the background colour

  std::unique_ptr<ImageMap> images;
  std::unique_ptr<ColorMap> colors;
  std::unique_ptr<BlankSet> blanks;
};

// The process-wide cache of rendered chart tiles, so that panning back,
// zooming back or redrawing after an overlay change copies tiles instead of
// drawing chart cells again. A tile is kept as a blank (the background
// colour, no data), one colour (four bytes) or stored data: the pixels
// palette-packed when they have at most 64 values, LZ4-compressed when that
// makes them smaller. Stored images are held to a budget of 2^29 raw bytes at
// an assumed 0.75 compression; Trim evicts whole views from the scale
// extremes towards the current scale.
//
// No lock: Find, Store, StoreColor, StoreBlank, GetEntry, Trim and Prepare
// run on the render thread only; Clear runs on the UI thread while the
// render thread is paused or stopped. Entries, records and small data come
// from SmallObjectPool; REQUIRES: the cache is cleared before the
// process-wide pool is started or stopped.
class TileCache {
 public:
  // Find results.
  static constexpr int32_t kNotCached = 0;
  static constexpr int32_t kBlank = 1;  // the buffer is left untouched
  static constexpr int32_t kColor = 2;  // the buffer is filled with the colour
  static constexpr int32_t kImage = 3;  // the buffer holds the decoded tile

  static constexpr int32_t kMaxTilePixels = 16777216;  // tile sizes up to 4096
  static constexpr int32_t kMinColors = 2048;
  static constexpr int32_t kMinBlanks = 8192;

  using EntryMap = std::map<uint64_t, TileCacheEntry*>;  // by view key; entries owned

  TileCache() = default;
  ~TileCache();
  TileCache(const TileCache&) = delete;
  TileCache& operator=(const TileCache&) = delete;

  // Brings the cache up to date before a render: a new tile size clears the
  // cache and drops its scratch buffer, a new background colour clears it;
  // then, when not configured, it is set up for d x d tiles of 32-bit
  // premultiplied BGRA pixels. False when d is outside 1 .. 4096 or the
  // scratch buffer cannot be had (the render fails).
  bool Prepare(int32_t tileSizePx, const Color& background);

  // Returns the number of stored images aimed at (2,731 for 256-pixel tiles,
  // 171 for 1024); 0 before the cache is configured.
  int32_t Capacity() const;

  // Returns the entry of the view key; with create, an empty one is made when
  // missing. Null when missing or when no memory can be had.
  TileCacheEntry* GetEntry(uint64_t viewKey, bool create);

  // Looks the tile up and, for a colour or an image, writes it into pixels
  // (stride x height bytes). Returns kNotCached, kBlank, kColor or kImage. A
  // stored tile that fails to decode is dropped and reported not cached.
  int32_t Find(TileCacheEntry* entry, int32_t column, int32_t row, uint8_t* pixels);

  // Counts the stored images removed from any cache since the start, so that
  // a copy of a decoded image taken while the count stood still is known to
  // match what the cache would decode: stored images never change in place.
  static uint64_t ImagesRemoved();

  // True when the tile is stored (as a blank, a colour or data); decodes
  // nothing.
  bool Contains(const TileCacheEntry* entry, int32_t column, int32_t row) const;
  // Stores a rendered tile (a blank or a colour when it is one value). False
  // when the position is already stored, the cache is not configured or
  // memory ran out. The pixels are scratch space afterwards.
  bool Store(TileCacheEntry* entry, int32_t column, int32_t row, uint8_t* pixels);

  // Records the tile as one colour, or as blank; false when the position is
  // already stored or memory ran out.
  bool StoreColor(TileCacheEntry* entry, int32_t column, int32_t row, const Color& color);
  bool StoreBlank(TileCacheEntry* entry, int32_t column, int32_t row);

  // Evicts images, colours and blanks down to their limits (at least the
  // cover's size each), whole views at a time from the scale extremes; the
  // current view keeps the tiles of its cover.
  void Trim(const TileCover& cover);

  // Adds one rendered tile to the count since the last trim, whether or not
  // it was stored.
  void CountRenderedTile() { ++storedSinceTrim_; }

  // After a render: trims with the render's cover when more than
  // max(8, Capacity / 8) tiles were rendered since the last trim, and starts
  // the count again. Returns true when it trimmed. REQUIRES: no entry pointer
  // of the render is used afterwards (a trim may free entries).
  bool TrimIfDue(const TileCover& cover);

  // Frees every entry and stored tile; the counts become 0.
  void Clear();

  bool IsConfigured() const { return scratch_ != nullptr; }
  const RasterPack& raster() const { return raster_; }
  const Color& background() const { return background_; }
  const EntryMap& entries() const { return entries_; }
  int32_t imagesCount() const { return imagesCount_; }
  int32_t colorsCount() const { return colorsCount_; }
  int32_t blanksCount() const { return blanksCount_; }
  int32_t storedSinceTrim() const { return storedSinceTrim_; }
  // Sets the count of tiles rendered since the last trim back to 0 (engine
  // start and display-settings changes).
  void ResetStoredSinceTrim() { storedSinceTrim_ = 0; }

 private:
  enum class Kind { kImages, kColors, kBlanks };
  struct Cursors;

  int32_t TileBytes() const { return raster_.RasterBytes(); }
  bool IsStored(const TileCacheEntry& entry, uint64_t position) const;
  bool DecodeImage(const StoredTile& tile, uint8_t* pixels);
  bool FillColor(const Color& color, uint8_t* pixels) const;
  StoredTile* MakeStoredTile(uint32_t mode, const uint8_t* data, int32_t size);
  static void FreeStoredTile(StoredTile* tile);
  static void FreeEntry(TileCacheEntry* entry);
  void DropScratch();

  int32_t& CountOf(Kind kind);
  static bool Holds(const TileCacheEntry& entry, Kind kind);
  static int32_t RemoveTiles(TileCacheEntry& entry, Kind kind, const std::set<uint64_t>* keep);
  EntryMap::iterator ChooseVictim(Kind kind, uint64_t currentKey, Cursors& cursors);
  void RemoveEmptyEntries();

  EntryMap entries_;
  RasterPack raster_;
  std::unique_ptr<uint8_t[]> scratch_;  // packed rasters and LZ4 blocks; absent until configured
  int32_t scratchBytes_ = 0;
  int32_t imagesCount_ = 0;
  int32_t colorsCount_ = 0;
  int32_t blanksCount_ = 0;
  Color background_;
  int32_t storedSinceTrim_ = 0;
};

// The one cache of the engine: created at engine start, deleted at shutdown;
// null means no caching.
extern TileCache* g_tileCache;

}  // namespace Velmar
