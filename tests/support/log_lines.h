#pragma once

// The lines a component writes to its log, kept for a test: any thread adds
// them through the sink, the test reads and waits for them.
//
// The sink holds the lines by a shared pointer, not the LogLines: a client
// that outlives the test (a global one, or a thread still saying its last
// line) may call it after the LogLines went, and its lines are then dropped
// instead of written into freed memory.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "tests/support/net_thread_support.h"

namespace Velmar::test {

class LogLines {
 public:
  LogLines() : kept_(std::make_shared<Kept>()) {}
  ~LogLines() {
    MutexLock lock(kept_->mutex);
    kept_->open = false;
  }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::function<void(const std::string& line)> Sink() {
    return [kept = kept_](const std::string& line) {
      MutexLock lock(kept->mutex);
      if (kept->open) kept->lines.push_back(line);
    };
  }
  std::vector<std::string> Lines() {
    MutexLock lock(kept_->mutex);
    return kept_->lines;
  }
  void Clear() {
    MutexLock lock(kept_->mutex);
    kept_->lines.clear();
  }
  size_t Count() {
    MutexLock lock(kept_->mutex);
    return kept_->lines.size();
  }
  // True when some line holds the text.
  bool Has(const std::string& text) {
    MutexLock lock(kept_->mutex);
    for (const std::string& line : kept_->lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Waits until at least n lines came, or until timeoutMs of real time
  // passed; true when they came.
  bool WaitForCount(size_t n, int timeoutMs) {
    return WaitFor([&] { return Count() >= n; }, timeoutMs);
  }
  bool WaitForText(const std::string& text, int timeoutMs) {
    return WaitFor([&] { return Has(text); }, timeoutMs);
  }

 private:
  struct Kept {
    Mutex mutex;
    // False once the LogLines went: later lines are dropped.
    bool open GUARDED_BY(mutex) = true;
    std::vector<std::string> lines GUARDED_BY(mutex);
  };
  const std::shared_ptr<Kept> kept_;
};

}  // namespace Velmar::test
