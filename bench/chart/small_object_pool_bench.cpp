// Cost of the small blocks of a render: a batch of mixed sizes (8 .. 128
// bytes, as draw items and tile records are) allocated and given back, from
// the pool and from malloc/free. Compare the two times per batch.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "chart/small_object_pool.h"

namespace {

constexpr int kBatch = 4096;

std::vector<size_t> BatchSizes() {
  std::vector<size_t> sizes(kBatch);
  uint32_t seed = 12345;
  for (size_t& s : sizes) {
    seed = seed * 1103515245u + 12345u;
    s = 8 + (seed >> 16) % 121;
  }
  return sizes;
}

void BM_PoolAllocateFreeSized(benchmark::State& state) {
  Velmar::SmallObjectPool pool;
  Velmar::SmallObjectPool* previous = Velmar::smallObjectPool;
  Velmar::smallObjectPool = &pool;
  const std::vector<size_t> sizes = BatchSizes();
  std::vector<void*> blocks(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = Velmar::SmallObjectPool::Allocate(sizes[i]);
    benchmark::DoNotOptimize(blocks.data());
    for (int i = 0; i < kBatch; ++i) Velmar::SmallObjectPool::FreeSized(blocks[i], sizes[i]);
  }
  Velmar::smallObjectPool = previous;
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PoolAllocateFreeSized);

void BM_MallocFree(benchmark::State& state) {
  const std::vector<size_t> sizes = BatchSizes();
  std::vector<void*> blocks(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = std::malloc(sizes[i]);
    benchmark::DoNotOptimize(blocks.data());
    for (int i = 0; i < kBatch; ++i) std::free(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MallocFree);

}  // namespace
