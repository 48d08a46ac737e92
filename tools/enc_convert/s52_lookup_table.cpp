/*
 * Loads S-52 look-up entries from XML or from tab-separated text and picks the one that portrays a
 * feature. Both readers fill the same vector in document order and finish by indexing it by table
 * and class, and the choice goes through that index. The text written out has the nine columns the
 * text reader expects, so the two must change together. Conditions stay as strings and are
 * interpreted anew at each choice, against attribute values the caller's function supplies.
 */
#include "tools/enc_convert/s52_lookup_table.h"

#include <array>
#include <charconv>
#include <cstdlib>

#include "s52/inst_parser.h"
#include "tools/s52_convert/xml_element.h"

namespace Velmar {
namespace {

// An entry stores the position in this list, so "Area 1" becomes 2 and "Hazards" 8. Reordering the
// names would change the meaning of text tables already written, which hold only the number.
constexpr std::array<std::string_view, 10> kPriorities = {"No data",      "Group 1",     "Area 1",      "Area 2",
                                                          "Point Symbol", "Line Symbol", "Area Symbol", "Routing",
                                                          "Hazards",      "Mariners"};
// Stored as the position plus one, which leaves 0 for an entry without a category.
constexpr std::array<std::string_view, 4> kCategories = {"Displaybase", "Standard", "Other", "Mariners"};

// Returns the 0-based position of name in names; -1 when absent.
template <size_t N>
int IndexOf(const std::array<std::string_view, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Returns a view into s, valid only as long as the text behind it; blank text gives an empty view.
std::string_view Trim(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// True when the whole text is a decimal number; its value in out.
bool AsNumber(std::string_view s, double& out) {
  s = Trim(s);
  if (s.empty()) return false;
  // strtod needs a terminating zero, which a view does not promise.
  const std::string copy(s);
  char* end = nullptr;
  out = std::strtod(copy.c_str(), &end);
  // Text left over after the number disqualifies it: "12a" stops at the "a", short of the end.
  return end == copy.c_str() + copy.size();
}

// Values compare as numbers when both are numbers ("3" equals "3.0").
bool ValuesEqual(std::string_view a, std::string_view b) {
  double x = 0, y = 0;
  if (AsNumber(a, x) && AsNumber(b, y)) return x == y;
  return Trim(a) == Trim(b);
}

// Order and length count: "3,4" equals "3.0,4" but neither "4,3" nor "3,4,3".
bool ListsEqual(std::string_view a, std::string_view b) {
  std::vector<std::string> xs, ys;
  SplitAndTrim(a, ",", xs);
  SplitAndTrim(b, ",", ys);
  if (xs.size() != ys.size()) return false;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (!ValuesEqual(xs[i], ys[i])) return false;
  }
  return true;
}

bool ReadEntry(const XmlElement& e, S52Lookup& out, std::string& why) {
  const std::string* rcid = e.Attribute("RCID");
  const std::string* name = e.Attribute("name");
  out.rcid = rcid ? ParseDecimalInt(*rcid) : 0;
  out.objectClass = name ? *name : std::string();
  out.table = e.ChildText("table-name");
  const int priority = IndexOf(kPriorities, e.ChildText("disp-prio"));
  // A few meta-object entries name no category: they keep 0.
  const std::string categoryName = e.ChildText("display-cat");
  // Here -1 stands for both an absent and an unknown name; the check below refuses only the
  // unknown one, by looking at categoryName too.
  const int category = categoryName.empty() ? -1 : IndexOf(kCategories, categoryName);
  const std::string radar = e.ChildText("radar-prio");
  if (out.objectClass.empty() || out.table.empty() || priority < 0 || (category < 0 && !categoryName.empty()) ||
      (radar != "On Top" && radar != "Suppressed")) {
    why = "look-up entry " + std::to_string(out.rcid) + " lacks its class, table, priority, category or radar value";
    return false;
  }
  out.displayPriority = static_cast<uint8_t>(priority);
  // An absent category turns from -1 into 0, and "Standard" from 1 into 2.
  out.displayCategory = static_cast<uint8_t>(category + 1);
  out.radarIndication = radar == "On Top" ? 1 : 0;
  out.viewingGroup = ParseDecimalInt(e.ChildText("comment"));
  out.instructions = e.ChildText("instruction");
  for (const XmlElement* c : e.Children("attrib-code")) out.conditions.push_back(std::string(Trim(c->text)));
  // The text form keeps an entry on one line with its fields cut at tabs: an
  // entry holding either would be written as a line that does not read.
  const auto breaksLine = [](std::string_view text) { return text.find_first_of("\t\n") != std::string_view::npos; };
  bool unfit = breaksLine(out.objectClass) || breaksLine(out.table) || breaksLine(out.instructions);
  for (const std::string& c : out.conditions) unfit = unfit || breaksLine(c);
  if (unfit) {
    why = "look-up entry " + std::to_string(out.rcid) + " holds a tab or a line break in a field";
    return false;
  }
  return true;
}

// Cuts a line at tabs.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  // Two tabs in a row yield an empty field, and the rest after the last tab is always added, so an
  // entry without conditions or instructions still has its nine fields.
  for (size_t tab; (tab = line.find('\t', at)) != std::string_view::npos; at = tab + 1) {
    out.push_back(line.substr(at, tab - at));
  }
  out.push_back(line.substr(at));
  return out;
}

}  // namespace

// The first six characters are the acronym and the rest the wanted value: "CATACH8" asks for "8"
// in CATACH. Anything shorter than six never holds.
bool S52LookupTable::ConditionHolds(std::string_view condition, const AttributeFn& attribute) {
  if (condition.size() < 6) return false;
  const std::string* value = attribute(condition.substr(0, 6));
  const std::string_view wanted = condition.substr(6);
  // "DRVAL1?" holds when the feature lacks DRVAL1 or has it blank. This comes before the next
  // test, which fails every other condition on such a value.
  if (wanted == "?") return value == nullptr || Trim(*value).empty();
  if (value == nullptr || Trim(*value).empty()) return false;
  // An acronym alone accepts any value that is not blank.
  if (wanted.empty()) return true;
  // A comma on either side makes both lists, so a feature's "3,4" does not match a wanted "3".
  if (wanted.find(',') != std::string_view::npos || value->find(',') != std::string::npos) {
    return ListsEqual(*value, wanted);
  }
  return ValuesEqual(*value, wanted);
}

// The result points into entries_, so it must not be kept across another read.
const S52Lookup* S52LookupTable::Choose(std::string_view table, std::string_view objectClass,
                                        const AttributeFn& attribute) const {
  const S52Lookup* best = nullptr;
  const auto it = byTableAndClass_.find(std::pair<std::string, std::string>(table, objectClass));
  if (it != byTableAndClass_.end()) {
    for (size_t i : it->second) {
      const S52Lookup& e = entries_[i];
      // Only an entry with more conditions can displace the best so far, which keeps the earlier
      // one on a tie. An entry without conditions holds for every feature of its class.
      if (best != nullptr && e.conditions.size() <= best->conditions.size()) continue;
      bool holds = true;
      for (const std::string& c : e.conditions) holds = holds && ConditionHolds(c, attribute);
      if (holds) best = &e;
    }
  }
  if (best != nullptr) return best;
  const auto fallback = byTableAndClass_.find(std::pair<std::string, std::string>(table, "######"));
  // The first fallback entry is taken without testing its conditions. Its list is never empty, as
  // Index creates one only to add a position.
  return fallback == byTableAndClass_.end() ? nullptr : &entries_[fallback->second.front()];
}

bool S52LookupTable::ReadXml(std::string_view xml, std::string& why) {
  entries_.clear();
  XmlElement root;
  if (!ParseXml(xml, root, why)) return false;
  const XmlElement* lookups = root.Child("lookups");
  if (lookups == nullptr) {
    why = "the document has no lookups element";
    return false;
  }
  for (const XmlElement* e : lookups->Children("lookup")) {
    S52Lookup entry;
    if (!ReadEntry(*e, entry, why)) {
      // One bad entry rejects the whole document, so no partial table is left in entries_.
      entries_.clear();
      return false;
    }
    entries_.push_back(std::move(entry));
  }
  Index();
  return true;
}

std::string S52LookupTable::ToText() const {
  std::string out = "# rcid\tclass\ttable\tpriority\tradar\tcategory\tviewing group\tconditions (|)\tinstructions\n";
  for (const S52Lookup& e : entries_) {
    std::string conditions;
    for (const std::string& c : e.conditions) conditions += (conditions.empty() ? "" : "|") + c;
    // The rcid comes first, so a line of class "######" does not begin with "#" and is not skipped
    // as a comment on reading.
    out += std::to_string(e.rcid) + '\t' + e.objectClass + '\t' + e.table + '\t' + std::to_string(e.displayPriority) +
           '\t' + std::to_string(e.radarIndication) + '\t' + std::to_string(e.displayCategory) + '\t' +
           std::to_string(e.viewingGroup) + '\t' + conditions + '\t' + e.instructions + '\n';
  }
  return out;
}

bool S52LookupTable::ReadText(std::string_view text, std::string& why) {
  entries_.clear();
  size_t lineNo = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // For a last line without a line break this passes the end of the text, which ends the loop.
    at = end + 1;
    // Counted before blank and comment lines are skipped, so that the number reported matches the
    // line in the file.
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string_view> f = Fields(line);
    if (f.size() != 9 || f[1].empty() || f[2].empty()) {
      why = "line " + std::to_string(lineNo) + " is not a look-up entry";
      entries_.clear();
      return false;
    }
    S52Lookup e;
    e.rcid = ParseDecimalInt(f[0]);
    e.objectClass = f[1];
    e.table = f[2];
    e.displayPriority = static_cast<uint8_t>(ParseDecimalInt(f[3]));
    e.radarIndication = static_cast<uint8_t>(ParseDecimalInt(f[4]));
    e.displayCategory = static_cast<uint8_t>(ParseDecimalInt(f[5]));
    e.viewingGroup = ParseDecimalInt(f[6]);
    SplitAndTrim(f[7], "|", e.conditions);
    e.instructions = f[8];
    entries_.push_back(std::move(e));
  }
  Index();
  return true;
}

void S52LookupTable::Index() {
  byTableAndClass_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Positions are added in ascending order, and Choose relies on that to prefer the earlier
    // entry.
    byTableAndClass_[{entries_[i].table, entries_[i].objectClass}].push_back(i);
  }
}

}  // namespace Velmar
