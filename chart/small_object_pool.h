#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Velmar {

// Where the pool and its callers get memory from the general heap. Tests swap
// it to count heap calls or to make the heap refuse.
struct SmallObjectHeap {
  void* (*allocate)(size_t size);
  void (*release)(void* block);
};

// Blocks of up to 128 bytes for the many short-lived objects of a render
// (draw items, edge marks, symbol arrays, rendered-tile records), served from
// sixteen per-size free lists that are refilled twenty blocks at a time from
// large chunks. Blocks are never handed back to the heap one by one: Reset
// (and the destructor) frees every chunk at once. Blocks are 8-byte aligned;
// a free block keeps the next free block of its class in its first 8 bytes.
//
// Callers go through the static Allocate and FreeSized, which use the
// process-wide pool `smallObjectPool` and fall back to the heap while it is
// null. No lock: used by the render thread only, and created and destroyed
// while the render thread is not running.
class SmallObjectPool {
 public:
  static constexpr size_t kClassBytes = 8;    // blocks come in multiples of this
  static constexpr int32_t kClassCount = 16;  // 8, 16, ..., 128 bytes
  static constexpr size_t kMaxBlockBytes = kClassBytes * kClassCount;
  static constexpr int32_t kRefillBlocks = 20;

  SmallObjectPool() = default;
  ~SmallObjectPool() { Reset(); }
  SmallObjectPool(const SmallObjectPool&) = delete;
  SmallObjectPool& operator=(const SmallObjectPool&) = delete;

  // Returns a block of at least size bytes, or null when no memory can be
  // had. With a pool, size 0 gives null and sizes above 128 come from the
  // heap; without one, every request (0 too) is a heap call.
  static void* Allocate(size_t size);

  // Gives back a block from Allocate. REQUIRES: size is the size it was
  // allocated with, and the process-wide pool is the one it came from.
  static void FreeSized(void* block, size_t size);

  // Frees every chunk and empties the free lists. REQUIRES: no block handed
  // out before is used afterwards.
  void Reset();

  // The refill step: returns blockBytes x count bytes cut from the current
  // chunk, taking a new chunk from the heap when the current one holds less
  // than one block. count is lowered to the number of whole blocks handed out
  // when the chunk holds fewer. Null when the heap refuses and no free block
  // of this size or larger is left. REQUIRES: blockBytes a multiple of 8 in
  // 8 .. 128, count >= 1.
  void* TakeChunk(size_t blockBytes, int32_t& count);

  // Returns the bytes obtained from the heap so far.
  uint64_t HeapBytes() const { return heapSize_; }
  // Returns the number of chunks obtained from the heap so far.
  size_t ChunkCount() const { return chunks_.size(); }

  // Installs the heap used by every pool and by the null-pool fallback;
  // returns the one it replaces. The default is malloc and free.
  static SmallObjectHeap SetHeap(const SmallObjectHeap& heap);

 private:
  void* AllocateBlock(size_t size);
  void FreeBlock(void* block, size_t size);
  void PushFree(int32_t cls, void* block);
  void* PopFree(int32_t cls);
  bool TakeFreeBlockAsChunk(size_t blockBytes);

  void* freeLists_[kClassCount] = {};  // class c holds blocks of 8 (c + 1) bytes
  uint8_t* chunkBegin_ = nullptr;      // the part of the current chunk not yet handed out
  uint8_t* chunkEnd_ = nullptr;
  uint64_t heapSize_ = 0;
  std::vector<void*> chunks_;  // every chunk obtained from the heap
};

// The process-wide pool: null until StartSmallObjectPool and after
// StopSmallObjectPool; while null, every block is a heap call.
extern SmallObjectPool* smallObjectPool;

// Creates the process-wide pool (engine start). Builds configured with
// PELORIN_NO_SMALL_OBJECT_POOL leave it null so that address checkers see
// every block. REQUIRES: the render thread is not running.
void StartSmallObjectPool();

// Detaches, resets and deletes the process-wide pool (engine shutdown); later
// requests go to the heap. REQUIRES: the render thread is not running and no
// pool block is used afterwards.
void StopSmallObjectPool();

}  // namespace Velmar
