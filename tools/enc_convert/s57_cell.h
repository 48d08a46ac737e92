#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Velmar {

// One S-57 cell as GDAL's S57 driver reads it, updates applied, in plain
// types so that only the reader's source sees GDAL. Positions are WGS-84
// degrees. Primitives are keyed by (record name, record id): 110 isolated
// nodes, 120 connected nodes, 130 edges.
struct S57Cell {
  struct Node {
    double lonDeg = 0;
    double latDeg = 0;
    int32_t quapos = 0;  // 0 when the node has none
  };

  // An edge with both end nodes joined to its inner points.
  struct Edge {
    int32_t rcid = 0;
    int32_t startNode = 0;  // connected node ids
    int32_t endNode = 0;
    int32_t quapos = 0;
    std::vector<std::pair<double, double>> pointsDeg;  // lon, lat
  };

  // One pointer of a feature to a spatial record.
  struct SpatialRef {
    int32_t rcnm = 0;
    int32_t rcid = 0;
    int32_t ornt = 255;  // 1 forward, 2 reverse
    int32_t usag = 255;  // 1 exterior, 2 interior, 3 exterior on the data limit
    int32_t mask = 255;  // 1 masked
  };

  struct Sounding {
    double lonDeg = 0;
    double latDeg = 0;
    double depthM = 0;
  };

  // An attribute as GDAL gives it in text; the empty-number marker becomes an
  // empty text.
  struct Attribute {
    std::string acronym;
    std::string text;
  };

  struct Feature {
    std::string objectClass;  // the layer's acronym
    int32_t objl = 0;
    int32_t rcid = 0;
    int32_t prim = 0;  // 1 point, 2 line, 3 area, 255 none
    int32_t grup = 0;  // 1: skin of the earth
    uint32_t fidn = 0;
    uint16_t agen = 0;
    uint16_t fids = 0;
    std::vector<Attribute> attributes;  // the set fields, in layer order
    std::vector<SpatialRef> refs;
    bool hasPoint = false;
    double lonDeg = 0;
    double latDeg = 0;
    std::vector<Sounding> soundings;
  };

  // Data set values.
  int32_t intendedUsage = 0;     // DSID INTU
  int32_t compilationScale = 0;  // DSPM CSCL
  int32_t soundingFactor = 10;   // DSPM SOMF
  std::string name;              // DSID DSNM without extension
  int32_t edition = 0;           // DSID EDTN
  int32_t update = 0;            // DSID UPDN: the last update applied
  // Why the update after `update` was not applied, when the reader was asked
  // to stop at the last good update; empty when every update applied.
  std::string stoppedBefore;

  std::map<std::pair<int32_t, int32_t>, Node> nodes;
  std::map<int32_t, Edge> edges;
  std::vector<Feature> features;

  // Returns the feature's attribute text, or null when it has none.
  static const std::string* AttributeOf(const Feature& feature, std::string_view acronym);
  // Returns the node, or null.
  const Node* FindNode(int32_t rcnm, int32_t rcid) const;
  // Moves every position by the map that takes the point (fromXM, fromYM)
  // to (toXM, toYM) and scales distances from it by k, in WGS-84 Mercator
  // metres: what the cell holds, elsewhere and at another size.
  void Move(double fromXM, double fromYM, double toXM, double toYM, double k);
};

// What the reader does when an update beside the base is missing, unreadable,
// cut short or not the next one of the cell's edition.
enum class S57UpdateGap {
  kRefuse,               // fail naming it: the cell would look up to date
  kStopAtLastGoodUpdate  // apply the updates before it; stoppedBefore names it
};

// Reads the base cell at path with its updates .001... beside it applied in
// sequence (S57UpdateSet). False with the reason when the base cannot be
// read, an update does not apply (under kRefuse), GDAL reports damage while
// it reads (its messages), an edge lacks an end node, or a position lies at
// 0° latitude or longitude away from all others, as a coordinate that GDAL
// could not read does. A refusal for an update sets only update (the last
// good one) and stoppedBefore of out.
bool ReadS57Cell(const std::string& path, S57Cell& out, std::string& why, S57UpdateGap gap = S57UpdateGap::kRefuse);

// The value GDAL stores for an S-57 number given empty.
inline constexpr int32_t kGdalEmptyNumber = 2147483641;

}  // namespace Velmar
