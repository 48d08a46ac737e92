#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/file_util.h"

namespace Velmar {

// The bytes of cell files read whole, kept by path with the identity of the
// file they were read from, so that a cell reopened after its eviction from
// the store shares them instead of reading and copying its file again.
// Bounded: at most kMaxBytes of file bytes are kept; past that the bytes
// used least recently go (a holder keeps its copy alive). Bytes of a file
// whose identity changed are never handed out.
// No lock of its own: the catalogue's store mutex guards every call.
class CellBytesCache {
 public:
  static constexpr int64_t kMaxBytes = int64_t{64} << 20;

  using Bytes = std::shared_ptr<const uint8_t[]>;

  // The bytes kept for the file at path when they were read from the file
  // of this identity; null otherwise.
  Bytes Find(const std::string& path, const FileIdentity& id);
  // Keeps the file's sizeBytes bytes, forgetting the least recently used
  // first while they would overrun the bound; bytes larger than the bound
  // are not kept.
  void Keep(const std::string& path, const FileIdentity& id, Bytes bytes, int64_t sizeBytes);
  // Forgets the file's bytes.
  void Drop(const std::string& path);
  void Clear();

  int64_t bytesKept() const { return bytesKept_; }
  size_t size() const { return kept_.size(); }
  // Finds that handed out bytes since the cache was made.
  uint64_t hits() const { return hits_; }

 private:
  struct Kept {
    FileIdentity id;
    Bytes bytes;
    int64_t sizeBytes = 0;
    uint64_t lastUse = 0;
  };

  void Forget(std::map<std::string, Kept>::iterator it);

  std::map<std::string, Kept> kept_;
  int64_t bytesKept_ = 0;  // invariant: the sum of kept_'s sizeBytes, at most kMaxBytes
  uint64_t clock_ = 0;
  uint64_t hits_ = 0;
};

}  // namespace Velmar
