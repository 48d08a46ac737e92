#include "core/store_busy_wait.h"

#include <sqlite3.h>

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <thread>
#include <utility>

#include "core/file_util.h"
#include "core/log.h"
#include "core/mutex.h"

namespace Velmar {

namespace {

// A wait this long is said (on the stores that say theirs).
constexpr int64_t kSaidWaitMs = 1000;

// One store whose long waits are said. Kept for the life of the process, so
// that a connection's handler never outlives what it points to.
struct SaidStore {
  SaidStore(std::string pathIn, std::string whatIn) : path(std::move(pathIn)), what(std::move(whatIn)) {}

  const std::string path;
  const std::string what;
  Mutex mutex;
  bool said GUARDED_BY(mutex) = false;
};

struct SaidStores {
  Mutex mutex;
  std::map<std::string, SaidStore*> byPath GUARDED_BY(mutex);
};

SaidStores& Said() {
  // Never destroyed: statements may wait while the process ends.
  static SaidStores& stores = *new SaidStores();
  return stores;
}

void SayOnce(SaidStore& store) {
  {
    MutexLock lock(store.mutex);
    if (std::exchange(store.said, true)) return;
  }
  LogLine(store.what + " " + Excerpt(store.path, kLoggedPathBytes) +
          " is held by another process: " + program_invocation_short_name + " waits for it, at most " +
          std::to_string(kStoreBusyWaitMs / 1000) + " s at a time");
}

// A statement of the window's thread met another's lock on a path that was
// not written to go on without waiting: in the test build that path is a
// fault to be found, not a pause to be lived with.
void SayWindowWouldWait([[maybe_unused]] const std::string& path) {
#ifndef NDEBUG
  const std::string line = "a statement of the window's thread would have waited for " +
                           Excerpt(path, kLoggedPathBytes) + ", which another process holds: the window must not wait";
  LogLine(line);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::abort();
#endif
}

}  // namespace

bool StoreHeldByAnother(int sqliteCode) {
  const int primary = sqliteCode & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::string HeldInPlainWords(int sqliteCode) {
  if ((sqliteCode & 0xFF) == SQLITE_LOCKED) return "another connection of this program holds it";
  return "another process holds it";
}

std::string WaitedText(int64_t waitedMs) {
  if (waitedMs < 1000) return std::to_string(std::max<int64_t>(waitedMs, 0)) + " ms";
  // Tenths of a second below a minute, whole seconds above.
  const int64_t tenths = (waitedMs + 50) / 100;
  if (tenths % 10 == 0 || tenths >= 600) return std::to_string((waitedMs + 500) / 1000) + " s";
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string StoreBusySentence(std::string_view what, int64_t waitedMs, std::string_view why, std::string_view then,
                              std::string_view holder) {
  std::string text =
      std::string(what) + " is busy: " + std::string(holder) + " has held it for " + WaitedText(waitedMs);
  if (!why.empty()) text += " (" + std::string(why) + ")";
  return text + "; " + std::string(then);
}

void SayLongWaitsOn(const std::string& path, const std::string& what) {
  SaidStores& stores = Said();
  MutexLock lock(stores.mutex);
  SaidStore*& store = stores.byPath[path];
  if (store == nullptr) store = new SaidStore(path, what);
}

StoreWait::StoreWait(const std::string& path) : path_(path) {
  SaidStores& stores = Said();
  MutexLock lock(stores.mutex);
  const auto it = stores.byPath.find(path);
  if (it != stores.byPath.end()) said_ = it->second;
}

void StoreWait::InstallOn(sqlite3* db) {
  if (db != nullptr) sqlite3_busy_handler(db, OnBusy, this);
}

int64_t StoreWait::LimitNowMs(bool& undeclared) const {
  const std::thread::id self = std::this_thread::get_id();
  const bool scoped = scopedThread_.load(std::memory_order_relaxed) == self;
  const int64_t limitMs =
      scoped ? scopedLimitMs_.load(std::memory_order_relaxed) : limitMs_.load(std::memory_order_relaxed);
  if (!NeverWaitsOn(self)) return limitMs;
  undeclared = !scoped || limitMs > 0;
  return 0;
}

// SQLite's busy handler: true (retry) after a short sleep until the limit
// passes. It runs under the connection's mutex (serialized mode), so one
// wait of a connection is counted at a time. Real time, whatever clock a
// test installs: the wait is on another process.
int StoreWait::OnBusy(void* self, int count) {
  StoreWait& wait = *static_cast<StoreWait*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) {
    wait.waitBegan_ = now;
    wait.counted_ = 0;
  }
  const int64_t waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - wait.waitBegan_).count();
  wait.lastWaitMs_.store(waitedMs, std::memory_order_relaxed);
  wait.waitedMs_.fetch_add(waitedMs - wait.counted_, std::memory_order_relaxed);
  wait.counted_ = waitedMs;
  bool undeclared = false;
  const int64_t limitMs = wait.LimitNowMs(undeclared);
  if (undeclared) SayWindowWouldWait(wait.path_);
  if (waitedMs >= limitMs) return 0;
  if (wait.said_ != nullptr && waitedMs >= kSaidWaitMs) SayOnce(*static_cast<SaidStore*>(wait.said_));
  // Short at first, as SQLite's own wait: most locks are let go within
  // milliseconds.
  static constexpr int64_t kStepsMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  constexpr int kSteps = static_cast<int>(std::size(kStepsMs));
  const int64_t stepMs = kStepsMs[std::min(count, kSteps - 1)];
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(stepMs, limitMs - waitedMs)));
  return 1;
}

BusyWaitLimit::BusyWaitLimit(StoreWait* wait, int waitMs) : wait_(wait) {
  if (wait_ == nullptr) return;
  beforeMs_ = wait_->scopedLimitMs_.load(std::memory_order_relaxed);
  beforeThread_ = wait_->scopedThread_.load(std::memory_order_relaxed);
  wait_->scopedLimitMs_.store(std::max(waitMs, 0), std::memory_order_relaxed);
  wait_->scopedThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

BusyWaitLimit::~BusyWaitLimit() {
  if (wait_ == nullptr) return;
  wait_->scopedLimitMs_.store(beforeMs_, std::memory_order_relaxed);
  wait_->scopedThread_.store(beforeThread_, std::memory_order_relaxed);
}

}  // namespace Velmar
