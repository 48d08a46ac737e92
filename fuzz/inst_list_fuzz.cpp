// Feeds bytes to the binary instruction-list reader against a small library.
// Whatever is read must write back into bytes that read again into equal
// instructions (same hashes), and survive copying, comparing and sorting.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/inst_fuzz_support.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Velmar::fuzzing::Hash;
  const Velmar::PresLib& lib = Velmar::fuzzing::SampleLibrary();
  Velmar::InstList list;
  Velmar::ReadInstList(list, std::span<const uint8_t>(data, size), &lib);

  std::vector<uint8_t> bytes;
  const Velmar::InstList back = Velmar::fuzzing::RoundTripOrAbort(list, lib, bytes);
  for (size_t i = 0; i < list.size(); ++i) {
    if (Hash(*list[i]->Clone()) != Hash(*list[i])) std::abort();
  }
  std::vector<uint8_t> again;
  Velmar::WriteInstList(back, again, &lib);
  if (again != bytes) std::abort();

  Velmar::InstList copy = Velmar::CopyInstList(list);
  copy.SortForDisplay();
  (void)Velmar::InstListEqual(list, copy);
  return 0;
}
