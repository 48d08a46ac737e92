// Runs arbitrary text through the AIS decoder, line by line so that fragments
// meet, and checks that every decoded text stays inside its array.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "nav/ais_decoder.h"

namespace {

void CheckText(const char* text, size_t capacity) {
  if (strnlen(text, capacity) >= capacity) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Velmar::AisDecoder decoder;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    const int result = decoder.Decode(text.substr(begin, end - begin));
    if (result < Velmar::AisDecoder::kNone || result > Velmar::AisDecoder::kLongRange) std::abort();
    // A refused sentence says why; a decoded one gives no reason.
    if ((result == Velmar::AisDecoder::kNone) != (decoder.rejection() != Velmar::AisDecoder::Rejection::kNone)) {
      std::abort();
    }
    const auto& v = decoder.staticVoyageReport();
    CheckText(v.callSign, sizeof v.callSign);
    CheckText(v.name, sizeof v.name);
    CheckText(v.destination, sizeof v.destination);
    CheckText(decoder.extendedClassBReport().name, sizeof decoder.extendedClassBReport().name);
    CheckText(decoder.staticPartA().name, sizeof decoder.staticPartA().name);
    CheckText(decoder.staticPartB().callSign, sizeof decoder.staticPartB().callSign);
    CheckText(decoder.atonReport().name, sizeof decoder.atonReport().name);
    CheckText(decoder.atonReport().nameExtension, sizeof decoder.atonReport().nameExtension);
    begin = end + 1;
  }
  // The text clean-up on whatever the input holds.
  std::string copy(text.substr(0, 64));
  Velmar::CleanAisText(copy.data());
  return 0;
}
