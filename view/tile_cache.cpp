/*
 * Keeps rendered square tiles in memory, grouped by view and then by tile position. Prepare must
 * succeed first, since Store and Find rely on its raster layout and scratch buffer. Store files a
 * tile as a blank, a single colour or an image in one of four encodings, and Find turns it back
 * into pixels. Trim evicts each of these kinds down to its own limit. Entries and images are pool
 * blocks behind raw pointers, so they are released by hand.
 */
#include "view/tile_cache.h"

#include <lz4.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "chart/small_object_pool.h"
#include "core/rounding.h"

namespace Velmar {

TileCache* g_tileCache = nullptr;

namespace {

constexpr int32_t kBytesPerPixel = 4;
constexpr double kImageBudgetBytes = 536870912.0;  // 2^29 raw bytes
constexpr double kAssumedCompression = 0.75;

// Returns the colour of a 32-bit BGRA pixel as stored.
Color ColorOfPixel(const uint8_t* p) { return Color(p[2], p[1], p[0], p[3]); }

// The shorter way round, with 36000 as a full turn: 35900 and 100 differ by 35800, more than half
// a turn, so the result is 200.
int32_t RotationDistance(int32_t a, int32_t b) {
  int64_t d = int64_t(a) - b;
  if (d < 0) d = -d;
  return d > 18000 ? static_cast<int32_t>(36000 - d) : static_cast<int32_t>(d);
}

// Larger over smaller, so 10000 against 20000 gives 2 in either order. A zero scale must not
// become the divisor.
double ScaleRatio(uint32_t k, uint32_t s) {
  const double hi = std::max(k, s);
  const double lo = std::min(k, s);
  return lo > 0 ? hi / lo : hi;
}

}  // namespace

TileCache::~TileCache() { Clear(); }

// ---- Configuration ---------------------------------------------------------

bool TileCache::Prepare(int32_t tileSizePx, const Color& background) {
  if (tileSizePx != raster_.width) {
    Clear();
    DropScratch();
  }
  // Blanks hold no colour of their own and stand for the background, so they would be wrong once
  // it changes.
  if (!(background == background_)) {
    if (IsConfigured()) Clear();
    background_ = background;
  }
  if (IsConfigured()) return true;
  if (tileSizePx < 1 || int64_t(tileSizePx) * tileSizePx > kMaxTilePixels) return false;
  RasterPack r;
  r.width = r.height = tileSizePx;
  r.bytesPerPixel = kBytesPerPixel;
  r.stride = kBytesPerPixel * tileSizePx;
  // The scratch buffer takes LZ4 blocks of a tile and packed rasters; for
  // tiles below 9 pixels the worst packed raster is the larger of the two.
  const int32_t bytes = std::max(LZ4_compressBound(r.RasterBytes()), r.MaxPackedBytes());
  scratch_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
  if (!scratch_) return false;
  // Set only after the allocation succeeded, so that no layout is in place without its buffer.
  raster_ = r;
  scratchBytes_ = bytes;
  return true;
}

void TileCache::DropScratch() {
  scratch_.reset();
  scratchBytes_ = 0;
  raster_ = RasterPack();
}

// A 256-pixel tile has 262144 raw bytes, counted as 196608, which gives 2731 images. Even a
// 1-pixel tile gives 178956971, which still fits the return type.
int32_t TileCache::Capacity() const {
  const double tileBytes = double(raster_.stride) * raster_.height;
  if (tileBytes <= 0) return 0;
  return static_cast<int32_t>(RoundHalfAway(kImageBudgetBytes / (kAssumedCompression * tileBytes)));
}

// ---- Entries ---------------------------------------------------------------

TileCacheEntry* TileCache::GetEntry(uint64_t viewKey, bool create) {
  // Do not keep the returned pointer across Clear or a trim: a trim that finds a victim also frees
  // entries that hold no tiles yet.
  const auto it = entries_.find(viewKey);
  if (it != entries_.end()) return it->second;
  if (!create) return nullptr;
  void* block = SmallObjectPool::Allocate(sizeof(TileCacheEntry));
  if (block == nullptr) return nullptr;
  TileCacheEntry* entry = new (block) TileCacheEntry();
  entries_.emplace(viewKey, entry);
  return entry;
}

namespace {
// Shared by all caches and only ever raised, so a changed value shows that an image was freed in
// between.
std::atomic<uint64_t> g_imagesRemoved{0};
}  // namespace

uint64_t TileCache::ImagesRemoved() { return g_imagesRemoved.load(std::memory_order_acquire); }

void TileCache::FreeStoredTile(StoredTile* tile) {
  g_imagesRemoved.fetch_add(1, std::memory_order_acq_rel);
  SmallObjectPool::FreeSized(tile->data, tile->DataBytes());
  tile->~StoredTile();
  SmallObjectPool::FreeSized(tile, sizeof(StoredTile));
}

// Leaves the counts alone: Clear zeroes them itself, and RemoveEmptyEntries passes only entries
// without tiles.
void TileCache::FreeEntry(TileCacheEntry* entry) {
  if (entry->images) {
    for (auto& [position, tile] : *entry->images) FreeStoredTile(tile);
  }
  entry->~TileCacheEntry();
  SmallObjectPool::FreeSized(entry, sizeof(TileCacheEntry));
}

void TileCache::Clear() {
  for (auto& [key, entry] : entries_) FreeEntry(entry);
  entries_.clear();
  imagesCount_ = colorsCount_ = blanksCount_ = 0;
}

// A position lives in at most one of the three containers; the store methods keep that rule by
// asking here first.
bool TileCache::IsStored(const TileCacheEntry& entry, uint64_t position) const {
  return (entry.images && entry.images->count(position) > 0) || (entry.colors && entry.colors->count(position) > 0) ||
         (entry.blanks && entry.blanks->count(position) > 0);
}

bool TileCache::Contains(const TileCacheEntry* entry, int32_t column, int32_t row) const {
  return IsConfigured() && entry != nullptr && IsStored(*entry, TilePositionKey(column, row));
}

// ---- Find ------------------------------------------------------------------

int32_t TileCache::Find(TileCacheEntry* entry, int32_t column, int32_t row, uint8_t* pixels) {
  // On kBlank the pixels stay untouched; after a failed decode they may be partly overwritten.
  if (!IsConfigured() || entry == nullptr || pixels == nullptr) return kNotCached;
  const uint64_t position = TilePositionKey(column, row);
  if (entry->images) {
    const auto it = entry->images->find(position);
    if (it != entry->images->end()) {
      if (DecodeImage(*it->second, pixels)) return kImage;
      // Dropping the undecodable tile frees its position; otherwise IsStored would make Store
      // refuse a fresh rendering.
      FreeStoredTile(it->second);
      entry->images->erase(it);
      --imagesCount_;
      return kNotCached;
    }
  }
  if (entry->colors) {
    const auto it = entry->colors->find(position);
    if (it != entry->colors->end()) {
      if (FillColor(it->second, pixels)) return kColor;
      entry->colors->erase(it);
      --colorsCount_;
      return kNotCached;
    }
  }
  if (entry->blanks && entry->blanks->count(position) > 0) return kBlank;
  return kNotCached;
}

bool TileCache::DecodeImage(const StoredTile& tile, uint8_t* pixels) {
  const int32_t size = static_cast<int32_t>(tile.DataBytes());
  const int32_t tileBytes = TileBytes();
  switch (tile.Mode()) {
    case StoredTile::kRawPixels:
      if (size != tileBytes) return false;
      std::memcpy(pixels, tile.data, static_cast<size_t>(size));
      return true;
    case StoredTile::kPacked: return raster_.Unpack(tile.data, size, pixels) > 0;
    case StoredTile::kLz4Pixels:
      // A block that decodes short would leave stale pixels behind.
      return LZ4_decompress_safe(reinterpret_cast<const char*>(tile.data), reinterpret_cast<char*>(pixels), size,
                                 tileBytes) == tileBytes;
    default: {
      // Undoes both stages by way of scratch_, which Store writes too, so calls on one cache must
      // not overlap. LZ4 returns a negative number for a malformed block.
      const int32_t n = LZ4_decompress_safe(reinterpret_cast<const char*>(tile.data),
                                            reinterpret_cast<char*>(scratch_.get()), size, scratchBytes_);
      return n > 0 && raster_.Unpack(scratch_.get(), n, pixels) > 0;
    }
  }
}

bool TileCache::FillColor(const Color& color, uint8_t* pixels) const {
  if (raster_.bytesPerPixel != kBytesPerPixel) return false;
  // Four bytes in stored B, G, R, A order are a complete packed raster of one value, so Unpack
  // does the filling.
  const uint8_t value[4] = {color.b, color.g, color.r, color.a};
  return raster_.Unpack(value, 4, pixels) > 0;
}

// ---- Store -----------------------------------------------------------------

bool TileCache::Store(TileCacheEntry* entry, int32_t column, int32_t row, uint8_t* pixels) {
  // The pixels may come back overwritten, as the last encoding step below borrows them for output;
  // use them before storing.
  if (!IsConfigured() || entry == nullptr || pixels == nullptr) return false;
  const uint64_t position = TilePositionKey(column, row);
  if (IsStored(*entry, position)) return false;
  const int32_t tileBytes = TileBytes();
  uint8_t* scratch = scratch_.get();
  const int32_t packed = raster_.Pack(pixels, scratch, scratchBytes_);
  // Only a raster of one value packs to 4 bytes: two colours already need at least 4 of padded run
  // codes, 8 of palette and the count, 13 in all.
  if (packed == kBytesPerPixel) {
    const Color color = ColorOfPixel(scratch);
    return color == background_ ? StoreBlank(entry, column, row) : StoreColor(entry, column, row, color);
  }

  StoredTile* tile = nullptr;
  if (packed == 0) {
    const int32_t c = LZ4_compress_default(reinterpret_cast<const char*>(pixels), reinterpret_cast<char*>(scratch),
                                           tileBytes, scratchBytes_);
    // Noisy pixels can grow under LZ4, so the raw copy is kept unless the block is really smaller.
    tile = (c > 0 && c < tileBytes) ? MakeStoredTile(StoredTile::kLz4Pixels, scratch, c)
                                    : MakeStoredTile(StoredTile::kRawPixels, pixels, tileBytes);
  } else {
    // The caller's pixels are free now: they take the LZ4 block of the packing.
    const int32_t c = LZ4_compress_default(reinterpret_cast<const char*>(scratch), reinterpret_cast<char*>(pixels),
                                           packed, tileBytes);
    // For 3000 packed bytes, a block of 1800 is stored as kLz4Packed; one of 3000 or more, or a 0
    // from LZ4, leaves the packing as it is.
    tile = (c > 0 && c < packed) ? MakeStoredTile(StoredTile::kLz4Packed, pixels, c)
                                 : MakeStoredTile(StoredTile::kPacked, scratch, packed);
  }
  if (tile == nullptr) return false;
  if (!entry->images) entry->images.reset(new (std::nothrow) TileCacheEntry::ImageMap());
  if (!entry->images) {
    FreeStoredTile(tile);
    return false;
  }
  // IsStored was checked above, so emplace cannot meet an existing key, which would leak the tile.
  entry->images->emplace(position, tile);
  ++imagesCount_;
  return true;
}

// Copies the data, since scratch_ is reused and the pixels belong to the caller. On failure
// nothing stays allocated.
StoredTile* TileCache::MakeStoredTile(uint32_t mode, const uint8_t* data, int32_t size) {
  void* record = SmallObjectPool::Allocate(sizeof(StoredTile));
  if (record == nullptr) return nullptr;
  uint8_t* copy = static_cast<uint8_t*>(SmallObjectPool::Allocate(static_cast<size_t>(size)));
  if (copy == nullptr) {
    SmallObjectPool::FreeSized(record, sizeof(StoredTile));
    return nullptr;
  }
  std::memcpy(copy, data, static_cast<size_t>(size));
  StoredTile* tile = new (record) StoredTile();
  // The low two bits hold the mode and the rest the size: 1000 bytes in mode 2 give 4002.
  tile->header = static_cast<uint32_t>(size) * 4 + mode;
  tile->data = copy;
  return tile;
}

bool TileCache::StoreColor(TileCacheEntry* entry, int32_t column, int32_t row, const Color& color) {
  if (entry == nullptr) return false;
  const uint64_t position = TilePositionKey(column, row);
  // Store has checked this already; a direct call needs it so that no position is held and counted
  // twice.
  if (IsStored(*entry, position)) return false;
  if (!entry->colors) entry->colors.reset(new (std::nothrow) TileCacheEntry::ColorMap());
  if (!entry->colors) return false;
  entry->colors->emplace(position, color);
  ++colorsCount_;
  return true;
}

bool TileCache::StoreBlank(TileCacheEntry* entry, int32_t column, int32_t row) {
  if (entry == nullptr) return false;
  const uint64_t position = TilePositionKey(column, row);
  if (IsStored(*entry, position)) return false;
  if (!entry->blanks) entry->blanks.reset(new (std::nothrow) TileCacheEntry::BlankSet());
  if (!entry->blanks) return false;
  entry->blanks->insert(position);
  ++blanksCount_;
  return true;
}

// ---- Eviction --------------------------------------------------------------

// The two ends from which one kind is eaten: front moves towards larger keys,
// back (one past its next candidate) towards smaller ones.
struct TileCache::Cursors {
  EntryMap::iterator front;
  EntryMap::iterator back;
};

int32_t& TileCache::CountOf(Kind kind) {
  switch (kind) {
    case Kind::kImages: return imagesCount_;
    case Kind::kColors: return colorsCount_;
    default: return blanksCount_;
  }
}

// Tests for emptiness too, because Find can erase the last tile and leave the container in place.
bool TileCache::Holds(const TileCacheEntry& entry, Kind kind) {
  switch (kind) {
    case Kind::kImages: return entry.images && !entry.images->empty();
    case Kind::kColors: return entry.colors && !entry.colors->empty();
    default: return entry.blanks && !entry.blanks->empty();
  }
}

// Removes the entry's tiles of one kind, all of them or those not in keep,
// freeing a map left empty. Returns how many were removed.
int32_t TileCache::RemoveTiles(TileCacheEntry& entry, Kind kind, const std::set<uint64_t>* keep) {
  // The container must exist, which holds for the victims ChooseVictim returns. Trim lowers the
  // count by the result; it is not done here.
  int32_t removed = 0;
  const auto dropped = [keep](uint64_t position) { return keep == nullptr || keep->count(position) == 0; };
  if (kind == Kind::kImages) {
    for (auto it = entry.images->begin(); it != entry.images->end();) {
      if (!dropped(it->first)) {
        ++it;
        continue;
      }
      FreeStoredTile(it->second);
      it = entry.images->erase(it);
      ++removed;
    }
    if (entry.images->empty()) entry.images.reset();
  } else if (kind == Kind::kColors) {
    removed = static_cast<int32_t>(std::erase_if(*entry.colors, [&](const auto& item) { return dropped(item.first); }));
    if (entry.colors->empty()) entry.colors.reset();
  } else {
    removed = static_cast<int32_t>(std::erase_if(*entry.blanks, dropped));
    if (entry.blanks->empty()) entry.blanks.reset();
  }
  return removed;
}

// Entries are sorted by key, scale first, so the scale furthest from the current one is at one of
// the two ends. Each call finds the outermost remaining holder of this kind on either side, picks
// one and moves that cursor past it. Returns end when neither side has one.
TileCache::EntryMap::iterator TileCache::ChooseVictim(Kind kind, uint64_t currentKey, Cursors& cursors) {
  const auto end = entries_.end();
  while (cursors.front != end && !Holds(*cursors.front->second, kind)) ++cursors.front;
  EntryMap::iterator back = end;
  for (auto it = cursors.back; it != entries_.begin();) {
    --it;
    if (Holds(*it->second, kind)) {
      back = it;
      break;
    }
  }
  const EntryMap::iterator front = cursors.front;
  bool takeBack = front == end;
  if (front != end && back != end && front->first != back->first) {
    const uint32_t scale = static_cast<uint32_t>(currentKey >> 32);
    const int32_t rotation = static_cast<int32_t>(static_cast<uint32_t>(currentKey));
    const uint32_t frontScale = static_cast<uint32_t>(front->first >> 32);
    const uint32_t backScale = static_cast<uint32_t>(back->first >> 32);
    // At equal scales rotation decides: with a current rotation of 0, a front at 9000 goes before
    // a back at 35900, which is only 100 away.
    if (frontScale == backScale) {
      takeBack = RotationDistance(static_cast<int32_t>(static_cast<uint32_t>(back->first)), rotation) >
                 RotationDistance(static_cast<int32_t>(static_cast<uint32_t>(front->first)), rotation);
    } else {
      // With a current scale of 50000, a front of 10000 has ratio 5 and a back of 100000 ratio 2,
      // so the front goes. Ties take the front as well.
      takeBack = ScaleRatio(backScale, scale) > ScaleRatio(frontScale, scale);
    }
  }
  if (takeBack) {
    if (back != end) cursors.back = back;
    return back;
  }
  ++cursors.front;
  return front;
}

void TileCache::Trim(const TileCover& cover) {
  const int32_t n = static_cast<int32_t>(cover.tiles.size());
  const uint64_t currentKey = cover.ViewKey();
  // No limit is below the number of cover tiles, so the tiles kept for the current view cannot by
  // themselves hold a count above its limit.
  const struct {
    Kind kind;
    int32_t limit;
  } kinds[] = {{Kind::kImages, std::max(Capacity(), n)},
               {Kind::kColors, std::max(kMinColors, n)},
               {Kind::kBlanks, std::max(kMinBlanks, n)}};
  std::set<uint64_t> coverPositions;
  bool coverCollected = false;
  bool anyVictim = false;
  for (const auto& k : kinds) {
    int32_t& count = CountOf(k.kind);
    Cursors cursors{entries_.begin(), entries_.end()};
    while (count > k.limit) {
      const EntryMap::iterator victim = ChooseVictim(k.kind, currentKey, cursors);
      if (victim == entries_.end()) break;
      anyVictim = true;
      const std::set<uint64_t>* keep = nullptr;
      // The current view loses only tiles outside the cover. It may be offered again from the
      // other end, which removes nothing more but moves that cursor on.
      if (victim->first == currentKey) {
        if (!coverCollected) {
          for (const TilePosition& t : cover.tiles) coverPositions.insert(TilePositionKey(t.column, t.row));
          coverCollected = true;
        }
        keep = &coverPositions;
      }
      count -= RemoveTiles(*victim->second, k.kind, keep);
    }
  }
  // Entries are erased only now because the cursors hold iterators into the map, which an earlier
  // erase could invalidate.
  if (anyVictim) RemoveEmptyEntries();
}

void TileCache::RemoveEmptyEntries() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    const TileCacheEntry& e = *it->second;
    if (Holds(e, Kind::kImages) || Holds(e, Kind::kColors) || Holds(e, Kind::kBlanks)) {
      ++it;
      continue;
    }
    FreeEntry(it->second);
    it = entries_.erase(it);
  }
}

bool TileCache::TrimIfDue(const TileCover& cover) {
  // Spaces out the trims: 256-pixel tiles have a capacity of 2731, so the counter must pass 341.
  // The floor of 8 serves large tiles, whose capacity is small.
  if (storedSinceTrim_ <= std::max(8, Capacity() / 8)) return false;
  Trim(cover);
  storedSinceTrim_ = 0;
  return true;
}

}  // namespace Velmar
