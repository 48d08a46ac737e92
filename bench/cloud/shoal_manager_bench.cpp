// The cloud client manager's disk side: one tick applying 10 000 queued
// 4 KiB data bodies with their disk writes, and loading a 10 000-item space
// from the disk cache until its space-loaded event.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud/record_codec.h"
#include "cloud/shoal_manager.h"
#include "cloud/shoal_replies.h"
#include "cloud/vbe_writer.h"
#include "core/async_kv_db.h"
#include "core/engine_state.h"
#include "core/fixed_buffer.h"
#include "tests/support/temp_folder.h"

namespace {

namespace Shoal = Velmar::Shoal;
namespace VBE = Velmar::VBE;

// Times the cloud client manager with its cache in a real folder. BenchFolder makes a temporary
// directory the engine's base folder before a manager opens its cache. The write benchmark uses a
// new manager per iteration and deletes the cache afterwards, so each iteration starts without
// stored items. The load benchmark fills the cache once through the key-value stores and then
// opens it with a new manager in each iteration.
constexpr int kItems = 10000;
constexpr size_t kBodyBytes = 4096;
const std::string kSpace = "harbour pilots";

// A fresh folder for the cache, removed at the end.
class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = Velmar::testdata::TemporaryBase() + "/pelorin-shoal-bench-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's writable buffer.
    // The slash is added because callers append names such as "shoal" directly.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern + "/";
    Velmar::SetEngineBaseFolder(path_);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor. Managers
  // are created after the folder object and so are gone by the time this runs.
  ~BenchFolder() {
    Velmar::SetEngineBaseFolder("");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::shared_ptr<Shoal::DataBodyReturn> Body(int64_t id) {
  auto m = std::make_shared<Shoal::DataBodyReturn>();
  m->spaceName = kSpace;
  m->dataId = id;
  m->part.version = 2;
  // The fill byte is the low byte of the id, so id 300 gives 44.
  m->part.bytes.assign(kBodyBytes, static_cast<uint8_t>(id));
  return m;
}

void BM_TickWithQueuedBodies(benchmark::State& state) {
  BenchFolder folder;
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = std::make_unique<Shoal::ShoalManager>();
    manager->OpenCache();
    manager->Subscribe(kSpace);
    // This first tick keeps work that follows from opening and subscribing out of the measured
    // part.
    manager->Tick();
    for (int i = 1; i <= kItems; ++i) manager->cache().PushReceived(Body(i), 0);
    state.ResumeTiming();
    manager->Tick();
    manager->Stop();  // the writes are committed before it returns
    state.PauseTiming();
    // The manager is destroyed before its folder is deleted, so no files are removed under a live
    // manager.
    manager.reset();
    std::filesystem::remove_all(folder.path() + "shoal");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_TickWithQueuedBodies)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the callable on a new writer and copies the finished bytes into a shared buffer, which
// therefore outlives the writer.
template <class Encode>
std::shared_ptr<Velmar::FixedBuffer> Encoded(Encode encode) {
  VBE::Writer w;
  encode(w);
  const auto root = VBE::Finish(w);
  auto b = std::make_shared<Velmar::FixedBuffer>();
  b->Assign(root->data(), static_cast<int32_t>(root->size()));
  return b;
}

// Writes a subscription listing kItems ids and every item to the cache.
void SeedSpace(const std::string& folder) {
  std::filesystem::create_directories(folder + "shoal");
  Velmar::AsyncKvDb::Options o;
  o.memoryLimit = -1;
  o.tableLimit = 0;
  Velmar::AsyncKvDb users;
  Velmar::AsyncKvDb subs;
  Velmar::AsyncKvDb datas;
  users.Open(o, "users", folder + "shoal/system.cache");
  // Shares the database that users has open, so users must be opened before subs and is closed
  // after it.
  subs.OpenShared(users, o, "subs");
  datas.Open(o, "datas", folder + "shoal/data.cache");
  Shoal::SubSpace sub;
  Shoal::DataAll item;
  item.basic.version = 1;
  item.body.version = 2;
  item.body.bytes.assign(kBodyBytes, 0x41);
  // Encoded once and stored under every id: the items differ only in their key.
  const auto blob = Encoded([&](VBE::Writer& w) { Shoal::WriteDataAll(w, item); });
  for (int64_t id = 1; id <= kItems; ++id) {
    // Carries the same 2 and 1 as the versions of the item's body and basic part, so the list
    // agrees with what is stored.
    sub.dataVersions[id] = {0, 2, 1};
    datas.Set(std::to_string(id), blob, {});
  }
  subs.Set(kSpace, Encoded([&](VBE::Writer& w) { Shoal::WriteSubSpace(w, sub); }), {});
  datas.Close();
  subs.Close();
  users.Close();
}

void BM_LoadSpaceFromDisk(benchmark::State& state) {
  BenchFolder folder;
  SeedSpace(folder.path());
  for (auto _ : state) {
    Shoal::ShoalManager manager;
    bool loaded = false;
    // Connected before Subscribe, so the event cannot fire unheard.
    manager.events().Get<Shoal::kSpaceLoadedEvent>().Connect([&](const std::string&) { loaded = true; });
    manager.OpenCache();
    manager.Subscribe(kSpace);
    // Loading finishes over several ticks, so the loop polls. The 200 microsecond sleep also
    // limits how finely the load time is resolved.
    while (!loaded) {
      manager.Tick();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (manager.cache().dataItems.size() != kItems) state.SkipWithError("items missing");
    // Stopping is left out of the time, while opening the cache and subscribing count as part of
    // the load.
    state.PauseTiming();
    manager.Stop();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
// Real time is used because the sleeps between ticks take no CPU time and would otherwise not be
// counted.
BENCHMARK(BM_LoadSpaceFromDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
