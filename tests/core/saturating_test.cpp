#include "core/saturating.h"

#include <gtest/gtest.h>

#include <limits>

namespace Velmar {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(SaturatingTest, DifferencesBeyondTheRangeStopAtItsEnds) {
  struct Case {
    const char* what;
    int64_t a, b, difference;
  };
  const Case cases[] = {
      {"an ordinary difference", 1700000000, 1699999990, 10},
      {"the largest that fits", kMax, 0, kMax},
      {"the smallest that fits", -1, kMax, kMin},
      {"now less the smallest time", 1700000000, kMin, kMax},
      {"zero less the smallest time", 0, kMin, kMax},
      {"minus one less the smallest time fits", -1, kMin, kMax},
      {"the smallest time less now", kMin, 1700000000, kMin},
      {"the largest less the smallest", kMax, kMin, kMax},
      {"the smallest less the largest", kMin, kMax, kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SaturatingSub(c.a, c.b), c.difference);
  }
}

TEST(SaturatingTest, SumsBeyondTheRangeStopAtItsEnds) {
  struct Case {
    int64_t a, b, sum;
  };
  for (const Case& c : {Case{1700000000, 3600, 1700003600}, Case{1700000000, kMax, kMax}, Case{-5, kMin, kMin},
                        Case{kMax, -1, kMax - 1}}) {
    EXPECT_EQ(SaturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
  }
}

}  // namespace
}  // namespace Velmar
