// Any text loaded into the point, line and area style tables: a load either
// refuses and leaves the table as it was, or fills it with styles that hold
// only instructions of the table's kind and whose names all look up.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/inst_fuzz_support.h"
#include "layers/symbol_table.h"

namespace {

void CheckTable(const Velmar::SymbolTable& table) {
  for (const auto& style : table.entries) {
    if (!table.Find(style->name)) std::abort();
    for (size_t i = 0; i < style->instructions.size(); ++i) {
      if (!table.Keeps(style->instructions[i]->type)) std::abort();
    }
  }
  if (table.byName.size() > table.entries.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Velmar::PresLib& lib = Velmar::fuzzing::SampleLibrary();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (uint8_t kind = 1; kind <= 3; ++kind) {
    Velmar::SymbolTable table(kind);
    table.Load(R"j([{"name":"kept","inst":""}])j", &lib);
    if (!table.Load(text, &lib) && (table.entries.size() != 1 || !table.Find("kept"))) std::abort();
    CheckTable(table);
  }
  return 0;
}
