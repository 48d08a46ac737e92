#pragma once

// The list writer as the window's first tick makes it, for the stores'
// tests: the test's thread writes behind while a WindowWrites lives, and a
// WriterGate holds the writer in a change of its own, as a disk that stalls
// would, until the test opens it.

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/list_writer.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar::testdata {

using ListClock = std::chrono::steady_clock;

inline int64_t MsSince(ListClock::time_point from) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(ListClock::now() - from).count();
}

// Waits up to timeoutMs for done(); its last answer.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto from = ListClock::now();
  while (!done()) {
    if (MsSince(from) > timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The calling thread writes the list files behind it while this lives; the
// end writes what is queued.
class WindowWrites {
 public:
  WindowWrites() { ListWrites().WriteBehindOnThisThread(); }
  ~WindowWrites() { ListWrites().StopWritingBehind(); }
  WindowWrites(const WindowWrites&) = delete;
  WindowWrites& operator=(const WindowWrites&) = delete;
};

// Queues a change that holds the writer until Open (or the gate's end):
// every change queued after it waits, as behind a stalled disk.
class WriterGate {
 public:
  explicit WriterGate(const std::string& path) {
    ListWrites().Change(path, "the gate", {}, [this] {
      MutexLock lock(mutex_);
      entered_ = true;
      changed_.NotifyAll();
      changed_.Wait(lock, [this]() REQUIRES(mutex_) { return open_; });
      return std::string();
    });
    MutexLock lock(mutex_);
    changed_.Wait(lock, [this]() REQUIRES(mutex_) { return entered_; });
  }
  ~WriterGate() { Open(); }
  WriterGate(const WriterGate&) = delete;
  WriterGate& operator=(const WriterGate&) = delete;

  void Open() {
    MutexLock lock(mutex_);
    open_ = true;
    changed_.NotifyAll();
  }

 private:
  Mutex mutex_;
  CondVar changed_;
  bool entered_ GUARDED_BY(mutex_) = false;
  bool open_ GUARDED_BY(mutex_) = false;
};

}  // namespace Velmar::testdata
