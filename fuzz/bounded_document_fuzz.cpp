// Arbitrary bytes as a JSON document and as a MessagePack body from outside:
// a document that is read is nested at most kMaxDocumentDepth levels and
// makes no more values than its bytes allow; one that is not is discarded
// with a reason. JSON the library accepts is never called malformed, and
// JSON it refuses is never read. (The library's MessagePack reader descends
// once per level, so it is not asked about input of any depth here.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bounded_document.h"

namespace {

using Json = nlohmann::json;

// Counts the values and member names of a document and its deepest nesting
// (a scalar at the top is at depth 0), without descending recursively.
void Measure(const Json& root, uint64_t& nodes, size_t& depth) {
  nodes = 0;
  depth = 0;
  std::vector<std::pair<const Json*, size_t>> open = {{&root, 0}};
  while (!open.empty()) {
    const auto [value, level] = open.back();
    open.pop_back();
    ++nodes;
    if (!value->is_structured()) continue;
    if (level + 1 > depth) depth = level + 1;
    for (auto it = value->begin(); it != value->end(); ++it) {
      if (value->is_object()) ++nodes;  // its name
      open.push_back({&*it, level + 1});
    }
  }
}

void Check(Velmar::DocumentRead read, const Json& out, const std::string& why, uint64_t bytes) {
  if (read != Velmar::DocumentRead::kRead) {
    if (!out.is_discarded() || why.empty()) std::abort();
    return;
  }
  if (out.is_discarded() || !why.empty()) std::abort();
  uint64_t nodes = 0;
  size_t depth = 0;
  Measure(out, nodes, depth);
  if (depth > Velmar::kMaxDocumentDepth || nodes > Velmar::MaxDocumentNodes(bytes)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json out;
  std::string why;
  const Velmar::DocumentRead read = Velmar::ReadBoundedJson(text, out, why);
  Check(read, out, why, size);
  const bool accepted = Json::accept(text);
  if ((read == Velmar::DocumentRead::kMalformed && accepted) || (read == Velmar::DocumentRead::kRead && !accepted)) {
    std::abort();
  }
  const std::span<const uint8_t> bytes(data, size);
  Check(Velmar::ReadBoundedMsgpack(bytes, out, why), out, why, size);
  return 0;
}
