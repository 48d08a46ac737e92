#include "net/reply_pace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Velmar {
namespace {

// Feeds a reply's bytes second by second (bytesAt(s) arriving at s seconds
// and the given milliseconds past it) and returns the first time, in ms,
// at which the pace says it is behind; -1 when it never is within maxS.
int64_t BehindAtMs(uint32_t windowS, const std::function<uint64_t(int64_t)>& bytesAt, int64_t maxS,
                   int64_t offsetMs = 0) {
  ReplyPace pace(windowS);
  for (int64_t ms = 0; ms <= maxS * 1000; ms += 10) {
    if (ms % 1000 == offsetMs) pace.Add(bytesAt(ms / 1000), ms);
    if (pace.Behind(ms)) return ms;
  }
  return -1;
}

// Over a window of the idle limit a reply must bring a KiB a second once it
// has begun: a trickle is behind at the end of its first window, a reply at
// the floor or above never is, one late to start is judged from its first
// byte, and a dropout within the window costs a reply nothing while the
// link otherwise runs well above the floor.
TEST(ReplyPaceTest, AReplyBelowTheFloorOverAWindowIsBehind) {
  const struct {
    const char* name;
    uint32_t windowS;
    std::function<uint64_t(int64_t)> bytesAt;
    int64_t behindAtMs;  // -1: never, within a minute
  } cases[] = {
      {"a byte a second", 15, [](int64_t) { return uint64_t{1}; }, 15000},
      {"a byte a second, a window of 30 s", 30, [](int64_t) { return uint64_t{1}; }, 30000},
      {"just under the floor", 15, [](int64_t) { return uint64_t{950}; }, 15000},
      {"the floor", 15, [](int64_t) { return uint64_t{1024}; }, -1},
      {"late to start, then 2 KiB/s", 15, [](int64_t s) { return s < 25 ? uint64_t{0} : uint64_t{2048}; }, -1},
      {"8 KiB/s with a 10-s dropout", 15, [](int64_t s) { return s >= 20 && s < 30 ? uint64_t{0} : uint64_t{8192}; },
       -1},
      {"a burst, then a trickle", 15, [](int64_t s) { return s == 0 ? uint64_t{1} << 20 : uint64_t{1}; }, 16000},
      {"no window: never judged", 0, [](int64_t) { return uint64_t{1}; }, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BehindAtMs(c.windowS, c.bytesAt, 60), c.behindAtMs);
  }
}

// Bytes coming at any moment within a second count the same.
TEST(ReplyPaceTest, WhenInTheSecondBytesComeDoesNotMatter) {
  for (const int64_t offsetMs : {0, 10, 500, 990}) {
    SCOPED_TRACE(offsetMs);
    EXPECT_EQ(BehindAtMs(
                  15, [](int64_t) { return uint64_t{1100}; }, 60, offsetMs),
              -1);
    const int64_t at = BehindAtMs(
        15, [](int64_t) { return uint64_t{1}; }, 60, offsetMs);
    EXPECT_GE(at, 15000 + offsetMs);
    EXPECT_LE(at, 16000 + offsetMs);
  }
  EXPECT_EQ(ReplyPace(15).FloorBytes(), 15u * 1024u);
}

}  // namespace
}  // namespace Velmar
