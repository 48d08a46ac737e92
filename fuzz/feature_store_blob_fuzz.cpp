// Feeds bytes to the feature store's FIELDS and STYLE blob readers. A schema
// that reads must write back into a blob that reads again into the same
// names and types; a style body must lie inside the blob and read as
// instructions without running past it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "core/feature_table.h"
#include "core/field_list.h"
#include "s52/inst.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> blob(data, size);

  Velmar::FieldList list;
  if (Velmar::ParseFieldsBlob(blob, list)) {
    for (int32_t i = 0; i < list.size(); ++i) {
      if (list.IndexOf(list.At(i)->name) != i) std::abort();  // names are unique
    }
    std::vector<uint8_t> again;
    if (Velmar::BuildFieldsBlob(list, again)) {
      Velmar::FieldList back;
      if (!Velmar::ParseFieldsBlob(again, back) || back.size() != list.size()) std::abort();
      for (int32_t i = 0; i < list.size(); ++i) {
        if (back.At(i)->name != list.At(i)->name || back.At(i)->type != list.At(i)->type) std::abort();
      }
    }
  } else if (list.size() != 0) {
    std::abort();  // a refused blob leaves the list as it was
  }

  const auto body = Velmar::StyleBlobBody(blob);
  if (body) {
    int32_t n;
    std::memcpy(&n, data, 4);
    if (n < 0 || body->data() != data + 4 || body->size() != static_cast<size_t>(n)) std::abort();
    Velmar::InstList instructions;
    Velmar::ReadInstList(instructions, *body, nullptr);
  }
  return 0;
}
