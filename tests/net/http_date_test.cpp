/*
 * Checks that ParseHttpDate turns the three HTTP date layouts into seconds since 1970 in UTC, and
 * gives -1 for text it cannot accept. One test reads the same instant in each layout; the other
 * runs a table of valid dates, range errors and malformed or cut-off strings.
 */
#include "net/http_date.h"

#include <gtest/gtest.h>

namespace Velmar {
namespace {

// 9075 days of 86400 s make 784080000, and 08:49:37 adds 31777.
constexpr int64_t kNov6Of1994 = 784111777;  // 1994-11-06 08:49:37 UTC

TEST(ParseHttpDate, ThreeFormsOfOneDate) {
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), kNov6Of1994);
  EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), kNov6Of1994);
  EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), kNov6Of1994);
}

TEST(ParseHttpDate, Table) {
  // Two-digit years are placed in a century: 38 gives 2038, while 70 gives 1970.
  const struct {
    const char* text;
    int64_t seconds;
  } cases[] = {
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Thu, 29 Feb 2024 23:59:59 GMT", 1709251199},
      {"Wed, 31 Dec 1969 23:59:59 GMT", -1},  // one second before 1970 reads as -1 too
      {"Friday, 01-Jan-38 00:00:00 GMT", 2145916800},
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {"Mon Feb 29 12:00:00 2000", 951825600},
      {"Tue Sep 30 01:02:03 2003", 1064883723},
      {"Sat Dec 11 23:59:59 1999", 944956799},
      {"Mon, 29 Feb 2021 00:00:00 GMT", -1},  // not a leap year
      {"Mon, 31 Apr 2021 00:00:00 GMT", -1},
      {"Mon, 00 Apr 2021 00:00:00 GMT", -1},
      {"Mon, 01 Apr 2021 24:00:00 GMT", -1},
      {"Mon, 01 Apr 2021 23:60:00 GMT", -1},
      {"Mon, 01 Xyz 2021 00:00:00 GMT", -1},
      {"Mon, 1 Apr 2021 00:00:00 GMT", -1},
      {"Mon, 01 Apr 21", -1},
      {"Mon Apr 1x 00:00:00 2021", -1},
      {"", -1},
      {"garbage", -1},
      {",", -1},
      {"Mon, 01 Apr 2021 00:00:0", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHttpDate(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace Velmar
