#pragma once

#include <array>
#include <cstdint>

#include "core/geo_types.h"

namespace Velmar {

class PolygonClipper;
class S52Painter;
struct ChartViewParams;
struct Color;

// What the own-ship layers draw from: a copy of the own ship taken under its
// mutex, with the values not sent already replaced (nav/target.h: a speed or
// course not sent as 0, each then marked as not reported) and the
// dimensions chosen (the AIS ones while the
// data come from AIS, "Manual" is off and length and beam are set; else the
// configured ones).
struct OwnShipView {
  uint8_t state = 0;
  double lonDeg = 0;
  double latDeg = 0;
  uint16_t speedMmPerS = 0;
  bool speedReported = false;  // false: speedMmPerS is a stand-in 0
  uint16_t courseCentiDeg = 0;
  bool courseReported = false;  // false: courseCentiDeg is a stand-in 0
  uint16_t rawHeading = 0;      // as reported
  PointD worldM;            // the antenna
  uint16_t lengthDm = 0, beamDm = 0, toPortDm = 0, toSternDm = 0;

  // Returns the heading in hundredths of a degree: the reported one when the
  // data are valid (from AIS) and it was sent (HeadingSent), else the course.
  uint16_t HeadingCentiDeg(bool requireValidState) const;
  // True when HeadingCentiDeg gives a direction someone sent: the heading
  // it would take, else a reported course. A line drawn along the stand-in
  // would show north where nobody said north.
  bool DirectionReported(bool requireValidState) const;
  // True when the own motion over ground was sent (MotionSent).
  bool MotionReported() const { return speedReported && (speedMmPerS == 0 || courseReported); }
  // True when the dimensions allow a true-scale hull: set, length above two
  // and below twenty beams and below 500 m.
  bool HullDimensionsUsable() const;
};

// Fills view from the global own ship. False, with view unspecified, when its
// position is missing or out of range.
// REQUIRES: the own-ship mutex is not held.
bool ReadOwnShipView(OwnShipView& view);

// The hull of a ship on screen: its middle (shifted from the antenna by the
// antenna's place on the hull) and its length and beam in pixels.
struct HullOnScreenResult {
  PointD centre;
  double lengthPx = 0;
  double beamPx = 0;
};

// Writes the hull's middle and size on screen for a heading in hundredths of
// a degree and dimensions in decimetres; returns true when the hull is longer
// than 3 mm on screen. False, with the antenna as centre and no size, for
// unusable dimensions.
bool HullOnScreen(const ChartViewParams& view, float pixelSizeMm, uint16_t headingCentiDeg, uint16_t lengthDm,
                  uint16_t beamDm, uint16_t toPortDm, uint16_t toSternDm, double latDeg, PointD antennaM,
                  HullOnScreenResult& out);

// Fills the eight-point hull outline (closed) and writes its box: a hull of
// the given pixel size, its middle at a position in degrees, turned to the
// heading.
RectI MakePredictedOutline(const ChartViewParams& view, double lonDeg, double latDeg, uint16_t headingCentiDeg,
                           double lengthPx, double beamPx, std::array<IntPoint, 8>& out);

// Fills a closed outline in colour: directly when its box lies inside the
// expanded viewport, else clipped to the clipper's rectangle.
void FillOutline(S52Painter& painter, PolygonClipper& clipper, const std::array<IntPoint, 8>& outline, const RectI& box,
                 const RectI& expanded, const Color& colour);

// Returns the viewport grown by 10 mm on every side (left, top, right, bottom).
RectI ExpandedViewport(const ChartViewParams& view, float pixelSizeMm);

}  // namespace Velmar
