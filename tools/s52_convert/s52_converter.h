#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

class PresLib;
class S57Dictionary;

// Regenerates the program's presentation library and object dictionary from
// the public S-52 and S-57 sources: reads "chartsymbols.xml", its symbol sheet
// "rastersymbols-day.png", "s57objectclasses.csv" and "s57attributes.csv" from
// the input folder, builds
// the JSON forms (LibraryBuilder, CatalogueBuilder), packs them with the
// library's own packer, reads the packed files back and checks them, and only
// then writes into the output folder:
//   velmar.pslb, velmar.pslb.json, velmar.pslb.meta, velmar.pslb.report.txt,
//   velmar.dict, velmar.dict.json, velmar.dict.meta.
// The meta files record the converter's version, each source's SHA-256 and
// item counts, and the packed file's size and SHA-256, so that tests can check
// the compiled-in files against the run that made them without the sources.
class S52Converter {
 public:
  static constexpr const char* kVersion = "s52_convert 2";

  // The point symbols the chart portrayal looks up by name once after loading.
  static const std::vector<std::string>& WellKnownSymbols();
  // The first symbols of the digit series whose ten digits must have
  // consecutive indices.
  static const std::vector<std::string>& DigitSeries();
  // The object classes the chart portrayal looks up by acronym.
  static const std::vector<std::string>& WellKnownClasses();

  // Returns an empty text when the library resolves every well-known symbol
  // and keeps every digit series consecutive; otherwise what is wrong.
  static std::string CheckLibrary(const PresLib& lib);
  // Returns an empty text when the dictionary has every well-known class.
  static std::string CheckDictionary(const S57Dictionary& dict);

  // Runs the whole regeneration. On success summary tells what was written;
  // on failure nothing is written (or replaced) and error says why.
  static bool Run(const std::string& inputDir, const std::string& outputDir, std::string& summary, std::string& error);
};

// Returns the SHA-256 of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace Velmar
