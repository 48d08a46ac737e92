// Feeds bytes to the S-57 cell converter's look-up table readers, as the
// library's XML source and as the compact text form; whatever reads must
// write back to a text that reads the same, and choosing an entry with any
// attributes must stay in bounds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/enc_convert/s52_lookup_table.h"

namespace {

void Exercise(const Velmar::S52LookupTable& table, std::string_view text) {
  const std::string value(text.substr(0, 16));
  const auto attribute = [&value](std::string_view acronym) -> const std::string* {
    return acronym.size() == 6 && acronym[0] == value.c_str()[0] ? &value : nullptr;
  };
  for (const Velmar::S52Lookup& e : table.entries()) {
    const Velmar::S52Lookup* chosen = table.Choose(e.table, e.objectClass, attribute);
    if (chosen == nullptr) std::abort();  // the entry itself has that table and class
  }
  std::string why;
  Velmar::S52LookupTable again;
  if (!again.ReadText(table.ToText(), why) || again.ToText() != table.ToText()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;
  Velmar::S52LookupTable table;
  if (table.ReadXml(text, why)) Exercise(table, text);
  if (table.ReadText(text, why)) Exercise(table, text);
  return 0;
}
