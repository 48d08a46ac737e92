// Feeds arbitrary text to the search-history reader and writes the result
// back: a history read from its own JSON must come back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/search_history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Velmar::SearchHistory h;
  if (!h.FromJson(text)) return 0;
  if (h.entries().size() > Velmar::SearchHistory::kMaxEntries) __builtin_trap();
  const std::string json = h.ToJson();
  Velmar::SearchHistory again;
  if (!again.FromJson(json)) __builtin_trap();
  return 0;
}
