#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Velmar {

class IReader;

// One S-57 object class or attribute of the dictionary. The three property
// bytes are kept as stored; nothing interprets them.
struct S57DictEntry {
  int32_t code = 0;
  uint8_t prop1 = 0;                                // class: category; attribute: attribute set
  uint8_t prop2 = 0;                                // class: marker; attribute: value type
  uint8_t prop3 = 0;                                // attribute only: marker
  std::string acronym;                              // six letters, e.g. "DEPARE", "DRVAL1"
  std::string name;                                 // English long name (UTF-8)
  std::map<std::string, std::string> translations;  // language key -> name
};

// The 32-bit FNV-1a hash of an acronym; the acronym maps are keyed with it
// because the drawing passes look acronyms up per feature.
struct AcronymHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const;
};

// The S-57 object dictionary: object classes and attributes with their codes
// and acronyms. One process-wide instance is loaded at start-up and only read
// afterwards.
class S57Dictionary {
 public:
  using AcronymMap = std::unordered_map<std::string, const S57DictEntry*, AcronymHash, std::equal_to<>>;

  S57Dictionary() = default;
  S57Dictionary(const S57Dictionary&) = delete;
  S57Dictionary& operator=(const S57Dictionary&) = delete;

  // Replaces the contents by the dictionary read from the reader. False (and
  // left empty) when the reader is null or closed, the magic is wrong, a record
  // length lies outside 1..1048576, a record is short or malformed, or a code
  // or acronym repeats.
  bool Read(IReader* reader);
  void Clear();

  // Returns the code of the object class with that acronym; 0 when none.
  int32_t FindObjectClass(std::string_view acronym) const;
  // Returns the attribute with that acronym, or null. Classes and attributes
  // have separate maps: a class acronym finds no attribute.
  const S57DictEntry* FindAttribute(std::string_view acronym) const;

  int32_t version = 0;
  std::vector<std::unique_ptr<S57DictEntry>> attributes;
  std::unordered_map<int32_t, const S57DictEntry*> attributesByCode;
  AcronymMap attributesByAcronym;
  std::vector<std::unique_ptr<S57DictEntry>> classes;
  std::unordered_map<int32_t, const S57DictEntry*> classesByCode;
  AcronymMap classesByAcronym;
};

}  // namespace Velmar
