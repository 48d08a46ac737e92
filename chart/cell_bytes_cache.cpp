/*
 * Shares cell file bytes for as long as both path and identity match, and evicts by a use counter,
 * not by time: Find and Keep stamp an entry from clock_, and Keep removes the smallest stamp
 * first.
 */
#include "chart/cell_bytes_cache.h"

#include <algorithm>
#include <utility>

namespace Velmar {

CellBytesCache::Bytes CellBytesCache::Find(const std::string& path, const FileIdentity& id) {
  const auto it = kept_.find(path);
  if (it == kept_.end() || !(it->second.id == id)) return nullptr;
  it->second.lastUse = ++clock_;
  ++hits_;
  return it->second.bytes;
}

void CellBytesCache::Keep(const std::string& path, const FileIdentity& id, Bytes bytes, int64_t sizeBytes) {
  // The old entry goes first, so its size is not counted twice; a Keep then refused leaves no
  // earlier bytes behind either.
  Drop(path);
  if (bytes == nullptr || sizeBytes < 0 || sizeBytes > kMaxBytes) return;
  // With 60 MiB kept and 10 MiB coming, entries go until at most 54 MiB remain.
  while (bytesKept_ + sizeBytes > kMaxBytes && !kept_.empty()) {
    Forget(std::min_element(kept_.begin(), kept_.end(),
                            [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; }));
  }
  kept_[path] = Kept{id, std::move(bytes), sizeBytes, ++clock_};
  bytesKept_ += sizeBytes;
}

void CellBytesCache::Drop(const std::string& path) {
  const auto it = kept_.find(path);
  if (it != kept_.end()) Forget(it);
}

void CellBytesCache::Clear() {
  kept_.clear();
  bytesKept_ = 0;
}

void CellBytesCache::Forget(std::map<std::string, Kept>::iterator it) {
  bytesKept_ -= it->second.sizeBytes;
  kept_.erase(it);
}

}  // namespace Velmar
