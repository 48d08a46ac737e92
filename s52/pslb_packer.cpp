/*
 * Converts the presentation library and the object dictionary between JSON text and their binary
 * form, in both directions. Packing parses the text, checks it while filling the in-memory
 * structures, and then appends the binary fields in a fixed order; unpacking runs the binary
 * readers and dumps what they produced as JSON. The library passes through a PresLib either way,
 * while the dictionary is packed straight from plain entry lists. The pack and unpack functions
 * return false with a reason that names the place of the first problem, and they keep no state
 * between calls.
 */
#include "s52/pslb_packer.h"

#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "core/reader.h"
#include "s52/byte_cursor.h"
#include "s52/inst_parser.h"
#include "s52/pres_lib.h"
#include "s52/s57_dictionary.h"

namespace Velmar {

using json = nlohmann::json;

namespace {

// The greatest length in bytes, not characters, accepted for a name; it is also the largest value
// a 16-bit field can hold.
constexpr size_t kMaxName = 0xFFFF;
// Limit for one dictionary record, counted without the length field that precedes it.
constexpr size_t kMaxDictRecord = 1048576;

// Reads a required integer member and accepts it only within lo..hi, so callers can narrow the
// result without loss. A number such as 1.0 is a float to the JSON library and is refused. hi must
// not be negative, because it is also compared as an unsigned value.
bool IntMember(const json& obj, const char* key, int64_t lo, int64_t hi, int64_t& out, std::string& error,
               const std::string& where) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) {
    error = where + ": \"" + key + "\" must be an integer";
    return false;
  }
  // Large unsigned values have to be refused before the signed conversion below.
  // 18446744073709551615 would otherwise turn into -1 and pass a range that starts at INT32_MIN.
  if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(hi)) {
    error = where + ": \"" + key + "\" is out of range";
    return false;
  }
  out = it->is_number_unsigned() ? static_cast<int64_t>(it->get<uint64_t>()) : it->get<int64_t>();
  if (out < lo || out > hi) {
    error = where + ": \"" + key + "\" is out of range";
    return false;
  }
  return true;
}

// Reads "r,g,b" with each channel 0..255.
bool ParseRgb(const json& value, Color& out) {
  if (!value.is_string()) return false;
  std::vector<std::string> pieces;
  if (SplitAndTrim(value.get<std::string>(), ",", pieces) != 3) return false;
  uint8_t channel[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::string& p = pieces[i];
    // One to three digits and nothing else, so std::stoi can neither throw nor see a sign. "256"
    // still gets through here and is stopped by the comparison with 255; "007" is accepted as 7.
    if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    const int v = std::stoi(p);
    if (v > 255) return false;
    channel[i] = static_cast<uint8_t>(v);
  }
  // The text has no alpha channel, so each colour is made opaque.
  out = Color(channel[0], channel[1], channel[2], 255);
  return true;
}

// The reverse of ParseRgb. Alpha is dropped, and leading zeros do not survive a round trip:
// "007,0,0" comes back as "7,0,0".
std::string RgbText(const Color& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Fills the colour set from the "colors" object. On failure the set may be left partly filled;
// PresLibFromJson then clears the whole library.
bool LoadColours(const json& doc, ColorSet& colors, std::string& error) {
  const auto it = doc.find("colors");
  if (it == doc.end() || !it->is_object()) {
    error = "\"colors\" must be an object";
    return false;
  }
  const auto names = it->find("names");
  if (names == it->end() || !names->is_array()) {
    error = "colors: \"names\" must be an array of strings";
    return false;
  }
  std::vector<std::string> list;
  for (const json& n : *names) {
    if (!n.is_string() || n.get_ref<const std::string&>().size() > kMaxName) {
      error = "colors: \"names\" must be an array of strings";
      return false;
    }
    list.push_back(n.get<std::string>());
  }
  // The names must be set before any table is added: SetNames drops the existing tables, and each
  // table is measured against the number of names.
  colors.SetNames(std::move(list));
  const auto tables = it->find("tables");
  // Tables are optional; a library with names alone is accepted.
  if (tables == it->end()) return true;
  if (!tables->is_array()) {
    error = "colors: \"tables\" must be an array";
    return false;
  }
  for (size_t t = 0; t < tables->size(); ++t) {
    const json& table = (*tables)[t];
    const std::string where = "colors.tables[" + std::to_string(t) + "]";
    int64_t palette = 0;
    if (!table.is_object()) {
      error = where + " must be an object";
      return false;
    }
    if (!IntMember(table, "palette", 0, 255, palette, error, where)) return false;
    const auto values = table.find("colors");
    if (values == table.end() || !values->is_array() || values->size() != colors.names.size()) {
      error = where + ": \"colors\" must hold one \"r,g,b\" text per colour name";
      return false;
    }
    std::vector<Color> colours(values->size());
    for (size_t i = 0; i < values->size(); ++i) {
      if (!ParseRgb((*values)[i], colours[i])) {
        error = where + ": colour " + std::to_string(i) + " is not an \"r,g,b\" text of 0..255";
        return false;
      }
    }
    // The number of colours was compared with the names above, so a refusal here means that the
    // palette already has a table.
    if (!colors.AddTable(static_cast<uint8_t>(palette), std::move(colours))) {
      error = where + ": a second table for palette " + std::to_string(palette);
      return false;
    }
  }
  return true;
}

// Finds the first item of a collection that failed to load and says why.
template <typename Item>
std::string DiagnoseCollection(const json& array, const char* key) {
  // Runs only after the collection as a whole was refused. It loads the items again one at a time,
  // because the collection's own loader reports just true or false.
  if (!array.is_array()) return std::string("\"") + key + "\" must be an array";
  std::set<std::string, std::less<>> seen;
  for (size_t i = 0; i < array.size(); ++i) {
    Item item;
    const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
    if (!item.LoadJson(array[i])) {
      std::string name;
      if (array[i].is_object() && array[i].contains("name") && array[i]["name"].is_string()) {
        name = " (\"" + array[i]["name"].get<std::string>() + "\")";
      }
      return where + name + ": a missing or invalid key, or an invalid path or pen";
    }
    // Reports the later of two equal names: for "A", "B", "A" the message points at index 2.
    if (!seen.insert(item.name).second) return where + ": the name \"" + item.name + "\" is used twice";
  }
  // Reached when every item loads alone and no name repeats, so no single item can be blamed.
  return std::string(key) + ": invalid";
}

// Names the binary form could not carry unchanged.
bool CheckNameLengths(const Symbols& collection, const char* key, std::string& error) {
  // Covers the item's own name and the names its strokes refer to: pen and brush colours for a
  // path, the called symbol for a symbol call. A path may lack a pen or a brush, hence the null
  // tests.
  for (const auto& item : collection.items) {
    bool ok = item->name.size() <= kMaxName;
    for (const auto& stroke : item->strokes) {
      if (stroke->type == Stroke::kPath) {
        const auto& p = static_cast<const SkPath&>(*stroke);
        ok = ok && (!p.pen || p.pen->colorName.size() <= kMaxName) &&
             (!p.brush || p.brush->colorName.size() <= kMaxName);
      } else {
        ok = ok && static_cast<const SkSC&>(*stroke).symbolName.size() <= kMaxName;
      }
    }
    if (!ok) {
      // Only the first 64 bytes of the item's name are quoted, since that name may itself be the
      // overlong one.
      error = std::string(key) + ": a name longer than 65535 bytes in \"" + item->name.substr(0, 64) + "\"";
      return false;
    }
  }
  return true;
}

// Loads one required collection. Item serves only to pick the element type for the diagnosis, so
// it has to match the collection passed in, such as Linestyle for the line styles.
template <typename Item>
bool LoadCollection(const json& doc, const char* key, Symbols& collection, std::string& error) {
  const auto it = doc.find(key);
  if (it == doc.end()) {
    error = std::string("\"") + key + "\" is missing";
    return false;
  }
  if (!collection.LoadJson(*it)) {
    error = DiagnoseCollection<Item>(*it, key);
    return false;
  }
  return CheckNameLengths(collection, key, error);
}

// Turns the parser's exceptions into a false result with a reason; doc keeps its former value when
// parsing throws.
bool ParseDocument(std::string_view text, json& doc, std::string& error) {
  try {
    doc = json::parse(text);
    return true;
  } catch (const json::exception& e) {
    error = std::string("not a JSON document: ") + e.what();
    return false;
  }
}

// Writes with an indent of one space and a final newline. The dump throws when a string is not
// valid UTF-8, which names read from a binary file may cause, so that case becomes an error here.
bool DumpDocument(const json& doc, std::string& text, std::string& error) {
  try {
    text = doc.dump(1);
    text += '\n';
    return true;
  } catch (const json::exception& e) {
    error = std::string("cannot be written as JSON: ") + e.what();
    return false;
  }
}

// Returns null with the reason in error when the bytes are empty or their number does not fit the
// reader's 32-bit size.
std::unique_ptr<MemReader> ReaderOver(std::span<const uint8_t> bytes, std::string& error) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    error = bytes.empty() ? "the file is empty" : "the file is too large";
    return nullptr;
  }
  return std::make_unique<MemReader>(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// --- dictionary -----------------------------------------------------------

bool LoadDictEntries(const json& doc, const char* key, bool attribute, std::vector<S57DictEntry>& out,
                     std::string& error) {
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) {
    error = std::string("\"") + key + "\" must be an array";
    return false;
  }
  // Codes and acronyms must be unique within one list only. Classes and attributes are loaded by
  // separate calls, so a class and an attribute may share a code.
  std::set<int64_t> codes;
  std::set<std::string, std::less<>> acronyms;
  for (size_t i = 0; i < it->size(); ++i) {
    const json& e = (*it)[i];
    const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
    if (!e.is_object()) {
      error = where + " must be an object";
      return false;
    }
    S57DictEntry entry;
    int64_t v = 0;
    if (!IntMember(e, "code", INT32_MIN, INT32_MAX, v, error, where)) return false;
    entry.code = static_cast<int32_t>(v);
    if (!IntMember(e, "prop1", 0, 255, v, error, where)) return false;
    entry.prop1 = static_cast<uint8_t>(v);
    if (!IntMember(e, "prop2", 0, 255, v, error, where)) return false;
    entry.prop2 = static_cast<uint8_t>(v);
    // Only attributes carry prop3; in a class entry the key is ignored if present.
    if (attribute) {
      if (!IntMember(e, "prop3", 0, 255, v, error, where)) return false;
      entry.prop3 = static_cast<uint8_t>(v);
    }
    const auto acronym = e.find("acronym");
    const auto name = e.find("name");
    if (acronym == e.end() || !acronym->is_string() || name == e.end() || !name->is_string()) {
      error = where + ": \"acronym\" and \"name\" must be strings";
      return false;
    }
    entry.acronym = acronym->get<std::string>();
    entry.name = name->get<std::string>();
    const auto tr = e.find("translations");
    if (tr != e.end()) {
      // WriteDictEntries stores the number of translations in 16 bits, so 65535 is the most an
      // entry may have. Leaving the key out is allowed and gives an entry without translations.
      if (!tr->is_object() || tr->size() > 0xFFFF) {
        error = where + ": \"translations\" must be an object of strings";
        return false;
      }
      for (const auto& [k, val] : tr->items()) {
        if (!val.is_string() || k.size() > kMaxName || val.get_ref<const std::string&>().size() > kMaxName) {
          error = where + ": \"translations\" must be an object of strings";
          return false;
        }
        entry.translations[k] = val.get<std::string>();
      }
    }
    if (entry.acronym.size() > kMaxName || entry.name.size() > kMaxName) {
      error = where + ": a name longer than 65535 bytes";
      return false;
    }
    if (!codes.insert(entry.code).second || !acronyms.insert(entry.acronym).second) {
      error = where + ": the code or the acronym \"" + entry.acronym + "\" is used twice";
      return false;
    }
    out.push_back(std::move(entry));
  }
  return true;
}

// Appends each entry as a byte length followed by its record. On failure the entries already
// written stay in out, and the caller discards them.
bool WriteDictEntries(const std::vector<S57DictEntry>& entries, bool attribute, std::vector<uint8_t>& out,
                      std::string& error) {
  std::vector<uint8_t> body;
  for (const auto& e : entries) {
    // The record is built in its own buffer because its length has to be written ahead of it.
    body.clear();
    PutI32(body, e.code);
    PutU8(body, e.prop1);
    PutU8(body, e.prop2);
    if (attribute) PutU8(body, e.prop3);
    PutName(body, e.acronym);
    PutName(body, e.name);
    PutU16(body, static_cast<uint16_t>(e.translations.size()));
    for (const auto& [k, v] : e.translations) {
      PutName(body, k);
      PutName(body, v);
    }
    // Names that each pass the length check can still add up to too much: seventeen translations
    // of 65535 bytes come to 1114095 bytes.
    if (body.size() > kMaxDictRecord) {
      error = "the record of \"" + e.acronym + "\" is longer than 1048576 bytes";
      return false;
    }
    PutI32(out, static_cast<int32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  return true;
}

// Produces the keys LoadDictEntries expects, so the result can be packed again. "translations" is
// written even when empty.
json DictEntryToJson(const S57DictEntry& e, bool attribute) {
  json obj = json::object();
  obj["code"] = e.code;
  obj["prop1"] = e.prop1;
  obj["prop2"] = e.prop2;
  if (attribute) obj["prop3"] = e.prop3;
  obj["acronym"] = e.acronym;
  obj["name"] = e.name;
  json tr = json::object();
  for (const auto& [k, v] : e.translations) tr[k] = v;
  obj["translations"] = std::move(tr);
  return obj;
}

// Names the first pen or brush colour that is not among the colour names, and
// the first symbol call that stayed unresolved (no such symbol, or a call back
// into itself), with the collection, item and stroke where it stands.
std::string StrokeFault(const PresLib& lib, const Stroke& stroke) {
  // A missing pen or brush is no fault. When both colours are unknown, the pen is the one
  // reported.
  if (stroke.type == Stroke::kPath) {
    const auto& path = static_cast<const SkPath&>(stroke);
    if (path.pen && lib.colors.IndexOf(path.pen->colorName) < 0) {
      return "\"pen\" colour \"" + path.pen->colorName + "\" is not in \"colors\"";
    }
    if (path.brush && lib.colors.IndexOf(path.brush->colorName) < 0) {
      return "\"brush\" colour \"" + path.brush->colorName + "\" is not in \"colors\"";
    }
    return std::string();
  }
  const auto& call = static_cast<const SkSC&>(stroke);
  // The target is set by PresLib::ResolveSymbolCalls, so this test means something only after that
  // has run. For an unresolved call, looking the name up tells a missing symbol from a cycle or
  // too deep nesting.
  if (call.target >= 0) return std::string();
  if (lib.symbols.Find(call.symbolName) < 0) {
    return "\"symbolName\" \"" + call.symbolName + "\" is no point symbol";
  }
  return "\"symbolName\" \"" + call.symbolName + "\" calls back into itself or nests too deeply";
}

// Stops at the first fault. Whatever collection is checked, symbol calls are looked up among the
// library's point symbols.
bool CheckReferences(const PresLib& lib, const Symbols& collection, const char* key, std::string& error) {
  for (size_t i = 0; i < collection.items.size(); ++i) {
    const Symbol& item = *collection.items[i];
    for (size_t k = 0; k < item.strokes.size(); ++k) {
      const std::string fault = StrokeFault(lib, *item.strokes[k]);
      if (!fault.empty()) {
        error = std::string(key) + "[" + std::to_string(i) + "] (\"" + item.name + "\"), strokes[" + std::to_string(k) +
                "]: " + fault;
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Replaces the contents of lib, and leaves it empty on failure. Unknown colour names and
// unresolvable symbol calls do not make it fail; only the separate reference check rejects them.
bool PresLibFromJson(const json& doc, PresLib& lib, std::string& error) {
  lib.Clear();
  if (!doc.is_object()) {
    error = "the library must be a JSON object";
    return false;
  }
  try {
    int64_t version = 0;
    if (!IntMember(doc, "version", INT32_MIN, INT32_MAX, version, error, "library") ||
        !LoadColours(doc, lib.colors, error) || !LoadCollection<Symbol>(doc, "symbols", lib.symbols, error) ||
        !LoadCollection<Linestyle>(doc, "linestyles", lib.linestyles, error) ||
        !LoadCollection<Pattern>(doc, "patterns", lib.patterns, error)) {
      lib.Clear();
      return false;
    }
    lib.version = static_cast<int32_t>(version);
  } catch (const json::exception& e) {
    error = e.what();
    lib.Clear();
    return false;
  }
  // Must wait until the collections are complete, because line styles and patterns call point
  // symbols too, and a symbol may call one that stands later in the list.
  lib.ResolveSymbolCalls();
  return true;
}

// Builds the document PresLibFromJson reads. Tables come out in ascending palette order, since
// they are kept in a map, and the JSON library sorts object keys, so the order of assignments here
// does not shape the text.
json PresLibToJson(const PresLib& lib) {
  json doc = json::object();
  doc["version"] = lib.version;
  json colors = json::object();
  colors["names"] = lib.colors.names;
  json tables = json::array();
  for (const auto& [id, table] : lib.colors.tables) {
    json t = json::object();
    t["palette"] = id;
    json values = json::array();
    for (const Color& c : table->colors) values.push_back(RgbText(c));
    t["colors"] = std::move(values);
    tables.push_back(std::move(t));
  }
  colors["tables"] = std::move(tables);
  doc["colors"] = std::move(colors);
  json symbols = json::array(), linestyles = json::array(), patterns = json::array();
  lib.symbols.SaveJson(symbols);
  lib.linestyles.SaveJson(linestyles);
  lib.patterns.SaveJson(patterns);
  doc["symbols"] = std::move(symbols);
  doc["linestyles"] = std::move(linestyles);
  doc["patterns"] = std::move(patterns);
  return doc;
}

// Appends to out without clearing it. The order of the fields is the format: tag, version, name
// section, tables, symbols, line styles, patterns. A change here needs the same change in
// PresLib::Read.
void WritePresLib(const PresLib& lib, std::vector<uint8_t>& out) {
  for (uint8_t b : {uint8_t('P'), uint8_t('S'), uint8_t('L'), uint8_t(0)}) PutU8(out, b);
  PutI32(out, lib.version);
  // Collected separately because the section's byte length precedes its contents.
  std::vector<uint8_t> section;
  PutI32(section, static_cast<int32_t>(lib.colors.names.size()));
  for (const auto& name : lib.colors.names) PutName(section, name);
  PutI32(out, static_cast<int32_t>(section.size()));
  out.insert(out.end(), section.begin(), section.end());
  PutI32(out, static_cast<int32_t>(lib.colors.tables.size()));
  for (const auto& [id, table] : lib.colors.tables) {
    // Five bytes for the palette id and the colour count, then three per colour: a table of 63
    // colours has the length 194. Alpha is not stored.
    PutI32(out, static_cast<int32_t>(5 + 3 * table->colors.size()));
    PutU8(out, id);
    PutI32(out, static_cast<int32_t>(table->colors.size()));
    for (const Color& c : table->colors) {
      PutU8(out, c.r);
      PutU8(out, c.g);
      PutU8(out, c.b);
    }
  }
  lib.symbols.WriteBinary(out);
  lib.linestyles.WriteBinary(out);
  lib.patterns.WriteBinary(out);
}

namespace {

// Shared by the two public variants. The output is cleared only after parsing and checks have
// succeeded, so a failed call leaves the caller's bytes as they were.
bool PackPresLib(std::string_view jsonText, bool checkReferences, std::vector<uint8_t>& out, std::string& error) {
  json doc;
  if (!ParseDocument(jsonText, doc, error)) return false;
  PresLib lib;
  if (!PresLibFromJson(doc, lib, error)) return false;
  if (checkReferences && (!CheckReferences(lib, lib.symbols, "symbols", error) ||
                          !CheckReferences(lib, lib.linestyles, "linestyles", error) ||
                          !CheckReferences(lib, lib.patterns, "patterns", error))) {
    return false;
  }
  out.clear();
  WritePresLib(lib, out);
  return true;
}

}  // namespace

bool PackPresLib(std::string_view jsonText, std::vector<uint8_t>& out, std::string& error) {
  return PackPresLib(jsonText, false, out, error);
}

// Differs from PackPresLib in refusing a library whose strokes name an unknown colour or hold an
// unresolved symbol call.
bool PackPresLibChecked(std::string_view jsonText, std::vector<uint8_t>& out, std::string& error) {
  return PackPresLib(jsonText, true, out, error);
}

bool UnpackPresLib(std::span<const uint8_t> bytes, std::string& jsonText, std::string& error) {
  auto reader = ReaderOver(bytes, error);
  if (!reader) return false;
  PresLib lib;
  // Null adjusters keep the colours as stored; with adjusters, the changed colours would end up in
  // the JSON and be packed as if they were the originals.
  if (!lib.Read(reader.get(), nullptr)) {
    error = "not a well-formed presentation library";
    return false;
  }
  return DumpDocument(PresLibToJson(lib), jsonText, error);
}

// A document that fails to load leaves out untouched, whereas a record that proves too long while
// writing leaves it empty.
bool PackDictionary(std::string_view jsonText, std::vector<uint8_t>& out, std::string& error) {
  json doc;
  if (!ParseDocument(jsonText, doc, error)) return false;
  if (!doc.is_object()) {
    error = "the dictionary must be a JSON object";
    return false;
  }
  std::vector<S57DictEntry> classes, attributes;
  int64_t version = 0;
  try {
    if (!IntMember(doc, "version", INT32_MIN, INT32_MAX, version, error, "dictionary") ||
        !LoadDictEntries(doc, "classes", false, classes, error) ||
        !LoadDictEntries(doc, "attributes", true, attributes, error)) {
      return false;
    }
  } catch (const json::exception& e) {
    error = e.what();
    return false;
  }
  out.clear();
  for (uint8_t b : {uint8_t('D'), uint8_t('I'), uint8_t('C'), uint8_t(0)}) PutU8(out, b);
  PutI32(out, static_cast<int32_t>(version));
  // Both counts stand in the header, ahead of the records, which then follow with the classes
  // first.
  PutI32(out, static_cast<int32_t>(classes.size()));
  PutI32(out, static_cast<int32_t>(attributes.size()));
  if (!WriteDictEntries(classes, false, out, error) || !WriteDictEntries(attributes, true, out, error)) {
    out.clear();
    return false;
  }
  return true;
}

// The flag passed for each list matches the one used in packing, so prop3 appears for attributes
// only.
bool UnpackDictionary(std::span<const uint8_t> bytes, std::string& jsonText, std::string& error) {
  auto reader = ReaderOver(bytes, error);
  if (!reader) return false;
  S57Dictionary dict;
  if (!dict.Read(reader.get())) {
    error = "not a well-formed object dictionary";
    return false;
  }
  json doc = json::object();
  doc["version"] = dict.version;
  json classes = json::array(), attributes = json::array();
  for (const auto& e : dict.classes) classes.push_back(DictEntryToJson(*e, false));
  for (const auto& e : dict.attributes) attributes.push_back(DictEntryToJson(*e, true));
  doc["classes"] = std::move(classes);
  doc["attributes"] = std::move(attributes);
  return DumpDocument(doc, jsonText, error);
}

}  // namespace Velmar
