// A point correction's label blob from arbitrary bytes: decoding must never
// read past the blob, and a decoded label's text must be exactly the length
// the blob announces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "nav/correction_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* copy = new uint8_t[size];  // exact size, so a read past it is caught
  if (size > 0) std::memcpy(copy, data, size);
  Velmar::CorrectionLabel label;
  if (Velmar::DecodeCorrectionLabel(std::span<const uint8_t>(copy, size), label)) {
    const size_t n = size_t(copy[0]) | size_t(copy[1]) << 8;
    if (label.text.size() != n || size < 12 + n || n == 0) std::abort();
  }
  delete[] copy;
  return 0;
}
