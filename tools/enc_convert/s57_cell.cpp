/*
 * Turns a base S-57 file and its updates into one S57Cell of plain types. ReadS57Cell drives it:
 * the update set picks which updates go to GDAL, ReadApplied opens them together, and ReadLayers
 * copies nodes, then edges, then the data set record, then features into the cell. When GDAL fails
 * on one update, the set is shortened and the cell read again from scratch. Edition and update
 * number are then compared with what the set expected, and CheckPositions looks for damaged
 * coordinates. FindNode, AttributeOf and Move work on the filled cell.
 */
#include "tools/enc_convert/s57_cell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "core/arg_parser.h"
#include "core/mercator.h"
#include "tools/enc_convert/gdal_dataset.h"
#include "tools/enc_convert/gdal_error_capture.h"
#include "tools/enc_convert/s57_update_set.h"

namespace Velmar {
namespace {

// Returns the i-th item of an integer-list field; fallback past its end.
int32_t ListItem(const OGRFeature& f, int field, int i, int32_t fallback) {
  // A layer without the field gives index -1, which ends here, so callers may pass the result of
  // GetFieldIndex unchecked.
  if (field < 0 || !f.IsFieldSetAndNotNull(field)) return fallback;
  int count = 0;
  const int* items = f.GetFieldAsIntegerList(field, &count);
  return i < count ? items[i] : fallback;
}

// The marker counts only in integer and real fields. A text attribute that happens to read
// 2147483641 keeps its text.
bool IsEmptyNumber(const OGRFeature& f, int i) {
  const OGRFieldType type = f.GetFieldDefnRef(i)->GetType();
  if (type == OFTInteger) return f.GetFieldAsInteger(i) == kGdalEmptyNumber;
  if (type == OFTReal) return f.GetFieldAsDouble(i) == double(kGdalEmptyNumber);
  return false;
}

// The fields every feature layer has besides its attributes.
bool IsRecordField(const char* name) {
  static const char* const kNames[] = {"RCID", "PRIM", "GRUP",      "OBJL",      "RVER",      "AGEN",
                                       "FIDN", "FIDS", "LNAM",      "NAME_RCNM", "NAME_RCID", "ORNT",
                                       "USAG", "MASK", "LNAM_REFS", "FFPT_RIND"};
  for (const char* k : kNames) {
    if (std::strcmp(k, name) == 0) return true;
  }
  return false;
}

// A feature without point geometry is skipped, so an edge that ends at such a node later fails in
// ReadEdges. A repeated record id keeps the last node read.
void ReadNodes(OGRLayer& layer, int32_t rcnm, S57Cell& out) {
  layer.ResetReading();
  for (OgrFeaturePtr f(layer.GetNextFeature()); f; f.reset(layer.GetNextFeature())) {
    const OGRGeometry* g = f->GetGeometryRef();
    if (g == nullptr || wkbFlatten(g->getGeometryType()) != wkbPoint) continue;
    const auto* p = g->toPoint();
    S57Cell::Node node{p->getX(), p->getY(), IntField(*f, "QUAPOS", 0)};
    out.nodes[{rcnm, IntField(*f, "RCID", 0)}] = node;
  }
}

// Edges come with their inner points only: the end nodes are joined here.
bool ReadEdges(OGRLayer& layer, S57Cell& out, std::string& why) {
  // The connected nodes must be in out already, because both end nodes are looked up as 120. An
  // edge with three inner points ends up with five; one without line geometry still gets its two
  // ends.
  layer.ResetReading();
  for (OgrFeaturePtr f(layer.GetNextFeature()); f; f.reset(layer.GetNextFeature())) {
    S57Cell::Edge edge;
    edge.rcid = IntField(*f, "RCID", 0);
    edge.startNode = IntField(*f, "NAME_RCID_0", 0);
    edge.endNode = IntField(*f, "NAME_RCID_1", 0);
    edge.quapos = IntField(*f, "QUAPOS", 0);
    const S57Cell::Node* a = out.FindNode(120, edge.startNode);
    const S57Cell::Node* b = out.FindNode(120, edge.endNode);
    if (a == nullptr || b == nullptr) {
      why = "edge " + std::to_string(edge.rcid) + " lacks an end node";
      return false;
    }
    edge.pointsDeg.emplace_back(a->lonDeg, a->latDeg);
    const OGRGeometry* g = f->GetGeometryRef();
    if (g != nullptr && wkbFlatten(g->getGeometryType()) == wkbLineString) {
      const auto* line = g->toLineString();
      for (int i = 0; i < line->getNumPoints(); ++i) edge.pointsDeg.emplace_back(line->getX(i), line->getY(i));
    }
    edge.pointsDeg.emplace_back(b->lonDeg, b->latDeg);
    out.edges[edge.rcid] = std::move(edge);
  }
  return true;
}

// Takes the layer's first feature only. With no feature the defaults stay, and ReadS57Cell's check
// of edition and update decides whether they pass.
void ReadDataSet(OGRLayer& layer, S57Cell& out) {
  layer.ResetReading();
  OgrFeaturePtr f(layer.GetNextFeature());
  if (!f) return;
  out.intendedUsage = IntField(*f, "DSID_INTU", 0);
  out.compilationScale = IntField(*f, "DSPM_CSCL", 0);
  out.soundingFactor = IntField(*f, "DSPM_SOMF", 10);
  const int i = f->GetFieldIndex("DSID_DSNM");
  if (i >= 0) {
    out.name = f->GetFieldAsString(i);
    const size_t dot = out.name.rfind('.');
    if (dot != std::string::npos) out.name.resize(dot);
  }
  // After the updates GDAL's description carries the last update applied.
  for (auto [field, target] : {std::pair{"DSID_EDTN", &out.edition}, std::pair{"DSID_UPDN", &out.update}}) {
    *target = static_cast<int32_t>(ArgParser::ToInteger(TextField(*f, field), 0, INT32_MAX).value_or(-1));
  }
}

// The pointer fields are parallel lists and NAME_RCID sets how many refs there are. With three ids
// but two ORNT items, the third ref gets ornt 255 rather than being dropped.
void ReadRefs(const OGRFeature& f, S57Cell::Feature& out) {
  const int rcnm = f.GetFieldIndex("NAME_RCNM");
  const int rcid = f.GetFieldIndex("NAME_RCID");
  if (rcid < 0 || !f.IsFieldSetAndNotNull(rcid)) return;
  const int ornt = f.GetFieldIndex("ORNT");
  const int usag = f.GetFieldIndex("USAG");
  const int mask = f.GetFieldIndex("MASK");
  int count = 0;
  f.GetFieldAsIntegerList(rcid, &count);
  for (int i = 0; i < count; ++i) {
    out.refs.push_back({ListItem(f, rcnm, i, 0), ListItem(f, rcid, i, 0), ListItem(f, ornt, i, 255),
                        ListItem(f, usag, i, 255), ListItem(f, mask, i, 255)});
  }
}

void ReadAttributes(OGRFeature& f, S57Cell::Feature& out) {
  for (int i = 0; i < f.GetFieldCount(); ++i) {
    const char* name = f.GetFieldDefnRef(i)->GetNameRef();
    if (IsRecordField(name) || !f.IsFieldSetAndNotNull(i)) continue;
    // An attribute given empty is kept with an empty text, while an unset one is left out.
    // AttributeOf can therefore tell them apart: a pointer to an empty string against null.
    out.attributes.push_back({name, IsEmptyNumber(f, i) ? std::string() : std::string(f.GetFieldAsString(i))});
  }
}

// A multipoint becomes soundings with Z as the depth and leaves hasPoint false. Other geometry
// types leave the feature without a position.
void ReadPointGeometry(const OGRGeometry* g, S57Cell::Feature& out) {
  if (g == nullptr) return;
  const OGRwkbGeometryType type = wkbFlatten(g->getGeometryType());
  if (type == wkbPoint) {
    out.hasPoint = true;
    out.lonDeg = g->toPoint()->getX();
    out.latDeg = g->toPoint()->getY();
  } else if (type == wkbMultiPoint) {
    for (const OGRPoint* p : *g->toMultiPoint()) out.soundings.push_back({p->getX(), p->getY(), p->getZ()});
  }
}

bool ReadFeatureLayer(OGRLayer& layer, S57Cell& out) {
  layer.ResetReading();
  for (OgrFeaturePtr f(layer.GetNextFeature()); f; f.reset(layer.GetNextFeature())) {
    S57Cell::Feature feature;
    feature.objectClass = layer.GetName();
    feature.objl = IntField(*f, "OBJL", 0);
    feature.rcid = IntField(*f, "RCID", 0);
    feature.prim = IntField(*f, "PRIM", 255);
    feature.grup = IntField(*f, "GRUP", 0);
    // GDAL hands these over as signed integers. The cast restores the unsigned value, so -1
    // becomes 4294967295.
    feature.fidn = static_cast<uint32_t>(IntField(*f, "FIDN", 0));
    feature.agen = static_cast<uint16_t>(IntField(*f, "AGEN", 0));
    feature.fids = static_cast<uint16_t>(IntField(*f, "FIDS", 0));
    ReadAttributes(*f, feature);
    ReadRefs(*f, feature);
    // Lines and areas take no geometry here; their shape is reached through refs to the spatial
    // records.
    if (feature.prim == 1) ReadPointGeometry(f->GetGeometryRef(), feature);
    out.features.push_back(std::move(feature));
  }
  return true;
}

// These layers hold spatial records, not features. Faces are named so that they are skipped, as
// nothing reads them.
bool IsPrimitiveLayer(const std::string& name) {
  return name == "IsolatedNode" || name == "ConnectedNode" || name == "Edge" || name == "Face";
}

// Nodes come before edges because ReadEdges joins end nodes from out.nodes. A layer that is absent
// is no error; only an edge lacking an end node stops the read.
bool ReadLayers(GDALDataset& ds, S57Cell& out, std::string& why) {
  for (const char* name : {"IsolatedNode", "ConnectedNode"}) {
    OGRLayer* layer = ds.GetLayerByName(name);
    if (layer != nullptr) ReadNodes(*layer, name[0] == 'I' ? 110 : 120, out);
  }
  if (OGRLayer* edges = ds.GetLayerByName("Edge"); edges != nullptr && !ReadEdges(*edges, out, why)) return false;
  if (OGRLayer* dsid = ds.GetLayerByName("DSID"); dsid != nullptr) ReadDataSet(*dsid, out);
  for (int i = 0; i < ds.GetLayerCount(); ++i) {
    OGRLayer* layer = ds.GetLayer(i);
    const std::string name = layer->GetName();
    if (name == "DSID" || IsPrimitiveLayer(name)) continue;
    ReadFeatureLayer(*layer, out);
  }
  return true;
}

// Calls visit(lonDeg, latDeg, name) for every position of the cell, name()
// naming the record it belongs to.
template <typename Visit>
void ForEachPosition(const S57Cell& cell, Visit visit) {
  // name is passed as a callable so that its text is built only for a position that is reported.
  // It refers to the current record and must not be kept after visit returns. End nodes are
  // visited as nodes and again as the first and last point of their edges.
  for (const auto& entry : cell.nodes) {
    const std::pair<int32_t, int32_t>& key = entry.first;
    visit(entry.second.lonDeg, entry.second.latDeg, [&key] {
      return std::string(key.first == 110 ? "isolated" : "connected") + " node " + std::to_string(key.second);
    });
  }
  for (const auto& entry : cell.edges) {
    const S57Cell::Edge& edge = entry.second;
    for (size_t i = 0; i < edge.pointsDeg.size(); ++i) {
      visit(edge.pointsDeg[i].first, edge.pointsDeg[i].second,
            [&edge, i] { return "point " + std::to_string(i) + " of edge " + std::to_string(edge.rcid); });
    }
  }
  for (const S57Cell::Feature& f : cell.features) {
    const auto name = [&f] { return f.objectClass + " feature " + std::to_string(f.rcid); };
    if (f.hasPoint) visit(f.lonDeg, f.latDeg, name);
    for (const S57Cell::Sounding& s : f.soundings) {
      visit(s.lonDeg, s.latDeg, [&name] { return "a sounding of " + name(); });
    }
  }
}

// Written as negated comparisons so that NaN, which fails any comparison, counts as out of range.
bool OutOfRange(double lonDeg, double latDeg) { return !(std::fabs(lonDeg) <= 180) || !(std::fabs(latDeg) <= 90); }

// GDAL gives 0 for a coordinate it cannot read. A position at 0° latitude or
// longitude outside the box of the cell's other positions is taken for one:
// it would stretch the cell's box to the equator or the prime meridian
// (0°, 0° in the Gulf of Guinea), and with it the cell's place in the
// catalogue.
bool CheckPositions(const S57Cell& cell, std::string& why) {
  // The box starts inside out, so the first good position sets all four sides. If no position
  // qualifies it stays so, and a zero coordinate then counts as outside.
  double west = 180, east = -180, south = 90, north = -90;
  ForEachPosition(cell, [&](double lon, double lat, const auto&) {
    if (lon == 0 || lat == 0 || OutOfRange(lon, lat)) return;
    west = std::min(west, lon);
    east = std::max(east, lon);
    south = std::min(south, lat);
    north = std::max(north, lat);
  });
  size_t damaged = 0;
  ForEachPosition(cell, [&](double lon, double lat, const auto& name) {
    // With a box of 4 to 5° east and 52 to 53° north, a point at 0°, 52.5° is damaged. With a box
    // from 0.5° west to 0.5° east, a point on the prime meridian within its latitudes passes.
    const bool outside = lon < west || lon > east || lat < south || lat > north;
    const bool beyond = OutOfRange(lon, lat);
    if (!beyond && !((lon == 0 || lat == 0) && outside)) return;
    // Only the first damaged position is described; later ones just raise the count added to the
    // message below.
    if (damaged++ == 0) {
      char at[96];
      // A damaged value may print with hundreds of digits; snprintf cuts the text to the buffer.
      std::snprintf(at, sizeof at, "longitude %.7f°, latitude %.7f°", lon, lat);
      why = name() + " lies at " + at + (beyond ? ", off the earth" : ", away from all other positions of the cell") +
            ": a damaged coordinate";
    }
  });
  if (damaged > 1) why += " (" + std::to_string(damaged) + " positions in all)";
  return damaged == 0;
}

enum class Attempt { kRead, kWithoutAnUpdate, kFailed };

// Reads the base with the updates that apply through GDAL. An update that
// GDAL cannot apply cleanly counts as one that cannot be read: the set stops
// before it and kWithoutAnUpdate asks for the cell again without it.
Attempt ReadApplied(const std::string& path, S57UpdateSet& updates, S57Cell& out, std::string& why) {
  GdalErrorCapture errors(GdalErrorCapture::Sources::kS57Updates);
  GdalDatasetPtr ds = OpenS57(updates.MemoryBasePath(), S57Updates::kApply);
  const bool opened = ds != nullptr;
  const bool read = opened && ReadLayers(*ds, out, why);
  ds.reset();  // before its in-memory files go
  // Comes before the other outcomes, since a bad update can also make the open or the layer read
  // fail. StopBefore returns false when the source is not one of the applied updates, and the
  // error then counts against the cell itself.
  if (errors.any() && updates.StopBefore(errors.source(), updates.WithRealFolder(errors.Text()))) {
    return Attempt::kWithoutAnUpdate;
  }
  if (!opened) {
    why = "GDAL cannot open " + path + ": " +
          (errors.any() ? updates.WithRealFolder(errors.Text()) : "its S-57 driver does not take it");
    return Attempt::kFailed;
  }
  // ReadLayers has already set why.
  if (!read) return Attempt::kFailed;
  // GDAL can report an error and still deliver layers, so a completed read is refused as well.
  if (errors.any()) {
    why = "GDAL reports damage in " + path + ": " + updates.WithRealFolder(errors.Text());
    return Attempt::kFailed;
  }
  return Attempt::kRead;
}

}  // namespace

// The pointer leads into the nodes map. It survives the insertion of other nodes, but not the cell
// being reassigned.
const S57Cell::Node* S57Cell::FindNode(int32_t rcnm, int32_t rcid) const {
  const auto it = nodes.find({rcnm, rcid});
  return it == nodes.end() ? nullptr : &it->second;
}

// With k = 2, from (100, 100) to (0, 0), a point at Mercator (110, 100) lands at (20, 0). Edges
// hold copies of their end nodes' positions, and the same map moves both, so they still meet.
// Depths and the compilation scale stay as they are.
void S57Cell::Move(double fromXM, double fromYM, double toXM, double toYM, double k) {
  const Mercator mercator = Mercator::Wgs84();
  const auto move = [&](double& lon, double& lat) {
    double x = 0, y = 0;
    mercator.Forward(lon, lat, x, y);
    mercator.Inverse(toXM + (x - fromXM) * k, toYM + (y - fromYM) * k, lon, lat);
  };
  for (auto& [key, node] : nodes) move(node.lonDeg, node.latDeg);
  for (auto& [rcid, edge] : edges) {
    for (auto& [lon, lat] : edge.pointsDeg) move(lon, lat);
  }
  for (Feature& f : features) {
    if (f.hasPoint) move(f.lonDeg, f.latDeg);
    for (Sounding& s : f.soundings) move(s.lonDeg, s.latDeg);
  }
}

// The match is exact and the first one wins. The pointer is valid while the feature's attributes
// stay unchanged.
const std::string* S57Cell::AttributeOf(const Feature& feature, std::string_view acronym) {
  for (const Attribute& a : feature.attributes) {
    if (a.acronym == acronym) return &a.text;
  }
  return nullptr;
}

bool ReadS57Cell(const std::string& path, S57Cell& out, std::string& why, S57UpdateGap gap) {
  S57UpdateSet updates;
  if (!updates.Read(path, why)) return false;
  // Starting from kWithoutAnUpdate makes the first pass run. Each retry has at least one update
  // fewer, so the loop ends.
  for (Attempt attempt = Attempt::kWithoutAnUpdate; attempt == Attempt::kWithoutAnUpdate;) {
    // A failed attempt may have left features behind, and the next one would append to them.
    out = S57Cell();
    // Tested on each pass, so an update that GDAL rejected in the previous pass is refused here
    // too, not only one the set rejected while reading.
    if (!updates.problem().empty() && gap == S57UpdateGap::kRefuse) {
      why = updates.problem();
      out.update = updates.LastGoodUpdate();
      out.stoppedBefore = updates.problem();
      return false;
    }
    attempt = ReadApplied(path, updates, out, why);
    if (attempt == Attempt::kFailed) return false;
  }
  // Catches updates GDAL left out without an error. For a re-issue at update 5 with two applicable
  // updates, GDAL must report update 7.
  if (out.edition != updates.edition() || out.update != updates.LastGoodUpdate()) {
    why = "GDAL read " + path + " as edition " + std::to_string(out.edition) + " at update " +
          std::to_string(out.update) + ", not edition " + std::to_string(updates.edition()) + " at update " +
          std::to_string(updates.LastGoodUpdate());
    return false;
  }
  out.stoppedBefore = updates.problem();
  return CheckPositions(out, why);
}

}  // namespace Velmar
