// Feeds bytes to the S-57 cell converter's look-up table readers, as the
// library's XML source and as the compact text form; whatever reads must
// write a text that reads, and reads the same from the second pass on, and
// the entry chosen for any attributes must be one whose conditions hold, or
// the table's fallback.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/enc_convert/s52_lookup_table.h"

namespace {

using Velmar::S52Lookup;
using Velmar::S52LookupTable;

bool AllHold(const S52Lookup& e, const S52LookupTable::AttributeFn& attribute) {
  for (const std::string& c : e.conditions) {
    if (!S52LookupTable::ConditionHolds(c, attribute)) return false;
  }
  return true;
}

// The choice for an entry's table and class: an entry of that class whose
// conditions hold, else the table's fallback; null only when no entry of
// the class holds and the table has no fallback. Only the first entries are
// checked, the check being quadratic.
void CheckChoices(const S52LookupTable& table, const S52LookupTable::AttributeFn& attribute) {
  const std::vector<S52Lookup>& all = table.entries();
  for (size_t i = 0; i < all.size() && i < 64; ++i) {
    const S52Lookup& e = all[i];
    const S52Lookup* chosen = table.Choose(e.table, e.objectClass, attribute);
    bool classHolds = false;
    bool fallback = false;
    for (const S52Lookup& other : all) {
      if (other.table != e.table) continue;
      fallback = fallback || other.objectClass == "######";
      classHolds = classHolds || (other.objectClass == e.objectClass && AllHold(other, attribute));
    }
    if (chosen == nullptr) {
      if (classHolds || fallback) std::abort();
      continue;
    }
    if (chosen->table != e.table) std::abort();
    if (chosen->objectClass == e.objectClass && AllHold(*chosen, attribute)) continue;
    // Otherwise it is the fallback (whose own conditions need not hold), and
    // only when no entry of the class holds.
    if (chosen->objectClass != "######" || classHolds) std::abort();
  }
}

void Exercise(const S52LookupTable& table, std::string_view text) {
  const std::string value(text.substr(0, 16));
  const S52LookupTable::AttributeFn attribute = [&value](std::string_view acronym) -> const std::string* {
    return acronym.size() == 6 && acronym[0] == value.c_str()[0] ? &value : nullptr;
  };
  CheckChoices(table, attribute);
  // The text form reads, and after one pass it holds: a condition with a '|'
  // of its own (two of the library's have one) comes back cut in two, which
  // writes the same line again.
  std::string why;
  S52LookupTable again;
  if (!again.ReadText(table.ToText(), why)) std::abort();
  S52LookupTable third;
  if (!third.ReadText(again.ToText(), why) || third.ToText() != again.ToText()) std::abort();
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
