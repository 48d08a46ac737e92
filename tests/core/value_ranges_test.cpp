// The readers of typed numbers and host names that the forms and the command
// line share, and the edges of a range.
#include "core/value_ranges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace Velmar {
namespace {

// Comparisons with NaN are false, so a check that only rejected values below or above the limits
// would let NaN in.
TEST(ValueRangesTest, RangesHoldTheirEdgesAndNoNaN) {
  EXPECT_TRUE(Ranges::kTcpPort.Holds(1));
  EXPECT_TRUE(Ranges::kTcpPort.Holds(65535));
  EXPECT_FALSE(Ranges::kTcpPort.Holds(65536));
  EXPECT_FALSE(Ranges::kSymbolScale.Holds(0));  // open at its low end
  EXPECT_TRUE(Ranges::kSymbolScale.Holds(0.01));
  EXPECT_TRUE(Ranges::kDepthMarginCm.Holds(-2000));
  EXPECT_FALSE(Ranges::kLatitudeDeg.Holds(std::nan("")));
  EXPECT_FALSE(Ranges::kLatitudeDeg.Holds(INFINITY));
}

TEST(ValueRangesTest, TextsAreWholeNumbersOnlyWhenTheyAreNothingElse) {
  // An empty optional means the text is refused. The port column needs a whole number within the
  // port range, while the decimal column takes a finite number of either sign, with a fraction or
  // an exponent.
  const struct {
    const char* text;
    std::optional<int64_t> port;
    std::optional<double> decimal;
  } cases[] = {
      {"4001", 4001, 4001},
      {" 4001\t", 4001, 4001},
      {"+80", 80, 80},
      {"0", std::nullopt, 0},
      {"65536", std::nullopt, 65536},
      {"-1", std::nullopt, -1},
      {"80.5", std::nullopt, 80.5},
      {"1e3", std::nullopt, 1000},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"80 80", std::nullopt, std::nullopt},
      {"0x50", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt},
      {"1e999", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, 1e20},
  };
  for (const auto& c : cases) {
    // "65536" is a whole number but fails the range, and "1e3" fails for its exponent although it
    // equals 1000. The twenty-digit text is too large for int64_t, yet reads as the double 1e20.
    EXPECT_EQ(WholeNumberIn(c.text, Ranges::kTcpPort), c.port) << c.text;
    EXPECT_EQ(DecimalText(c.text), c.decimal) << c.text;
  }
}

TEST(ValueRangesTest, HostsAreNamesOrAddresses) {
  const struct {
    const char* host;
    const char* refusal;
  } cases[] = {
      {"192.168.1.1", ""},
      {"gps-box_2.local", ""},
      {"fe80::1", ""},
      {"", "请输入服务器地址"},
      {"...", "服务器地址不合法"},
      {"10.0.0.1 ", "服务器地址不合法"},
      {"host/path", "服务器地址不合法"},
      {"主机", "服务器地址不合法"},
  };
  // An accepted host gives an empty refusal. A missing host has its own message, and a trailing
  // space is refused here, whereas the number readers above skip blanks around the text.
  for (const auto& c : cases) EXPECT_EQ(HostRefusal(c.host), c.refusal) << c.host;
  // 253 characters is the longest host accepted.
  EXPECT_EQ(HostRefusal(std::string(254, 'a')), "服务器地址不合法");
  EXPECT_EQ(HostRefusal(std::string(253, 'a')), "");
}

}  // namespace
}  // namespace Velmar
