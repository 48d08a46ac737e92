/*
 * Serves small blocks from per-size free lists and refills an empty list by cutting a run of
 * blocks from a large heap chunk. A request first tries the list of its size class, then the
 * current chunk, then a new chunk and, when the heap refuses, a free block of at least that size,
 * cut up in the chunk's place. Freed small blocks go back to their list, and the chunks return to
 * the heap in Reset. Requests above 128 bytes, and requests made while no pool exists, go straight
 * to the functions in g_heap.
 */
#include "chart/small_object_pool.h"

#include <cstdlib>

namespace Velmar {

SmallObjectPool* smallObjectPool = nullptr;

namespace {

SmallObjectHeap g_heap = {&std::malloc, &std::free};

// Returns the free-list class (0 .. 15) of a block of 1 .. 128 bytes.
int32_t ClassOf(size_t size) { return static_cast<int32_t>((size + 7) / 8) - 1; }

size_t ClassBytes(int32_t cls) { return static_cast<size_t>(cls + 1) * SmallObjectPool::kClassBytes; }

}  // namespace

// Blocks and chunks are released through whichever heap is installed at that moment, so swap only
// while nothing obtained from the previous heap is still held.
SmallObjectHeap SmallObjectPool::SetHeap(const SmallObjectHeap& heap) {
  const SmallObjectHeap previous = g_heap;
  g_heap = heap;
  return previous;
}

void* SmallObjectPool::Allocate(size_t size) {
  SmallObjectPool* pool = smallObjectPool;
  if (pool == nullptr) return g_heap.allocate(size);
  return pool->AllocateBlock(size);
}

void SmallObjectPool::FreeSized(void* block, size_t size) {
  SmallObjectPool* pool = smallObjectPool;
  if (pool == nullptr) {
    g_heap.release(block);
    return;
  }
  pool->FreeBlock(block, size);
}

// The link overwrites the start of the block, so its old contents are damaged as soon as it is
// freed.
void SmallObjectPool::PushFree(int32_t cls, void* block) {
  *static_cast<void**>(block) = freeLists_[cls];
  freeLists_[cls] = block;
}

void* SmallObjectPool::PopFree(int32_t cls) {
  void* block = freeLists_[cls];
  if (block != nullptr) freeLists_[cls] = *static_cast<void**>(block);
  return block;
}

void* SmallObjectPool::AllocateBlock(size_t size) {
  if (size == 0) return nullptr;
  if (size > kMaxBlockBytes) return g_heap.allocate(size);
  const int32_t cls = ClassOf(size);
  if (void* block = PopFree(cls)) return block;

  const size_t blockBytes = ClassBytes(cls);
  int32_t count = kRefillBlocks;
  // count comes back lowered when the chunk is nearly used up; the loop below chains only that
  // many, and none when it is 1.
  uint8_t* first = static_cast<uint8_t*>(TakeChunk(blockBytes, count));
  if (first == nullptr) return nullptr;
  // Chain the rest in address order: the second block becomes the head.
  for (int32_t i = count - 1; i >= 1; --i) PushFree(cls, first + static_cast<size_t>(i) * blockBytes);
  return first;
}

void SmallObjectPool::FreeBlock(void* block, size_t size) {
  if (block == nullptr || size == 0) return;
  if (size > kMaxBlockBytes) {
    g_heap.release(block);
    return;
  }
  PushFree(ClassOf(size), block);
}

void* SmallObjectPool::TakeChunk(size_t blockBytes, int32_t& count) {
  for (;;) {
    const size_t held = static_cast<size_t>(chunkEnd_ - chunkBegin_);
    const size_t wanted = blockBytes * static_cast<size_t>(count);
    if (held >= wanted || held >= blockBytes) {
      // With 24-byte blocks and count 20, wanted is 480; if only 104 bytes are held, count drops
      // to 4, 96 bytes go out and 8 stay in the chunk.
      if (held < wanted) count = static_cast<int32_t>(held / blockBytes);
      uint8_t* out = chunkBegin_;
      chunkBegin_ += blockBytes * static_cast<size_t>(count);
      return out;
    }
    // The remainder (always a multiple of 8, below one block) is kept as a
    // smaller free block rather than lost.
    if (held >= kClassBytes) PushFree(ClassOf(held), chunkBegin_);
    chunkBegin_ = chunkEnd_ = nullptr;

    // The first chunk for 24-byte blocks is 2 x 480 = 960 bytes; a second one adds 960 / 16 = 60,
    // rounded up to 64, so chunks grow with the pool and stay a multiple of 8.
    const size_t growth = (heapSize_ / 16 + 7) / 8 * 8;
    const size_t chunkBytes = 2 * wanted + growth;
    uint8_t* chunk = static_cast<uint8_t*>(g_heap.allocate(chunkBytes));
    if (chunk != nullptr) {
      chunks_.push_back(chunk);
      heapSize_ += chunkBytes;
      chunkBegin_ = chunk;
      chunkEnd_ = chunk + chunkBytes;
      continue;
    }
    if (!TakeFreeBlockAsChunk(blockBytes)) return nullptr;
  }
}

// The block found becomes the current chunk and the loop in TakeChunk cuts it: a 128-byte block
// yields five 24-byte blocks with 8 bytes over. The old chunk is overwritten, so its remainder
// must already be on a free list.
bool SmallObjectPool::TakeFreeBlockAsChunk(size_t blockBytes) {
  for (int32_t cls = ClassOf(blockBytes); cls < kClassCount; ++cls) {
    if (void* block = PopFree(cls)) {
      chunkBegin_ = static_cast<uint8_t*>(block);
      chunkEnd_ = chunkBegin_ + ClassBytes(cls);
      return true;
    }
  }
  chunkBegin_ = chunkEnd_ = nullptr;
  return false;
}

void SmallObjectPool::Reset() {
  for (void* chunk : chunks_) g_heap.release(chunk);
  chunks_.clear();
  chunks_.shrink_to_fit();
  chunkBegin_ = chunkEnd_ = nullptr;
  heapSize_ = 0;
  for (void*& head : freeLists_) head = nullptr;
}

void StartSmallObjectPool() {
#ifndef PELORIN_NO_SMALL_OBJECT_POOL
  if (smallObjectPool == nullptr) smallObjectPool = new SmallObjectPool();
#endif
}

void StopSmallObjectPool() {
  SmallObjectPool* pool = smallObjectPool;
  smallObjectPool = nullptr;
  if (pool == nullptr) return;
  pool->Reset();
  delete pool;
}

}  // namespace Velmar
