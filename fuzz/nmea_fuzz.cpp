// Runs arbitrary text through the NMEA parser, line by line so that the
// sentences act on each other's state, and checks what a result promises.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nav/nmea_parser.h"
#include "nav/target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Velmar::NmeaParser parser;
  parser.Parse(text);
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    const int result = parser.Parse(text.substr(begin, end - begin));
    const Velmar::NmeaState& s = parser.state();
    if (result < Velmar::NmeaParser::kNone || result > Velmar::NmeaParser::kHdt) std::abort();
    if ((result == Velmar::NmeaParser::kRmc || result == Velmar::NmeaParser::kGga) && s.fixStatus != 'A') std::abort();
    // A position is taken only within 90 and 180 degrees.
    if (s.fixStatus == 'A' && !Velmar::IsValidPosition(s.latMicroDeg, s.lonMicroDeg)) std::abort();
    // A refused sentence says why; a taken one gives no reason.
    if ((result == Velmar::NmeaParser::kNone) != (parser.rejection() != Velmar::NmeaParser::Rejection::kNone)) {
      std::abort();
    }
    if (result == Velmar::NmeaParser::kRot && s.rotStatus != 'A') std::abort();
    if (s.talker[2] != '\0') std::abort();
    begin = end + 1;
  }
  return 0;
}
