#include "platform/path_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/geodesy.h"

namespace Velmar {
namespace {

GfxPoint CubicAt(GfxPoint p0, const PathSegment& s, double t) {
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return GfxPoint{float(a * p0.x + b * s.p[0].x + c * s.p[1].x + d * s.p[2].x),
                  float(a * p0.y + b * s.p[0].y + c * s.p[1].y + d * s.p[2].y)};
}

// Calls check on points spread along every cubic of the path.
template <typename Check>
void ForPointsOnCurves(const PathGeometry& path, Check check) {
  GfxPoint current{};
  for (const PathSegment& s : path.Segments()) {
    if (s.kind == PathSegment::kCubic) {
      for (double t = 0; t <= 1.0; t += 0.125) check(CubicAt(current, s, t));
    }
    current = s.p[s.kind == PathSegment::kMove ? 0 : 2];
  }
}

TEST(PathGeometryTest, ArcPicksTheCentreBySweepAndSize) {
  // From (10, 0) to (0, 10) with radius 10 the centre is (0, 0) or (10, 10).
  struct Case {
    bool counterClockwise, largeArc;
    GfxPoint centre;
  } cases[] = {
      {false, false, {0, 0}},
      {false, true, {10, 10}},
      {true, false, {10, 10}},
      {true, true, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ccw " << c.counterClockwise << " large " << c.largeArc);
    PathGeometry path;
    path.BeginFigure(GfxPoint{10, 0});
    path.AddArc(GfxPoint{0, 10}, 10, 10, 0, c.counterClockwise, c.largeArc);
    path.Close();
    ASSERT_GE(path.Segments().size(), 2u);
    const PathSegment& last = path.Segments().back();
    EXPECT_EQ(last.p[2].x, 0);
    EXPECT_EQ(last.p[2].y, 10);
    // A quarter arc needs one cubic, three quarters need three.
    EXPECT_EQ(path.Segments().size(), c.largeArc ? 4u : 2u);
    ForPointsOnCurves(path,
                      [&](GfxPoint p) { EXPECT_NEAR(std::hypot(p.x - c.centre.x, p.y - c.centre.y), 10.0, 0.01); });
  }
}

TEST(PathGeometryTest, ClockwiseArcTurnsClockwiseOnScreen) {
  // Clockwise with y down: from the east point of a circle to its west point
  // over the south, that is through y > 0.
  PathGeometry path;
  path.BeginFigure(GfxPoint{10, 0});
  path.AddArc(GfxPoint{-10, 0}, 10, 10, 0, false, false);
  path.Close();
  ForPointsOnCurves(path, [](GfxPoint p) { EXPECT_GE(p.y, -1e-3f); });
}

TEST(PathGeometryTest, TurnedEllipseArcStaysOnTheEllipse) {
  const double rx = 20, ry = 8, turn = 30 * kDegToRad;
  auto onEllipse = [&](double angle) {
    const double x = rx * std::cos(angle), y = ry * std::sin(angle);
    return GfxPoint{float(std::cos(turn) * x - std::sin(turn) * y), float(std::sin(turn) * x + std::cos(turn) * y)};
  };
  PathGeometry path;
  path.BeginFigure(onEllipse(0.3));
  path.AddArc(onEllipse(2.5), float(rx), float(ry), 30, false, false);
  path.Close();
  ForPointsOnCurves(path, [&](GfxPoint p) {
    // Back into the ellipse's own axes: (x / rx)^2 + (y / ry)^2 must be 1.
    const double x = std::cos(turn) * p.x + std::sin(turn) * p.y;
    const double y = -std::sin(turn) * p.x + std::cos(turn) * p.y;
    EXPECT_NEAR(std::hypot(x / rx, y / ry), 1.0, 2e-3);
  });
}

TEST(PathGeometryTest, DegenerateArcs) {
  // Radii too small to reach the end are scaled up: a half circle about (5, 0).
  PathGeometry tooSmall;
  tooSmall.BeginFigure(GfxPoint{0, 0});
  tooSmall.AddArc(GfxPoint{10, 0}, 1, 1, 0, false, false);
  ForPointsOnCurves(tooSmall, [](GfxPoint p) { EXPECT_NEAR(std::hypot(p.x - 5, p.y), 5.0, 0.01); });
  EXPECT_EQ(tooSmall.Segments().back().p[2].x, 10);

  PathGeometry zeroRadius;
  zeroRadius.BeginFigure(GfxPoint{0, 0});
  zeroRadius.AddArc(GfxPoint{10, 5}, 0, 4, 0, false, false);
  ASSERT_EQ(zeroRadius.Segments().size(), 2u);
  EXPECT_EQ(zeroRadius.Segments()[1].kind, PathSegment::kLine);

  PathGeometry samePoint;
  samePoint.BeginFigure(GfxPoint{3, 3});
  samePoint.AddArc(GfxPoint{3, 3}, 5, 5, 0, false, true);
  EXPECT_EQ(samePoint.Segments().size(), 1u);
}

TEST(PathGeometryTest, FiguresAndSinkState) {
  PathGeometry path;
  path.AddLine(GfxPoint{1, 1});  // no figure yet: ignored
  EXPECT_TRUE(path.Segments().empty());
  path.BeginFigure(GfxPoint{0, 0});
  path.AddQuadraticBezier(GfxPoint{3, 3}, GfxPoint{6, 0});
  path.EndFigure(true);
  path.AddLine(GfxPoint{9, 9});  // figure ended: ignored
  path.BeginFigure(GfxPoint{20, 0});
  path.AddLine(GfxPoint{30, 0});
  path.BeginFigure(GfxPoint{40, 0});  // ends the open figure
  path.Close();
  EXPECT_FALSE(path.IsOpen());
  path.BeginFigure(GfxPoint{50, 0});  // closed sink: ignored

  const auto& s = path.Segments();
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[1].kind, PathSegment::kCubic);
  // The quadratic's control point (3, 3) becomes cubic controls at 2/3 of it.
  EXPECT_FLOAT_EQ(s[1].p[0].x, 2);
  EXPECT_FLOAT_EQ(s[1].p[0].y, 2);
  EXPECT_FLOAT_EQ(s[1].p[1].x, 4);
  EXPECT_FLOAT_EQ(s[1].p[1].y, 2);
  EXPECT_EQ(s[2].kind, PathSegment::kClose);
  EXPECT_EQ(s[3].kind, PathSegment::kMove);
  EXPECT_EQ(s[4].kind, PathSegment::kLine);
  EXPECT_EQ(s[5].kind, PathSegment::kMove);
}

}  // namespace
}  // namespace Velmar
