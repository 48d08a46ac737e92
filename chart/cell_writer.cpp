/*
 * Serialises the collected edges, lookups, groups and features into one byte buffer. Builder
 * reserves the header and group table at the front, appends everything else behind them, and fills
 * the reserved part in last. Offsets are positions in that buffer, so a piece is written before
 * whatever points at it: edges before geometry records, records before the index entries that name
 * them, child blocks before their parent nodes. The steps share the output buffer, the edge
 * offsets, the finished group rows and the key lists, and the first failure ends the run with a
 * reason.
 */
#include "chart/cell_writer.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

#include "chart/cell_cipher_key.h"
#include "chart/cell_layout.h"
#include "chart/chart_index_writer.h"
#include "chart/vec_file.h"
#include "s52/inst.h"

namespace Velmar {

using namespace CellLayout;

namespace {

// One leaf entry before packing: its box for the index and its bytes.
struct LeafEntry {
  RectI box;
  // Lines and areas fill 24 bytes, soundings 17 and other points 13. WriteIndex copies only the
  // entry size of the group, so the tail of a shorter entry never reaches the file.
  uint8_t bytes[kSpanEntrySize] = {};
};

// One entry of an index level: a leaf block or a node below.
struct IndexItem {
  RectI box;
  int32_t offset = 0;
  // Entries in the block or node at offset. It is stored as one byte, which bounds how many
  // entries a node may take.
  uint8_t count = 0;
};

// There is no empty box value: a default box would pull the origin into the union. Callers
// therefore start from the first real box.
RectI Union(const RectI& a, const RectI& b) {
  return RectI{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
}

RectI BoxOfPoint(IntPoint p) { return RectI{p.x, p.y, p.x, p.y}; }

// The sum is taken in 64 bits because two int32 coordinates can overflow: 2,000,000,000 on both
// sides adds up to 4,000,000,000.
int64_t CentreX(const RectI& r) { return (int64_t{r.left} + r.right) / 2; }
int64_t CentreY(const RectI& r) { return (int64_t{r.top} + r.bottom) / 2; }

// Orders entries so that neighbours share leaf blocks: vertical strips by
// centre x, each strip by centre y.
void SortForLeaves(std::vector<LeafEntry>& entries, size_t perLeaf) {
  // The sort is stable, so entries with equal centres keep the order in which they were added and
  // the same input gives the same layout.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LeafEntry& a, const LeafEntry& b) { return CentreX(a.box) < CentreX(b.box); });
  // For example, 100 entries at 8 per leaf need 13 leaves. The root of 13 rounds up to 4 strips of
  // 4 leaves each, so the strips hold 32, 32, 32 and 4 entries.
  const size_t leaves = (entries.size() + perLeaf - 1) / perLeaf;
  const auto strips = size_t(std::ceil(std::sqrt(double(leaves))));
  if (strips == 0) return;
  // A strip is a whole number of leaves, so the blocks WriteIndex cuts every perLeaf entries start
  // where the strips start and none straddles two strips.
  const size_t perStrip = ((leaves + strips - 1) / strips) * perLeaf;
  for (size_t at = 0; at < entries.size(); at += perStrip) {
    const auto end = entries.begin() + std::min(entries.size(), at + perStrip);
    std::stable_sort(entries.begin() + at, end,
                     [](const LeafEntry& a, const LeafEntry& b) { return CentreY(a.box) < CentreY(b.box); });
  }
}

}  // namespace

// Holds the state of a single build. Its lists are never reset, so one Builder serves one Run.
class CellWriter::Builder {
 public:
  Builder(const CellWriter& writer, std::vector<uint8_t>& out, std::string& why) : w_(writer), out_(out), why_(why) {}

  bool Run();

 private:
  bool Fail(std::string text) {
    why_ = std::move(text);
    return false;
  }
  // The cast can wrap once the buffer passes 2 GiB. Such offsets do not get out, because Run
  // checks the final size and rejects the whole cell.
  int32_t Here() const { return static_cast<int32_t>(out_.size()); }
  bool WriteLookups();
  void WriteEdges();
  bool WriteGroup(size_t index);
  bool WriteFeature(const Group& group, const Feature& feature, std::vector<LeafEntry>& entries);
  bool WriteGeometryRecord(const Group& group, const Feature& feature, RectI& box);
  bool WriteFeatureRecord(const Feature& feature);
  bool WriteIndex(const Group& group, std::vector<LeafEntry>& entries, ObjectGroup& out);
  void WriteKeyTable();
  bool WriteHeader();

  const CellWriter& w_;
  std::vector<uint8_t>& out_;
  std::string& why_;
  // Indexed by edge id; filled by WriteEdges before any geometry record looks an edge up.
  std::vector<int32_t> edgeOffsets_;
  std::vector<ObjectGroup> groups_;
  std::vector<std::pair<FeatureKey, int32_t>> keys_[4];  // points, soundings, lines, areas
  int32_t lookupOffset_ = 0;
  int32_t lookupSize_ = 0;
  // Stays 0 in the header when the version has no key table.
  int32_t keyTableOffset_ = 0;
};

bool CellWriter::Builder::Run() {
  out_.clear();
  // Reserving the front now gives everything appended later its final offset. The group count is
  // already known, so the table size cannot change.
  out_.resize(size_t(kHeaderSize) + size_t(kGroupSize) * w_.groups_.size(), 0);
  if (!WriteLookups()) return false;
  WriteEdges();
  for (size_t g = 0; g < w_.groups_.size(); ++g) {
    if (!WriteGroup(g)) return false;
  }
  if (w_.options_.version > kLastVersionWithoutKeys) WriteKeyTable();
  if (out_.size() > size_t(INT32_MAX)) return Fail("the cell would pass 2 GiB");
  return WriteHeader();
}

// Each entry takes 11 fixed bytes plus its instructions, so 5 instruction bytes make 16. No entry
// count or offset list is stored, only the total size, and the entries stand in the order that
// AddLookup numbered them.
bool CellWriter::Builder::WriteLookups() {
  lookupOffset_ = Here();
  for (const Lookup& l : w_.lookups_) {
    if (l.instructions.size() > size_t(INT32_MAX)) return Fail("lookup instructions too long");
    out_.push_back(l.displayPriority);
    out_.push_back(l.radarIndication);
    out_.push_back(l.displayCategory);
    AppendI32(out_, l.viewingGroup);
    AppendI32(out_, static_cast<int32_t>(l.instructions.size()));
    out_.insert(out_.end(), l.instructions.begin(), l.instructions.end());
  }
  lookupSize_ = Here() - lookupOffset_;
  // Without lookups the header gets 0 for both values instead of an offset that really belongs to
  // the next piece.
  if (lookupSize_ == 0) lookupOffset_ = 0;
  return true;
}

// Edges are bare points of 8 bytes with no count. The geometry records that use an edge carry its
// byte length instead.
void CellWriter::Builder::WriteEdges() {
  for (const std::vector<IntPoint>& edge : w_.edges_) {
    edgeOffsets_.push_back(Here());
    for (const IntPoint& p : edge) {
      AppendI32(out_, p.x);
      AppendI32(out_, p.y);
    }
  }
}

bool CellWriter::Builder::WriteGroup(size_t index) {
  const Group& group = w_.groups_[index];
  std::vector<LeafEntry> entries;
  entries.reserve(group.features.size());
  for (size_t f = 0; f < group.features.size(); ++f) {
    if (!WriteFeature(group, group.features[f], entries)) {
      // Puts the position in front of the inner reason, as in "group 2, feature 5: unknown edge
      // 9".
      why_ = "group " + std::to_string(index) + ", feature " + std::to_string(f) + ": " + why_;
      return false;
    }
  }
  ObjectGroup g;
  g.objectClass = group.objectClass;
  g.lookupIndex[0] = group.lookups[0];
  g.lookupIndex[1] = group.lookups[1];
  g.scamin = group.scamin;
  g.primitive = group.primitive;
  if (!WriteIndex(group, entries, g)) return false;
  groups_.push_back(g);
  return true;
}

// Appends the feature's records and adds its leaf entries, whose layout depends on the primitive
// and on whether the class is soundings. The key list gets the feature record's offset for points
// and soundings, but the geometry record's offset for lines and areas.
bool CellWriter::Builder::WriteFeature(const Group& group, const Feature& feature, std::vector<LeafEntry>& entries) {
  const bool sounding = group.objectClass == kClassSoundg;
  if (group.primitive == kPrimitivePoint && sounding && !feature.soundings.empty()) {
    const int32_t recordAt = Here();
    if (!WriteFeatureRecord(feature)) return false;
    for (const Sounding& s : feature.soundings) {
      LeafEntry& entry = entries.emplace_back();
      entry.box = BoxOfPoint(s.position);
      StoreI32(entry.bytes, s.position.x);
      StoreI32(entry.bytes + 4, s.position.y);
      StoreI32(entry.bytes + 8, s.storedDepth);
      entry.bytes[12] = s.flags;
      StoreI32(entry.bytes + 13, recordAt);
    }
    // The key is listed once for the whole feature, however many soundings share the record.
    if (feature.key) keys_[1].emplace_back(*feature.key, recordAt);
    return true;
  }
  LeafEntry& entry = entries.emplace_back();
  uint8_t* e = entry.bytes;
  if (group.primitive != kPrimitivePoint) {
    const int32_t geometryAt = Here();
    if (!WriteGeometryRecord(group, feature, entry.box)) return false;
    // Measured before the feature record is appended, so it covers the geometry alone and
    // geometryAt + geometrySize is where the feature record begins.
    const int32_t geometrySize = Here() - geometryAt;
    if (!WriteFeatureRecord(feature)) return false;
    StoreI32(e, entry.box.left);
    StoreI32(e + 4, entry.box.top);
    StoreI32(e + 8, entry.box.right);
    StoreI32(e + 12, entry.box.bottom);
    StoreI32(e + 16, geometryAt);
    StoreI32(e + 20, geometrySize);
    if (feature.key) keys_[group.primitive == kPrimitiveLine ? 2 : 3].emplace_back(*feature.key, geometryAt);
    return true;
  }
  const int32_t recordAt = Here();
  if (!WriteFeatureRecord(feature)) return false;
  entry.box = BoxOfPoint(feature.position);
  StoreI32(e, feature.position.x);
  StoreI32(e + 4, feature.position.y);
  // The stored depth takes bytes 8 to 11 of a sounding, which moves the flags from byte 8 to 12
  // and the record offset from 9 to 13.
  if (sounding) {
    StoreI32(e + 8, feature.storedDepth);
    e[12] = feature.pointFlags;
    StoreI32(e + 13, recordAt);
  } else {
    e[8] = feature.pointFlags;
    StoreI32(e + 9, recordAt);
  }
  if (feature.key) keys_[sounding ? 1 : 0].emplace_back(*feature.key, recordAt);
  return true;
}

// Checks the edge ids and ring sizes before appending anything. The box is the union of all edge
// points; if there are none it stays as the caller passed it.
bool CellWriter::Builder::WriteGeometryRecord(const Group& group, const Feature& feature, RectI& box) {
  const auto n = static_cast<int32_t>(feature.edges.size());
  bool first = true;
  for (const EdgeUse& use : feature.edges) {
    // AddFeature accepts any edge id, so this is the check that keeps the lookups in edges_ and
    // edgeOffsets_ below within range.
    if (use.edge < 0 || size_t(use.edge) >= w_.edges_.size()) return Fail("unknown edge " + std::to_string(use.edge));
    for (const IntPoint& p : w_.edges_[size_t(use.edge)]) {
      box = first ? BoxOfPoint(p) : Union(box, BoxOfPoint(p));
      first = false;
    }
  }
  // With no more than one ring size the sizes are not written, so only longer lists have to match.
  // The sum is 64-bit so that large sizes cannot wrap into a match.
  if (group.primitive == kPrimitiveArea && feature.ringSizes.size() > 1) {
    const int64_t total = std::accumulate(feature.ringSizes.begin(), feature.ringSizes.end(), int64_t{0});
    if (total != n) return Fail("ring sizes do not add up to the edge count");
  }
  const size_t start = out_.size();
  AppendI32(out_, n);
  out_.push_back(feature.geometryFlags);
  for (const EdgeUse& use : feature.edges) out_.push_back(use.flags);
  // Pads with zeros from the last edge flag to where the edge references begin, a distance counted
  // from the start of this record.
  out_.resize(start + size_t(EdgeRefsAt(n)), 0);
  for (const EdgeUse& use : feature.edges) {
    AppendI32(out_, edgeOffsets_[size_t(use.edge)]);
    AppendI32(out_, static_cast<int32_t>(w_.edges_[size_t(use.edge)].size() * 8));
  }
  if (group.primitive == kPrimitiveArea && feature.writeRingCount) {
    // Ring sizes 4 and 2 are written as 2, 4, 2; an area without sizes stores just 1.
    const auto rings = static_cast<int32_t>(std::max<size_t>(1, feature.ringSizes.size()));
    AppendI32(out_, rings);
    if (rings > 1) {
      for (int32_t size : feature.ringSizes) AppendI32(out_, size);
    }
  }
  return true;
}

// The body is built apart because its length goes in front of it, and so a failure appends nothing
// to the output. The stored length leaves out its own 4 bytes. One attribute with the text "AB"
// and nothing else gives 8 + 2 + 4 + 2 + 2 bytes, plus two empty array counts: 22.
bool CellWriter::Builder::WriteFeatureRecord(const Feature& feature) {
  if (feature.attributes.size() > 0xFFFF) return Fail("more than 65535 attributes");
  std::vector<uint8_t> body(8, 0);
  AppendU16(body, static_cast<uint16_t>(feature.attributes.size()));
  for (const Attribute& a : feature.attributes) {
    if (a.text.size() > 0xFFFF) return Fail("attribute text longer than 65535 bytes");
    AppendI32(body, a.code);
    AppendU16(body, static_cast<uint16_t>(a.text.size()));
    body.insert(body.end(), a.text.begin(), a.text.end());
  }
  for (const std::vector<uint64_t>& array : feature.opaqueArrays) {
    if (array.size() > 0xFFFF) return Fail("more than 65535 array items");
    AppendU16(body, static_cast<uint16_t>(array.size()));
    for (uint64_t item : array) {
      // The low half goes first, so 0x0000000100000002 is written as 2, then 1.
      AppendI32(body, static_cast<int32_t>(item & 0xFFFFFFFFu));
      AppendI32(body, static_cast<int32_t>(item >> 32));
    }
  }
  if (feature.context) feature.context->Serialize(body);
  // A record always has its 14 bytes; pad a bare one.
  if (body.size() < size_t(kMinFeatureRecord)) body.resize(kMinFeatureRecord, 0);
  if (body.size() > size_t(INT32_MAX)) return Fail("feature record too long");
  AppendI32(out_, static_cast<int32_t>(body.size()));
  out_.insert(out_.end(), body.begin(), body.end());
  return true;
}

// Builds the tree from the bottom up: sorted entries become leaf blocks, and each pass then groups
// the current level under nodes until one is left. Offset, count and box of that top item go into
// the group row.
bool CellWriter::Builder::WriteIndex(const Group& group, std::vector<LeafEntry>& entries, ObjectGroup& out) {
  const int32_t entrySize = EntrySize(group.primitive, group.objectClass);
  const size_t perLeaf = size_t(kLeafBytes / entrySize);
  if (entries.empty()) return true;  // offset 0, count 0: nothing to walk
  SortForLeaves(entries, perLeaf);
  std::vector<IndexItem> level;
  for (size_t at = 0; at < entries.size(); at += perLeaf) {
    const size_t end = std::min(entries.size(), at + perLeaf);
    IndexItem leaf{entries[at].box, Here(), static_cast<uint8_t>(end - at)};
    for (size_t i = at; i < end; ++i) {
      leaf.box = Union(leaf.box, entries[i].box);
      out_.insert(out_.end(), entries[i].bytes, entries[i].bytes + entrySize);
    }
    level.push_back(leaf);
  }
  out.box = level.front().box;
  for (const IndexItem& item : level) out.box = Union(out.box, item.box);
  // A single leaf needs no node: the group row points straight at the entries, and treeFlag 0
  // tells this apart from a root node.
  if (level.size() == 1) {
    out.offset = level.front().offset;
    out.count = level.front().count;
    out.treeFlag = 0;
    return true;
  }
  // With a fanout of 1 a level would never shrink and the loop would not end; above 255 the count
  // would not fit its byte.
  const auto fanout = size_t(std::clamp(w_.options_.indexFanout, 2, 255));
  uint8_t flag = 0;  // the first level of nodes points at leaf blocks
  // With 100 leaves and a fanout of 16, the first pass writes 7 nodes and the second writes the
  // root over them.
  for (;;) {
    std::vector<IndexItem> parents;
    for (size_t at = 0; at < level.size(); at += fanout) {
      const size_t end = std::min(level.size(), at + fanout);
      IndexItem node{level[at].box, Here(), static_cast<uint8_t>(end - at)};
      out_.push_back(flag);
      for (size_t i = at; i < end; ++i) {
        node.box = Union(node.box, level[i].box);
        AppendBox(out_, level[i].box);
        AppendI32(out_, level[i].offset);
        out_.push_back(level[i].count);
      }
      parents.push_back(node);
    }
    flag = kNodeOfNodes;
    if (parents.size() == 1) {
      out.offset = parents.front().offset;
      out.count = parents.front().count;
      out.treeFlag = 1;
      return true;
    }
    level = std::move(parents);
  }
}

// After 8 zero bytes come four section counts, then rows of 12 bytes in the same section order.
// Rows do not name their section, so the counts alone divide them: with 2, 0, 1, 0 the first two
// rows are points and the third is a line.
void CellWriter::Builder::WriteKeyTable() {
  keyTableOffset_ = Here();
  out_.resize(out_.size() + 8, 0);
  for (const auto& section : keys_) AppendI32(out_, static_cast<int32_t>(section.size()));
  for (const auto& section : keys_) {
    for (const auto& [key, offset] : section) {
      AppendI32(out_, static_cast<int32_t>(key.number));
      AppendU16(out_, key.part1);
      AppendU16(out_, key.part2);
      AppendI32(out_, offset);
    }
  }
}

// Works in place and appends nothing, so the pointers into the buffer stay valid throughout.
bool CellWriter::Builder::WriteHeader() {
  const Options& o = w_.options_;
  uint8_t* h = out_.data();
  h[0] = 'V';
  h[1] = 'E';
  h[2] = 'C';
  h[kKindByte] = o.kind;
  StoreI32(h + kVersion, o.version);
  StoreI32(h + kLookupOffset, lookupOffset_);
  StoreI32(h + kLookupSize, lookupSize_);
  StoreI32(h + kWord52, o.headerWord52);
  StoreI32(h + kSoundingDivisor, o.soundingDivisor);
  StoreF64(h + kCellBox, o.cellBoxM.left);
  StoreF64(h + kCellBox + 8, o.cellBoxM.top);
  StoreF64(h + kCellBox + 16, o.cellBoxM.right);
  StoreF64(h + kCellBox + 24, o.cellBoxM.bottom);
  StoreI32(h + kGroupCount, static_cast<int32_t>(groups_.size()));
  StoreI32(h + kWords96, o.headerWords96[0]);
  StoreI32(h + kWords96 + 4, o.headerWords96[1]);
  h[kByte106] = o.headerByte106;
  StoreI32(h + kKeyTableOffset, keyTableOffset_);
  h[kByte116] = o.headerByte116;
  uint8_t* table = h + kHeaderSize;
  for (size_t g = 0; g < groups_.size(); ++g) groups_[g].ToBytes(table + g * kGroupSize);
  const size_t tableSize = groups_.size() * kGroupSize;
  // Taken over the plain table, so it has to come before the enciphering below.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), table, static_cast<uInt>(tableSize));
  StoreI32(h + kGroupTableCrc, static_cast<int32_t>(crc));
  if (o.key == nullptr) return true;
  h[kEncipheredFlag] = 1;
  // Runs last because it changes header and table bytes in place; a value stored into them
  // afterwards would remain plain.
  if (!o.key->Encipher(h + kSealedBlock, 1) || !o.key->Encipher(table, tableSize / CellCipherKey::kBlockSize)) {
    return Fail("the cell cipher is not available");
  }
  return true;
}

int32_t CellWriter::AddEdge(std::span<const IntPoint> points) {
  edges_.emplace_back(points.begin(), points.end());
  return static_cast<int32_t>(edges_.size() - 1);
}

// The size after the push is the 1-based index, so the first entry is 1 and 0 names no entry.
int32_t CellWriter::AddLookup(const Lookup& lookup) {
  lookups_.push_back(lookup);
  return static_cast<int32_t>(lookups_.size());
}

int32_t CellWriter::AddLookup(uint8_t displayPriority, uint8_t radarIndication, uint8_t displayCategory,
                              int32_t viewingGroup, const InstList& instructions, const PresLib* lib) {
  Lookup lookup{displayPriority, radarIndication, displayCategory, viewingGroup, {}};
  WriteInstList(instructions, lookup.instructions, lib);
  return AddLookup(lookup);
}

int32_t CellWriter::AddGroup(int32_t objectClass, uint8_t primitive, int32_t lookup1, int32_t lookup2, int32_t scamin) {
  Group group;
  group.objectClass = objectClass;
  group.primitive = primitive;
  group.lookups[0] = lookup1;
  group.lookups[1] = lookup2;
  group.scamin = scamin;
  groups_.push_back(std::move(group));
  return static_cast<int32_t>(groups_.size() - 1);
}

// Only the group is checked here. Edge ids and ring sizes wait until Build, so a feature may name
// an edge that is added later.
bool CellWriter::AddFeature(int32_t group, Feature feature) {
  if (group < 0 || size_t(group) >= groups_.size()) return false;
  groups_[size_t(group)].features.push_back(std::move(feature));
  return true;
}

// Each call uses a fresh Builder and leaves the writer unchanged, so more can be added and built
// again. On failure out is emptied, so no partial cell is handed back.
bool CellWriter::Build(std::vector<uint8_t>& out, std::string& why) const {
  Builder builder(*this, out, why);
  if (builder.Run()) return true;
  out.clear();
  return false;
}

bool CellWriter::WriteFile(const std::string& path, std::string& why) const {
  std::vector<uint8_t> bytes;
  return Build(bytes, why) && ChartIndexWriter::WriteFile(path, bytes, why);
}

}  // namespace Velmar
