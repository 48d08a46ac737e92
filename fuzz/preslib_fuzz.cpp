// Feeds bytes to the presentation-library reader and, when they look like a
// JSON document, to the library's JSON loader. Whatever loads must survive
// every walk over it (boxes, path texts, JSON) and write back into bytes that
// read again into the same library.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/reader.h"
#include "s52/pres_lib.h"
#include "s52/pslb_packer.h"

namespace {

void Exercise(const Velmar::PresLib& lib) {
  for (const Velmar::Symbols* c :
       {static_cast<const Velmar::Symbols*>(&lib.symbols), static_cast<const Velmar::Symbols*>(&lib.linestyles),
        static_cast<const Velmar::Symbols*>(&lib.patterns)}) {
    for (const auto& item : c->items) {
      (void)Velmar::SymbolBounds(item->strokes, &lib);
      for (const auto& s : item->strokes) {
        if (s->type == Velmar::Stroke::kPath) (void)static_cast<const Velmar::SkPath&>(*s).PathText();
      }
    }
  }
  std::vector<uint8_t> first;
  Velmar::WritePresLib(lib, first);
  Velmar::MemReader reader(first.data(), static_cast<int32_t>(first.size()));
  Velmar::PresLib again;
  if (!again.Read(&reader, nullptr)) std::abort();
  std::vector<uint8_t> second;
  Velmar::WritePresLib(again, second);
  if (first != second) std::abort();
  try {
    (void)Velmar::PresLibToJson(lib).dump();
  } catch (const nlohmann::json::exception&) {
    // Names that are not UTF-8 cannot be shown as JSON; the packer reports it.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Velmar::MemReader reader(data, static_cast<int32_t>(size));
  Velmar::PresLib lib;
  if (lib.Read(&reader, nullptr)) Exercise(lib);

  if (size > 0 && data[0] == '{') {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    std::string error;
    if (!doc.is_discarded() && Velmar::PresLibFromJson(doc, lib, error)) Exercise(lib);
  }
  return 0;
}
