// Feeds arbitrary text to the pilotage-plan document reader the way its
// channel client does: parse, then read (a failed read leaves a cleared
// document).
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "cloud/space_document.h"
#include "core/bounded_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  nlohmann::json value;
  std::string why;
  if (Velmar::ReadBoundedJson(text, value, why) != Velmar::DocumentRead::kRead) return 0;
  Velmar::SpaceDocument doc;
  if (!doc.FromJson(value)) doc.Clear();
  if (doc.mmsis.size() > doc.items.size()) __builtin_trap();
  return 0;
}
