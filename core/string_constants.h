#pragma once

#include <string_view>

namespace Velmar {

// The degree sign of position texts, a narrow (UTF-8) text: U+00B0.
inline constexpr std::string_view kDegreeSign = "\xC2\xB0";

}  // namespace Velmar
