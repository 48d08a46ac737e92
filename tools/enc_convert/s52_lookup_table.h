#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Velmar {

// One entry of the S-52 look-up tables: for an object class in one table,
// the attribute conditions under which its instructions portray a feature.
struct S52Lookup {
  int32_t rcid = 0;
  std::string objectClass;      // "######" for the table's fallback entry
  std::string table;            // "Simplified", "Paper", "Lines", "Plain", "Symbolized"
  uint8_t displayPriority = 0;  // 0 "No data" .. 9 "Mariners"
  uint8_t radarIndication = 0;  // 1 "On Top"
  uint8_t displayCategory = 0;  // 1 "Displaybase" .. 4 "Mariners"
  int32_t viewingGroup = 0;
  std::vector<std::string> conditions;  // acronym, then the value: "CATACH8", "DRVAL1?", "COLOUR3,4,3"
  std::string instructions;             // S-52 instruction text
};

// The look-up tables of the presentation library, in document order, and the
// choice of an entry for a feature. Read from the library's XML source, or
// from the compact text form the converter keeps under resources/ so that it
// runs without that source.
class S52LookupTable {
 public:
  // Returns the feature's text of an attribute, or null when it has none.
  using AttributeFn = std::function<const std::string*(std::string_view acronym)>;

  // Replaces the contents by the tables of the XML document. False with the
  // reason on malformed XML or an entry without class, table or known
  // priority, category or radar value.
  bool ReadXml(std::string_view xml, std::string& why);
  // Replaces the contents by the text form ToText writes. False with the line
  // on a malformed one.
  bool ReadText(std::string_view text, std::string& why);
  // Returns the text form: a comment line, then one line per entry.
  std::string ToText() const;

  // Returns the entry of the table that portrays a feature of the class: of
  // the class's entries whose conditions all hold, the one with most
  // conditions, the earlier on a tie; without one the table's "######"
  // entry; null when the table has neither.
  const S52Lookup* Choose(std::string_view table, std::string_view objectClass, const AttributeFn& attribute) const;

  // Returns whether the condition holds for the feature.
  static bool ConditionHolds(std::string_view condition, const AttributeFn& attribute);

  const std::vector<S52Lookup>& entries() const { return entries_; }

 private:
  void Index();

  std::vector<S52Lookup> entries_;
  std::map<std::pair<std::string, std::string>, std::vector<size_t>, std::less<>> byTableAndClass_;
};

}  // namespace Velmar
