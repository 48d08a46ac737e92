// Converts an S-57 cell (base file and its updates beside it) into a ".vec"
// chart cell portrayed with the S-52 look-up tables; or rebuilds the compact
// look-up tables from the library's XML source.

#include <cstdio>
#include <string>
#include <vector>

#include "core/arg_parser.h"
#include "core/module_resource.h"
#include "core/reader.h"
#include "s52/pres_lib.h"
#include "s52/s57_dictionary.h"
#include "tools/enc_convert/enc_converter.h"
#include "tools/enc_convert/s52_lookup_table.h"
#include "tools/enc_convert/s57_cell.h"

namespace {

constexpr char kUsage[] =
    "usage: enc_convert <cell.000> --output <cell.vec> [--lookups <file>] [--explain]\n"
    "       enc_convert <chartsymbols.xml> --write-lookups <file>\n"
    "Converts the S-57 cell, its updates (.001 ...) applied, into a chart cell;\n"
    "--explain prints per feature its class, record id and the record ids of the\n"
    "two chosen look-up entries. The second form rebuilds the look-up tables the\n"
    "converter uses (compiled in; --lookups reads another copy).\n";

template <typename T>
bool LoadResource(const char16_t* name, T& target) {
  Velmar::ResourceView view;
  if (!Velmar::LoadModuleResource(u"", name, u"VELMAR_RES", view)) return false;
  Velmar::MemReader reader(view.data, view.size);
  return target.Read(&reader);
}

bool ReadText(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

bool LoadLookups(const std::string& path, Velmar::S52LookupTable& table, std::string& why) {
  std::string text;
  if (path.empty()) {
    Velmar::ResourceView view;
    if (!Velmar::LoadModuleResource(u"", u"IDR_S52_LOOKUPS", u"VELMAR_RES", view)) {
      why = "the compiled-in look-up tables are missing";
      return false;
    }
    text.assign(reinterpret_cast<const char*>(view.data), size_t(view.size));
  } else if (!ReadText(path, text)) {
    why = "cannot read " + path;
    return false;
  }
  return table.ReadText(text, why);
}

int WriteLookups(const std::string& xmlPath, const std::string& outPath) {
  std::string xml, why;
  Velmar::S52LookupTable table;
  if (!ReadText(xmlPath, xml)) {
    std::fprintf(stderr, "enc_convert: cannot read %s\n", xmlPath.c_str());
    return 1;
  }
  if (!table.ReadXml(xml, why)) {
    std::fprintf(stderr, "enc_convert: %s: %s\n", xmlPath.c_str(), why.c_str());
    return 1;
  }
  const std::string text = table.ToText();
  std::FILE* f = std::fopen(outPath.c_str(), "wb");
  const bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if ((f != nullptr && std::fclose(f) != 0) || !ok) {
    std::fprintf(stderr, "enc_convert: cannot write %s\n", outPath.c_str());
    return 1;
  }
  return 0;
}

int Convert(const std::string& input, const std::string& output, const std::string& lookupsPath, bool explain) {
  Velmar::PresLib lib;
  Velmar::S57Dictionary dict;
  if (!LoadResource(u"IDR_VELMAR_PSLB", lib) || !LoadResource(u"IDR_VELMAR_DICT", dict)) {
    std::fprintf(stderr, "enc_convert: the compiled-in presentation library or dictionary does not load\n");
    return 1;
  }
  std::string why;
  Velmar::S52LookupTable lookups;
  if (!LoadLookups(lookupsPath, lookups, why)) {
    std::fprintf(stderr, "enc_convert: %s\n", why.c_str());
    return 1;
  }
  Velmar::S57Cell cell;
  if (!Velmar::ReadS57Cell(input, cell, why)) {
    std::fprintf(stderr, "enc_convert: %s\n", why.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes;
  std::string explanation;
  const Velmar::EncConverter converter(dict, lib, lookups);
  if (!converter.Convert(cell, bytes, why, explain ? &explanation : nullptr)) {
    std::fprintf(stderr, "enc_convert: %s: %s\n", input.c_str(), why.c_str());
    return 1;
  }
  std::FILE* f = std::fopen(output.c_str(), "wb");
  const bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if ((f != nullptr && std::fclose(f) != 0) || !ok) {
    std::fprintf(stderr, "enc_convert: cannot write %s\n", output.c_str());
    return 1;
  }
  std::fwrite(explanation.data(), 1, explanation.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output, lookups, writeLookups;
  bool explain = false;
  Velmar::ArgParser args("enc_convert", kUsage);
  args.AddPositional("input", &input);
  args.AddText("--output", &output);
  args.AddText("--lookups", &lookups);
  args.AddText("--write-lookups", &writeLookups);
  args.AddFlag("--explain", &explain);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  if (!writeLookups.empty()) return WriteLookups(input, writeLookups);
  if (output.empty()) {
    std::fprintf(stderr, "enc_convert: --output names the chart cell to write\n");
    return 2;
  }
  return Convert(input, output, lookups, explain);
}
