// cell_dump: writes a ".vec" chart cell, or one of the data folder's index
// files, as JSON lines, to check them (and the converter that makes them)
// against what the chart passes read:
//   cell_dump <cell.vec> [--key <48 hex digits>]
//   cell_dump <cells.cat> [--select <lon> <lat> <scale> <width> <height>]
//   cell_dump <global.smc> | <global.ftb>
// The index files are known by their file names. With --select the lines
// are the view (centre in world metres, scale denominator, size in pixels
// and world box) and then the cells the catalogue selects for it, in
// drawing order.
// Line 1 is the header; then one line per object group with its lookup
// entries; then one line per feature, group by group in walking order, with
// its leaf entry, feature key, attributes by acronym, symbology context record
// and geometry in world units (centimetres of the chart world). Acronyms come
// from the object dictionary compiled into the program; a code it lacks is
// written as a number. Lookup entries carry their instructions in S-52 text.
// With --portray the feature lines give way to what each feature's lookup
// procedures yield under the settings the options give (see --help).
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "chart/cell_geometry.h"
#include "chart/cell_store.h"
#include "chart/chart_catalog.h"
#include "chart/feature_mask.h"
#include "chart/cell_cipher_key.h"
#include "chart/lookup_cache.h"
#include "chart/vec_file.h"
#include "core/file_bounds.h"
#include "core/file_util.h"
#include "core/geometry_i.h"
#include "core/module_resource.h"
#include "core/reader.h"
#include "core/text_util.h"
#include "s52/display_settings.h"
#include "s52/pres_lib.h"
#include "s52/s57_dictionary.h"
#include "tools/cell_dump/portray.h"
#include "tools/cell_dump/s52_text.h"

namespace {

using json = nlohmann::ordered_json;
using Velmar::VECFile;

// The arguments give compact output on a single line with non-ASCII text kept as it is. The
// replace handler matters because attribute texts come straight from the cell: by default, dump
// throws on bytes that are not valid UTF-8, while here they become replacement characters. As json
// is ordered_json, keys appear in the order they were assigned.
void Emit(const json& line) {
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// Works for any type with a Read that takes a MemReader pointer; main uses it for the presentation
// library and the dictionary. False means either that the resource was not found or that its
// content did not parse.
template <typename T>
bool LoadResource(const char16_t* name, T& target) {
  Velmar::ResourceView view;
  if (!Velmar::LoadModuleResource(u"", name, u"VELMAR_RES", view)) return false;
  Velmar::MemReader reader(view.data, view.size);
  return target.Read(&reader);
}

// The map passed in decides what the code means: classesByCode for object classes,
// attributesByCode for attributes.
std::string Acronym(const std::unordered_map<int32_t, const Velmar::S57DictEntry*>& byCode, int32_t code) {
  const auto it = byCode.find(code);
  return it != byCode.end() ? it->second->acronym : std::to_string(code);
}

json Box(const Velmar::RectI& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

// Per section (points, soundings, lines, areas): local offset -> key.
using KeyIndex = std::map<int32_t, Velmar::FeatureKey>[4];

// Fields without an interpretation are printed raw, under names built from their header offsets.
json HeaderLine(const VECFile& cell) {
  const Velmar::RectD& b = cell.cellBoxM();
  json h;
  h["kind"] = cell.kind();
  h["version"] = cell.version();
  h["enciphered"] = cell.enciphered();
  h["soundingDivisor"] = cell.soundingDivisor();
  h["cellBoxM"] = json::array({b.left, b.top, b.right, b.bottom});
  h["groupCount"] = cell.groups().size();
  h["lookupOffset"] = cell.lookupOffset();
  h["lookupSize"] = cell.lookupSize();
  h["keyTableOffset"] = cell.keyTableOffset();
  h["word52"] = cell.headerWord52();
  h["words96"] = json::array({cell.headerWord96(0), cell.headerWord96(1)});
  h["byte106"] = cell.headerByte106();
  h["byte116"] = cell.headerByte116();
  // In nlohmann/json a brace list made up of pairs that start with a string becomes an object, so
  // this gives {"header": {...}} and not an array. The other Emit calls rely on the same rule.
  return json{{"header", h}};
}

json GroupLine(const VECFile& cell, size_t index, const Velmar::S57Dictionary& dict, const Velmar::PresLib* lib) {
  const Velmar::ObjectGroup& g = cell.groups()[index];
  json line;
  line["group"] = index;
  line["objectClass"] = g.objectClass;
  line["acronym"] = Acronym(dict.classesByCode, g.objectClass);
  line["primitive"] = g.primitive;
  line["scamin"] = g.scamin;
  line["box"] = Box(g.box);
  line["treeFlag"] = g.treeFlag;
  line["count"] = g.count;
  json lookups = json::array();
  // Keeps the order of the group's lookup indices. An index that finds no entry becomes null
  // instead of being dropped, so positions in the output still match positions in lookupIndex.
  for (int32_t index1 : g.lookupIndex) {
    const Velmar::LookupEntry* e = cell.Lookup(index1);
    if (e == nullptr) {
      lookups.push_back(nullptr);
      continue;
    }
    lookups.push_back({{"index", index1},
                       {"priority", e->displayPriority},
                       {"radar", e->radarIndication},
                       {"category", e->displayCategory},
                       {"viewingGroup", e->viewingGroup},
                       {"instructions", e->instructions.size()},
                       {"text", Velmar::InstructionListText(e->instructions, lib)}});
  }
  line["lookups"] = lookups;
  return line;
}

// The kind value alone decides which derived record the pointer is cast to, so each case must name
// the type that goes with its number. A kind without a case prints just its number, and a feature
// without a context record prints null.
json ContextJson(const Velmar::CellGeometry* c) {
  if (c == nullptr) return nullptr;
  json out{{"kind", c->kind}};
  switch (c->kind) {
    case 1: out["floating"] = static_cast<const Velmar::CellGeometryKind1*>(c)->onFloatingObject; break;
    case 2: {
      json items = json::array();
      for (const auto& item : static_cast<const Velmar::CellGeometryKind2*>(c)->items) {
        items.push_back(json::array({item.first, item.second}));
      }
      out["items"] = items;
      break;
    }
    case 3: {
      const auto* k3 = static_cast<const Velmar::CellGeometryKind3*>(c);
      out["flags"] = k3->flags;
      out["depthsM"] = k3->depthsM;
      break;
    }
    case 4: {
      const auto* k4 = static_cast<const Velmar::CellGeometryKind4*>(c);
      out["entries"] = k4->nibbles;
      out["values"] = k4->values;
      break;
    }
    default: break;
  }
  return out;
}

// Entries come in two shapes. Primitive 1 holds the position in the entry itself; the others hold
// a box and a reference to geometry stored elsewhere in the cell.
json EntryJson(const Velmar::ObjectGroup& g, const VECFile::Iterator& it) {
  if (g.primitive != 1) {
    return {{"box", Box(it.Box())}, {"geometryOffset", it.GeometryOffset()}, {"geometrySize", it.GeometrySize()}};
  }
  json e{{"x", it.Position().x}, {"y", it.Position().y}};
  // Among primitive 1 entries the size tells soundings from other points: 17 bytes means a
  // sounding, which has a stored depth and its own flags. FeatureLine uses the same test to pick
  // the key section.
  if (it.entrySize() == 17) {
    e["storedDepth"] = it.StoredDepth();
    e["flags"] = it.SoundingFlags();
  } else {
    e["flags"] = it.PointFlags();
  }
  e["featureOffset"] = it.FeatureOffset();
  return e;
}

// Points are answered from the entry alone. Lines and areas are decoded into the shared
// g_cellRecords.area, from which BuildPolygon fills g_scratchGeometry. Both are globals that the
// next feature overwrites, so everything needed is copied into JSON before returning.
json GeometryJson(const VECFile& cell, const Velmar::ObjectGroup& g, const VECFile::Iterator& it) {
  if (g.primitive == 1) return json::array({it.Position().x, it.Position().y});
  Velmar::CellRecords& r = Velmar::g_cellRecords;
  const bool read = g.primitive == 3 ? r.area.Read(cell, it.GeometryOffset(), it.GeometrySize())
                                     : r.area.ReadLine(cell, it.GeometryOffset(), it.GeometrySize());
  // BuildPolygon is skipped after a failed read, as the shared record would then not hold this
  // feature's geometry. Either failure puts the word "unreadable" in place of the geometry, and
  // the dump goes on.
  if (!read || !cell.BuildPolygon()) return "unreadable";
  const Velmar::GeometryI& poly = Velmar::g_scratchGeometry;
  json points = json::array();
  for (int32_t i = 0; i < poly.pointCount; ++i) points.push_back(json::array({poly.points[i].x, poly.points[i].y}));
  json edges = json::array();
  for (int32_t i = 0; i < r.area.edgeCount(); ++i) edges.push_back(r.area.EdgeFlags(i));
  json out{{"featureFlags", r.area.featureFlags()}, {"edgeFlags", edges}, {"points", points}};
  // partSizes holds the point count of each part, and the parts follow one another in points. The
  // key is left out when there are no parts.
  if (poly.partCount > 0) out["parts"] = std::vector<int32_t>(poly.partSizes, poly.partSizes + poly.partCount);
  return out;
}

json FeatureLine(const VECFile& cell, size_t index, const VECFile::Iterator& it, const KeyIndex& keys,
                 const Velmar::S57Dictionary& dict) {
  const Velmar::ObjectGroup& g = cell.groups()[index];
  json line{{"group", index}, {"entry", EntryJson(g, it)}};
  // Gives the index into KeyIndex: 0 for points, 1 for soundings, 2 for lines, 3 for areas. For
  // example, primitive 1 with 17-byte entries gives 1, and primitive 3 gives 3.
  const int section = g.primitive == 1 ? (it.entrySize() == 17 ? 1 : 0) : (g.primitive == 2 ? 2 : 3);
  // Keys are looked up by feature offset for points and soundings but by geometry offset for lines
  // and areas. The offset must be of the same sort as the one the key table stores for that
  // section, or nothing is found.
  const int64_t local = g.primitive == 1 ? it.FeatureOffset() : it.GeometryOffset();
  const auto key = keys[section].find(static_cast<int32_t>(local));
  // Null when the table has no key for this offset, and for every feature when main could not read
  // a key table.
  line["key"] = key == keys[section].end() ? json(nullptr)
                                           : json::array({key->second.number, key->second.part1, key->second.part2});
  // Another shared record, filled anew for each feature. The attribute texts are copied into
  // strings of their own so that the JSON does not depend on it.
  Velmar::CellFeature& f = Velmar::g_cellRecords.feature;
  if (cell.ReadFeature(it.FeatureOffset(), f)) {
    json attributes = json::object();
    for (size_t i = 0; i < f.AttributeCount(); ++i) {
      const auto [code, text] = f.AttributeAt(i);
      // Should an attribute code occur twice in one feature, the later value replaces the earlier
      // one, as both go to the same JSON key.
      attributes[Acronym(dict.attributesByCode, code)] = std::string(text);
    }
    line["attributes"] = attributes;
    line["context"] = ContextJson(f.context());
  } else {
    // In this case the line has no "context" member at all, which differs from the null printed
    // for a readable feature without a context record.
    line["attributes"] = "unreadable";
  }
  line["geometry"] = GeometryJson(cell, g, it);
  return line;
}

json KeyJson(const Velmar::FeatureKey& k) { return json::array({k.number, k.part1, k.part2}); }

// Serves both the full listing and the --select result, so the two can be compared line by line.
json CellJson(const Velmar::CellEntry& c) {
  json j;
  j["name"] = c.name;
  j["dataKind"] = c.dataKind;
  j["usageBand"] = c.usageBand;
  j["hidden"] = c.hidden;
  j["transparent"] = c.transparent;
  j["boxM"] = json::array({c.boxM.left, c.boxM.top, c.boxM.right, c.boxM.bottom});
  j["compilationScale"] = c.compilationScale;
  j["smallestDisplayScale"] = c.smallestDisplayScale;
  j["largestDisplayScale"] = c.largestDisplayScale;
  j["drawOrder"] = c.drawOrder;
  return j;
}

// The view of --select: centre (degrees), true scale denominator at the
// centre, viewport size in pixels.
struct SelectView {
  double lon = 0, lat = 0, scale = 0;
  int32_t width = 0, height = 0;
};

// Reads exactly five strings, so the caller must make sure they exist; main tests this before the
// call. Each must be a number to its last character, so "12x" fails.
bool ParseSelect(char** args, SelectView& v) {
  char* end = nullptr;
  double values[5];
  for (int i = 0; i < 5; ++i) {
    values[i] = std::strtod(args[i], &end);
    if (end == args[i] || *end != 0) return false;
  }
  // Width and height lose their fraction here, so 800.7 becomes 800, and 0.5 becomes 0 and is then
  // refused by the limits below. The view is already overwritten when those limits fail.
  v = SelectView{values[0], values[1], values[2], int32_t(values[3]), int32_t(values[4])};
  return v.scale > 0 && v.width > 0 && v.height > 0 && v.width <= 100000 && v.height <= 100000;
}

// With a null select, prints the catalogue header and all its cells. Otherwise builds a view
// around the given centre and prints that view and the cells selected for it.
int DumpCatalog(const std::string& path, const SelectView* select) {
  Velmar::ChartCatalog catalog;
  Velmar::FileReader file;
  std::string why;
  if (!file.Open(path, Velmar::kMaxCatalogBytes, why)) why = "cannot read " + path + ": " + why;
  // The IsOpen test comes first so that a failed Open skips the parsing and keeps its own message
  // in why.
  if (!file.IsOpen() || !catalog.LoadCatalogFrom(file, &why)) {
    std::fprintf(stderr, "cell_dump: %s\n", why.c_str());
    return 1;
  }
  if (select == nullptr) {
    Emit(json{{"catalog", {{"ellipsoidKind", catalog.ellipsoidKind()}, {"cells", catalog.cells().size()}}}});
    for (const auto& [name, cell] : catalog.cells()) Emit(json{{"cell", CellJson(*cell)}});
    return 0;
  }
  constexpr float kPixelMm = 0.2f;
  double x = 0, y = 0, k = 1;
  // Turns the centre from degrees into world metres, the unit in which the view and its box are
  // expressed.
  catalog.mercator().Forward(select->lon, select->lat, x, y);
  Velmar::ChartViewParams view;
  view.snapToWebMapZoom = false;
  view.viewportWidth = select->width;
  view.viewportHeight = select->height;
  // Called for the factor it stores through its last argument; the returned denominator is not
  // used.
  view.ScaleDenominatorAt(x, y, kPixelMm, catalog.mercator(), &k);
  // Pixels per world metre. With k = 1 and a scale of 20000 this is 1000 / 0.2 / 20000 = 0.25, or
  // 4 m to a pixel, which agrees with 0.2 mm times 20000.
  view.scalePxPerM = k * 1000 / kPixelMm / select->scale;
  // The offsets put the centre in the middle of the viewport. At 0.25 px per metre, a width of 800
  // and x = 1000, the offset is 400 - 250 = 150, and 150 + 0.25 * 1000 gives 400 again. The sign
  // is reversed for y because pixel rows count downwards while world y grows upwards.
  view.offsetXPx = select->width / 2.0 - view.scalePxPerM * x;
  view.offsetYPx = select->height / 2.0 + view.scalePxPerM * y;
  const Velmar::RectD box = catalog.ViewBox(view);
  Emit(json{{"view",
             {{"centreM", json::array({x, y})},
              {"scale", select->scale},
              {"size", json::array({select->width, select->height})},
              {"worldBoxM", json::array({box.left, box.top, box.right, box.bottom})}}}});
  std::vector<const Velmar::CellEntry*> cells;
  catalog.SelectCells(kPixelMm, view, box, cells);
  for (const Velmar::CellEntry* cell : cells) Emit(json{{"selected", CellJson(*cell)}});
  return 0;
}

// The table's key is a pair of object class and primitive. The class is printed as an acronym,
// which is why main loads the dictionary before coming here.
int DumpScaminTable(const std::string& path, const Velmar::S57Dictionary& dict) {
  Velmar::FileReader file;
  Velmar::ScaminOverrides table;
  std::string why;
  if (!file.Open(path, Velmar::kMaxScaminTableBytes, why)) {
    std::fprintf(stderr, "cell_dump: cannot read %s: %s\n", path.c_str(), why.c_str());
    return 1;
  }
  if (!Velmar::ReadScaminTable(file, table)) {
    std::fprintf(stderr, "cell_dump: %s is short or has no SMC magic\n", path.c_str());
    return 1;
  }
  Emit(json{{"scaminTable", {{"entries", table.size()}}}});
  for (const auto& [key, value] : table) {
    Emit(json{{"class", Acronym(dict.classesByCode, key.first)}, {"primitive", key.second}, {"scamin", value}});
  }
  return 0;
}

int DumpFeatureMask(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (Velmar::ReadFileBytes(path, Velmar::kMaxFeatureMaskBytes, bytes, why) != Velmar::FileReadResult::kRead) {
    std::fprintf(stderr, "cell_dump: cannot read %s: %s\n", path.c_str(), why.c_str());
    return 1;
  }
  Velmar::FeatureMask mask;
  if (!mask.Parse(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "cell_dump: %s is older than %d, short or malformed\n", path.c_str(),
                 Velmar::FeatureMask::kMinVersion);
    return 1;
  }
  // Assembles the version from bytes 4 to 7, lowest byte first, so 2, 1, 0, 0 gives 258. It is
  // read only after Parse has accepted the buffer. The unsigned casts keep the shift by 24 from
  // overflowing a signed int.
  const int32_t version =
      int32_t(uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24);
  Emit(json{{"featureMask",
             {{"version", version},
              {"points", mask.points.size()},
              {"soundings", mask.soundings.size()},
              {"lines", mask.lines.size()},
              {"areas", mask.areas.size()}}}});
  for (const auto& k : mask.points) Emit(json{{"point", KeyJson(k)}});
  // Soundings differ from the other three sets: each key has a list of positions, so the line
  // names single soundings within a feature.
  for (const auto& [k, positions] : mask.soundings) {
    json list = json::array();
    for (const Velmar::IntPoint& p : positions) list.push_back(json::array({p.x, p.y}));
    Emit(json{{"sounding", KeyJson(k)}, {"positions", list}});
  }
  for (const auto& k : mask.lines) Emit(json{{"line", KeyJson(k)}});
  for (const auto& k : mask.areas) Emit(json{{"area", KeyJson(k)}});
  return 0;
}

// The display settings --portray runs the procedures with.
struct PortrayOptions {
  Velmar::DisplaySettings settings;
  // Scale denominator used when --scale is not given.
  double scale = 20000;
};

// Accepts a string only if all of it is one finite number: an empty string, "12x", "nan" and
// "1e999" are refused. The output is written even on failure, so callers must check the result.
bool ParseNumber(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(out);
}

// Reads one portrayal option at args[0]; returns the arguments it used, 0
// when args[0] is none (or its value is missing or malformed).
int ParsePortrayOption(int count, char** args, PortrayOptions& o) {
  const std::string name = args[0];
  Velmar::DisplaySettings& s = o.settings;
  // The comma expression sets the flag and returns 1, the count of arguments used. Options without
  // a value have to be handled before the value is parsed below, or they would demand a number
  // after them.
  if (name == "--two-shades") return s.twoShades = true, 1;
  if (name == "--shallow-pattern") return s.shallowPattern = true, 1;
  if (name == "--shallow-dangers") return s.shallowWaterDangers = true, 1;
  double v = 0;
  if (count < 2 || !ParseNumber(args[1], v)) return 0;
  // Range tests are part of the name tests, so a value out of range ends in the same return 0 as
  // an unknown name. The category is cut to a whole number, so 2.7 selects 2, and the 2e9 bound
  // keeps the conversion of a group number within int.
  if (name == "--safety-contour")
    s.safetyContour = v;
  else if (name == "--safety-depth")
    s.safetyDepth = v;
  else if (name == "--shallow-contour")
    s.shallowContour = v;
  else if (name == "--deep-contour")
    s.deepContour = v;
  else if (name == "--scale")
    o.scale = v;
  else if (name == "--category" && v >= 1 && v <= 3)
    s.displayCategory = uint8_t(v);
  else if (name == "--group-on" && std::fabs(v) < 2e9)
    s.viewingGroups[int(v)] = true;
  else if (name == "--group-off" && std::fabs(v) < 2e9)
    s.viewingGroups[int(v)] = false;
  else
    return 0;
  return 2;
}

constexpr char kUsage[] =
    "usage: cell_dump <cell.vec> [--key <48 hex digits>]\n"
    "       cell_dump <cells.cat> [--select <lon> <lat> <scale> <width> <height>]\n"
    "       cell_dump <global.smc> | <global.ftb>\n"
    "       cell_dump <cell.vec> --portray [--key <hex>] [--safety-contour <m>] [--safety-depth <m>]\n"
    "           [--shallow-contour <m>] [--deep-contour <m>] [--two-shades] [--shallow-pattern]\n"
    "           [--shallow-dangers] [--category <1..3>] [--scale <denominator>]\n"
    "           [--group-on <n>] [--group-off <n>]\n"
    "A cell whose records do not all lie in the file is refused (status 1).\n";

// Only chooses the wording of the error in main: a known option that failed has a bad value or the
// wrong file, anything else is an unknown argument. A new option must be added here as well as to
// the parsing.
bool IsOption(const std::string& word) {
  static const char* const kOptions[] = {"--key",
                                         "--select",
                                         "--portray",
                                         "--two-shades",
                                         "--shallow-pattern",
                                         "--shallow-dangers",
                                         "--safety-contour",
                                         "--safety-depth",
                                         "--shallow-contour",
                                         "--deep-contour",
                                         "--scale",
                                         "--category",
                                         "--group-on",
                                         "--group-off"};
  for (const char* option : kOptions) {
    if (word == option) return true;
  }
  return false;
}

// Accepts both kinds of separator, so "data/cells.cat" and "data\cells.cat" both give "cells.cat".
// A path without a separator is returned whole.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path, keyText;
  SelectView select;
  bool selecting = false;
  PortrayOptions portray;
  bool portraying = false;
  bool usage = false;
  std::string bad;  // the argument that made the line unusable
  // Stops at the first argument it cannot use and remembers it in bad. An option that lacks its
  // value fails its own test, falls through the later branches and ends up there too.
  for (int i = 1; i < argc && !usage; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc)
      keyText = argv[++i];
    else if (std::strcmp(argv[i], "--select") == 0 && i + 5 < argc && ParseSelect(argv + i + 1, select)) {
      selecting = true;
      // Steps over the five values; the loop's own increment then passes the option itself.
      i += 5;
    } else if (std::strcmp(argv[i], "--portray") == 0) {
      portraying = true;
    } else if (int used = ParsePortrayOption(argc - i, argv + i, portray); used > 0) {
      // One less than the count used, because the loop adds one: "--scale 5000" uses two arguments
      // and moves i by one here.
      i += used - 1;
    } else if (argv[i][0] != '-' && path.empty()) {
      // Only the first word without a leading dash is the path; a second one is reported as an
      // unknown argument.
      path = argv[i];
    } else {
      usage = true;
      bad = argv[i];
    }
  }
  std::array<uint8_t, Velmar::CellCipherKey::kKeySize> keyBytes{};
  std::string stem;
  // The base name alone decides how the file is read. Below, 1 goes to the catalogue, 3 to the
  // SCAMIN table and 5 to the feature mask; whatever remains is opened as a cell.
  const int kind = Velmar::ChartFileKind(BaseName(path), stem);
  std::string keyWhy;
  if (!usage && !keyText.empty() && !Velmar::ParseCellKeyText(keyText, keyBytes, keyWhy)) {
    bad = "--key";
    usage = true;
  }
  // --select needs a catalogue, and --portray is taken only for kinds 2 and 4. This can be tested
  // only after the loop, since the path may follow the options.
  if (!usage && ((selecting && kind != 1) || (portraying && kind != 2 && kind != 4))) {
    bad = selecting ? "--select" : "--portray";
    usage = true;
  }
  if (usage || path.empty()) {
    // No offending argument was recorded, so the only thing wrong is that no path was given.
    if (bad.empty()) {
      std::fprintf(stderr, "cell_dump: missing FILE (see --help)\n");
    } else if (IsOption(bad)) {
      std::fprintf(stderr, "cell_dump: %s: a missing or malformed value, or not for this file (see --help)\n",
                   bad.c_str());
    } else {
      std::fprintf(stderr, "cell_dump: unknown argument \"%s\" (see --help)\n", bad.c_str());
    }
    // Status 2 is kept for a wrong command line; files that cannot be read or processed give 1.
    return 2;
  }
  // Catalogues and feature masks need neither the presentation library nor the dictionary, so they
  // are handled before those resources are loaded.
  if (kind == 1) return DumpCatalog(path, selecting ? &select : nullptr);
  if (kind == 5) return DumpFeatureMask(path);
  Velmar::PresLib lib;
  Velmar::S57Dictionary dict;
  if (!LoadResource(u"IDR_VELMAR_PSLB", lib) || !LoadResource(u"IDR_VELMAR_DICT", dict)) {
    std::fprintf(stderr, "cell_dump: the compiled-in presentation library or dictionary does not load\n");
    return 1;
  }
  if (kind == 3) return DumpScaminTable(path, dict);
  const Velmar::CellCipherKey key(keyBytes);
  VECFile cell;
  std::string why;
  // The key is passed only when --key was given; a null pointer tells Open that there is none.
  if (!cell.Open(path, keyText.empty() ? nullptr : &key, &why)) {
    std::fprintf(stderr, "cell_dump: %s\n", why.c_str());
    return 1;
  }
  // Done before any group or feature is printed, so a cell with records outside the file gives an
  // error and no partial dump.
  if (!cell.CheckRecords(&why)) {
    std::fprintf(stderr, "cell_dump: %s: %s\n", path.c_str(), why.c_str());
    return 1;
  }
  // A failure here is only a warning, because headers, features and geometry can be shown without
  // the lookup entries.
  if (cell.lookupSize() > 0 && !cell.LoadLookups(&lib)) {
    std::fprintf(stderr, "cell_dump: the lookup table does not read; groups are shown without lookups\n");
  }
  KeyIndex keys;
  VECFile::KeyTable table;
  if (cell.ReadKeyTable(table)) {
    for (int s = 0; s < 4; ++s) {
      // Offsets are local to their section, so the same number may occur in several of them; hence
      // one map for each. Within a section, a repeated offset keeps the last key.
      for (const auto& item : table.sections[s]) keys[s][item.offset] = item.key;
    }
  }
  Emit(HeaderLine(cell));
  for (size_t g = 0; g < cell.groups().size(); ++g) Emit(GroupLine(cell, g, dict, &lib));
  // The header and group lines are already out at this point, so --portray replaces only the
  // feature lines. The callback receives finished text, so it is written directly and not through
  // Emit.
  if (portraying) {
    const bool ok = Velmar::PortrayCell(
        cell, portray.settings, portray.scale,
        [](const std::string& line) {
          std::fwrite(line.data(), 1, line.size(), stdout);
          std::fputc('\n', stdout);
        },
        why);
    if (!ok) std::fprintf(stderr, "cell_dump: cannot portray: %s\n", why.c_str());
    return ok ? 0 : 1;
  }
  for (size_t g = 0; g < cell.groups().size(); ++g) {
    VECFile::Iterator it;
    // Each group gets a fresh iterator, and Next has to succeed before the iterator's entry is
    // read. FeatureLine sees the iterator at its current entry.
    it.Init(cell, cell.groups()[g]);
    while (it.Next()) Emit(FeatureLine(cell, g, it, keys, dict));
  }
  return 0;
}
