/*
 * Builds a path as a flat list of move, line, cubic and close records. The open flag, the
 * in-figure flag and the current point carry the state between calls: BeginFigure has to come
 * before a segment, and a new segment starts where the last one ended. Quadratic curves and arcs
 * are turned into cubics and stored through AddBezier. Close ends the building for good.
 */
#include "platform/path_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/geodesy.h"

namespace Velmar {

void PathGeometry::BeginFigure(GfxPoint start) {
  if (!open_) return;
  if (inFigure_) EndFigure(false);
  segments_.push_back(PathSegment{PathSegment::kMove, {start, start, start}});
  current_ = start;
  inFigure_ = true;
}

void PathGeometry::AddLine(GfxPoint end) {
  if (!open_ || !inFigure_) return;
  segments_.push_back(PathSegment{PathSegment::kLine, {end, end, end}});
  current_ = end;
}

void PathGeometry::AddBezier(GfxPoint control1, GfxPoint control2, GfxPoint end) {
  if (!open_ || !inFigure_) return;
  segments_.push_back(PathSegment{PathSegment::kCubic, {control1, control2, end}});
  current_ = end;
}

void PathGeometry::AddQuadraticBezier(GfxPoint control, GfxPoint end) {
  if (!open_ || !inFigure_) return;
  const GfxPoint p0 = current_;
  // Raising the degree keeps the curve exact: the cubic's controls lie two thirds of the way from
  // each end to the single control. With x running from 0 to 6 and the control at 3, they fall at
  // 2 and 4.
  const GfxPoint c1{p0.x + (control.x - p0.x) * 2.0f / 3.0f, p0.y + (control.y - p0.y) * 2.0f / 3.0f};
  const GfxPoint c2{end.x + (control.x - end.x) * 2.0f / 3.0f, end.y + (control.y - end.y) * 2.0f / 3.0f};
  AddBezier(c1, c2, end);
}

void PathGeometry::AddArc(GfxPoint end, float radiusX, float radiusY, float rotationDegrees, bool counterClockwise,
                          bool largeArc) {
  if (!open_ || !inFigure_) return;
  const double x0 = current_.x, y0 = current_.y, x1 = end.x, y1 = end.y;
  if (x0 == x1 && y0 == y1) return;
  double rx = std::fabs(double(radiusX)), ry = std::fabs(double(radiusY));
  // Negated comparisons send NaN radii to the straight line too.
  if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry)) {
    AddLine(end);
    return;
  }
  // Centre form of the end-point arc: the ellipse is moved to the origin and
  // turned upright, the centre found there and mapped back.
  double sinPhi = 0, cosPhi = 1;
  SinCosDeg(double(rotationDegrees), sinPhi, cosPhi);
  const double hx = (x0 - x1) * 0.5, hy = (y0 - y1) * 0.5;
  const double px = cosPhi * hx + sinPhi * hy;
  const double py = -sinPhi * hx + cosPhi * hy;
  const double lambda = (px * px) / (rx * rx) + (py * py) / (ry * ry);
  // Above 1 the ellipse cannot span both ends. Ends 20 apart with radii of 5 give 4, so the radii
  // double to 10 and the centre falls midway between the ends.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const bool sweep = !counterClockwise;  // positive angles turn clockwise on screen
  const double num = rx * rx * ry * ry - rx * rx * py * py - ry * ry * px * px;
  const double den = rx * rx * py * py + ry * ry * px * px;
  // Rounding can leave num just below zero after scaling; the test keeps NaN out of the root.
  double coef = den > 0 && num > 0 ? std::sqrt(num / den) : 0.0;
  // Two centres fit the same ends and radii; the sign picks the one that matches both flags.
  if (largeArc == sweep) coef = -coef;
  const double cxp = coef * rx * py / ry;
  const double cyp = -coef * ry * px / rx;
  const double cx = cosPhi * cxp - sinPhi * cyp + (x0 + x1) * 0.5;
  const double cy = sinPhi * cxp + cosPhi * cyp + (y0 + y1) * 0.5;

  const double theta1 = std::atan2((py - cyp) / ry, (px - cxp) / rx);
  const double theta2 = std::atan2((-py - cyp) / ry, (-px - cxp) / rx);
  double delta = theta2 - theta1;
  // A difference of +90 degrees drawn counter-clockwise becomes -270.
  if (sweep && delta < 0) delta += kTwoPi;
  if (!sweep && delta > 0) delta -= kTwoPi;

  // Quarter turns at most per cubic keep the error far below a pixel.
  const int pieces = std::max(1, int(std::ceil(std::fabs(delta) / kHalfPi - 1e-9)));
  const double step = delta / pieces;
  // Handle length on the unit circle, about 0.552 for a quarter turn; it takes the sign of the
  // step, so the handles follow either direction.
  const double kappa = 4.0 / 3.0 * std::tan(step / 4);
  auto map = [&](double ux, double uy) {
    return GfxPoint{float(cosPhi * rx * ux - sinPhi * ry * uy + cx), float(sinPhi * rx * ux + cosPhi * ry * uy + cy)};
  };
  for (int i = 0; i < pieces; ++i) {
    const double a1 = theta1 + step * i, a2 = a1 + step;
    const double c1 = std::cos(a1), s1 = std::sin(a1), c2 = std::cos(a2), s2 = std::sin(a2);
    const GfxPoint k1 = map(c1 - kappa * s1, s1 + kappa * c1);
    const GfxPoint k2 = map(c2 + kappa * s2, s2 - kappa * c2);
    // The last piece takes end itself, so rounding leaves no gap before the next segment.
    AddBezier(k1, k2, i + 1 == pieces ? end : map(c2, s2));
  }
}

void PathGeometry::EndFigure(bool closed) {
  if (!open_ || !inFigure_) return;
  if (closed) segments_.push_back(PathSegment{PathSegment::kClose, {current_, current_, current_}});
  inFigure_ = false;
}

void PathGeometry::Close() {
  // The figure is ended first because EndFigure does nothing once open_ is false.
  if (inFigure_) EndFigure(false);
  open_ = false;
}

}  // namespace Velmar
