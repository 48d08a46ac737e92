#include "chart/small_object_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace Velmar {
namespace {

// Counts the heap calls of the pool and can make the heap refuse.
struct HeapLog {
  int allocations = 0;
  int releases = 0;
  size_t lastSize = 0;
  bool refuse = false;
};
HeapLog g_log;

void* CountingAllocate(size_t size) {
  ++g_log.allocations;
  g_log.lastSize = size;
  if (g_log.refuse) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void CountingRelease(void* block) {
  if (block != nullptr) ++g_log.releases;
  std::free(block);
}

class SmallObjectPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = HeapLog{};
    previousHeap_ = SmallObjectPool::SetHeap({&CountingAllocate, &CountingRelease});
    previousPool_ = smallObjectPool;
    smallObjectPool = &pool_;
  }
  void TearDown() override {
    smallObjectPool = previousPool_;
    pool_.Reset();
    SmallObjectPool::SetHeap(previousHeap_);
  }

  uint8_t* Alloc(size_t size) { return static_cast<uint8_t*>(SmallObjectPool::Allocate(size)); }

  SmallObjectPool pool_;
  SmallObjectPool* previousPool_ = nullptr;
  SmallObjectHeap previousHeap_{};
};

TEST_F(SmallObjectPoolTest, SizesShareTheClassOfTheirRoundedSize) {
  struct Case {
    size_t freedWith;
    size_t requested;
  } cases[] = {{8, 1}, {1, 8}, {16, 9}, {9, 16}, {24, 17}, {128, 121}, {121, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    uint8_t* block = Alloc(c.freedWith);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    SmallObjectPool::FreeSized(block, c.freedWith);
    EXPECT_EQ(Alloc(c.requested), block);
    SmallObjectPool::FreeSized(block, c.requested);
  }
}

TEST_F(SmallObjectPoolTest, SizeZeroIsNullAndLargeSizesGoToTheHeap) {
  EXPECT_EQ(Alloc(0), nullptr);
  EXPECT_EQ(g_log.allocations, 0);
  uint8_t* large = Alloc(129);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(g_log.allocations, 1);
  EXPECT_EQ(g_log.lastSize, 129u);
  EXPECT_EQ(pool_.ChunkCount(), 0u);
  SmallObjectPool::FreeSized(large, 129);
  EXPECT_EQ(g_log.releases, 1);
  SmallObjectPool::FreeSized(nullptr, 16);  // nothing to do
  SmallObjectPool::FreeSized(large, 0);     // size 0: nothing to do either
  EXPECT_EQ(g_log.releases, 1);
}

TEST_F(SmallObjectPoolTest, FreedBlocksComeBackLastInFirstOut) {
  uint8_t* a = Alloc(40);
  uint8_t* b = Alloc(40);
  uint8_t* c = Alloc(40);
  SmallObjectPool::FreeSized(a, 40);
  SmallObjectPool::FreeSized(c, 40);
  SmallObjectPool::FreeSized(b, 40);
  EXPECT_EQ(Alloc(33), b);
  EXPECT_EQ(Alloc(33), c);
  EXPECT_EQ(Alloc(33), a);
}

TEST_F(SmallObjectPoolTest, ARefillServesNineteenMoreBlocksInAddressOrderWithoutTheHeap) {
  uint8_t* first = Alloc(24);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(g_log.allocations, 1);
  EXPECT_EQ(g_log.lastSize, 2u * 24 * 20);  // the first chunk: nothing taken from the heap yet
  for (int i = 1; i < 20; ++i) EXPECT_EQ(Alloc(24), first + 24 * i) << i;
  EXPECT_EQ(g_log.allocations, 1);
  // The next refill is cut from what the chunk still holds.
  EXPECT_EQ(Alloc(24), first + 24 * 20);
  EXPECT_EQ(g_log.allocations, 1);
  EXPECT_EQ(pool_.HeapBytes(), 2u * 24 * 20);
}

TEST_F(SmallObjectPoolTest, ChunksGrowWithTheHeapTakenSoFar) {
  // 128-byte blocks: each chunk holds two refills of 2560 bytes plus a sixteenth
  // of the heap taken so far, so chunk sizes grow and heap calls stay few.
  std::vector<uint8_t*> blocks;
  for (int i = 0; i < 2000; ++i) blocks.push_back(Alloc(128));
  EXPECT_LT(g_log.allocations, 30);
  EXPECT_EQ(pool_.ChunkCount(), static_cast<size_t>(g_log.allocations));
  EXPECT_GT(pool_.HeapBytes(), 2000u * 128);
}

TEST_F(SmallObjectPoolTest, WhenTheHeapRefusesLargerFreeBlocksBecomeTheChunk) {
  uint8_t* big = Alloc(128);  // chunk of 5120 bytes, 2560 handed out
  SmallObjectPool::FreeSized(big, 128);
  int32_t count = 320;  // the other 2560 bytes of the chunk
  ASSERT_NE(pool_.TakeChunk(8, count), nullptr);
  EXPECT_EQ(count, 320);
  g_log.refuse = true;

  // The freed 128-byte block is cut into five 24-byte blocks.
  EXPECT_EQ(Alloc(24), big);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(Alloc(24), big + 24 * i);
  // Its last 8 bytes are too few for a block and go to the 8-byte class.
  uint8_t* next = Alloc(24);
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(Alloc(8), big + 120);

  // Nothing left that is large enough: null, and the pool stays usable.
  pool_.Reset();
  EXPECT_EQ(Alloc(16), nullptr);
  g_log.refuse = false;
  EXPECT_NE(Alloc(16), nullptr);
}

TEST_F(SmallObjectPoolTest, ResetFreesEveryChunkAndStartsAfresh) {
  for (size_t size = 8; size <= 128; size += 8) Alloc(size);
  const int chunks = g_log.allocations;
  ASSERT_GT(chunks, 0);
  pool_.Reset();
  EXPECT_EQ(g_log.releases, chunks);
  EXPECT_EQ(pool_.ChunkCount(), 0u);
  EXPECT_EQ(pool_.HeapBytes(), 0u);
  EXPECT_NE(Alloc(8), nullptr);
  EXPECT_EQ(g_log.allocations, chunks + 1);
}

TEST_F(SmallObjectPoolTest, WithoutAPoolEveryRequestIsAHeapCall) {
  smallObjectPool = nullptr;
  void* zero = SmallObjectPool::Allocate(0);
  EXPECT_EQ(g_log.allocations, 1);
  EXPECT_EQ(g_log.lastSize, 0u);
  void* small = SmallObjectPool::Allocate(8);
  EXPECT_EQ(g_log.allocations, 2);
  SmallObjectPool::FreeSized(small, 8);
  SmallObjectPool::FreeSized(zero, 0);
  EXPECT_EQ(g_log.releases, 2);
}

TEST(SmallObjectPoolLifeTest, StartAndStopInstallAndFreeTheProcessWidePool) {
  ASSERT_EQ(smallObjectPool, nullptr);
  StartSmallObjectPool();
#ifdef PELORIN_NO_SMALL_OBJECT_POOL
  EXPECT_EQ(smallObjectPool, nullptr);
#else
  EXPECT_NE(smallObjectPool, nullptr);
#endif
  void* block = SmallObjectPool::Allocate(48);
  ASSERT_NE(block, nullptr);
  SmallObjectPool::FreeSized(block, 48);
  StopSmallObjectPool();
  EXPECT_EQ(smallObjectPool, nullptr);
}

}  // namespace
}  // namespace Velmar
