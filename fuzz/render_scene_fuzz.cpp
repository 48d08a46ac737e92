// Arbitrary bytes as the render tool's scene file: the scene reader must
// refuse what it cannot use with a reason, and apply the rest without
// crashing, in a data folder of the fuzzer's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_home.h"
#include "nav/target_registry.h"
#include "tools/chart_render/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Velmar::fuzzing::WriteFuzzFile("scene.json", data, size);
  std::string why;
  if (!scene::LoadScene(path, why) && why.empty()) std::abort();
  Velmar::g_targetRegistry.Clear();
  return 0;
}
