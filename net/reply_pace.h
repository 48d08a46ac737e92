#pragma once

#include <cstdint>
#include <deque>
#include <utility>

namespace Velmar {

// Watches the pace of one reply from its first byte on, as a low-speed
// limit: a reply that does not end, and over a window of the last windowS
// seconds brings fewer than kSlowLinkBytesPerS x windowS bytes, moves slower
// than the slowest link the program works over and cannot finish in time.
// It is behind from then on. A reply that is late to start is the idle
// limit's matter: nothing counts before its first byte. One thread.
class ReplyPace {
 public:
  // windowS: the span the pace is judged over; 0 judges nothing.
  explicit ReplyPace(uint32_t windowS = 0) : windowS_(windowS) {}

  // Counts bytes of the reply that came at nowMs (steady clock); the first
  // byte starts the watch.
  void Add(uint64_t bytes, int64_t nowMs);
  // Returns true once the reply has been under way for at least the window
  // and brought fewer than the floor's worth over its last windowS seconds.
  bool Behind(int64_t nowMs);

  uint32_t windowS() const { return windowS_; }
  // The bytes a window must bring: kSlowLinkBytesPerS x windowS.
  uint64_t FloorBytes() const;

 private:
  // Notes the bytes counted when each second since the first byte began, so
  // that the count at the window's start is at hand; forgets older seconds.
  void Mark(int64_t nowMs);

  const uint32_t windowS_;
  int64_t firstMs_ = -1;  // the first byte's time; -1 until it came
  uint64_t total_ = 0;
  // (second since the first byte, bytes counted when it began), oldest first.
  std::deque<std::pair<int64_t, uint64_t>> marks_;
};

}  // namespace Velmar
