// Feeds text to both instruction parsers against a small library; what they
// make must survive the binary round trip with equal hashes.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "s52/inst.h"
#include "s52/inst_parser.h"
#include "s52/pres_lib.h"
#include "tests/support/preslib_samples.h"

namespace {

const Velmar::PresLib& Library() {
  static Velmar::PresLib* lib = [] {
    auto* l = new Velmar::PresLib;
    if (!Velmar::testdata::LoadSamplePresLib(*l)) std::abort();
    return l;
  }();
  return *lib;
}

void RoundTrip(const Velmar::InstList& list, const Velmar::PresLib& lib) {
  std::vector<uint8_t> bytes;
  Velmar::WriteInstList(list, bytes, &lib);
  Velmar::InstList back;
  if (!Velmar::ReadInstList(back, bytes, &lib) || back.size() != list.size()) std::abort();
  for (size_t i = 0; i < list.size(); ++i) {
    // Symbol groups, directions and sectors store no body; the parsers never
    // make them.
    uint32_t a = 0, b = 0;
    list[i]->HashInto(a);
    back[i]->HashInto(b);
    if (a != b) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Velmar::PresLib& lib = Library();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Velmar::InstList s52;
  Velmar::ParseS52Instructions(text, &lib, s52);
  RoundTrip(s52, lib);
  Velmar::InstList style;
  Velmar::ParseStyleInstructions(text, &lib, style);
  RoundTrip(style, lib);
  Velmar::InstList bare;
  Velmar::ParseS52Instructions(text, nullptr, bare);
  return 0;
}
