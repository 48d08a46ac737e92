/*
 * Doubles the delay with each counted failure, by default 5000, 10000, 20000 up to 300000 ms.
 */
#include "net/retry_delay.h"

#include <algorithm>

namespace Velmar {

void RetryDelay::Failed(int64_t atMs) {
  if (Waiting(atMs)) return;
  delayMs_ = delayMs_ == 0 ? firstMs_ : std::min(delayMs_ * 2, longestMs_);
  retryAtMs_ = atMs + delayMs_;
}

void RetryDelay::Answered() {
  delayMs_ = 0;
  retryAtMs_ = 0;
}

}  // namespace Velmar
