// The storage sync applying a list at its limit on the UI thread: 100 000
// names, 50 000 files and each again in upper case (second spellings passed
// over), merged into an empty list and stored; then the same list again,
// which changes nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/kv_table.h"
#include "net/source_watch.h"
#include "net/storage_file_list.h"
#include "net/storage_requests.h"
#include "net/task_manager.h"
#include "net/workspace.h"
#include "tests/support/temp_folder.h"

namespace {

using Velmar::StorageListedEntry;

constexpr const char* kSpace = "harbour-pilots";

// A settings store and a data folder in a temporary base folder, a
// workspace on them with a space stored, its log lines dropped.
class SyncHome {
 public:
  SyncHome() {
    base_ = folder_.path().empty() ? std::string() : folder_.path() + "/";
    std::filesystem::create_directories(base_ + "data");
    Velmar::SetEngineBaseFolder(base_);
    store_.Open(base_ + "settings.cfg", "config");
    store_.Set(Velmar::kWorkspaceNameKey, kSpace);
    Velmar::StorageServiceWatch().SetLogSink([](const std::string&) {});
  }
  ~SyncHome() {
    tasks_.Shutdown();
    Velmar::StorageServiceWatch().SetLogSink(nullptr);
    Velmar::SetEngineBaseFolder("");
  }
  SyncHome(const SyncHome&) = delete;
  SyncHome& operator=(const SyncHome&) = delete;

  Velmar::Workspace& workspace() { return workspace_; }
  Velmar::KvTable& store() { return store_; }

 private:
  Velmar::testdata::TempFolder folder_{"pelorin-sync-bench"};
  std::string base_;
  Velmar::KvTable store_;
  Velmar::TaskManager tasks_;
  Velmar::Workspace workspace_{store_, tasks_};
};

// count names: count / 2 files, then each again in upper case; what the
// list task found at their local paths (nothing).
void MakeList(size_t count, std::vector<StorageListedEntry>& listed, Velmar::LocalCopies& local) {
  const size_t files = count / 2;
  for (size_t i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "c%07zu.vec", i);
    listed.push_back({name, i + 1, 1, 0, ""});
    local[Velmar::StorageNameKey(name)] = Velmar::LocalCopy::kNone;
  }
  for (size_t i = 0; i < files; ++i) {
    StorageListedEntry upper = listed[i];
    upper.name = Velmar::StorageNameKey(upper.name);
    listed.push_back(std::move(upper));
  }
}

// The list merged into an empty one, stored, and its notes said.
void BM_ApplyListAtItsLimit(benchmark::State& state) {
  SyncHome home;
  std::vector<StorageListedEntry> listed;
  Velmar::LocalCopies local;
  MakeList(static_cast<size_t>(state.range(0)), listed, local);
  for (auto _ : state) {
    state.PauseTiming();
    home.store().Remove(Velmar::kWorkspaceFileListKey);
    home.workspace().Load(false);
    state.ResumeTiming();
    home.workspace().ApplyListResult(kSpace, Velmar::kStorageOk, listed, local);
  }
  state.counters["files"] = static_cast<double>(home.workspace().files().size());
}
BENCHMARK(BM_ApplyListAtItsLimit)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same list once more: nothing changes, nothing is written.
void BM_ApplyUnchangedListAtItsLimit(benchmark::State& state) {
  SyncHome home;
  std::vector<StorageListedEntry> listed;
  Velmar::LocalCopies local;
  MakeList(static_cast<size_t>(state.range(0)), listed, local);
  home.workspace().Load(false);
  home.workspace().ApplyListResult(kSpace, Velmar::kStorageOk, listed, local);
  for (auto _ : state) {
    home.workspace().ApplyListResult(kSpace, Velmar::kStorageOk, listed, local);
  }
}
BENCHMARK(BM_ApplyUnchangedListAtItsLimit)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
