/*
 * Turns two CSV tables, object classes and attributes, into one JSON dictionary. Build runs
 * ReadTable on each; ReadTable splits the text with ParseCsv, finds its columns by header name and
 * checks and converts row after row. A malformed row ends the build with an error naming the table
 * and row, while a repeated code or acronym merely drops the row and notes it in the inventory.
 */
#include "tools/s52_convert/catalogue_builder.h"

#include <charconv>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

namespace Velmar {

using json = nlohmann::json;

namespace {

constexpr int kFirstExtensionCode = 16384;
constexpr int kIhoMarker = 1;
constexpr int kExtensionMarker = 8;

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// The whole text must be a number: "12a" fails because parsing stops before its end. Empty text
// and values too large for an int fail through ec, and a negative number fails the range test.
bool ParseCode(const std::string& text, int& out) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && out > 0 && out <= 65535;
}

int Marker(int code) { return code < kFirstExtensionCode ? kIhoMarker : kExtensionMarker; }

struct Columns {
  std::map<std::string, size_t> index;
  bool Find(const std::vector<std::string>& header, std::initializer_list<const char*> names, std::string& error) {
    // Header names are trimmed before they are matched, and columns may stand in any order. If a
    // name occurs twice, the later column is used.
    for (size_t i = 0; i < header.size(); ++i) index[Trim(header[i])] = i;
    for (const char* n : names) {
      if (index.count(n) == 0) {
        error = std::string("no column \"") + n + "\"";
        return false;
      }
    }
    return true;
  }
  std::string Get(const std::vector<std::string>& row, const char* name) const {
    // The name must be among those Find has checked, since at() throws for an unknown one. A row
    // shorter than the header gives empty text for its missing fields.
    const size_t i = index.at(name);
    return i < row.size() ? Trim(row[i]) : std::string();
  }
};

// Reads one table into entries; `attribute` selects the attribute layout.
bool ReadTable(std::string_view csv, bool attribute, json& entries, int& rowCount, CatalogueInventory& inventory,
               std::string& error) {
  const char* table = attribute ? "attribute table" : "object-class table";
  std::vector<std::vector<std::string>> rows;
  if (!ParseCsv(csv, rows, error)) {
    error = std::string(table) + ": " + error;
    return false;
  }
  if (rows.empty()) {
    error = std::string(table) + ": no header row";
    return false;
  }
  Columns cols;
  const bool found = attribute ? cols.Find(rows[0], {"Code", "Attribute", "Acronym", "Attributetype", "Class"}, error)
                               : cols.Find(rows[0], {"Code", "ObjectClass", "Acronym", "Class"}, error);
  if (!found) {
    error = std::string(table) + ": " + error;
    return false;
  }
  static const std::map<std::string, int> kClassCategory = {{"G", 0}, {"M", 1}, {"C", 2}, {"$", 3}};
  static const std::map<std::string, int> kAttributeSet = {{"F", 0}, {"N", 1}, {"S", 2}};
  static const std::map<std::string, int> kValueType = {{"E", 0}, {"L", 1}, {"F", 2}, {"I", 3}, {"A", 4}, {"S", 5}};
  std::set<int> codes;
  std::set<std::string> acronyms;
  entries = json::array();
  // Counts data rows including those dropped later, so the difference from the entries kept is the
  // number of duplicates.
  rowCount = static_cast<int>(rows.size()) - 1;
  for (size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    // The header is row 1, so the first data row is reported as row 2. Blank lines are not
    // counted, so this can differ from the line in a text editor.
    const std::string where = std::string(table) + " row " + std::to_string(r + 1);
    int code = 0;
    if (!ParseCode(cols.Get(row, "Code"), code)) {
      error = where + ": the code is not a number of 1 to 65535";
      return false;
    }
    const std::string acronym = cols.Get(row, "Acronym");
    const std::string name = cols.Get(row, attribute ? "Attribute" : "ObjectClass");
    if (acronym.empty() || acronym.size() > 0xFFFF || name.size() > 0xFFFF) {
      error = where + ": no valid acronym";
      return false;
    }
    // Checked before either value is recorded, so a dropped row reserves nothing. After 5/AAA, the
    // row 5/BBB is dropped, yet a later 6/BBB is kept. If both values are taken, the note names
    // the code.
    if (codes.count(code) != 0 || acronyms.count(acronym) != 0) {
      inventory.dropped.push_back(std::string(attribute ? "attribute " : "object class ") + acronym + " (" +
                                  std::to_string(code) + ", \"" + name + "\"): its " +
                                  (codes.count(code) != 0 ? "code" : "acronym") + " is taken by an earlier row");
      continue;
    }
    codes.insert(code);
    acronyms.insert(acronym);
    json e = json::object();
    e["code"] = code;
    e["acronym"] = acronym;
    e["name"] = name;
    const std::string cls = cols.Get(row, "Class");
    if (attribute) {
      const auto set = kAttributeSet.find(cls);
      const auto type = kValueType.find(cols.Get(row, "Attributetype"));
      // An unknown value type stops the build, whereas an unknown class falls back to 0 below.
      if (type == kValueType.end()) {
        error = where + ": unknown attribute type \"" + cols.Get(row, "Attributetype") + "\"";
        return false;
      }
      e["prop1"] = set == kAttributeSet.end() ? 0 : set->second;
      e["prop2"] = type->second;
      e["prop3"] = Marker(code);
    } else {
      const auto category = kClassCategory.find(cls);
      e["prop1"] = category == kClassCategory.end() ? 0 : category->second;
      e["prop2"] = Marker(code);
    }
    e["translations"] = json::object();
    entries.push_back(std::move(e));
  }
  return true;
}

}  // namespace

// Walks the text once, with quoted telling whether commas and line ends are data or separators.
// The line a,"b,""c""" gives two fields: a and b,"c".
bool ParseCsv(std::string_view text, std::vector<std::vector<std::string>>& rows, std::string& error) {
  rows.clear();
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;      // inside a quoted section
  bool rowHasData = false;  // the row holds a separator or a character
  size_t i = 0;
  auto endRow = [&] {
    // A blank line adds no row, but a lone comma adds a row of two empty fields, and a pair of
    // quotes a row of one.
    if (rowHasData) {
      row.push_back(std::move(field));
      rows.push_back(std::move(row));
    }
    row.clear();
    field.clear();
    rowHasData = false;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        // The pair is consumed together, so its second quote is not taken as the end of the quoted
        // section.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        // Leaves the field open: text after the closing quote is added to it, so "a"b reads as ab.
        quoted = false;
      } else {
        field += c;
      }
      ++i;
      continue;
    }
    if (c == '"') {
      quoted = true;
      rowHasData = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
      rowHasData = true;
    } else if (c == '\n') {
      endRow();
    } else if (c == '\r') {
      // part of a CRLF ending, or a stray carriage return: dropped
    } else {
      field += c;
      rowHasData = true;
    }
    ++i;
  }
  if (quoted) {
    error = "unterminated quoted field in row " + std::to_string(rows.size() + 1);
    rows.clear();
    return false;
  }
  // Stores a last row that has no line end; after a final newline there is nothing left and this
  // adds no row.
  endRow();
  return true;
}

bool CatalogueBuilder::Build(std::string_view classesCsv, std::string_view attributesCsv, std::string& jsonText,
                             CatalogueInventory& inventory, std::string& error) {
  inventory = CatalogueInventory{};
  jsonText.clear();
  json doc = json::object();
  doc["version"] = kVersion;
  json classes, attributes;
  // Classes are read first, and the attributes are not touched if that fails. Duplicates are
  // tracked per table, so a class and an attribute may share a code. On failure jsonText stays
  // empty, but the inventory may be partly filled.
  if (!ReadTable(classesCsv, false, classes, inventory.classRows, inventory, error) ||
      !ReadTable(attributesCsv, true, attributes, inventory.attributeRows, inventory, error)) {
    return false;
  }
  inventory.classes = static_cast<int>(classes.size());
  inventory.attributes = static_cast<int>(attributes.size());
  doc["classes"] = std::move(classes);
  doc["attributes"] = std::move(attributes);
  try {
    // dump throws when a string is not valid UTF-8, which the CSV steps do not check; the catch
    // turns that into an ordinary error.
    jsonText = doc.dump(1);
    jsonText += '\n';
  } catch (const json::exception& e) {
    error = std::string("the dictionary cannot be written as JSON: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace Velmar
