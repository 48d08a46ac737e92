// Feeds bytes to the object-dictionary reader; what loads must answer its own
// acronyms and codes.
#include <cstdint>
#include <cstdlib>

#include "core/reader.h"
#include "s52/s57_dictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (4u << 20)) return 0;
  Velmar::MemReader reader(data, static_cast<int32_t>(size));
  Velmar::S57Dictionary dict;
  if (!dict.Read(&reader)) {
    if (!dict.classes.empty() || !dict.attributes.empty()) std::abort();
    return 0;
  }
  for (const auto& e : dict.classes) {
    if (dict.FindObjectClass(e->acronym) != e->code) std::abort();
  }
  for (const auto& e : dict.attributes) {
    if (dict.FindAttribute(e->acronym) != e.get()) std::abort();
  }
  return 0;
}
