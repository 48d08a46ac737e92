#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/geo_types.h"

namespace Velmar {

// Plain planar predicates and constructions over integer points (screen pixels
// or world centimetres) shared by the drawing code, the overlay layers and the
// pickers. None keeps state; all are safe on any thread. Point arrays are
// pointer and count; a ring is given without repeating its first point (a
// repeated closing point is allowed). Growable integer outputs hold x, y pairs.

// Returns -1, 0 or 1, the sign of x1*y2 - y1*x2, without forming the products:
// exact for whole-number entries of magnitude below 2^53.
int SignOfDet2x2(double x1, double y1, double x2, double y2);

// Returns the orientation of q against the directed line p1 -> p2: 1 left
// (counter-clockwise with y up), -1 right, 0 on the line. Exact.
int Orientation(IntPoint p1, IntPoint p2, IntPoint q);

// True when (x, y) lies strictly inside the ring; points on an edge or a
// vertex are outside.
bool PointInPolygon(const IntPoint* ring, int32_t n, double x, double y);

// Returns 0 when the segments share no point, 1 when exactly one, 2 when a
// stretch.
int SegmentIntersection(IntPoint p1, IntPoint p2, IntPoint q1, IntPoint q2);

// True when the rectangle (bounds included) and the quadrilateral share any
// point.
bool RectIntersectsQuad(const RectI& rect, const IntPoint quad[4]);

// Writes the distance from p to the line through a and b (negative on one
// side) and the foot point on that line; returns -1 when the foot lies at or
// before a (or a = b), 1 at or beyond b, else 0.
int DistanceToSegment(PointD p, PointD a, PointD b, double& distance, PointD& foot);

// Returns the point at half the polyline's length, (0, 0) without points.
IntPoint PolylineMidpoint(const IntPoint* points, int32_t n);

// Returns a label anchor inside the ring and writes its bounding box.
IntPoint PolygonLabelPoint(const IntPoint* ring, int32_t n, RectI& box);

// Returns a label anchor for several rings, taken in the largest one's box,
// and writes that box.
// REQUIRES: the part sizes add up to no more than the points held.
IntPoint MultiPolygonLabelPoint(const int32_t* sizes, int32_t parts, const IntPoint* points, RectI& box);

// Returns the box of the points, (0, 0, 0, 0) when there are none.
RectI PointsBounds(std::span<const IntPoint> points);

// Appends the points of a circular arc (angles in degrees growing towards +y,
// sweep clamped to +/-360) to out, skipping repeats but always at least two.
// Returns the number of points appended; steps below 1 count as 1.
int32_t AppendArc(int32_t cx, int32_t cy, double radius, double startDeg, double sweepDeg, int32_t steps,
                  std::vector<int32_t>& out);

// Fills out with the polyline offset by d (positive: left of travel as seen
// on the screen, y down) and parts with the sizes of its pieces when bevels
// break it (empty for one piece). Returns the number of points in out.
int32_t OffsetPolyline(const IntPoint* points, int32_t n, int32_t d, std::vector<int32_t>& out,
                       std::vector<int32_t>& parts);

// Writes (x0, y0) moved by d to the left of the direction towards (x1, y1).
void OffsetPoint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t d, int32_t& outX, int32_t& outY);

// Writes the offset point(s) at vertex b between a -> b and b -> c: one for a
// mitre or an inner intersection, two for a bevel. Returns how many.
int OffsetJoin(IntPoint a, IntPoint b, IntPoint c, int32_t d, IntPoint& out1, IntPoint& out2);

}  // namespace Velmar
