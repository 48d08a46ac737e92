// Applying the target server's full area replies: 2 000 ships in one LZ4
// block, decompressed, read and written into the registry, against the LZ4
// decompression of the same block alone. The ratio of the two is the cost of
// the record readers and the registry over the decompression.

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nav/ais_client.h"
#include "nav/target_registry.h"

namespace {

// Compares applying a compressed ship reply with merely decompressing it. Both benchmarks take the
// same packed block from Reply, so the difference between them is the work done after
// decompression. The first wraps the block in a frame and feeds it to a client that has no
// connection, which writes into the global registry; the second calls LZ4 directly on the block.
constexpr int kShips = 2000;

// Appends the low n bytes of v, lowest first, and drops the rest: 1234 in 8 bytes becomes D2 04
// and six zeros. n may be at most 8, as a larger shift is undefined.
void Le(std::vector<uint8_t>& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Text(std::vector<uint8_t>& out, const std::string& s) {
  // The length takes one byte, so a text may have at most 255 bytes; the longest here, "VESSEL
  // NUMBER 1999", has 18.
  out.push_back(static_cast<uint8_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// A block of kShips full records (position, static and voyage parts) spread
// over a few degrees.
std::vector<uint8_t> ShipBlock() {
  std::vector<uint8_t> b;
  Le(b, 1234, 8);
  // This count has to match the number of records the loop writes. The records carry no tags or
  // padding, so a field added, dropped or resized moves everything behind it.
  Le(b, kShips, 4);
  Le(b, 0, 4);
  for (int i = 0; i < kShips; ++i) {
    Le(b, 412000000 + i, 4);
    b.push_back(1);
    Le(b, static_cast<uint64_t>(i % 60), 2);
    // The ships form 50 columns and 40 rows, both 60000 apart; the last one, i = 1999, gets
    // 122940000 and 32340000.
    Le(b, static_cast<uint32_t>(120000000 + (i % 50) * 60000), 4);
    Le(b, static_cast<uint32_t>(30000000 + (i / 50) * 60000), 4);
    b.push_back(0);
    Le(b, 4000 + i % 300, 2);
    Le(b, (i * 37) % 36000, 2);
    Le(b, (i * 37) % 36000, 2);
    Le(b, 0, 2);
    b.push_back(1);
    b.push_back(0);
    b.push_back(1);
    for (int k = 0; k < 4; ++k) Le(b, 100 + k * 10, 2);
    Text(b, "BX" + std::to_string(i % 10000));
    Text(b, "VESSEL NUMBER " + std::to_string(i));
    b.push_back(70);
    b.push_back(1);
    b.push_back(1);
    Le(b, 9000000 + i, 4);
    for (uint8_t v : {uint8_t{5}, uint8_t{12}, uint8_t{8}, uint8_t{30}}) b.push_back(v);
    Le(b, 8500, 2);
    Text(b, "SHANGHAI");
  }
  return b;
}

struct Packed {
  std::vector<uint8_t> raw;
  std::vector<char> block;
};

const Packed& Reply() {
  static const Packed p = [] {
    Packed out;
    out.raw = ShipBlock();
    // Room for LZ4's worst case, so the compression cannot run out of space; the block is cut to
    // its real size afterwards because the frame's length is computed from it.
    out.block.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(out.raw.size()))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(out.raw.data()), out.block.data(),
                                       static_cast<int>(out.raw.size()), static_cast<int>(out.block.size()));
    out.block.resize(static_cast<size_t>(n));
    return out;
  }();
  return p;
}

// Hands bytes directly to OnData, as if they had just arrived. Frames the client wants to send are
// dropped and reported as sent, so no network is needed.
class BenchClient : public Velmar::AISClient {
 public:
  void Feed(const std::vector<uint8_t>& f) { OnData(f.data(), f.size()); }

 protected:
  bool SendFrame(const std::vector<uint8_t>&) override { return true; }
  void BreakConnection() override {}
};

void BM_FullReplyApplied(benchmark::State& state) {
  const Packed& p = Reply();
  std::vector<uint8_t> frame;
  // The length passed here counts the 4 bytes of the uncompressed size and the block. That size
  // has to travel along because a raw LZ4 block does not record it.
  Velmar::AISClient::AppendHeader(static_cast<uint32_t>(4 + p.block.size()), 3, frame);
  Le(frame, p.raw.size(), 4);
  frame.insert(frame.end(), p.block.begin(), p.block.end());
  BenchClient client;
  // The registry is emptied before the loop but not between passes, so after the first pass the
  // same ship numbers arrive again.
  Velmar::g_targetRegistry.Clear();
  for (auto _ : state) client.Feed(frame);
  // An item is one whole reply, while ships/s counts its records: 1000 replies a second show as 2
  // 000 000 ships/s.
  state.SetItemsProcessed(state.iterations());
  state.counters["ships/s"] = benchmark::Counter(double(state.iterations()) * kShips, benchmark::Counter::kIsRate);
  Velmar::g_targetRegistry.Clear();
}
BENCHMARK(BM_FullReplyApplied)->Unit(benchmark::kMicrosecond);

void BM_FullReplyDecompressOnly(benchmark::State& state) {
  const Packed& p = Reply();
  std::vector<char> out(p.raw.size());
  for (auto _ : state) {
    const int n =
        LZ4_decompress_safe(p.block.data(), out.data(), static_cast<int>(p.block.size()), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ships/s"] = benchmark::Counter(double(state.iterations()) * kShips, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullReplyDecompressOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
