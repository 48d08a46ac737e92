// Feeds text to both instruction parsers against a small library; what they
// make must survive the binary round trip with equal hashes (symbol groups,
// directions and sectors store no body, but the parsers never make them).
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/inst_fuzz_support.h"
#include "s52/inst.h"
#include "s52/inst_parser.h"
#include "s52/pres_lib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Velmar::PresLib& lib = Velmar::fuzzing::SampleLibrary();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> bytes;
  Velmar::InstList s52;
  Velmar::ParseS52Instructions(text, &lib, s52);
  Velmar::fuzzing::RoundTripOrAbort(s52, lib, bytes);
  Velmar::InstList style;
  Velmar::ParseStyleInstructions(text, &lib, style);
  Velmar::fuzzing::RoundTripOrAbort(style, lib, bytes);
  Velmar::InstList bare;
  Velmar::ParseS52Instructions(text, nullptr, bare);
  return 0;
}
