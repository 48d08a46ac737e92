#include "net/reply_pace.h"

#include "net/http_cli.h"

namespace Velmar {

namespace {
constexpr int64_t kMsPerS = 1000;
}  // namespace

uint64_t ReplyPace::FloorBytes() const { return kSlowLinkBytesPerS * windowS_; }

void ReplyPace::Mark(int64_t nowMs) {
  const int64_t second = (nowMs - firstMs_) / kMsPerS;
  if (marks_.empty() || marks_.back().first < second) marks_.emplace_back(second, total_);
  // The newest mark at or before the window's start stays: it is the count
  // the window is measured from (a second without a call lends it the
  // earlier count, which only makes the window longer).
  const int64_t windowStart = second - static_cast<int64_t>(windowS_);
  while (marks_.size() > 1 && marks_[1].first <= windowStart) marks_.pop_front();
}

void ReplyPace::Add(uint64_t bytes, int64_t nowMs) {
  if (windowS_ == 0 || bytes == 0) return;
  if (firstMs_ < 0) firstMs_ = nowMs;
  Mark(nowMs);
  total_ += bytes;
}

bool ReplyPace::Behind(int64_t nowMs) {
  if (windowS_ == 0 || firstMs_ < 0) return false;
  Mark(nowMs);
  const int64_t second = (nowMs - firstMs_) / kMsPerS;
  if (second < static_cast<int64_t>(windowS_)) return false;
  return total_ - marks_.front().second < FloorBytes();
}

}  // namespace Velmar
