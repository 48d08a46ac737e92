/*
 * Checks meridian arcs and rhumb lines, the lines of constant course, on the WGS-84 ellipsoid.
 * RhumbInverse turns two positions into a course and distance, and RhumbDirect turns a start,
 * course and distance into an end position; they are compared with reference tables and with each
 * other. Both take degrees and metres, return false when there is no answer, and deliver results
 * through reference arguments. MeridianArc and FootPointLatitude work in radians and undo one
 * another, which lets the pole cases be worked out separately.
 */
#include "core/ellipsoid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/geodesy.h"

namespace Velmar {
namespace {

TEST(EllipsoidTest, GlobalIsCompleteWgs84) {
  EXPECT_EQ(g_wgs84.a, 6378137.0);
  EXPECT_EQ(g_wgs84.f, 1 / 298.257223563);
  EXPECT_EQ(g_wgs84.e2, 0.006694379990141316);
  const Ellipsoid local = Ellipsoid::Wgs84();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_wgs84.arcCoef[i], local.arcCoef[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_wgs84.footCoef[i], local.footCoef[i]);
  // Two sets of coefficients left at zero would also compare equal above, so this makes sure that
  // they were really computed.
  EXPECT_GT(g_wgs84.arcCoef[0], 1.0);
  // Quarter meridian of WGS-84: 10001965.729 m.
  EXPECT_NEAR(g_wgs84.MeridianArc(kHalfPi), 10001965.729, 1e-3);
  // 1e-10 radian is about 0.6 mm on the ground.
  EXPECT_NEAR(g_wgs84.FootPointLatitude(g_wgs84.MeridianArc(0.7)), 0.7, 1e-10);
}

// Positions on one parallel, on one meridian or at a pole must give exact courses, hence
// EXPECT_EQ. The outputs start at -1 so that an untouched one shows up.
TEST(EllipsoidTest, RhumbInverseSpecialCases) {
  double course = -1, dist = -1;
  ASSERT_TRUE(g_wgs84.RhumbInverse(12, 34, 12, 34, course, dist));
  EXPECT_EQ(course, 0.0);
  EXPECT_EQ(dist, 0.0);

  ASSERT_TRUE(g_wgs84.RhumbInverse(0, 0, 0, 1, course, dist));
  EXPECT_EQ(course, 90.0);
  EXPECT_NEAR(dist, 6378137.0 * kDegToRad, 1e-6);
  EXPECT_NEAR(dist, 111319.49, 0.01);
  ASSERT_TRUE(g_wgs84.RhumbInverse(0, 0, 0, -1, course, dist));
  EXPECT_EQ(course, 270.0);

  // Across the antimeridian the short way round.
  ASSERT_TRUE(g_wgs84.RhumbInverse(10, 179, 10, -179, course, dist));
  EXPECT_EQ(course, 90.0);
  // The parallel's radius is a * cos(lat) / sqrt(1 - e2 * sin(lat)^2). From 179 to -179 is 2
  // degrees eastward, not 358 westward, which comes to about 219.3 km.
  EXPECT_NEAR(dist,
              2 * g_wgs84.a * kDegToRad * std::cos(10 * kDegToRad) /
                  std::sqrt(1 - g_wgs84.e2 * std::pow(std::sin(10 * kDegToRad), 2)),
              1e-6);

  // Along a meridian, and to and from the poles.
  ASSERT_TRUE(g_wgs84.RhumbInverse(10, 5, 20, 5, course, dist));
  EXPECT_EQ(course, 0.0);
  EXPECT_NEAR(dist, g_wgs84.MeridianArc(20 * kDegToRad) - g_wgs84.MeridianArc(10 * kDegToRad), 1e-6);
  ASSERT_TRUE(g_wgs84.RhumbInverse(20, 5, 10, 5, course, dist));
  EXPECT_EQ(course, 180.0);
  // Every meridian meets at the pole, so the 95 degrees between the longitudes must affect neither
  // course nor distance.
  ASSERT_TRUE(g_wgs84.RhumbInverse(80, 5, 90, 100, course, dist));
  EXPECT_EQ(course, 0.0);
  EXPECT_NEAR(dist, 10001965.729 - g_wgs84.MeridianArc(80 * kDegToRad), 1e-3);
  ASSERT_TRUE(g_wgs84.RhumbInverse(90, 0, -90, 0, course, dist));
  EXPECT_EQ(course, 180.0);
  EXPECT_NEAR(dist, 2 * 10001965.729, 2e-3);
  // The same pole under two longitudes is one place, so the distance is zero.
  ASSERT_TRUE(g_wgs84.RhumbInverse(90, 0, 90, 50, course, dist));
  EXPECT_EQ(dist, 0.0);
}

// A failed call must leave both outputs as they were, here 7. NaN needs its own case because every
// ordered comparison with it is false, so a test like lat > 90 would let it through.
TEST(EllipsoidTest, RhumbInverseRejectsLatitudesOffTheGlobe) {
  double course = 7, dist = 7;
  EXPECT_FALSE(g_wgs84.RhumbInverse(90.5, 0, 0, 0, course, dist));
  EXPECT_FALSE(g_wgs84.RhumbInverse(0, 0, -91, 0, course, dist));
  EXPECT_FALSE(g_wgs84.RhumbInverse(std::nan(""), 0, 0, 0, course, dist));
  EXPECT_EQ(course, 7.0);
  EXPECT_EQ(dist, 7.0);
}

// Exact ellipsoidal rhumb lines from GeographicLib 2.1 (RhumbSolve -i -p 9,
// input "lat1 lon1 lat2 lon2"; azimuths brought into [0, 360)).
struct RhumbCase {
  double lat1, lon1, lat2, lon2;
  double courseDeg, distanceM;
};
// On nearly parallel legs both the northing and the cosine of the course approach zero, so
// dividing one by the other loses digits; the last rows exercise this. The row from 170 to -175
// also crosses the antimeridian.
constexpr RhumbCase kRhumbInverse[] = {
    {55.5, 12.25, 57.0, 20.5, 71.91110001724876, 537918.403443608},
    {-33.75, -70.25, -36.5, -62.0, 112.08718077969428, 811381.187289570},
    {60.1, 5.3, 60.1005, 23.0, 89.99675853384488, 984670.373941281},
    {1.0, 103.8, 5.5, 100.2, 360 - 38.79469361019424, 638446.766865394},
    {45, -30, 52, -28, 10.72798977171834, 792246.065708292},
    {-10, 150, -14, 141, 360 - 114.30220878575072, 1075182.496418650},
    {70, 10, 61, 12.5, 173.49340284900578, 1009992.730795945},
    // Nearly along a parallel, where the course is within a hair of east or west.
    {60, 10, 60.0000001, 25, 89.99999923734121, 837000.022323545},
    {-45, -20, -45.00002, -5, 90.00010767513885, 1182702.320684442},
    {80, 0, 80.00001, 40, 89.99991752840809, 775739.037280733},
    {30, 170, 29.9999, -175, 90.00043884469750, 1447294.929332582},
};

TEST(EllipsoidTest, RhumbInverseAgreesWithExactSolutionToAMillimetre) {
  for (const RhumbCase& c : kRhumbInverse) {
    SCOPED_TRACE(testing::Message() << c.lat1 << " " << c.lon1 << " -> " << c.lat2 << " " << c.lon2);
    // Left uninitialised, so the ASSERT_TRUE below must stop the test before they are read if the
    // call fails.
    double course, dist;
    ASSERT_TRUE(g_wgs84.RhumbInverse(c.lat1, c.lon1, c.lat2, c.lon2, course, dist));
    EXPECT_NEAR(dist, c.distanceM, 1e-3);
    // A millimetre across at the far end.
    EXPECT_NEAR(course * kDegToRad * c.distanceM, c.courseDeg * kDegToRad * c.distanceM, 1e-3);
  }
}

// RhumbSolve -p 12, input "lat1 lon1 azi12 s12".
struct DirectCase {
  // The start and the leg to sail, followed by the expected end on the next line, with its
  // longitude wrapped at 180 degrees: 500 km north-east from 179 ends near -177.76.
  double lat, lon, courseDeg, distanceM;
  double lat2, lon2;
};
constexpr DirectCase kRhumbDirect[] = {
    {55.5, 12.25, 63.0, 800000, 58.761364749927424, 24.029672794766178},
    {-33.75, -70.25, 200.0, 1000000, -42.215953800631418, -74.151026375464440},
    {0, 0, 90, 1000000, 0, 8.983152841195215},
    {10, 179, 45, 500000, 13.196123634743943, -177.757761278176730},
    {-60, -170, 300, 750000, -56.633240665269312, 178.907929562841616},
    // Courses a hair off east or west: short and long legs.
    {60, 10, 89.999999, 1000, 60.000000000156646, 10.017921146448431},
    {60, 10, 89.9999, 1000000, 60.000015665500555, 27.921150684666252},
    {80, 100, 270.0001, 500000, 80.000007815377842, 74.218136671139661},
    {-20, 30, 90.05, 900000, -20.007094555802801, 38.600524415542395},
};

TEST(EllipsoidTest, RhumbDirectAgreesWithExactSolutionToAMillimetre) {
  for (const DirectCase& c : kRhumbDirect) {
    SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon << " " << c.courseDeg);
    double lat2, lon2;
    ASSERT_TRUE(g_wgs84.RhumbDirect(c.lat, c.lon, c.courseDeg, c.distanceM, lat2, lon2));
    // 1 mm is about 9e-9 degrees of latitude.
    EXPECT_NEAR(lat2, c.lat2, 9e-9);
    // The cosine turns a longitude error into the same ground length as a latitude error; at 60
    // degrees it halves it, so about 1.8e-8 degree of longitude passes.
    EXPECT_NEAR((lon2 - c.lon2) * std::cos(c.lat2 * kDegToRad), 0, 9e-9);
  }
}

TEST(EllipsoidTest, RhumbDirectInvertsRhumbInverse) {
  for (const RhumbCase& c : kRhumbInverse) {
    double course, dist, lat2, lon2;
    ASSERT_TRUE(g_wgs84.RhumbInverse(c.lat1, c.lon1, c.lat2, c.lon2, course, dist));
    ASSERT_TRUE(g_wgs84.RhumbDirect(c.lat1, c.lon1, course, dist, lat2, lon2));
    EXPECT_NEAR(lat2, c.lat2, 1e-9);
    // The remainder drops whole turns, so 185 and -175 count as the same longitude.
    EXPECT_NEAR(std::remainder(lon2 - c.lon2, 360.0), 0, 1e-8);
  }
}

TEST(EllipsoidTest, RhumbDirectEdges) {
  double lat = 0, lon = 0;
  // A leg of zero length returns the start latitude exactly, but the longitude is still
  // normalised: 190 becomes -170.
  ASSERT_TRUE(g_wgs84.RhumbDirect(12, 190, 33, 0, lat, lon));
  EXPECT_EQ(lat, 12.0);
  EXPECT_EQ(lon, -170.0);

  // Rejected input, such as a negative distance, must leave the outputs at 99.
  lat = lon = 99;
  EXPECT_FALSE(g_wgs84.RhumbDirect(12, 10, 33, -1, lat, lon));
  EXPECT_FALSE(g_wgs84.RhumbDirect(90.5, 10, 33, 100, lat, lon));
  EXPECT_EQ(lat, 99.0);
  EXPECT_EQ(lon, 99.0);

  // From the north pole only due south leads away.
  ASSERT_TRUE(g_wgs84.RhumbDirect(90, 25, 180, 100000, lat, lon));
  EXPECT_LT(lat, 90.0);
  // The expected latitude takes 100 km off the quarter meridian and converts the remaining arc
  // back, ending about 0.9 degree from the pole.
  EXPECT_NEAR(lat, g_wgs84.FootPointLatitude(g_wgs84.MeridianArc(kHalfPi) - 100000) * kRadToDeg, 1e-9);
  EXPECT_EQ(lon, 25.0);
  EXPECT_FALSE(g_wgs84.RhumbDirect(90, 25, 90, 100000, lat, lon));
  // Pole to pole lands exactly on the other pole; beyond it fails.
  ASSERT_TRUE(g_wgs84.RhumbDirect(90, 25, 180, 2 * g_wgs84.MeridianArc(kHalfPi), lat, lon));
  EXPECT_EQ(lat, -90.0);
  // Pole to pole is about 20,003.9 km, so 21,000 km runs past the end.
  EXPECT_FALSE(g_wgs84.RhumbDirect(90, 25, 180, 2.1e7, lat, lon));
  // From the south pole only due north.
  ASSERT_TRUE(g_wgs84.RhumbDirect(-90, 0, 0, 1000, lat, lon));
  EXPECT_GT(lat, -90.0);
  EXPECT_FALSE(g_wgs84.RhumbDirect(-90, 0, 180, 1000, lat, lon));

  // Northward past the pole fails; exactly east keeps the parallel.
  EXPECT_FALSE(g_wgs84.RhumbDirect(80, 0, 0, 1200000, lat, lon));
  // From -80 the pole is about 1117 km away, and a 1200 km leg on course 170 covers 1200 * cos(10
  // degrees), about 1182 km, southward.
  EXPECT_FALSE(g_wgs84.RhumbDirect(-80, 0, 170, 1200000, lat, lon));
  ASSERT_TRUE(g_wgs84.RhumbDirect(60, 10, 270, 100000, lat, lon));
  // The cosine of 270 degrees is not exactly zero in floating point, hence a tiny allowance
  // instead of equality.
  EXPECT_NEAR(lat, 60.0, 1e-12);
  EXPECT_LT(lon, 10.0);
}

}  // namespace
}  // namespace Velmar
