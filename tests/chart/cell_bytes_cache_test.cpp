#include "chart/cell_bytes_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Velmar {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

FileIdentity Identity(uint64_t inode, int64_t sizeBytes) {
  FileIdentity id;
  id.inode = inode;
  id.sizeBytes = sizeBytes;
  return id;
}

CellBytesCache::Bytes SomeBytes() { return std::shared_ptr<const uint8_t[]>(new uint8_t[1]{7}); }

// Keeps are made in order; after each, every file is looked up in name
// order, which leaves the kept ones used in that order (the first name the
// least recently). What is left kept is named after the steps, and the bound
// always holds.
TEST(CellBytesCacheTest, TheBytesUsedLeastRecentlyGoFirstAndTheBoundHolds) {
  struct Step {
    const char* path;
    int64_t sizeBytes;
    std::vector<std::string> keptAfter;
  };
  const std::vector<Step> steps = {
      {"a", 20 * kMiB, {"a"}},
      {"b", 20 * kMiB, {"a", "b"}},
      {"c", 20 * kMiB, {"a", "b", "c"}},
      {"a", 20 * kMiB, {"a", "b", "c"}},  // the same file again: replaced, not added
      {"d", 20 * kMiB, {"b", "c", "d"}},  // a, used least recently, goes
      {"e", 65 * kMiB, {"b", "c", "d"}},  // larger than the bound: not kept
      {"f", 64 * kMiB, {"f"}},            // exactly the bound: all others go
      {"g", 0, {"f", "g"}},
  };
  CellBytesCache cache;
  uint64_t inode = 1;
  std::map<std::string, FileIdentity> ids;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.path);
    ids[step.path] = Identity(inode++, step.sizeBytes);
    cache.Keep(step.path, ids[step.path], SomeBytes(), step.sizeBytes);
    EXPECT_LE(cache.bytesKept(), CellBytesCache::kMaxBytes);
    std::vector<std::string> kept;
    for (const char* p : {"a", "b", "c", "d", "e", "f", "g"}) {
      if (ids.count(p) != 0 && cache.Find(p, ids[p]) != nullptr) kept.push_back(p);
    }
    EXPECT_EQ(kept, step.keptAfter);
    EXPECT_EQ(cache.size(), step.keptAfter.size());
  }
}

TEST(CellBytesCacheTest, BytesOfAnotherStateOfTheFileAreNeverHandedOut) {
  CellBytesCache cache;
  const CellBytesCache::Bytes bytes = SomeBytes();
  cache.Keep("x.vec", Identity(1, 100), bytes, 100);
  EXPECT_EQ(cache.Find("x.vec", Identity(1, 100)), bytes);
  EXPECT_EQ(cache.Find("x.vec", Identity(1, 101)), nullptr);
  EXPECT_EQ(cache.Find("x.vec", Identity(2, 100)), nullptr);
  EXPECT_EQ(cache.Find("y.vec", Identity(1, 100)), nullptr);
  EXPECT_EQ(cache.hits(), 1u);
  cache.Drop("x.vec");
  EXPECT_EQ(cache.Find("x.vec", Identity(1, 100)), nullptr);
  EXPECT_EQ(cache.bytesKept(), 0);
}

}  // namespace
}  // namespace Velmar
