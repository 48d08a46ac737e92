#pragma once

// The lines a component writes to its log, kept for a test: any thread adds
// them through the sink, the test reads and waits for them.

#include <functional>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "tests/support/net_thread_support.h"

namespace Velmar::test {

class LogLines {
 public:
  std::function<void(const std::string& line)> Sink() {
    return [this](const std::string& line) {
      MutexLock lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> Lines() {
    MutexLock lock(mutex_);
    return lines_;
  }
  void Clear() {
    MutexLock lock(mutex_);
    lines_.clear();
  }
  size_t Count() {
    MutexLock lock(mutex_);
    return lines_.size();
  }
  // True when some line holds the text.
  bool Has(const std::string& text) {
    MutexLock lock(mutex_);
    for (const std::string& line : lines_) {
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
  Mutex mutex_;
  std::vector<std::string> lines_ GUARDED_BY(mutex_);
};

}  // namespace Velmar::test
