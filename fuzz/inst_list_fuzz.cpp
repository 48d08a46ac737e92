// Feeds bytes to the binary instruction-list reader against a small library.
// Whatever is read must write back into bytes that read again into equal
// instructions (same hashes), and survive copying, comparing and sorting.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "s52/inst.h"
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

uint32_t Hash(const Velmar::InstBS& inst) {
  uint32_t seed = 0;
  inst.HashInto(seed);
  return seed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Velmar::PresLib& lib = Library();
  Velmar::InstList list;
  Velmar::ReadInstList(list, std::span<const uint8_t>(data, size), &lib);

  std::vector<uint8_t> bytes;
  Velmar::WriteInstList(list, bytes, &lib);
  Velmar::InstList back;
  if (!Velmar::ReadInstList(back, bytes, &lib) || back.size() != list.size()) std::abort();
  for (size_t i = 0; i < list.size(); ++i) {
    if (Hash(*back[i]) != Hash(*list[i]) || Hash(*list[i]->Clone()) != Hash(*list[i])) std::abort();
  }
  std::vector<uint8_t> again;
  Velmar::WriteInstList(back, again, &lib);
  if (again != bytes) std::abort();

  Velmar::InstList copy = Velmar::CopyInstList(list);
  copy.SortForDisplay();
  (void)Velmar::InstListEqual(list, copy);
  return 0;
}
