#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>

#include "s52/image.h"
#include "s52/symbol_lib.h"

namespace Velmar {

class PixelBitmap;

// One rendered picture of a cache: its key, its pixel bounds relative to the
// pivot (or the element's origin), and the image that owns its pixels. The
// image is width right - left and height bottom - top.
struct RenderedImageEntry {
  uint64_t key = 0;
  ShortRect bounds;
  Image image;
};

// A least-recently-used cache of rendered pictures with a fixed number of
// entries, plus a bounds memory: the bounds of evicted entries by key, so that
// rendering an evicted picture again skips the measuring step. Owned by one
// painter and used by its thread only.
class RenderedImageCache {
 public:
  RenderedImageCache(size_t capacity, size_t boundsCapacity);
  ~RenderedImageCache();
  RenderedImageCache(const RenderedImageCache&) = delete;
  RenderedImageCache& operator=(const RenderedImageCache&) = delete;

  // Returns the entry of key, made most recent; null on a miss. On a miss
  // whose key the bounds memory holds, the bounds move out of the memory into
  // remembered.
  RenderedImageEntry* Find(uint64_t key, std::optional<ShortRect>& remembered);
  // Stores the picture under key as the most recent entry, evicting the least
  // recent one into the bounds memory when the cache is full.
  RenderedImageEntry* Insert(uint64_t key, const ShortRect& bounds, std::shared_ptr<PixelBitmap> bitmap);
  // Releases every picture and empties the bounds memory.
  void Clear();

  size_t size() const { return index_.size(); }
  size_t capacity() const { return capacity_; }
  size_t rememberedCount() const { return boundsMemory_.size(); }

 private:
  const size_t capacity_;
  const size_t boundsCapacity_;
  std::list<RenderedImageEntry> entries_;  // most recent first
  std::map<uint64_t, std::list<RenderedImageEntry>::iterator> index_;
  std::map<uint64_t, ShortRect> boundsMemory_;
};

// Releases the entry's pixels; nothing for an entry without them.
void ReleaseCachedBitmap(RenderedImageEntry& entry);

}  // namespace Velmar
