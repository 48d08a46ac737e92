#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace Velmar {

// How a statement waits for a lock another connection (most often another
// process: a converter, a sqlite3 shell) holds on its store: in short sleeps,
// at most kStoreBusyWaitMs, then it fails with SQLITE_BUSY. On a store named
// by SayLongWaitsOn the first wait of this process that passes a second is
// said once in the log, so a start that stands still says why. Any thread.

// The longest a statement waits for another connection's lock.
inline constexpr int kStoreBusyWaitMs = 3000;

// From now on a wait on the file at `path` that passes a second is said once
// in this process: "<what> <path> is held by another process: the program
// waits for it, at most 3 s at a time". Connections opened on it before keep
// waiting without a word.
void SayLongWaitsOn(const std::string& path, const std::string& what);

// Makes the connection, just opened on `path`, wait as described above.
// SqliteBase::Open calls it; SqliteBase::SetBusyTimeout replaces it.
void InstallStoreBusyWait(sqlite3* db, const std::string& path);

// While it lives, a statement of the calling thread that meets another
// connection's lock waits at most `waitMs` (0: fails at once) on connections
// that wait as InstallStoreBusyWait makes them: a write of the UI thread
// that another process holds off is kept for later rather than stopping the
// window.
// The one test of "another connection holds the store": SQLite's result
// code (primary or extended) of a statement, an open or a step says busy.
bool StoreHeldByAnother(int sqliteCode);

// How long the calling thread's last wait for a store's lock lasted, as
// InstallStoreBusyWait's handler counted it (0 when it never waited).
int64_t LastStoreWaitMs();

// A wait said to the user: "850 ms", "3 s", "12.5 s".
std::string WaitedText(int64_t waitedMs);

// The one sentence for a store (or folder) another process held past a
// wait: "<what> is busy: <holder> has held it for <WaitedText>[ (<why>)];
// <then>". `what` names it ("the settings store /h/.velmar.cfg"), `why` is
// SQLite's words (none when empty), `then` says what came of it.
std::string StoreBusySentence(std::string_view what, int64_t waitedMs, std::string_view why, std::string_view then,
                              std::string_view holder = "another process");

class BusyWaitLimit {
 public:
  explicit BusyWaitLimit(int waitMs);
  ~BusyWaitLimit();
  BusyWaitLimit(const BusyWaitLimit&) = delete;
  BusyWaitLimit& operator=(const BusyWaitLimit&) = delete;

 private:
  int before_;
};

}  // namespace Velmar
