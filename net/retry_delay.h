#pragma once

#include <cstdint>

namespace Velmar {

// How long a service that keeps failing is left alone before it is asked
// again: the first delay after the first failure, twice as long after each
// further one, never more than the longest; an answer starts the count
// afresh. A failure that comes while the service is still left alone
// (several requests that were under way together) does not lengthen the
// delay. Times are milliseconds of the program's steady clock. One thread at
// a time.
class RetryDelay {
 public:
  static constexpr int64_t kFirstMs = 5000;
  static constexpr int64_t kLongestMs = 300000;

  RetryDelay() = default;
  // A service with figures of its own.
  RetryDelay(int64_t firstMs, int64_t longestMs) : firstMs_(firstMs), longestMs_(longestMs) {}

  // A request failed. atMs is when it failed, or when it was made: counted
  // from the request, a request held long before it failed (a stall) is
  // followed by the next one as soon as the delay since it was made has
  // passed, and one made while the service was left alone does not lengthen
  // the delay.
  void Failed(int64_t atMs);
  // A request was answered: ask again whenever needed.
  void Answered();
  // True while the service is left alone.
  bool Waiting(int64_t nowMs) const { return delayMs_ > 0 && nowMs < retryAtMs_; }
  // The delay set by the last failure; 0 after an answer.
  int64_t delayMs() const { return delayMs_; }

 private:
  int64_t firstMs_ = kFirstMs;
  int64_t longestMs_ = kLongestMs;
  int64_t delayMs_ = 0;
  int64_t retryAtMs_ = 0;
};

}  // namespace Velmar
