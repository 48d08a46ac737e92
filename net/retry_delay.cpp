#include "net/retry_delay.h"

#include <algorithm>

namespace Velmar {

void RetryDelay::Failed(int64_t nowMs) {
  if (Waiting(nowMs)) return;
  delayMs_ = delayMs_ == 0 ? kFirstMs : std::min(delayMs_ * 2, kLongestMs);
  retryAtMs_ = nowMs + delayMs_;
}

void RetryDelay::Answered() {
  delayMs_ = 0;
  retryAtMs_ = 0;
}

}  // namespace Velmar
