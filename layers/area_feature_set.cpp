/*
 * Gathers the berth edges and soundings that lie near a position in one chart cell. The overload
 * for a catalogue cell opens its file and passes it to the overload for an open file, which makes
 * one world box and runs two scans over it: the shared berth edge walk, then a local one for
 * soundings. Both append plain values to a new set, which the caller owns.
 */
#include "layers/area_feature_set.h"

#include <algorithm>

#include "chart/chart_catalog.h"
#include "chart/vec_file.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "layers/berth_cache.h"
#include "layers/layer_conventions.h"

namespace Velmar {

namespace {

constexpr double kAroundM = 1500;
constexpr int32_t kClassSoundg = 129;

// The integer world box spanned by the position and the four points kAroundM
// north, south, east and west of it.
RectI BoxAround(double lonDeg, double latDeg) {
  double minLon = lonDeg, maxLon = lonDeg, minLat = latDeg, maxLat = latDeg;
  for (const double course : {0.0, 180.0, 90.0, 270.0}) {
    double lat = latDeg, lon = lonDeg;
    // A course for which RhumbDirect returns false is skipped; the box then ends at the position
    // itself on that side.
    if (!LayerEllipsoid().RhumbDirect(latDeg, lonDeg, course, kAroundM, lat, lon)) continue;
    minLon = std::min(minLon, lon);
    maxLon = std::max(maxLon, lon);
    minLat = std::min(minLat, lat);
    maxLat = std::max(maxLat, lat);
  }
  const PointD low = GeoToWorld(minLon, minLat);
  const PointD high = GeoToWorld(maxLon, maxLat);
  return ToWorldIntRect(RectD(low.x, low.y, high.x, high.y));
}

void AddSoundings(const VECFile& file, const RectI& box, std::vector<int32_t>& out) {
  for (const ObjectGroup& group : file.groups()) {
    if (group.objectClass != kClassSoundg) continue;
    VECFile::Iterator it;
    it.InitInRect(file, group, box);
    while (it.Next()) {
      const IntPoint p = it.Position();
      // Three integers go in per sounding, so a reader must step by 3. The depth stays undivided
      // until depthDivisor is applied.
      out.insert(out.end(), {p.x, p.y, it.StoredDepth()});
    }
  }
}

}  // namespace

std::unique_ptr<AreaFeatureSet> QueryCellFeaturesAround(const VECFile& file, const CellEntry* cell, double lonDeg,
                                                        double latDeg) {
  auto set = std::make_unique<AreaFeatureSet>();
  const RectI box = BoxAround(lonDeg, latDeg);
  ForEachBerthEdge(file, &box, [&set](const IntPoint* p, int32_t n) {
    // Neighbouring points become separate pairs: an edge A, B, C is stored as A, B, B, C, and a
    // single point adds nothing. The box selects features, not edges, so segments can reach beyond
    // it.
    for (int32_t i = 0; i + 1 < n; ++i) set->segments.insert(set->segments.end(), {p[i], p[i + 1]});
  });
  AddSoundings(file, box, set->soundings);
  set->depthDivisor = uint32_t(file.soundingDivisor());
  set->cell = cell;
  set->lonDeg = lonDeg;
  set->latDeg = latDeg;
  return set;
}

std::unique_ptr<AreaFeatureSet> QueryCellFeaturesAround(const CellEntry* cell, double lonDeg, double latDeg) {
  const ChartCatalog& catalog = ChartCatalog::Instance();
  if (!cell || !catalog.root()) return nullptr;
  // The shared pointer keeps the file alive during the query; the set holds copies of its values
  // and needs only the cell afterwards.
  const std::shared_ptr<VECFile> file = ChartCatalog::Instance().OpenVecCell(*cell);
  if (!file) return nullptr;
  return QueryCellFeaturesAround(*file, cell, lonDeg, latDeg);
}

}  // namespace Velmar
