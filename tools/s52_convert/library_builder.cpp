/*
 * Converts a parsed XML tree of chart symbols into the symbol library's JSON text and records in
 * an inventory where its items came from. Build runs one Builder, which reads the colour tables
 * first, because checking and tracing the items depend on them, and then the symbols, line styles
 * and patterns. One definition is chosen per name; its strokes come from HpglTranslator when it
 * has vector instructions and otherwise from RasterTracer. Safety-contour digits that the source
 * lacks are drawn by DigitGlyphs. The first failure ends the run with a message.
 */
#include "tools/s52_convert/library_builder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "tools/s52_convert/digit_glyphs.h"
#include "tools/s52_convert/hpgl_translator.h"
#include "tools/s52_convert/raster_tracer.h"
#include "tools/s52_convert/xml_element.h"

namespace Velmar {

using json = nlohmann::json;

namespace {

// The S-52 colour tokens in the order whose positions become colour indices.
constexpr std::array<const char*, 63> kColourOrder = {
    "NODTA", "CURSR", "CHBLK", "CHGRD", "CHGRF", "CHRED", "CHGRN", "CHYLW", "CHMGD", "CHMGF", "CHBRN", "CHWHT", "SCLBR",
    "CHCOR", "LITRD", "LITGN", "LITYW", "ISDNG", "DNGHL", "TRFCD", "TRFCF", "LANDA", "LANDF", "CSTLN", "SNDG1", "SNDG2",
    "DEPSC", "DEPCN", "DEPDW", "DEPMD", "DEPMS", "DEPVS", "DEPIT", "RADHI", "RADLO", "ARPAT", "NINFO", "RESBL", "ADINF",
    "RESGR", "SHIPS", "PSTRK", "SYTRK", "PLRTE", "APLRT", "UIBCK", "UIBDR", "UIAFD", "UIAFF", "UINFD", "UINFF", "UINFR",
    "UINFG", "UINFO", "UINFB", "UINFM", "OUTLW", "OUTLL", "RES01", "RES02", "RES03", "BKAJ1", "BKAJ2"};

// Pairs the name of a source colour table with the palette number written to the JSON.
struct Palette {
  const char* table;
  int id;
};
// The day table must stay first: Colours takes entry 0 as the reference for the list of names and
// for the values used in tracing.
constexpr std::array<Palette, 3> kPalettes = {{{"DAY_BRIGHT", 0}, {"DUSK", 1}, {"NIGHT", 2}}};

// Colours a traced pixel never takes unless its symbol declares them: the
// no-data fill and the black-level adjusters, which turn to the background at
// night where a symbol's black does not.
constexpr std::array<const char*, 3> kNoInks = {"NODTA", "BKAJ1", "BKAJ2"};

// The safety-contour label digits: families 0 to 6 of ten digits each.
constexpr int kContourLabelFamilies = 7;
// Must be in the colour tables whenever a digit is generated, or CheckColours fails the build.
constexpr const char* kContourLabelColour = "DEPSC";

// Accepts a whole decimal integer and nothing after it, so "12px" fails, as does empty text. The
// plus sign is skipped by hand because std::from_chars does not take one.
bool ParseInt(const std::string& text, int& out) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && ptr == last && first != last;
}

// A null element counts as a missing attribute, so callers can pass the result of Child without
// testing it. In that case out keeps its value.
bool IntAttribute(const XmlElement* element, const char* key, int& out) {
  if (element == nullptr) return false;
  const std::string* value = element->Attribute(key);
  return value != nullptr && ParseInt(*value, out);
}

// The vector drawing of an item: its <vector> element and its instructions,
// which sit inside <vector> for symbols and beside it for line styles and
// patterns.
bool VectorDrawing(const XmlElement& item, const XmlElement*& vector, std::string& hpgl) {
  vector = item.Child("vector");
  if (vector == nullptr) return false;
  hpgl = vector->ChildText("HPGL");
  if (hpgl.empty()) hpgl = item.ChildText("HPGL");
  return !hpgl.empty();
}

// Takes the text between the first and second comma, or up to the end if there is no second:
// "255,CHBLK,1,0,0" and "128,CHBLK" both give CHBLK. Text without a comma gives an empty string,
// which CheckColours then rejects because no table colour has an empty name.
std::string StrokeColour(const std::string& penOrBrush) {
  const size_t a = penOrBrush.find(',');
  if (a == std::string::npos) return {};
  const size_t b = penOrBrush.find(',', a + 1);
  return penOrBrush.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

json StrokesJson(const std::vector<DrawingStroke>& strokes) {
  json array = json::array();
  for (const DrawingStroke& s : strokes) {
    json obj = json::object();
    // A call carries a position and a name instead of pen, brush and path.
    if (s.isCall) {
      obj["at"] = std::to_string(s.callX) + "," + std::to_string(s.callY);
      obj["symbolName"] = s.symbolName;
    } else {
      if (!s.pen.empty()) obj["pen"] = s.pen;
      if (!s.brush.empty()) obj["brush"] = s.brush;
      obj["path"] = s.path;
    }
    array.push_back(std::move(obj));
  }
  return array;
}

// One library item before it becomes JSON.
struct Item {
  int pivotX = 0;
  int pivotY = 0;
  std::vector<DrawingStroke> strokes;
  // How the strokes were made: "vector", "traced" or "generated". It goes to the inventory, not to
  // the JSON.
  std::string source;
  // Filled for traced items only, with the cell, pixel count, outlines and colours.
  std::string detail;
  // Patterns only.
  int fillType = 0;
  int spaceType = 0;
  int distanceMin = 0;
  int distanceMax = 0;
  // Traced patterns: the cell's empty margins across and down, added to the
  // spacing because the painter lays units out by their drawn pixels and a
  // bitmap pattern repeats by its whole cell.
  int marginX = 0;
  int marginY = 0;
};

// Serves one Run, as the colour members are filled once and not cleared. It keeps references to
// the tree, the sheet and the inventory, which must outlive it.
class Builder {
 public:
  Builder(const XmlElement& root, const RasterSheet& sheet, LibraryInventory& inventory)
      : root_(root), sheet_(sheet), inventory_(inventory) {}

  bool Run(std::string& jsonText, std::string& error) {
    json doc = json::object();
    doc["version"] = LibraryBuilder::kVersion;
    // The order matters: Colours fills colourNames_, dayTable_ and inks_, which each Collection
    // call uses. The || chain stops at the first failure, with its message in error_.
    if (!Colours(doc) || !Collection("symbols", "symbol", "symbol", doc["symbols"]) ||
        !Collection("line-styles", "line-style", "linestyle", doc["linestyles"]) ||
        !Collection("patterns", "pattern", "pattern", doc["patterns"])) {
      error = error_;
      return false;
    }
    // dump throws when a string is not valid UTF-8, which names taken from the source could be;
    // the exception becomes an ordinary error here.
    try {
      jsonText = doc.dump(1);
      jsonText += '\n';
    } catch (const json::exception& e) {
      error = std::string("the library cannot be written as JSON: ") + e.what();
      return false;
    }
    return true;
  }

 private:
  bool Fail(std::string what) {
    error_ = std::move(what);
    return false;
  }

  // Builds the colour list shared by all palettes. A colour's position in names is its index, so
  // each table's values are written in that same order and all tables must hold the same names.
  bool Colours(json& doc) {
    const XmlElement* tables = root_.Child("color-tables");
    if (tables == nullptr) return Fail("no <color-tables>");
    std::map<std::string, const XmlElement*> byName;
    // If two tables share a name, the later one is used.
    for (const XmlElement* t : tables->Children("color-table")) {
      if (const std::string* n = t->Attribute("name")) byName[*n] = t;
    }
    // Colour values per palette, by name.
    std::array<std::map<std::string, std::string>, kPalettes.size()> values;
    std::vector<std::string> dayOrder;
    std::map<std::string, TraceColour> dayValues;
    for (size_t p = 0; p < kPalettes.size(); ++p) {
      const auto it = byName.find(kPalettes[p].table);
      if (it == byName.end()) return Fail(std::string("no colour table ") + kPalettes[p].table);
      for (const XmlElement* c : it->second->Children("color")) {
        const std::string* name = c->Attribute("name");
        int rgb[3];
        if (name == nullptr || name->empty())
          return Fail(std::string("a colour without a name in ") + kPalettes[p].table);
        if (!IntAttribute(c, "r", rgb[0]) || !IntAttribute(c, "g", rgb[1]) || !IntAttribute(c, "b", rgb[2])) {
          return Fail("colour " + *name + " of " + kPalettes[p].table + " lacks r, g or b");
        }
        for (int v : rgb) {
          if (v < 0 || v > 255) return Fail("colour " + *name + " of " + kPalettes[p].table + " is out of range");
        }
        // Refusing duplicates here also makes the size comparison further down meaningful, as each
        // map then has one entry per colour given.
        if (!values[p]
                 .emplace(*name, std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]))
                 .second) {
          return Fail("colour " + *name + " given twice in " + kPalettes[p].table);
        }
        if (p == 0) {
          dayOrder.push_back(*name);
          dayValues[*name] = TraceColour{*name, rgb[0], rgb[1], rgb[2]};
        }
      }
    }
    std::vector<std::string> names;
    // Known tokens come first in their fixed order, then the day table's other colours in source
    // order. A day table of XTRA1, CHBLK, NODTA gives NODTA, CHBLK, XTRA1.
    for (const char* token : kColourOrder) {
      if (values[0].count(token) != 0) names.push_back(token);
    }
    for (const std::string& n : dayOrder) {
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    }
    json tableArray = json::array();
    for (size_t p = 0; p < kPalettes.size(); ++p) {
      // Equal sizes together with the lookup of every name below prove that the table has exactly
      // the day table's colours, with none missing and none extra.
      if (values[p].size() != names.size()) {
        return Fail(std::string("colour table ") + kPalettes[p].table + " does not hold the same colours as " +
                    kPalettes[0].table);
      }
      json colours = json::array();
      for (const std::string& n : names) {
        const auto it = values[p].find(n);
        if (it == values[p].end()) return Fail(std::string("colour table ") + kPalettes[p].table + " lacks " + n);
        colours.push_back(it->second);
      }
      tableArray.push_back(json{{"palette", kPalettes[p].id}, {"colors", std::move(colours)}});
    }
    colourNames_.insert(names.begin(), names.end());
    for (const std::string& n : names) {
      dayTable_.push_back(dayValues[n]);
      // The excluded colours stay in dayTable_, so a symbol that declares one in its colour
      // references can still be traced with it.
      if (std::find(kNoInks.begin(), kNoInks.end(), n) == kNoInks.end()) inks_.push_back(dayValues[n]);
    }
    inventory_.colourNames = static_cast<int>(names.size());
    doc["colors"] = json{{"names", names}, {"tables", std::move(tableArray)}};
    return true;
  }

  // Looks at pen and brush alike and skips empty texts, so symbol calls, which have neither, pass.
  bool CheckColours(const std::string& itemName, const std::vector<DrawingStroke>& strokes) {
    for (const DrawingStroke& s : strokes) {
      for (const std::string* text : {&s.pen, &s.brush}) {
        if (text->empty()) continue;
        const std::string colour = StrokeColour(*text);
        if (colourNames_.count(colour) == 0) return Fail(itemName + ": colour " + colour + " is in no colour table");
      }
    }
    return true;
  }

  // The day colours of a drawing's colour references, each once.
  bool OwnColours(const std::string& itemName, const ColourRefs& refs, std::vector<TraceColour>& own) {
    // Two pen letters may select the same token, hence the test before adding. The result follows
    // the order of the letters, since the map is sorted by them.
    for (const auto& ref : refs) {
      const std::string& token = ref.second;
      const auto it =
          std::find_if(dayTable_.begin(), dayTable_.end(), [&](const TraceColour& c) { return c.name == token; });
      if (it == dayTable_.end()) return Fail(itemName + ": colour " + token + " is in no colour table");
      if (std::none_of(own.begin(), own.end(), [&](const TraceColour& c) { return c.name == token; })) {
        own.push_back(*it);
      }
    }
    return true;
  }

  // Traces an item that the source gives only as a bitmap from its cell of the
  // day sheet.
  bool BitmapItem(const XmlElement& element, const std::string& itemName, const ColourRefs& refs, Item& item) {
    const XmlElement* bitmap = element.Child("bitmap");
    if (bitmap == nullptr) return Fail(itemName + ": neither a vector drawing nor a bitmap");
    // The item's own pivot stays at 0,0; the cell's pivot is handed to the tracer instead.
    BitmapCell cell;
    const XmlElement* pivot = bitmap->Child("pivot");
    const XmlElement* location = bitmap->Child("graphics-location");
    // Size, pivot and place are all required.
    if (!IntAttribute(bitmap, "width", cell.width) || !IntAttribute(bitmap, "height", cell.height) ||
        !IntAttribute(pivot, "x", cell.pivotX) || !IntAttribute(pivot, "y", cell.pivotY) ||
        !IntAttribute(location, "x", cell.x) || !IntAttribute(location, "y", cell.y)) {
      return Fail(itemName + ": the bitmap lacks its size, pivot or place in the sheet");
    }
    const XmlElement* distance = bitmap->Child("distance");
    // The results are ignored because the distances are optional: without a <distance> element
    // they stay 0.
    IntAttribute(distance, "min", item.distanceMin);
    IntAttribute(distance, "max", item.distanceMax);
    std::vector<TraceColour> own;
    if (!OwnColours(itemName, refs, own)) return false;
    TraceResult traced;
    std::string why;
    if (!RasterTracer::Trace(sheet_, cell, own, inks_, traced, why)) return Fail(itemName + ": " + why);
    item.strokes = std::move(traced.strokes);
    item.source = "traced";
    // Cell width minus the width of the drawn part, in symbol units. A cell 10 pixels wide whose
    // drawing spans 7 leaves a margin of 3 pixels' units; marginY does the same for the height.
    item.marginX = cell.width * RasterTracer::kPixelUnits - (traced.drawnRight - traced.drawnLeft);
    item.marginY = cell.height * RasterTracer::kPixelUnits - (traced.drawnBottom - traced.drawnTop);
    std::string colours;
    for (const std::string& c : traced.colours) colours += (colours.empty() ? "" : ",") + c;
    item.detail = "cell=" + std::to_string(cell.x) + "," + std::to_string(cell.y) +
                  " size=" + std::to_string(cell.width) + "x" + std::to_string(cell.height) +
                  " pivot=" + std::to_string(cell.pivotX) + "," + std::to_string(cell.pivotY) +
                  " pixels=" + std::to_string(traced.pixels) + " outlines=" + std::to_string(traced.outlines) +
                  " colours=" + colours;
    return true;
  }

  // Fills item from the definition chosen for the name. Vector instructions take precedence, and
  // the bitmap is read only when there are none. The colour references are parsed first, as both
  // ways need them.
  bool MakeItem(const XmlElement& element, const std::string& kind, const std::string& name, Item& item) {
    ColourRefs refs;
    std::string why;
    if (!ParseColourRefs(element.ChildText("color-ref"), refs, why)) return Fail(kind + " " + name + ": " + why);
    const XmlElement* vector = nullptr;
    std::string hpgl;
    if (VectorDrawing(element, vector, hpgl)) {
      const XmlElement* pivot = vector->Child("pivot");
      // The pivot must be present and fit a signed 16-bit integer, the range the translator also
      // demands of coordinates.
      if (!IntAttribute(pivot, "x", item.pivotX) || !IntAttribute(pivot, "y", item.pivotY) || item.pivotX < INT16_MIN ||
          item.pivotX > INT16_MAX || item.pivotY < INT16_MIN || item.pivotY > INT16_MAX) {
        return Fail(kind + " " + name + ": the vector drawing has no valid pivot");
      }
      if (!HpglTranslator::Translate(hpgl, refs, item.strokes, why)) return Fail(kind + " " + name + ": " + why);
      const XmlElement* distance = vector->Child("distance");
      IntAttribute(distance, "min", item.distanceMin);
      IntAttribute(distance, "max", item.distanceMax);
      item.source = "vector";
    } else if (!BitmapItem(element, kind + " " + name, refs, item)) {
      return false;
    }
    if (kind == "pattern") {
      const std::string fill = element.ChildText("filltype");
      const std::string spacing = element.ChildText("spacing");
      if (fill != "L" && fill != "S") return Fail("pattern " + name + ": fill type must be L or S");
      if (spacing != "C" && spacing != "S") return Fail("pattern " + name + ": spacing must be C or S");
      // Fill L becomes 1 and S becomes 2, while spacing C becomes 0 and S becomes 1. Other letters
      // have failed above, so the two-way choices are complete.
      item.fillType = fill == "L" ? 1 : 2;
      item.spaceType = spacing == "C" ? 0 : 1;
      // These four sums are the values Collection writes as horzMin, horzMax, vertMin and vertMax,
      // so they are checked with the margins included. For vector patterns the margins are 0.
      for (int d : {item.distanceMin + item.marginX, item.distanceMax + item.marginX, item.distanceMin + item.marginY,
                    item.distanceMax + item.marginY}) {
        if (d < 0 || d > INT16_MAX) return Fail("pattern " + name + ": distance out of range");
      }
    }
    return CheckColours(kind + " " + name, item.strokes);
  }

  // Reads one section of the tree into a JSON array. It first picks one definition per name, then
  // builds the items, adds missing digits for symbols, and last writes everything out. The maps
  // are sorted, so the output is in name order whatever the order in the source.
  bool Collection(const char* section, const char* element, const std::string& kind, json& out) {
    const XmlElement* parent = root_.Child(section);
    if (parent == nullptr) return Fail(std::string("no <") + section + ">");
    const auto entries = parent->Children(element);
    // Per name: the definition taken and how many there were.
    std::map<std::string, const XmlElement*> chosen;
    std::map<std::string, bool> chosenHasVector;
    std::map<std::string, int> definitions;
    for (const XmlElement* e : entries) {
      const std::string name = e->ChildText("name");
      if (name.empty() || name.size() > 0xFFFF) return Fail(std::string("a <") + element + "> without a valid name");
      const XmlElement* vector = nullptr;
      std::string hpgl;
      const bool hasVector = VectorDrawing(*e, vector, hpgl);
      ++definitions[name];
      const auto it = chosenHasVector.find(name);
      // The last definition with a vector drawing wins; without any, the last one does. For
      // bitmap, vector, bitmap the middle one is kept, because a later bitmap does not replace a
      // vector.
      if (it == chosenHasVector.end() || hasVector || !it->second) {
        chosen[name] = e;
        chosenHasVector[name] = hasVector;
      }
    }
    std::map<std::string, Item> items;
    for (const auto& [name, e] : chosen) {
      Item item;
      if (!MakeItem(*e, kind, name, item)) return false;
      items.emplace(name, std::move(item));
    }
    if (kind == "symbol") {
      // Counted before the digits are generated, so both figures describe the source alone.
      inventory_.symbolEntries = static_cast<int>(entries.size());
      inventory_.symbolNames = static_cast<int>(chosen.size());
      for (int family = 0; family < kContourLabelFamilies; ++family) {
        for (int digit = 0; digit < 10; ++digit) {
          const std::string name = "SAFCON" + std::to_string(family) + std::to_string(digit);
          // A digit that the source defines itself is kept; only the missing ones of SAFCON00 to
          // SAFCON69 are generated.
          if (items.count(name) != 0) continue;
          Item item;
          item.strokes.push_back(DigitGlyphs::Draw(digit, DigitGlyphs::ContourLabelBox(family), kContourLabelColour));
          item.source = "generated";
          if (!CheckColours("symbol " + name, item.strokes)) return false;
          items.emplace(name, std::move(item));
        }
      }
    } else if (kind == "linestyle") {
      inventory_.lineStyleEntries = static_cast<int>(entries.size());
      inventory_.lineStyleNames = static_cast<int>(chosen.size());
    } else {
      inventory_.patternEntries = static_cast<int>(entries.size());
      inventory_.patternNames = static_cast<int>(chosen.size());
    }
    // Leaves a note for each name defined more than once, saying which definition was used.
    for (const auto& [name, count] : definitions) {
      if (count > 1) {
        inventory_.notes.push_back(kind + " " + name + ": " + std::to_string(count) + " definitions, the last " +
                                   (chosenHasVector[name] ? "with a vector drawing" : "one") + " taken");
      }
    }
    out = json::array();
    for (const auto& [name, item] : items) {
      json obj = json::object();
      obj["name"] = name;
      obj["pivot"] = std::to_string(item.pivotX) + "," + std::to_string(item.pivotY);
      obj["strokes"] = StrokesJson(item.strokes);
      if (kind == "pattern") {
        obj["fillType"] = item.fillType;
        obj["spaceType"] = item.spaceType;
        // The one source distance serves both directions; across and down differ only by their
        // margins.
        obj["horzMin"] = item.distanceMin + item.marginX;
        obj["horzMax"] = item.distanceMax + item.marginX;
        obj["vertMin"] = item.distanceMin + item.marginY;
        obj["vertMax"] = item.distanceMax + item.marginY;
      }
      out.push_back(std::move(obj));
      // Generated digits are listed here as well, although the counts above leave them out.
      inventory_.items.push_back({kind, name, item.source, item.detail});
    }
    return true;
  }

  const XmlElement& root_;
  const RasterSheet& sheet_;
  LibraryInventory& inventory_;
  std::vector<TraceColour> dayTable_;  // the day colours in colour-index order
  // Offered to the tracer for every bitmap item, next to the colours the item declares.
  std::vector<TraceColour> inks_;      // those a traced pixel may take beyond its symbol's own
  // The names of the tables as a set, for the lookup in CheckColours.
  std::set<std::string> colourNames_;
  std::string error_;
};

}  // namespace

// For callers without a day sheet: an empty one is passed on. The temporary lives until the call
// returns, which covers the Builder's reference to it.
bool LibraryBuilder::Build(const XmlElement& root, std::string& jsonText, LibraryInventory& inventory,
                           std::string& error) {
  return Build(root, RasterSheet{}, jsonText, inventory, error);
}

// Both outputs are reset first, so nothing of an earlier build remains. On failure jsonText is
// empty, but the inventory keeps what was recorded up to that point.
bool LibraryBuilder::Build(const XmlElement& root, const RasterSheet& daySheet, std::string& jsonText,
                           LibraryInventory& inventory, std::string& error) {
  inventory = LibraryInventory{};
  jsonText.clear();
  Builder builder(root, daySheet, inventory);
  if (!builder.Run(jsonText, error)) {
    jsonText.clear();
    return false;
  }
  return true;
}

}  // namespace Velmar
