/*
 * Checks that a manual clock stands in for the one GetClock returns while it is in scope, and that
 * AdvanceMs moves steady and calendar time together.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

namespace Velmar {
namespace {

TEST(ClockTest, ManualClockReplacesTheProcessClockForItsLifetime) {
  const int64_t before = GetClock().SteadyMs();
  {
    ScopedManualClock manual(5000, 1700000000123);
    EXPECT_EQ(GetClock().SteadyMs(), 5000);
    EXPECT_EQ(GetClock().CalendarSeconds(), 1700000000);
    manual.AdvanceMs(2500);
    EXPECT_EQ(GetClock().SteadyMs(), 7500);
    EXPECT_EQ(GetClock().CalendarMs(), 1700000002623);
  }
  EXPECT_GE(GetClock().SteadyMs(), before);
}

}  // namespace
}  // namespace Velmar
