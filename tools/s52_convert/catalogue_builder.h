#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

// What the dictionary was made of, for the meta file.
struct CatalogueInventory {
  int classRows = 0;      // data rows of the object-class table
  int attributeRows = 0;  // data rows of the attribute table
  int classes = 0;        // entries kept
  int attributes = 0;
  std::vector<std::string> dropped;  // rows left out, and why
};

// Splits CSV text into rows of fields: fields separated by ',', optionally
// quoted with '"' (a doubled quote inside stands for one), rows ended by LF or
// CRLF; blank rows are skipped. False on an unterminated quote.
bool ParseCsv(std::string_view text, std::vector<std::vector<std::string>>& rows, std::string& error);

// Builds the S-57 object dictionary in its JSON form from the object-class and
// attribute tables of the S-57 catalogue (CSV with a header row naming the
// columns "Code", "Acronym", "ObjectClass" or "Attribute", "Class", and for
// attributes "Attributetype"). Entries keep the tables' order. The property
// bytes are:
//  - class category: G 0 (feature), M 1 (meta), C 2 (collection),
//    $ 3 (cartographic), anything else 0;
//  - attribute set: F 0 (feature), N 1 (national), S 2 (spatial), anything
//    else 0; value type: E 0, L 1, F 2, I 3, A 4, S 5;
//  - marker: 1 for codes of the IHO catalogue (below 16384), 8 for the codes
//    above it, which the inland and other extensions use.
// A row whose code or acronym an earlier row already has is left out (the
// dictionary allows neither twice) and listed in `dropped`. No translations
// are added: the source holds English names only.
class CatalogueBuilder {
 public:
  static constexpr int kVersion = 20170405;

  static bool Build(std::string_view classesCsv, std::string_view attributesCsv, std::string& jsonText,
                    CatalogueInventory& inventory, std::string& error);
};

}  // namespace Velmar
