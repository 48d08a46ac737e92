#pragma once

#include <vector>

#include "platform/gfx_types.h"

namespace Velmar {

// One piece of a path: a figure start, a straight or cubic segment to p[2]
// (cubic control points in p[0], p[1]), or the end of a closed figure.
struct PathSegment {
  enum Kind { kMove, kLine, kCubic, kClose };
  Kind kind = kMove;
  GfxPoint p[3];
};

// A path being built figure by figure and then drawn: the geometry and its
// open sink in one. Arcs and quadratic curves are kept as cubic curves. Points
// are in the user space of the transform in effect when the path is drawn.
class PathGeometry {
 public:
  // True until Close: segments and figures may still be added.
  bool IsOpen() const { return open_; }
  bool InFigure() const { return inFigure_; }

  // Starts a figure at start, ending an open one first as open.
  void BeginFigure(GfxPoint start);
  // The segment adders do nothing outside a figure.
  void AddLine(GfxPoint end);
  // Adds the elliptic arc from the current point to end with the radii and
  // the ellipse turned by rotationDegrees; clockwise on screen (y down) unless
  // counterClockwise, the larger of the two arcs when largeArc. Radii too
  // small to reach end are scaled up; a zero radius gives a straight line and
  // an arc to the current point adds nothing.
  void AddArc(GfxPoint end, float radiusX, float radiusY, float rotationDegrees, bool counterClockwise, bool largeArc);
  void AddBezier(GfxPoint control1, GfxPoint control2, GfxPoint end);
  void AddQuadraticBezier(GfxPoint control, GfxPoint end);
  // Ends the current figure; a closed figure's outline gets the segment back
  // to its start.
  void EndFigure(bool closed);
  // Ends adding; an open figure is ended as open.
  void Close();

  const std::vector<PathSegment>& Segments() const { return segments_; }

 private:
  std::vector<PathSegment> segments_;
  GfxPoint current_;
  bool open_ = true;
  bool inFigure_ = false;
};

}  // namespace Velmar
