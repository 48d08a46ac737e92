// A weather-port document from arbitrary bytes, read as the other-tools
// panel's weather button reads it: refused or read whole, never deeper than
// the reader's bound and never past the bytes.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cloud/msgpack_body.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

size_t Depth(const nlohmann::json& value) {
  size_t deepest = 0;
  if (value.is_structured()) {
    for (const auto& element : value) deepest = std::max(deepest, Depth(element));
    return deepest + 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  nlohmann::json document;
  if (!Velmar::ReadMsgpackBody(bytes, document)) return 0;
  Check(Depth(document) <= Velmar::kMaxMsgpackDepth + 1);
  return 0;
}
