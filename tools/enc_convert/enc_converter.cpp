/*
 * Converts one cell by feeding a CellWriter from a Run that lives for a single Convert call. The
 * Run first hands over the shared edges, then takes the features in cell order. For each it
 * chooses two look-up entries, finds or makes the group they belong to, and adds a record with
 * attributes, key, context and geometry. Look-ups and groups are cached, so features that portray
 * alike share them. Once the features are in, the writer builds the bytes. The file also loads the
 * compiled-in tables that a converter borrows.
 */
#include "tools/enc_convert/enc_converter.h"

#include <algorithm>
#include <cfloat>
#include <map>
#include <tuple>

#include "chart/cell_writer.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/module_resource.h"
#include "core/reader.h"
#include "core/rounding.h"
#include "s52/inst.h"
#include "s52/inst_parser.h"
#include "s52/pres_lib.h"
#include "s52/s57_dictionary.h"
#include "tools/enc_convert/cell_topology.h"
#include "tools/enc_convert/context_records.h"
#include "tools/enc_convert/s52_lookup_table.h"

namespace Velmar {
namespace {

// Attributes that make a feature's validity dates worth checking.
bool HasDates(const S57Cell::Feature& f) {
  // Presence is enough; the text of the date is not looked at.
  for (const char* a : {"DATSTA", "DATEND", "PERSTA", "PEREND"}) {
    if (S57Cell::AttributeOf(f, a) != nullptr) return true;
  }
  return false;
}

// True when at least one item of the comma-separated list is among the values: "3,18" holds 18.
// Items are compared as whole numbers, so "18" does not match 8.
bool ListHolds(const S57Cell::Feature& f, std::string_view acronym, std::initializer_list<int32_t> values) {
  const std::string* text = S57Cell::AttributeOf(f, acronym);
  if (text == nullptr) return false;
  std::vector<std::string> items;
  SplitAndTrim(*text, ",", items);
  for (const std::string& item : items) {
    if (std::find(values.begin(), values.end(), ParseDecimalInt(item)) != values.end()) return true;
  }
  return false;
}

// Bit 6 swept (TECSOU 6), bit 7 of low accuracy: a node position of low
// accuracy (QUAPOS 2 to 9), QUASOU 3, 4, 5, 8 or 9, or STATUS 18.
uint8_t SoundingFlags(const S57Cell::Feature& f, int32_t nodeQuapos) {
  uint8_t flags = 0;
  // The two flags are independent, so a swept sounding of low accuracy gets 0xC0. The node's
  // quality applies to each sounding of the feature alike.
  if (ListHolds(f, "TECSOU", {6})) flags |= 0x40;
  const bool lowPosition = nodeQuapos >= 2 && nodeQuapos <= 9;
  if (lowPosition || ListHolds(f, "QUASOU", {3, 4, 5, 8, 9}) || ListHolds(f, "STATUS", {18})) flags |= 0x80;
  return flags;
}

// 0 stands for no SCAMIN, and as it is part of the group key, such features are grouped apart from
// those with a limit.
int32_t Scamin(const S57Cell::Feature& f) {
  const std::string* text = S57Cell::AttributeOf(f, "SCAMIN");
  return text == nullptr || text->empty() ? 0 : ParseDecimalInt(*text);
}

// Values outside 1 to 3 become 0, which keeps the index into kTables in range and makes Portray
// and FillGeometry pass the feature over.
uint8_t Primitive(const S57Cell::Feature& f) { return f.prim >= 1 && f.prim <= 3 ? static_cast<uint8_t>(f.prim) : 0; }

// Features equal in these five values share one group. The defaulted comparison orders the fields
// as declared and lets the struct be a std::map key, so a field added here splits the groups
// further.
struct GroupKey {
  int32_t objectClass;
  uint8_t primitive;
  int32_t scamin;
  int32_t lookup1;
  int32_t lookup2;
  auto operator<=>(const GroupKey&) const = default;
};

// The conversion of one cell: lookups and groups made on first use.
class Run {
 public:
  Run(const S57Cell& cell, const S57Dictionary& dict, const PresLib& lib, const S52LookupTable& lookups,
      CellWriter::Options options, std::string* explain)
      : cell_(cell),
        dict_(dict),
        lib_(lib),
        lookups_(lookups),
        explain_(explain),
        topology_(cell),
        context_(cell, topology_),
        writer_(WithBox(options)) {}

  const CellWriter& writer() const { return writer_; }

  // Adds the edges in the topology's order. The edge uses that FillGeometry copies come from the
  // same topology object.
  void AddEdges() {
    for (const std::vector<IntPoint>& edge : topology_.edges()) writer_.AddEdge(edge);
  }

  bool AddFeature(size_t index, std::string& why) {
    const S57Cell::Feature& f = cell_.features[index];
    const uint8_t primitive = Primitive(f);
    int32_t objectClass = dict_.FindObjectClass(f.objectClass);
    // A class the dictionary does not know keeps the numeric code from the cell, so the feature is
    // still converted.
    if (objectClass == 0) objectClass = f.objl;
    // The look-ups come before the group because their indexes are part of its key.
    const auto [lookup1, lookup2] = Portray(f, primitive);
    const int32_t group = GroupOf(GroupKey{objectClass, primitive, Scamin(f), lookup1, lookup2});
    CellWriter::Feature out;
    out.attributes = Attributes(f);
    out.key = FeatureKey{f.fidn, f.agen, f.fids};
    out.context = context_.Of(index);
    FillGeometry(index, primitive, out);
    if (!writer_.AddFeature(group, std::move(out))) {
      why = "feature " + std::to_string(f.rcid) + " has no group";
      return false;
    }
    return true;
  }

  // Runs while the constructor is still initialising members, so it may use only those declared
  // before writer_.
  CellWriter::Options WithBox(CellWriter::Options options) const {
    options.cellBoxM = BoxM();
    return options;
  }

  // Points: the position with its node's quality, or one entry per
  // sounding; lines and areas: the edge uses and the rings.
  void FillGeometry(size_t index, uint8_t primitive, CellWriter::Feature& out) const {
    const S57Cell::Feature& f = cell_.features[index];
    const uint8_t dated = HasDates(f) ? 0x10 : 0;
    if (primitive == 0) return;
    if (primitive != 1) {
      const CellTopology::Shape& shape = topology_.ShapeOf(index);
      out.edges = shape.uses;
      // Ring sizes are passed on for areas only; a line has just its edge uses.
      if (primitive == 3) out.ringSizes = shape.ringSizes;
      out.geometryFlags = dated;
      return;
    }
    // Only the first spatial reference is followed. Without one, or when its node is not found,
    // the quality stays 0.
    const S57Cell::SpatialRef* ref = f.refs.empty() ? nullptr : &f.refs.front();
    const S57Cell::Node* node = ref ? cell_.FindNode(ref->rcnm, ref->rcid) : nullptr;
    const int32_t quapos = node ? node->quapos : 0;
    for (const S57Cell::Sounding& s : f.soundings) {
      // Depths are stored as whole numbers scaled by the cell's factor: with a factor of 10, 12.34
      // m becomes 123.
      out.soundings.push_back({EncConverter::ToWorld(s.lonDeg, s.latDeg),
                               RoundHalfAwayI32(s.depthM * cell_.soundingFactor), SoundingFlags(f, quapos)});
    }
    out.position = EncConverter::ToWorld(f.lonDeg, f.latDeg);
    // The low four bits hold the node's quality and 0x10 marks dates: quality 4 on a dated feature
    // gives 0x14.
    out.pointFlags = static_cast<uint8_t>((quapos & 0x0F) | dated);
  }

  RectD BoxM() const {
    // Starts inside out, so the first point sets all four sides. If no point comes, left stays
    // greater than right and the empty box is returned instead. World centimetres are divided by
    // 100 to give metres.
    RectD box{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    auto grow = [&box](IntPoint p) {
      box.left = std::min(box.left, p.x / 100.0);
      box.top = std::min(box.top, p.y / 100.0);
      box.right = std::max(box.right, p.x / 100.0);
      box.bottom = std::max(box.bottom, p.y / 100.0);
    };
    for (const std::vector<IntPoint>& edge : topology_.edges()) std::for_each(edge.begin(), edge.end(), grow);
    for (const S57Cell::Feature& f : cell_.features) {
      if (f.hasPoint) grow(EncConverter::ToWorld(f.lonDeg, f.latDeg));
      for (const S57Cell::Sounding& s : f.soundings) grow(EncConverter::ToWorld(s.lonDeg, s.latDeg));
    }
    return box.left <= box.right ? box : RectD{};
  }

 private:
  std::vector<CellWriter::Attribute> Attributes(const S57Cell::Feature& f) const {
    std::vector<CellWriter::Attribute> out;
    for (const S57Cell::Attribute& a : f.attributes) {
      // Attributes whose acronym the dictionary does not know are dropped, as there is no code to
      // store them under.
      const S57DictEntry* entry = dict_.FindAttribute(a.acronym);
      if (entry != nullptr) out.push_back({entry->code, a.text});
    }
    return out;
  }

  // Points: simplified, then paper-chart symbols; areas: symbolized, then
  // plain boundaries; lines have one table. Collections are never drawn.
  std::pair<int32_t, int32_t> Portray(const S57Cell::Feature& f, uint8_t primitive) {
    static const char* const kTables[4][2] = {
        {nullptr, nullptr}, {"Simplified", "Paper"}, {"Lines", "Lines"}, {"Symbolized", "Plain"}};
    const auto attribute = [&f](std::string_view acronym) { return S57Cell::AttributeOf(f, acronym); };
    int32_t indexes[2] = {0, 0};
    int32_t rcids[2] = {0, 0};
    // Primitive 0 skips the loop and keeps both indexes 0, as does a table without a matching
    // entry. Lines choose from the same table twice, and the cache in LookupIndex then gives both
    // slots the same index.
    for (int i = 0; i < 2 && primitive != 0; ++i) {
      const S52Lookup* chosen = lookups_.Choose(kTables[primitive][i], f.objectClass, attribute);
      if (chosen == nullptr) continue;
      indexes[i] = LookupIndex(*chosen);
      rcids[i] = chosen->rcid;
    }
    if (explain_ != nullptr) {
      *explain_ += f.objectClass + ' ' + std::to_string(f.rcid) + ' ' + std::to_string(rcids[0]) + ' ' +
                   std::to_string(rcids[1]) + '\n';
    }
    return {indexes[0], indexes[1]};
  }

  // Entries are cached by address, so the look-up table must not change while the run lasts. The
  // instructions are parsed only on an entry's first use.
  int32_t LookupIndex(const S52Lookup& l) {
    const auto it = lookupIndexes_.find(&l);
    if (it != lookupIndexes_.end()) return it->second;
    InstList instructions;
    ParseS52Instructions(l.instructions, &lib_, instructions);
    const int32_t index =
        writer_.AddLookup(l.displayPriority, l.radarIndication, l.displayCategory, l.viewingGroup, instructions, &lib_);
    lookupIndexes_[&l] = index;
    return index;
  }

  // The writer is asked for a group only when the key is new, so a group index stays valid for
  // later features with the same key.
  int32_t GroupOf(const GroupKey& key) {
    const auto it = groups_.find(key);
    if (it != groups_.end()) return it->second;
    const int32_t g = writer_.AddGroup(key.objectClass, key.primitive, key.lookup1, key.lookup2, key.scamin);
    groups_[key] = g;
    return g;
  }

  const S57Cell& cell_;
  const S57Dictionary& dict_;
  const PresLib& lib_;
  const S52LookupTable& lookups_;
  std::string* explain_;
  // Order matters here: members are initialised as declared, context_ keeps a reference to
  // topology_, and the box for writer_ is measured from topology_'s edges.
  CellTopology topology_;
  ContextRecords context_;
  CellWriter writer_;
  std::map<const S52Lookup*, int32_t> lookupIndexes_;
  std::map<GroupKey, int32_t> groups_;
};

}  // namespace

IntPoint EncConverter::ToWorld(double lonDeg, double latDeg) {
  // Built on the first call and shared by later ones. The converter and the context records both
  // go through this function, so their positions agree to the centimetre.
  static const Mercator kMercator = Mercator::Wgs84();
  double xM = 0, yM = 0;
  kMercator.Forward(lonDeg, latDeg, xM, yM);
  IntPoint p;
  ToWorldInt(xM, yM, p.x, p.y);
  return p;
}

bool EncConverter::Convert(const S57Cell& cell, std::vector<uint8_t>& out, std::string& why,
                           std::string* explain) const {
  CellWriter::Options options;
  options.soundingDivisor = cell.soundingFactor > 0 ? cell.soundingFactor : 10;
  Run run(cell, dictionary_, lib_, lookups_, options, explain);
  run.AddEdges();
  for (size_t i = 0; i < cell.features.size(); ++i) {
    // The first feature that cannot be added ends the conversion before Build, so out is left
    // untouched.
    if (!run.AddFeature(i, why)) return false;
  }
  return run.writer().Build(out, why);
}

namespace {

// Works for a type whose Read takes a reader pointer and returns success. A missing resource and
// one that does not parse both give false.
template <typename T>
bool ReadResource(const char16_t* name, T& target) {
  ResourceView view;
  if (!LoadModuleResource(u"", name, u"VELMAR_RES", view)) return false;
  MemReader reader(view.data, view.size);
  return target.Read(&reader);
}

}  // namespace

bool LoadCompiledInTables(PresLib& lib, S57Dictionary& dictionary, S52LookupTable& lookups, std::string& why) {
  // Loading stops at the first failure, so on false the earlier tables may already be filled.
  if (!ReadResource(u"IDR_VELMAR_PSLB", lib) || !ReadResource(u"IDR_VELMAR_DICT", dictionary)) {
    why = "the compiled-in presentation library or dictionary does not load";
    return false;
  }
  ResourceView view;
  if (!LoadModuleResource(u"", u"IDR_S52_LOOKUPS", u"VELMAR_RES", view)) {
    why = "the compiled-in look-up tables are missing";
    return false;
  }
  // The look-up tables are stored as text, not in the binary form of the other two, and ReadText
  // itself gives the reason when it fails.
  return lookups.ReadText(std::string_view(reinterpret_cast<const char*>(view.data), size_t(view.size)), why);
}

}  // namespace Velmar
