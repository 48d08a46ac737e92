// Reading what the cloud data service sends at its largest: a subscription
// reply listing 10 000 data items and a data item with a 1 MiB body and
// 1 000 logs; and the cache handlers applying 10 000 queued 4 KiB bodies.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cloud/record_codec.h"
#include "cloud/shoal_cache.h"
#include "cloud/shoal_replies.h"
#include "cloud/vbe_array.h"
#include "cloud/vbe_writer.h"

namespace {

namespace VBE = Velmar::VBE;
namespace Shoal = Velmar::Shoal;

// Prepares messages with the real encoders and reply types, then times the decoders and the cache
// handlers on them. The wire bytes are built once before the timing loop. Each decode fills a new
// object and compares its element count with the number written, so a partly read message ends the
// benchmark with an error instead of giving a time. The queue benchmark puts its messages into a
// cache that already knows their space, then takes them out and handles them.
std::vector<uint8_t> SubscriptionWire(int count) {
  Shoal::SubscribeSpaceOut reply;
  reply.spaceName = "harbour pilots";
  for (int i = 0; i < count; ++i) {
    // Ids lie 37 apart, so none repeats and the map ends up with exactly count entries, which the
    // decode check depends on. The last version runs from 1 to 11 and is never zero.
    reply.dataVersions[1000000 + int64_t{i} * 37] = {i % 40, i % 7, i % 11 + 1};
  }
  VBE::Writer w;
  reply.Encode(w);
  // Copies the bytes into the returned vector, so the result does not depend on the writer.
  return *VBE::Finish(w);
}

void BM_DecodeSubscribeSpaceOut(benchmark::State& state) {
  constexpr int kVersions = 10000;
  const std::vector<uint8_t> wire = SubscriptionWire(kVersions);
  for (auto _ : state) {
    Shoal::SubscribeSpaceOut reply;
    const VBE::Array top(VBE::Slice(wire.data(), static_cast<uint32_t>(wire.size())));
    if (!Shoal::DecodeHeader(reply, top) || reply.dataVersions.size() != kVersions) {
      state.SkipWithError("the reply did not decode");
      break;
    }
    benchmark::DoNotOptimize(reply.dataVersions);
  }
  state.SetItemsProcessed(state.iterations() * kVersions);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_DecodeSubscribeSpaceOut);

std::vector<uint8_t> LargeItemWire(int logCount) {
  Shoal::DataAll item;
  item.basic = {3, {{"port", "Yangshan"}}, {1700000000000}, "Tide"};
  item.body.bytes.resize(1 << 20);
  // As 31 is odd, the pattern passes through all 256 byte values before it repeats.
  for (size_t i = 0; i < item.body.bytes.size(); ++i) item.body.bytes[i] = static_cast<uint8_t>(i * 31);
  item.body.version = 8;
  for (int i = 0; i < logCount; ++i) {
    item.logs.push_back({"pilot " + std::to_string(i), "moved berth", 1700000000000 + i, i});
  }
  VBE::Writer w;
  w.Reset();
  Shoal::WriteDataAll(w, item);
  return *VBE::Finish(w);
}

void BM_DecodeLargeDataAll(benchmark::State& state) {
  constexpr int kLogs = 1000;
  const std::vector<uint8_t> wire = LargeItemWire(kLogs);
  for (auto _ : state) {
    Shoal::DataAll item;
    if (!Shoal::ReadDataAll(VBE::Slice(wire.data(), static_cast<uint32_t>(wire.size())), item) ||
        item.logs.size() != kLogs) {
      state.SkipWithError("the item did not decode");
      break;
    }
    benchmark::DoNotOptimize(item.body.bytes.data());
  }
  // Counts one item per iteration whatever its logs; the byte rate below reflects the size.
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_DecodeLargeDataAll);

void BM_HandleQueuedBodies(benchmark::State& state) {
  constexpr int kMessages = 10000;
  std::vector<std::shared_ptr<Shoal::BaseOut>> messages;
  for (int i = 0; i < kMessages; ++i) {
    auto body = std::make_shared<Shoal::DataBodyReturn>();
    body->spaceName = "harbour pilots";
    // Ids run from 1 to 500, so each occurs 20 times. Versions follow i, so within one batch a
    // later body for the same id has a higher version: id 1 gets 0, 500, 1000 and so on up to
    // 9500.
    body->dataId = 1 + i % 500;  // the same items change again and again
    body->part.bytes.assign(4096, static_cast<uint8_t>(i));
    body->part.version = i;
    messages.push_back(std::move(body));
  }
  Shoal::ShoalCache cache(nullptr, nullptr);
  // The space is entered directly under the name the bodies carry, without a subscription
  // exchange.
  cache.subscribedSpaces["harbour pilots"] = std::make_shared<Shoal::SubSpace>();
  int64_t events = 0;
  cache.events.Get<Shoal::kDataEvent>().Connect(
      [&events](const std::string&, int64_t, Shoal::CacheEvent) { ++events; });
  for (auto _ : state) {
    // Queues the same shared objects in every iteration, so the loop itself copies none of the 4
    // KiB bodies. The whole batch is queued before the first message is handled.
    for (const auto& m : messages) cache.PushReceived(m, 0);
    for (const auto& m : cache.TakeReceived()) cache.Handle(m);
  }
  benchmark::DoNotOptimize(events);
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_HandleQueuedBodies)->Unit(benchmark::kMillisecond);

}  // namespace
