#pragma once

// The ranges that numbers and positions typed by the user must lie in, each
// with the message (UTF-8) that refuses a value outside it. Every limit is
// written here once: the forms that take a value and the command-line options
// that take the same value check it against the same range, and show the
// same message.

#include <cstdint>
#include <optional>
#include <string_view>

namespace Velmar {

struct ValueRange {
  double min = 0;
  double max = 0;
  bool minOpen = false;  // min itself lies outside
  std::string_view refusal;

  // True when the value lies in the range; a NaN never does.
  constexpr bool Holds(double value) const { return (minOpen ? value > min : value >= min) && value <= max; }
};

namespace Ranges {

// Position sources.
inline constexpr ValueRange kTcpPort{1, 65535, false, "端口应为 1-65535 之间的整数"};
inline constexpr ValueRange kComPort{1, 1024, false, "串口号应为 1-1024 之间的整数"};
inline constexpr std::string_view kHostMissing = "请输入服务器地址";
inline constexpr std::string_view kHostInvalid = "服务器地址不合法";
// The serial port takes only the standard speeds within these bounds.
inline constexpr ValueRange kBaudRate{300, 921600, false, "波特率应为 4800、9600、38400、115200 等标准值"};

// Display.
inline constexpr ValueRange kSymbolScale{0, 5, true, "符号比例应大于 0 且不超过 5"};
inline constexpr ValueRange kFontScale{0, 5, true, "文字比例应大于 0 且不超过 5"};
inline constexpr ValueRange kScreenSizeInches{9, 200, false, "屏幕尺寸应在 9-200 英寸之间"};

// Alarms and route limits. The cross-track limit is one kind of value for the
// alarm and for a waypoint.
inline constexpr ValueRange kCrossTrackM{0, 1852, false, "偏离航线应在 0-1852 米之间"};
inline constexpr ValueRange kDcpaM{0, 18520, false, "DCPA应在 0-18520 米之间"};
inline constexpr ValueRange kTcpaS{0, 3600, false, "TCPA应在 0-60 分钟之间"};
inline constexpr ValueRange kWaypointSpeedKn{0, 50, false, "限速应在 0-50 节之间"};
inline constexpr ValueRange kSafeDistanceNm{0, 10, false, "安全距离应在 0-10 海里之间"};

// Depths.
inline constexpr ValueRange kShallowContourM{0, 20, false, "浅水等深线应在 0-20 米之间"};
inline constexpr ValueRange kSafetyContourM{0, 30, false, "安全等深线应在 0-30 米之间"};
inline constexpr ValueRange kDeepContourM{0, 100, false, "深水等深线应在 0-100 米之间"};
inline constexpr ValueRange kDepthMarginCm{-2000, 2000, false, "水深富余应在 -2000 到 2000 厘米之间"};

// The own ship's dimensions as stored (decimetres, the draught millimetres):
// the largest values the own ship takes.
inline constexpr ValueRange kShipLengthDm{0, 10219, false, "输入船长非法"};
inline constexpr ValueRange kShipWidthDm{0, 1259, false, "输入船宽非法"};
inline constexpr ValueRange kToPortDm{0, 629, false, "输入左舷距非法"};
inline constexpr ValueRange kToSternDm{0, 5109, false, "输入船尾距非法"};
inline constexpr ValueRange kDraughtMm{0, 25499, false, "输入吃水非法"};

// A heading fixed by hand, hundredths of a degree.
inline constexpr ValueRange kHeadingCentiDeg{0, 35900, false, "船首向应在 0-359 度之间"};

// Positions typed as text, degrees.
inline constexpr ValueRange kLatitudeDeg{-90, 90, false, "请输入合法纬度（-90 到 90 度）"};
inline constexpr ValueRange kLongitudeDeg{-180, 180, false, "请输入合法经度（-180 到 180 度）"};

}  // namespace Ranges

// Returns the number the whole text holds (blanks around it allowed), when it
// is a finite decimal number; nothing for any other text.
std::optional<double> DecimalText(std::string_view text);
// Returns the whole number the text holds (blanks around it allowed) when it
// lies in the range; nothing for any other text.
std::optional<int64_t> WholeNumberIn(std::string_view text, const ValueRange& range);
// Returns why a server host text is refused, empty when it is taken: a name
// or address of letters, digits, '.', '-', '_' and ':' (an IPv6 address),
// with at least one letter or digit.
std::string_view HostRefusal(std::string_view host);

}  // namespace Velmar
