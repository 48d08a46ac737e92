// cell_dump: writes a ".vec" chart cell as JSON lines, to check cells (and the
// converter that makes them) against what the chart passes read:
//   cell_dump <cell.vec> [--key <48 hex digits>]
// Line 1 is the header; then one line per object group with its lookup
// entries; then one line per feature, group by group in walking order, with
// its leaf entry, feature key, attributes by acronym, symbology context record
// and geometry in world units (centimetres of the chart world). Acronyms come
// from the object dictionary compiled into the program; a code it lacks is
// written as a number.
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "chart/cell_geometry.h"
#include "chart/cell_key.h"
#include "chart/lookup_cache.h"
#include "chart/vec_file.h"
#include "core/geometry_i.h"
#include "core/module_resource.h"
#include "core/reader.h"
#include "core/text_util.h"
#include "s52/pres_lib.h"
#include "s52/s57_dictionary.h"

namespace {

using json = nlohmann::ordered_json;
using Velmar::VECFile;

void Emit(const json& line) {
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

template <typename T>
bool LoadResource(const char16_t* name, T& target) {
  Velmar::ResourceView view;
  if (!Velmar::LoadModuleResource(u"", name, u"VELMAR_RES", view)) return false;
  Velmar::MemReader reader(view.data, view.size);
  return target.Read(&reader);
}

std::string Acronym(const std::unordered_map<int32_t, const Velmar::S57DictEntry*>& byCode, int32_t code) {
  const auto it = byCode.find(code);
  return it != byCode.end() ? it->second->acronym : std::to_string(code);
}

json Box(const Velmar::RectI& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

// Per section (points, soundings, lines, areas): local offset -> key.
using KeyIndex = std::map<int32_t, Velmar::FeatureKey>[4];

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
  return json{{"header", h}};
}

json GroupLine(const VECFile& cell, size_t index, const Velmar::S57Dictionary& dict) {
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
                       {"instructions", e->instructions.size()}});
  }
  line["lookups"] = lookups;
  return line;
}

json ContextJson(const Velmar::CellGeometry* c) {
  if (c == nullptr) return nullptr;
  json out{{"kind", c->kind}};
  switch (c->kind) {
    case 1:
      out["floating"] = static_cast<const Velmar::CellGeometryKind1*>(c)->onFloatingObject;
      break;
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
    default:
      break;
  }
  return out;
}

json EntryJson(const Velmar::ObjectGroup& g, const VECFile::Iterator& it) {
  if (g.primitive != 1) {
    return {{"box", Box(it.Box())}, {"geometryOffset", it.GeometryOffset()}, {"geometrySize", it.GeometrySize()}};
  }
  json e{{"x", it.Position().x}, {"y", it.Position().y}};
  if (it.entrySize() == 17) {
    e["storedDepth"] = it.StoredDepth();
    e["flags"] = it.SoundingFlags();
  } else {
    e["flags"] = it.PointFlags();
  }
  e["featureOffset"] = it.FeatureOffset();
  return e;
}

json GeometryJson(const VECFile& cell, const Velmar::ObjectGroup& g, const VECFile::Iterator& it) {
  if (g.primitive == 1) return json::array({it.Position().x, it.Position().y});
  Velmar::CellRecords& r = Velmar::g_cellRecords;
  const bool read = g.primitive == 3 ? r.area.Read(cell, it.GeometryOffset(), it.GeometrySize())
                                     : r.area.ReadLine(cell, it.GeometryOffset(), it.GeometrySize());
  if (!read || !cell.BuildPolygon()) return "unreadable";
  const Velmar::GeometryI& poly = Velmar::g_scratchGeometry;
  json points = json::array();
  for (int32_t i = 0; i < poly.pointCount; ++i) points.push_back(json::array({poly.points[i].x, poly.points[i].y}));
  json edges = json::array();
  for (int32_t i = 0; i < r.area.edgeCount(); ++i) edges.push_back(r.area.EdgeFlags(i));
  json out{{"featureFlags", r.area.featureFlags()}, {"edgeFlags", edges}, {"points", points}};
  if (poly.partCount > 0) out["parts"] = std::vector<int32_t>(poly.partSizes, poly.partSizes + poly.partCount);
  return out;
}

json FeatureLine(const VECFile& cell, size_t index, const VECFile::Iterator& it, const KeyIndex& keys,
                 const Velmar::S57Dictionary& dict) {
  const Velmar::ObjectGroup& g = cell.groups()[index];
  json line{{"group", index}, {"entry", EntryJson(g, it)}};
  const int section = g.primitive == 1 ? (it.entrySize() == 17 ? 1 : 0) : (g.primitive == 2 ? 2 : 3);
  const int64_t local = g.primitive == 1 ? it.FeatureOffset() : it.GeometryOffset();
  const auto key = keys[section].find(static_cast<int32_t>(local));
  line["key"] = key == keys[section].end()
                    ? json(nullptr)
                    : json::array({key->second.number, key->second.part1, key->second.part2});
  Velmar::CellFeature& f = Velmar::g_cellRecords.feature;
  if (cell.ReadFeature(it.FeatureOffset(), f)) {
    json attributes = json::object();
    for (size_t i = 0; i < f.AttributeCount(); ++i) {
      const auto [code, text] = f.AttributeAt(i);
      attributes[Acronym(dict.attributesByCode, code)] = std::string(text);
    }
    line["attributes"] = attributes;
    line["context"] = ContextJson(f.context());
  } else {
    line["attributes"] = "unreadable";
  }
  line["geometry"] = GeometryJson(cell, g, it);
  return line;
}

bool ParseKey(const std::string& hex, std::array<uint8_t, Velmar::CellKey::kKeySize>& key) {
  if (hex.size() != 2 * key.size()) return false;
  for (char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  std::vector<uint8_t> bytes;
  Velmar::HexDecode(hex, bytes);
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path, keyText;
  bool usage = argc < 2;
  for (int i = 1; i < argc && !usage; ++i) {
    if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) keyText = argv[++i];
    else if (argv[i][0] != '-' && path.empty()) path = argv[i];
    else usage = true;
  }
  std::array<uint8_t, Velmar::CellKey::kKeySize> keyBytes{};
  if (usage || path.empty() || (!keyText.empty() && !ParseKey(keyText, keyBytes))) {
    std::fprintf(stderr, "usage: cell_dump <cell.vec> [--key <48 hex digits>]\n");
    return 2;
  }
  Velmar::PresLib lib;
  Velmar::S57Dictionary dict;
  if (!LoadResource(u"IDR_VELMAR_PSLB", lib) || !LoadResource(u"IDR_VELMAR_DICT", dict)) {
    std::fprintf(stderr, "cell_dump: the compiled-in presentation library or dictionary does not load\n");
    return 1;
  }
  const Velmar::CellKey key(keyBytes);
  VECFile cell;
  std::string why;
  if (!cell.Open(path, keyText.empty() ? nullptr : &key, &why)) {
    std::fprintf(stderr, "cell_dump: %s\n", why.c_str());
    return 1;
  }
  if (cell.lookupSize() > 0 && !cell.LoadLookups(&lib)) {
    std::fprintf(stderr, "cell_dump: the lookup table does not read; groups are shown without lookups\n");
  }
  KeyIndex keys;
  VECFile::KeyTable table;
  if (cell.ReadKeyTable(table)) {
    for (int s = 0; s < 4; ++s) {
      for (const auto& item : table.sections[s]) keys[s][item.offset] = item.key;
    }
  }
  Emit(HeaderLine(cell));
  for (size_t g = 0; g < cell.groups().size(); ++g) Emit(GroupLine(cell, g, dict));
  for (size_t g = 0; g < cell.groups().size(); ++g) {
    VECFile::Iterator it;
    it.Init(cell, cell.groups()[g]);
    while (it.Next()) Emit(FeatureLine(cell, g, it, keys, dict));
  }
  return 0;
}
