#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/geo_types.h"
#include "core/geodesy.h"
#include "core/geometry_i.h"
#include "core/mutex.h"
#include "core/rect_clip.h"
#include "core/thread_annotations.h"
#include "s52/color.h"
#include "view/tracking_layer.h"

namespace Velmar {

class OverlaySink;
class TargetRegistry;
struct ChartViewParams;
struct LayerMetrics;

// A target the user asked for on its ship card, with the colours and
// switches of its two displays.
struct CpaRequest {
  uint32_t mmsi = 0;
  Color cpaColour;
  Color bcrColour;
  uint8_t showCpa = 0;
  uint8_t showBcr = 0;
};

// The values the ship card reads back, those of ComputeCpa between the two
// ships' reported positions (as the card's bearing and range are measured):
// CPA (m), TCPA (s, never negative), the range ahead of the bow where the
// target crosses (m) and the time until it does (s). A value not worked out
// is kUnsetValue: the bow crossing of a target that never crosses ahead or
// of an own ship with neither heading nor course sent, and every value of a
// target the last pass could not reach or whose motion, or the own ship's,
// was not sent (MotionSent).
struct CpaEntry {
  double cpa = kUnsetValue;
  double tcpa = kUnsetValue;
  double bcr = kUnsetValue;
  double bct = kUnsetValue;
};

// One ship as a pass sees it: its reference point (the hull centre, or the
// antenna without dimensions) in degrees and on screen, its speed, course and
// heading (hundredths of a degree; values not sent already replaced by
// stand-ins, which the two flags tell).
struct CpaShip {
  double latDeg = 0;
  double lonDeg = 0;
  uint16_t speedMmPerS = 0;
  uint16_t courseCentiDeg = 0;
  uint16_t headingCentiDeg = 0;
  bool motionSent = true;     // MotionSent: speed, and course unless at rest
  bool directionSent = true;  // a heading or a course was sent
  PointD screen;
};

// How a bow-crossing step ended: the target crosses ahead on the side the
// bearing predicts, on the other side, or no crossing could be placed (a
// target at rest, courses parallel to the heading line, a crossing behind the
// target or off the ellipsoid): then nothing is drawn and the values of the
// CPA computation stand.
enum class BowCrossing : uint8_t { kWithin, kOutside, kNone };

// Returns false when b1 and b2, each folded to [-180, 180) about course c, lie
// on different sides of it or b1 lies further from it than b2.
bool BearingWithin(double courseDeg, double bearing1Deg, double bearing2Deg);

// A filled circle of 1 mm radius and a 2 mm ring of width w around p.
void DrawCpaMark(PointD p, OverlaySink& sink, const LayerMetrics& m, float widthPx, const Color& colour);

// The two ships' positions at the CPA (tcpa seconds on), their tracks there
// and the closest-approach line.
void DrawCpaGeometry(OverlaySink& sink, const ChartViewParams& view, const LayerMetrics& m, const CpaShip& target,
                     const CpaShip& own, double tcpaS, const Color& colour);

// Places where the target crosses the own heading line, replaces bct by the
// target's time to get there, and draws both tracks when show is set.
BowCrossing DrawBowCrossing(OverlaySink& sink, const ChartViewParams& view, const LayerMetrics& m,
                            const CpaShip& target, const CpaShip& own, double& bctS, const Color& colour, bool show);

// The CPA and bow-crossing geometry of the targets asked for on their ship
// cards, drawn into the chart image by the render thread; each pass stores
// the four values per requested target, which the card reads back on the UI
// thread. A request lives as long as the card asks for its ship, with either
// display on or none (the card shows the values all the same); its values go
// with it, so the table holds no more than the cards open.
class CPALyr : public TrackingLayer {
 public:
  CPALyr() : clipper_(clipped_) {}
  void Draw(Canvas* canvas, Chart* chart, Chart* view) override;

  // Writes the values the last pass stored for the MMSI; false, with every
  // output kUnsetValue, when it stored none since the MMSI was requested.
  bool GetCpa(uint32_t mmsi, double* cpa, double* tcpa, double* bcr, double* bct) const EXCLUDES(mutex_);
  // Inserts or replaces the request of the MMSI; a new request starts
  // without values.
  void SetRequest(uint32_t mmsi, const CpaRequest& request) EXCLUDES(mutex_);
  // Stores both switches into an existing request (both off keeps it: its
  // values are still worked out).
  void SetRequestFlags(uint32_t mmsi, uint8_t showCpa, uint8_t showBcr) EXCLUDES(mutex_);
  // Removes the request of the MMSI and its values.
  void RemoveRequest(uint32_t mmsi) EXCLUDES(mutex_);
  // Copies the request of the MMSI into out; false when it has none.
  bool GetRequest(uint32_t mmsi, CpaRequest& out) const EXCLUDES(mutex_);

  // One pass over the requests with the own ship and the registry, drawing
  // through the sink. A requested MMSI the registry no longer holds (or
  // holds without a position, or without its motion sent), and every request
  // while the own position or motion is unknown, has no values and no
  // geometry.
  // REQUIRES: neither the registry nor the own-ship mutex is held.
  void DrawRequests(TargetRegistry& registry, OverlaySink& sink, const ChartViewParams& view, const LayerMetrics& m)
      EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  std::unordered_map<uint32_t, CpaEntry> results_ GUARDED_BY(mutex_);
  std::unordered_map<uint32_t, CpaRequest> requests_ GUARDED_BY(mutex_);
  GeometryI clipped_;
  PolygonClipper clipper_;  // set to the viewport at each draw; nothing of this layer is clipped through it
};

}  // namespace Velmar
