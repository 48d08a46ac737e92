/*
 * Keeps rendered pictures in a list ordered by last use, with a map from key to list position for
 * lookup. Find and Insert both splice the touched node to the front, which leaves the map's
 * iterators valid, so the back of the list is the entry to reuse when the cache is full. The
 * bounds of an entry pushed out wait in a second map until Find hands them over or Insert stores
 * their key again.
 */
#include "s52/rendered_image_cache.h"

#include <utility>

#include "platform/pixel_bitmap.h"

namespace Velmar {

// The capacity is at least one because Insert reuses the last node of a full cache, and an empty
// list has none.
RenderedImageCache::RenderedImageCache(size_t capacity, size_t boundsCapacity)
    : capacity_(capacity < 1 ? 1 : capacity), boundsCapacity_(boundsCapacity) {}

RenderedImageCache::~RenderedImageCache() { Clear(); }

RenderedImageEntry* RenderedImageCache::Find(uint64_t key, std::optional<ShortRect>& remembered) {
  remembered.reset();
  const auto it = index_.find(key);
  if (it != index_.end()) {
    entries_.splice(entries_.begin(), entries_, it->second);
    return &*it->second;
  }
  const auto mem = boundsMemory_.find(key);
  if (mem != boundsMemory_.end()) {
    remembered = mem->second;
    boundsMemory_.erase(mem);
  }
  return nullptr;
}

RenderedImageEntry* RenderedImageCache::Insert(uint64_t key, const ShortRect& bounds,
                                               std::shared_ptr<PixelBitmap> bitmap) {
  auto existing = index_.find(key);
  std::list<RenderedImageEntry>::iterator slot;
  if (existing != index_.end()) {
    slot = existing->second;
    ReleaseCachedBitmap(*slot);
  } else if (index_.size() < capacity_) {
    slot = entries_.emplace(entries_.end());
  } else {
    slot = std::prev(entries_.end());
    index_.erase(slot->key);
    if (boundsCapacity_ > 0) {
      // Room is made by dropping the smallest key, which need not be the one remembered longest.
      if (boundsMemory_.size() >= boundsCapacity_ && !boundsMemory_.count(slot->key)) {
        boundsMemory_.erase(boundsMemory_.begin());
      }
      boundsMemory_.insert_or_assign(slot->key, slot->bounds);
    }
    ReleaseCachedBitmap(*slot);
  }
  entries_.splice(entries_.begin(), entries_, slot);
  slot->key = key;
  slot->bounds = bounds;
  if (bitmap) {
    slot->image.width = bitmap->Width();
    slot->image.height = bitmap->Height();
    slot->image.format = 1;
    slot->image.bitmap = std::move(bitmap);
  }
  index_[key] = slot;
  // A remembered size is stale once the picture is back in the cache.
  boundsMemory_.erase(key);
  return &*slot;
}

void RenderedImageCache::Clear() {
  for (RenderedImageEntry& e : entries_) ReleaseCachedBitmap(e);
  entries_.clear();
  index_.clear();
  boundsMemory_.clear();
}

void ReleaseCachedBitmap(RenderedImageEntry& entry) {
  if (entry.image.HasBitmap()) entry.image.Reset();
}

}  // namespace Velmar
