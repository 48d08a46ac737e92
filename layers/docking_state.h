#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/geo_types.h"
#include "core/geodesy.h"
#include "s52/color.h"

namespace Velmar {

class S52Painter;
struct CellEntry;
struct ChartViewParams;
struct LabelPainter;
struct RectList;

// One docking distance: from a hull corner (or, ahead, from the bow's
// midpoint, or from the antenna of a hull nobody turned) to the nearest
// berth point (or the crossing ahead).
struct DockingDistance {
  static constexpr int32_t kAntenna = -1;
  uint8_t ahead = 0;     // 1: the distance ahead along the course
  PointD from;           // world metres
  PointD to;             // world metres
  double distanceM = 0;  // rhumb-line metres
  int32_t corner = 0;    // 0 stern-port, 1 stern-starboard, 2 bow-starboard, 3 bow-port; kAntenna
};

// The four hull corners in world metres (stern-port, stern-starboard,
// bow-starboard, bow-port) of a ship whose antenna is at (lon, lat) degrees:
// rhumb-line legs on the catalogue's ellipsoid, a leg of 0 m or less
// skipped, each corner clamped and projected.
std::array<PointD, 4> ShipOutlineToMap(double lonDeg, double latDeg, double lengthM, double beamM, double toPortM,
                                       double toSternM, double headingDeg);

// A nearest berth point and its rhumb distance.
struct BerthPoint {
  PointD pointM;
  double distanceM = 0;
};

// The docking computation of one ship: the berth segments selected near it
// (kept while it stays within 500 m in one cell), its speed, course and hull
// corners, and the distances to draw. Two program-wide states, each used by
// one layer on one thread: the own ship's (UI thread) and the picked target's
// (render thread).
//
// A pass: PrepareBerthData(FindChartCellAt(...)), SelectBerths, write speed,
// course and corners, Measure, and Draw when results is not empty.
class DockingState {
 public:
  static constexpr int32_t kNoOwner = 2147483647;

  // Selects the berth segments within 3000 m of the world point from the
  // cached berth data of the cell under it; keeps the current selection when
  // the cell and owner are the same and the ship moved 500 m or less.
  // Invalid positions, no cell or no cached data leave nothing selected.
  void SelectBerths(double lonDeg, double latDeg, double xM, double yM, int32_t owner);
  // Fills results: the ahead distance (moving ships whose course was sent,
  // with a crossing within a nautical mile), then the nearer stern corner's
  // and the nearer bow corner's; none when both corners are more than a
  // nautical mile away or nothing is selected. A hull with neither heading
  // nor course sent points nowhere, so its corners are nowhere known: then
  // only the antenna's distance, within a nautical mile.
  void Measure();
  // Draws each result as a line and a boxed label, stacking labels that
  // would overlap. Nothing without a colour table in the painter.
  void Draw(const ChartViewParams& view, S52Painter& painter, LabelPainter& labels) const;

  // Returns the nearest point of the selected segments to a world point and
  // its rhumb distance; empty without segments.
  std::optional<BerthPoint> NearestBerthPoint(PointD worldM) const;
  // Returns the first crossing of the selected segments by the rhumb ray of a
  // nautical mile from a world point along the course, with its rhumb
  // distance; empty without one.
  std::optional<BerthPoint> DistanceAhead(PointD startM, double courseDeg) const;

  uint16_t speedMmPerS = 0;  // 0: not moving
  double courseDeg = 0;
  bool courseSent = true;  // false: courseDeg is a stand-in, nothing lies ahead along it
  bool hullTurned = true;  // false: neither heading nor course sent; corners unused
  PointD antennaM;         // world metres
  std::array<PointD, 4> corners{};
  std::vector<DockingDistance> results;
  std::vector<int32_t> segments;      // x1, y1, x2, y2 world centimetres per segment
  int32_t owner = kNoOwner;           // MMSI, 0 for the own ship
  double cachedLonDeg = kUnsetValue;  // where the segments were selected
  double cachedLatDeg = kUnsetValue;
  const CellEntry* cell = nullptr;  // not owned

 private:
  void Forget();
  bool CachedPositionValid() const;
};

// Returns a result's label: the distance with one decimal and "m"; for the
// ahead distance of a moving ship also "," and the time to reach it, as whole
// seconds ("s") under a minute or minutes with one decimal ("min"), left off
// beyond 1800 s.
std::string DockingLabelText(const DockingDistance& result, uint16_t speedMmPerS);

// Returns the label box moved down in steps of stepPx until it overlaps no
// placed box, rounded half away from zero, and writes the shift.
RectI StackedLabelBox(const RectList& placed, const RectF& box, float stepPx, float& shiftPx);

extern DockingState g_ownDocking;
extern DockingState g_targetDocking;

}  // namespace Velmar
