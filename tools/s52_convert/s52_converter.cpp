#include "tools/s52_convert/s52_converter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include <openssl/evp.h>

#include "core/file_util.h"
#include "core/reader.h"
#include "s52/pres_lib.h"
#include "s52/pslb_packer.h"
#include "s52/s57_dictionary.h"
#include "tools/s52_convert/catalogue_builder.h"
#include "tools/s52_convert/library_builder.h"
#include "tools/s52_convert/raster_tracer.h"
#include "tools/s52_convert/xml_element.h"
#include "core/pending_file.h"

namespace Velmar {

namespace {

constexpr const char* kSymbolsSource = "chartsymbols.xml";
constexpr const char* kDaySheetSource = "rastersymbols-day.png";
constexpr const char* kClassesSource = "s57objectclasses.csv";
constexpr const char* kAttributesSource = "s57attributes.csv";
constexpr const char* kLibraryFile = "velmar.pslb";
constexpr const char* kDictionaryFile = "velmar.dict";
constexpr size_t kMaxSourceBytes = 64u << 20;

bool ReadWholeFile(const std::filesystem::path& path, std::string& out, std::string& error) {
  // Read the way the program reads its files: a pipe in its place is
  // refused, never waited on, and a file beyond the bound is never read.
  std::vector<uint8_t> bytes;
  std::string why;
  const Velmar::FileReadResult read = Velmar::ReadFileBytes(path.string(), kMaxSourceBytes, bytes, why);
  if (read == Velmar::FileReadResult::kTooLarge) {
    error = path.string() + " is larger than expected (" + why + ")";
    return false;
  }
  if (read != Velmar::FileReadResult::kRead) {
    error = "cannot read " + path.string() + ": " + why;
    return false;
  }
  out.assign(bytes.begin(), bytes.end());
  return true;
}

// Writes every file under a temporary name first and renames them all only
// when every write succeeded, so a failed run leaves the old files.
bool WriteFiles(const std::filesystem::path& folder, const std::map<std::string, std::string>& files,
                std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> renames;
  bool ok = true;
  for (const auto& [name, content] : files) {
    const std::filesystem::path target = folder / name;
    const std::filesystem::path temp = folder / (name + ".tmp");
    // Opened the way the program's writers open a file: a pipe or a link
    // left at the temporary name is refused, never waited on or followed.
    std::string why;
    const int fd = Velmar::OpenFileForWriting(temp.string(), true, why);
    bool written = fd >= 0 && Velmar::WriteAllBytes(fd, content.data(), content.size());
    if (!written && fd >= 0) why = std::strerror(errno);
    if (fd >= 0 && ::close(fd) != 0 && written) {
      written = false;
      why = std::strerror(errno);
    }
    if (fd >= 0) renames.emplace_back(temp, target);
    if (!written) {
      error = "cannot write " + temp.string() + ": " + why;
      ok = false;
      break;
    }
  }
  for (const auto& [temp, target] : renames) {
    if (ok) {
      std::string why;
      if (!Velmar::PutInPlace(temp.string(), target.string(), why)) {
        error = "cannot replace " + target.string() + ": " + why;
        ok = false;
      }
    }
    if (!ok) std::filesystem::remove(temp, ec);
  }
  return ok;
}

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

int CountSource(const LibraryInventory& inv, const std::string& collection, const std::string& source) {
  int n = 0;
  for (const auto& item : inv.items) n += item.collection == collection && item.source == source ? 1 : 0;
  return n;
}

int CountCollection(const LibraryInventory& inv, const std::string& collection) {
  int n = 0;
  for (const auto& item : inv.items) n += item.collection == collection ? 1 : 0;
  return n;
}

std::string LibraryMeta(const LibraryInventory& inv, const std::string& sourceSha, const std::string& sheetSha,
                        const std::vector<uint8_t>& packed, const PresLib& lib) {
  std::ostringstream m;
  m << "# Written by " << S52Converter::kVersion << " (tools/s52_convert); do not edit.\n"
    << "converter=" << S52Converter::kVersion << "\n"
    << "source=" << kSymbolsSource << "\n"
    << "source.sha256=" << sourceSha << "\n"
    << "source.symbol_entries=" << inv.symbolEntries << "\n"
    << "source.symbol_names=" << inv.symbolNames << "\n"
    << "source.linestyle_entries=" << inv.lineStyleEntries << "\n"
    << "source.linestyle_names=" << inv.lineStyleNames << "\n"
    << "source.pattern_entries=" << inv.patternEntries << "\n"
    << "source.pattern_names=" << inv.patternNames << "\n"
    << "source.sheet=" << kDaySheetSource << "\n"
    << "source.sheet.sha256=" << sheetSha << "\n"
    << "library.version=" << lib.version << "\n"
    << "library.colours=" << lib.colors.names.size() << "\n"
    << "library.palettes=";
  bool first = true;
  for (const auto& [id, table] : lib.colors.tables) {
    m << (first ? "" : ",") << static_cast<int>(id);
    first = false;
  }
  m << "\n"
    << "library.symbols=" << lib.symbols.size() << "\n"
    << "library.symbols.vector=" << CountSource(inv, "symbol", "vector") << "\n"
    << "library.symbols.traced=" << CountSource(inv, "symbol", "traced") << "\n"
    << "library.symbols.generated=" << CountSource(inv, "symbol", "generated") << "\n"
    << "library.linestyles=" << lib.linestyles.size() << "\n"
    << "library.linestyles.traced=" << CountSource(inv, "linestyle", "traced") << "\n"
    << "library.patterns=" << lib.patterns.size() << "\n"
    << "library.patterns.traced=" << CountSource(inv, "pattern", "traced") << "\n"
    << "output=" << kLibraryFile << "\n"
    << "output.bytes=" << packed.size() << "\n"
    << "output.sha256=" << Sha256Hex(AsText(packed)) << "\n";
  return m.str();
}

std::string LibraryReport(const LibraryInventory& inv) {
  std::ostringstream r;
  r << "# Items of " << kLibraryFile << " in index order and how each is drawn (" << S52Converter::kVersion << ").\n"
    << "#   vector     translated from the vector drawing of " << kSymbolsSource << "\n"
    << "#   traced     the source gives only a bitmap: traced from its cell of " << kDaySheetSource << "\n"
    << "#              into filled outlines, one per colour (listed again at the end)\n"
    << "#   generated  a safety-contour label digit the source lacks: drawn with the built-in\n"
    << "#              stroked digits\n"
    << "#\n# Names defined more than once in the source:\n";
  for (const auto& note : inv.notes) r << "#   " << note << "\n";
  r << "#\n# Counts: " << CountCollection(inv, "symbol") << " symbols (" << CountSource(inv, "symbol", "vector")
    << " vector, " << CountSource(inv, "symbol", "traced") << " traced, " << CountSource(inv, "symbol", "generated")
    << " generated), " << CountCollection(inv, "linestyle") << " line styles ("
    << CountSource(inv, "linestyle", "traced") << " traced), " << CountCollection(inv, "pattern") << " patterns ("
    << CountSource(inv, "pattern", "traced") << " traced)\n";
  for (const auto& item : inv.items) r << item.collection << " " << item.name << " " << item.source << "\n";
  r << "#\n# Traced items: the bitmap cell of " << kDaySheetSource
    << " (sheet pixels), the pixels drawn, the outlines\n# and the colours they were given.\n";
  for (const auto& item : inv.items) {
    if (item.source == "traced") r << "traced " << item.collection << " " << item.name << " " << item.detail << "\n";
  }
  return r.str();
}

std::string DictionaryMeta(const CatalogueInventory& inv, const std::string& classesSha,
                           const std::string& attributesSha, const std::vector<uint8_t>& packed,
                           const S57Dictionary& dict) {
  std::ostringstream m;
  m << "# Written by " << S52Converter::kVersion << " (tools/s52_convert); do not edit.\n"
    << "converter=" << S52Converter::kVersion << "\n"
    << "source.classes=" << kClassesSource << "\n"
    << "source.classes.sha256=" << classesSha << "\n"
    << "source.classes.rows=" << inv.classRows << "\n"
    << "source.attributes=" << kAttributesSource << "\n"
    << "source.attributes.sha256=" << attributesSha << "\n"
    << "source.attributes.rows=" << inv.attributeRows << "\n"
    << "library.version=" << dict.version << "\n"
    << "library.classes=" << dict.classes.size() << "\n"
    << "library.attributes=" << dict.attributes.size() << "\n";
  for (const auto& d : inv.dropped) m << "dropped=" << d << "\n";
  m << "output=" << kDictionaryFile << "\n"
    << "output.bytes=" << packed.size() << "\n"
    << "output.sha256=" << Sha256Hex(AsText(packed)) << "\n";
  return m.str();
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

const std::vector<std::string>& S52Converter::WellKnownSymbols() {
  static const std::vector<std::string> names = {
      "SOUNDS00", "SOUNDS10", "SOUNDS20", "SOUNDS30", "SOUNDS40", "SOUNDS50", "SOUNDSA1", "SOUNDSB1",
      "SOUNDSC2", "SOUNDG00", "SOUNDG10", "SOUNDG20", "SOUNDG30", "SOUNDG40", "SOUNDG50", "SOUNDGB1",
      "SOUNDGC2", "SAFCON00", "SAFCON10", "SAFCON20", "SAFCON30", "SAFCON40", "SAFCON50", "SAFCON60"};
  return names;
}

const std::vector<std::string>& S52Converter::DigitSeries() {
  static const std::vector<std::string> names = {"SOUNDS00", "SOUNDS10", "SOUNDS20", "SOUNDS30", "SOUNDS40",
                                                 "SOUNDS50", "SOUNDG00", "SOUNDG10", "SOUNDG20", "SOUNDG30",
                                                 "SOUNDG40", "SOUNDG50", "SAFCON00", "SAFCON10", "SAFCON20",
                                                 "SAFCON30", "SAFCON40", "SAFCON50", "SAFCON60"};
  return names;
}

const std::vector<std::string>& S52Converter::WellKnownClasses() {
  static const std::vector<std::string> names = {"DRGARE", "DEPARE", "COALNE", "OBSTRN", "UWTROC"};
  return names;
}

std::string S52Converter::CheckLibrary(const PresLib& lib) {
  std::string problems;
  for (const auto& name : WellKnownSymbols()) {
    if (lib.symbols.Find(name) < 0) problems += "symbol " + name + " is missing; ";
  }
  for (const auto& base : DigitSeries()) {
    const int32_t first = lib.symbols.Find(base);
    for (int d = 0; d < 10 && first >= 0; ++d) {
      const std::string name = base.substr(0, base.size() - 1) + static_cast<char>('0' + d);
      if (lib.symbols.Find(name) != first + d) {
        problems += "series " + base + ": " + name + " is not at index " + std::to_string(first + d) + "; ";
        break;
      }
    }
  }
  return problems;
}

std::string S52Converter::CheckDictionary(const S57Dictionary& dict) {
  std::string problems;
  for (const auto& acronym : WellKnownClasses()) {
    if (dict.FindObjectClass(acronym) == 0) problems += "object class " + acronym + " is missing; ";
  }
  return problems;
}

bool S52Converter::Run(const std::string& inputDir, const std::string& outputDir, std::string& summary,
                       std::string& error) {
  const std::filesystem::path in(inputDir);
  std::string symbolsXml, sheetPng, classesCsv, attributesCsv;
  if (!ReadWholeFile(in / kSymbolsSource, symbolsXml, error) || !ReadWholeFile(in / kDaySheetSource, sheetPng, error) ||
      !ReadWholeFile(in / kClassesSource, classesCsv, error) ||
      !ReadWholeFile(in / kAttributesSource, attributesCsv, error)) {
    return false;
  }
  RasterSheet daySheet;
  if (!daySheet.Decode(sheetPng, error)) {
    error = std::string(kDaySheetSource) + ": " + error;
    return false;
  }

  XmlElement root;
  if (!ParseXml(symbolsXml, root, error)) {
    error = std::string(kSymbolsSource) + ": " + error;
    return false;
  }
  if (root.name != "chartsymbols") {
    error = std::string(kSymbolsSource) + ": the root element is not <chartsymbols>";
    return false;
  }
  std::string libraryJson;
  LibraryInventory libraryInventory;
  if (!LibraryBuilder::Build(root, daySheet, libraryJson, libraryInventory, error)) {
    error = std::string(kSymbolsSource) + ": " + error;
    return false;
  }
  std::vector<uint8_t> libraryBytes;
  if (!PackPresLib(libraryJson, libraryBytes, error)) {
    error = "packing the library: " + error;
    return false;
  }
  PresLib lib;
  MemReader libReader(libraryBytes.data(), static_cast<int32_t>(libraryBytes.size()));
  if (!lib.Read(&libReader, nullptr)) {
    error = "the packed library does not read back";
    return false;
  }
  const int expectedSymbols = CountCollection(libraryInventory, "symbol");
  if (lib.symbols.size() != expectedSymbols || lib.linestyles.size() != libraryInventory.lineStyleNames ||
      lib.patterns.size() != libraryInventory.patternNames || lib.colors.tables.size() != 3) {
    error = "the packed library does not hold every item of the source";
    return false;
  }
  if (const std::string problems = CheckLibrary(lib); !problems.empty()) {
    error = "the library is incomplete: " + problems;
    return false;
  }

  std::string dictionaryJson;
  CatalogueInventory catalogueInventory;
  if (!CatalogueBuilder::Build(classesCsv, attributesCsv, dictionaryJson, catalogueInventory, error)) {
    return false;
  }
  std::vector<uint8_t> dictionaryBytes;
  if (!PackDictionary(dictionaryJson, dictionaryBytes, error)) {
    error = "packing the dictionary: " + error;
    return false;
  }
  S57Dictionary dict;
  MemReader dictReader(dictionaryBytes.data(), static_cast<int32_t>(dictionaryBytes.size()));
  if (!dict.Read(&dictReader)) {
    error = "the packed dictionary does not read back";
    return false;
  }
  if (const std::string problems = CheckDictionary(dict); !problems.empty()) {
    error = "the dictionary is incomplete: " + problems;
    return false;
  }

  const std::string symbolsSha = Sha256Hex(symbolsXml);
  std::map<std::string, std::string> files = {
      {kLibraryFile, AsText(libraryBytes)},
      {std::string(kLibraryFile) + ".json", libraryJson},
      {std::string(kLibraryFile) + ".meta",
       LibraryMeta(libraryInventory, symbolsSha, Sha256Hex(sheetPng), libraryBytes, lib)},
      {std::string(kLibraryFile) + ".report.txt", LibraryReport(libraryInventory)},
      {kDictionaryFile, AsText(dictionaryBytes)},
      {std::string(kDictionaryFile) + ".json", dictionaryJson},
      {std::string(kDictionaryFile) + ".meta",
       DictionaryMeta(catalogueInventory, Sha256Hex(classesCsv), Sha256Hex(attributesCsv), dictionaryBytes, dict)},
  };
  if (!WriteFiles(outputDir, files, error)) return false;

  std::ostringstream s;
  s << kLibraryFile << ": " << lib.colors.names.size() << " colours, " << lib.colors.tables.size() << " palettes, "
    << lib.symbols.size() << " symbols (" << CountSource(libraryInventory, "symbol", "traced") << " traced), "
    << lib.linestyles.size() << " line styles, " << lib.patterns.size() << " patterns ("
    << CountSource(libraryInventory, "pattern", "traced") << " traced), " << libraryBytes.size() << " bytes\n"
    << kDictionaryFile << ": " << dict.classes.size() << " object classes, " << dict.attributes.size()
    << " attributes, " << dictionaryBytes.size() << " bytes\n";
  for (const auto& d : catalogueInventory.dropped) s << "left out: " << d << "\n";
  s << "written to " << outputDir << "\n";
  summary = s.str();
  return true;
}

}  // namespace Velmar
