#pragma once

// Shared by the instruction fuzzers: the sample library they read against and
// the binary round trip every instruction list must survive.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "s52/inst.h"
#include "s52/pres_lib.h"
#include "tests/support/preslib_samples.h"

namespace Velmar::fuzzing {

// The sample library, loaded once; aborts when it cannot be.
inline const PresLib& SampleLibrary() {
  static PresLib* lib = [] {
    auto* l = new PresLib;
    if (!testdata::LoadSamplePresLib(*l)) std::abort();
    return l;
  }();
  return *lib;
}

inline uint32_t Hash(const InstBS& inst) {
  uint32_t seed = 0;
  inst.HashInto(seed);
  return seed;
}

// Writes the list into bytes (emptied first) and reads it back; aborts unless
// it reads whole into as many instructions with equal hashes. Returns what was
// read back.
inline InstList RoundTripOrAbort(const InstList& list, const PresLib& lib, std::vector<uint8_t>& bytes) {
  bytes.clear();
  WriteInstList(list, bytes, &lib);
  InstList back;
  if (!ReadInstList(back, bytes, &lib) || back.size() != list.size()) std::abort();
  for (size_t i = 0; i < list.size(); ++i) {
    if (Hash(*back[i]) != Hash(*list[i])) std::abort();
  }
  return back;
}

}  // namespace Velmar::fuzzing
