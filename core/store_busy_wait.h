#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

struct sqlite3;

namespace Velmar {

// How a statement waits for a lock another connection (most often another
// process: a converter, a sqlite3 shell) holds on its store: in short sleeps,
// at most the connection's limit (kStoreBusyWaitMs unless set), then it
// fails with SQLITE_BUSY. The whole policy of a connection lives in its
// StoreWait, the argument SQLite hands the connection's one busy handler, so
// that what a statement does never hangs on hidden per-thread state. On a
// store named by SayLongWaitsOn the first wait of this process that passes
// a second is said once in the log, so a start that stands still says why.

// The longest a statement waits for another connection's lock.
inline constexpr int kStoreBusyWaitMs = 3000;

// From now on a wait on the file at `path` that passes a second is said once
// in this process: "<what> <path> is held by another process: <this
// process's name> waits for it, at most 3 s at a time". Connections opened on it before keep
// waiting without a word.
void SayLongWaitsOn(const std::string& path, const std::string& what);

// The one test of "another connection holds the store": SQLite's result
// code (primary or extended) of a statement, an open or a step says busy.
bool StoreHeldByAnother(int sqliteCode);

// A wait said to the user: "850 ms", "3 s", "12.5 s".
std::string WaitedText(int64_t waitedMs);

// The one sentence for a store (or folder) another process held past a
// wait: "<what> is busy: <holder> has held it for <WaitedText>[ (<why>)];
// <then>". `what` names it ("the settings store /h/.velmar.cfg"), `why` says
// what the holder does in plain words (none when empty), `then` says what
// came of it.
std::string StoreBusySentence(std::string_view what, int64_t waitedMs, std::string_view why, std::string_view then,
                              std::string_view holder = "another process");

// SQLite's result code of a lock another connection held, in plain words
// ("another process holds the store against writers"; against readers and
// writers when it locked them all out).
std::string HeldInPlainWords(int sqliteCode);

// How one connection waits for another connection's lock: its limit, the
// limit a scope of one thread sets (BusyWaitLimit), the thread that must
// never wait on it (the window's, once it runs: a statement of that thread
// meets a lock and fails at once), and how long the waits lasted. One per
// connection, owned by it (SqliteBase) for the connection's life. Any
// thread; a scope's limit applies to the statements of the thread that set
// it only.
class StoreWait {
 public:
  explicit StoreWait(const std::string& path);
  StoreWait(const StoreWait&) = delete;
  StoreWait& operator=(const StoreWait&) = delete;

  // Makes this the busy handler of db, just opened on the path.
  void InstallOn(sqlite3* db);
  // The longest a statement waits when no scope says otherwise; 0: fails
  // at once.
  void SetLimitMs(int limitMs) { limitMs_.store(limitMs < 0 ? 0 : limitMs, std::memory_order_relaxed); }
  // From now on a statement of the calling thread never waits: the window
  // runs on it. In the test build a statement of that thread that would
  // have waited (a path that did not set a no-wait scope) ends the process
  // loudly, naming the store. NeverWaitOn(std::thread::id()) lets every
  // thread wait again (the window has closed).
  void NeverWaitOn(std::thread::id thread) { neverWaits_.store(thread, std::memory_order_relaxed); }
  bool NeverWaitsOn(std::thread::id thread) const { return neverWaits_.load(std::memory_order_relaxed) == thread; }
  // How long the last wait lasted, and all waits since the connection opened.
  int64_t LastWaitMs() const { return lastWaitMs_.load(std::memory_order_relaxed); }
  int64_t WaitedMs() const { return waitedMs_.load(std::memory_order_relaxed); }

 private:
  friend class BusyWaitLimit;
  static int OnBusy(void* self, int count);
  // The limit of a statement of the calling thread: its scope's, else the
  // connection's; 0 on the thread that never waits.
  int64_t LimitNowMs(bool& undeclared) const;

  const std::string path_;
  void* said_ = nullptr;  // the store's said-once record (SayLongWaitsOn), if named
  std::atomic<int> limitMs_{kStoreBusyWaitMs};
  std::atomic<std::thread::id> neverWaits_{};
  // A scope's limit and the thread it applies to (none when id is empty).
  std::atomic<int> scopedLimitMs_{0};
  std::atomic<std::thread::id> scopedThread_{};
  // When the current wait began (its first call), what it and all waits
  // lasted.
  std::chrono::steady_clock::time_point waitBegan_;
  std::atomic<int64_t> lastWaitMs_{0};
  std::atomic<int64_t> waitedMs_{0};
  int64_t counted_ = 0;  // of the current wait, already in waitedMs_
};

// While it lives, a statement of the calling thread on the connection waits
// at most `waitMs` (0: fails at once) for another connection's lock: a
// write of the window that another process holds off is kept for later
// rather than stopping it. Scopes nest on one thread.
class BusyWaitLimit {
 public:
  BusyWaitLimit(StoreWait* wait, int waitMs);
  ~BusyWaitLimit();
  BusyWaitLimit(const BusyWaitLimit&) = delete;
  BusyWaitLimit& operator=(const BusyWaitLimit&) = delete;

 private:
  StoreWait* wait_;
  int beforeMs_ = 0;
  std::thread::id beforeThread_;
};

}  // namespace Velmar
