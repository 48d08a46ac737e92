// Arbitrary bytes as a base S-57 cell, read through GDAL's S-57 driver and
// converted as the cell converter does, with the compiled-in presentation
// library, dictionary and look-up tables: reading may refuse the file, but
// nothing may crash, and a cell that converts gives a non-empty chart file.
#include <cpl_error.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/module_resource.h"
#include "core/reader.h"
#include "fuzz/fuzz_home.h"
#include "s52/pres_lib.h"
#include "s52/s57_dictionary.h"
#include "tools/enc_convert/enc_converter.h"
#include "tools/enc_convert/s52_lookup_table.h"
#include "tools/enc_convert/s57_cell.h"

namespace {

template <typename T>
void LoadResource(const char16_t* name, T& target) {
  Velmar::ResourceView view;
  if (!Velmar::LoadModuleResource(u"", name, u"VELMAR_RES", view)) std::abort();
  Velmar::MemReader reader(view.data, view.size);
  if (!target.Read(&reader)) std::abort();
}

struct Resources {
  Resources() {
    LoadResource(u"IDR_VELMAR_PSLB", lib);
    LoadResource(u"IDR_VELMAR_DICT", dict);
    Velmar::ResourceView view;
    std::string why;
    if (!Velmar::LoadModuleResource(u"", u"IDR_S52_LOOKUPS", u"VELMAR_RES", view) ||
        !lookups.ReadText(std::string(reinterpret_cast<const char*>(view.data), view.size), why)) {
      std::abort();
    }
  }
  Velmar::PresLib lib;
  Velmar::S57Dictionary dict;
  Velmar::S52LookupTable lookups;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Resources resources;
  // A small cell only: GDAL reads the whole file for every input.
  if (size > (64u << 10)) return 0;
  const std::string path = Velmar::fuzzing::WriteFuzzFile("FUZZCELL.000", data, size);
  Velmar::S57Cell cell;
  std::string why;
  // GDAL's complaints about the damaged records would drown the fuzzer's own.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  const bool read = Velmar::ReadS57Cell(path, cell, why);
  CPLPopErrorHandler();
  if (!read) return 0;
  const Velmar::EncConverter converter(resources.dict, resources.lib, resources.lookups);
  std::vector<uint8_t> bytes;
  if (converter.Convert(cell, bytes, why, nullptr) && bytes.empty()) std::abort();
  return 0;
}
