#include "core/store_busy_wait.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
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

// The calling thread's limit; below 0 the store's own.
thread_local int t_waitLimitMs = -1;
// When the calling thread's current wait began, and how long its last one
// lasted.
thread_local std::chrono::steady_clock::time_point t_waitBegan;
thread_local int64_t t_lastWaitMs = 0;

void SayOnce(SaidStore& store) {
  {
    MutexLock lock(store.mutex);
    if (std::exchange(store.said, true)) return;
  }
  LogLine(store.what + " " + Excerpt(store.path, kLoggedPathBytes) +
          " is held by another process: the program waits for it, at most " + std::to_string(kStoreBusyWaitMs / 1000) +
          " s at a time");
}

// SQLite's busy handler: true (retry) after a short sleep until the limit
// passes. Real time, whatever clock a test installs: the wait is on another
// process.
int WaitWhileBusy(void* said, int count) {
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) t_waitBegan = now;
  const int64_t waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - t_waitBegan).count();
  const int64_t limitMs = t_waitLimitMs >= 0 ? t_waitLimitMs : kStoreBusyWaitMs;
  t_lastWaitMs = waitedMs;
  if (waitedMs >= limitMs) return 0;
  if (said != nullptr && waitedMs >= kSaidWaitMs) SayOnce(*static_cast<SaidStore*>(said));
  // Short at first, as SQLite's own wait: most locks are let go within
  // milliseconds.
  static constexpr int64_t kStepsMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  constexpr int kSteps = static_cast<int>(std::size(kStepsMs));
  const int64_t stepMs = kStepsMs[std::min(count, kSteps - 1)];
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(stepMs, limitMs - waitedMs)));
  return 1;
}

}  // namespace

bool StoreHeldByAnother(int sqliteCode) {
  const int primary = sqliteCode & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

int64_t LastStoreWaitMs() { return t_lastWaitMs; }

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

void InstallStoreBusyWait(sqlite3* db, const std::string& path) {
  if (db == nullptr) return;
  SaidStore* said = nullptr;
  {
    SaidStores& stores = Said();
    MutexLock lock(stores.mutex);
    const auto it = stores.byPath.find(path);
    if (it != stores.byPath.end()) said = it->second;
  }
  sqlite3_busy_handler(db, WaitWhileBusy, said);
}

BusyWaitLimit::BusyWaitLimit(int waitMs) : before_(t_waitLimitMs) { t_waitLimitMs = std::max(waitMs, 0); }

BusyWaitLimit::~BusyWaitLimit() { t_waitLimitMs = before_; }

}  // namespace Velmar
