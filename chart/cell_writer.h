#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chart/cell_geometry.h"
#include "chart/feature_mask.h"
#include "core/geo_types.h"

namespace Velmar {

class CellCipherKey;
class InstList;
class PresLib;

// Packs features into a ".vec" cell file that VECFile reads: the header, the
// object groups with their spatial indexes (leaf blocks of at most 192 bytes,
// index nodes above them), the shared edges, geometry and feature records with
// their symbology context records, the lookup table, the feature-key table
// and, with a key, the enciphered parts. The caller adds edges, lookups,
// groups and features, then builds; the writer keeps copies of everything it
// is given.
class CellWriter {
 public:
  // Header values and packing choices.
  struct Options {
    uint8_t kind = 0;
    int32_t version = 20180101;  // above 20170810: with a feature-key table
    int32_t soundingDivisor = 100;
    RectD cellBoxM;  // Mercator metres: min x, min y, max x, max y
    // Entries per index node when a group needs more than one leaf block
    // (2..255).
    int32_t indexFanout = 16;
    const CellCipherKey* key = nullptr;  // enciphers the cell when set; must outlive Build
    // Stored as given; the reader keeps them without interpreting them.
    int32_t headerWord52 = 0;
    int32_t headerWords96[2] = {0, 0};
    uint8_t headerByte106 = 0;
    uint8_t headerByte116 = 0;
  };

  struct Attribute {
    int32_t code = 0;
    std::string text;
  };

  // One use of a shared edge by a line or area. flags: low 4 bits position
  // quality, 0x10 (0x80) left out when drawing, 0x20 walked last point first.
  struct EdgeUse {
    int32_t edge = 0;  // from AddEdge
    uint8_t flags = 0;
  };

  // One sounding of a SOUNDG feature that holds several: its own leaf entry,
  // pointing at the feature's one record.
  struct Sounding {
    IntPoint position;
    int32_t storedDepth = 0;
    uint8_t flags = 0;
  };

  // One feature of a group. Points and soundings use position, pointFlags
  // (soundings: the sounding flags) and storedDepth, or, for a SOUNDG
  // feature of several soundings, the soundings list; lines and areas use
  // edges, ringSizes (areas with several rings: edges per ring, adding up to
  // the edge count) and geometryFlags. The two opaque arrays are carried for
  // the producer: the reader skips them.
  struct Feature {
    IntPoint position;
    uint8_t pointFlags = 0;
    int32_t storedDepth = 0;
    std::vector<Sounding> soundings;  // SOUNDG groups: one entry each when not empty
    std::vector<EdgeUse> edges;
    std::vector<int32_t> ringSizes;
    bool writeRingCount = true;  // areas: store the ring count (1 when no sizes)
    uint8_t geometryFlags = 0;
    std::vector<Attribute> attributes;
    std::vector<uint64_t> opaqueArrays[2];
    std::shared_ptr<const CellGeometry> context;  // null: none
    std::optional<FeatureKey> key;
  };

  struct Lookup {
    uint8_t displayPriority = 0;
    uint8_t radarIndication = 0;
    uint8_t displayCategory = 0;
    int32_t viewingGroup = 0;
    std::vector<uint8_t> instructions;  // the library's binary instruction form
  };

  explicit CellWriter(const Options& options) : options_(options) {}

  // Returns the id of a new shared edge with these points (world units).
  int32_t AddEdge(std::span<const IntPoint> points);
  // Returns the 1-based index of a new lookup entry.
  int32_t AddLookup(const Lookup& lookup);
  // The same with the instructions in their binary form, names through lib.
  int32_t AddLookup(uint8_t displayPriority, uint8_t radarIndication, uint8_t displayCategory, int32_t viewingGroup,
                    const InstList& instructions, const PresLib* lib);
  // Returns the index of a new group; primitive 1 point, 2 line, 3 area.
  int32_t AddGroup(int32_t objectClass, uint8_t primitive, int32_t lookup1 = 0, int32_t lookup2 = 0,
                   int32_t scamin = 0);
  // Adds a feature to a group; false for an unknown group.
  bool AddFeature(int32_t group, Feature feature);

  // Builds the whole file. False, with the reason, when an edge id or ring
  // sizes do not match, a record is too long for its length fields, or the
  // file would pass 2 GiB.
  bool Build(std::vector<uint8_t>& out, std::string& why) const;
  // Builds and writes the file at the UTF-8 path.
  bool WriteFile(const std::string& path, std::string& why) const;

 private:
  struct Group {
    int32_t objectClass = 0;
    uint8_t primitive = 0;
    int32_t lookups[2] = {0, 0};
    int32_t scamin = 0;
    std::vector<Feature> features;
  };
  class Builder;

  Options options_;
  std::vector<std::vector<IntPoint>> edges_;
  std::vector<Lookup> lookups_;
  std::vector<Group> groups_;
};

}  // namespace Velmar
