/*
 * Checks the Mercator projection forward, from degrees to metres, and back, on the sphere and on
 * the WGS-84 ellipsoid. Constants, clamps and the equator are compared exactly, while projected
 * positions are held to tolerances against tabulated reference values. The forward and inverse
 * tests share one reference table, so both directions answer to outside numbers and not only to
 * each other. A last sweep checks that the two directions undo each other to the centimetre.
 */
#include "core/mercator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/geodesy.h"

namespace Velmar {
namespace {

// Exact comparison is meant here: with the true scale at the equator, its radius is the equatorial
// radius itself. On the ellipsoid e2 is the square of e, about 0.0818 squared or 0.00669.
TEST(MercatorTest, SetUpsHaveTrueScaleAtEquator) {
  const Mercator s = Mercator::Spherical();
  EXPECT_EQ(s.a, 6378137.0);
  EXPECT_EQ(s.e, 0.0);
  EXPECT_EQ(s.trueScaleLat, 0.0);
  EXPECT_EQ(s.trueScaleRadius, 6378137.0);
  const Mercator w = Mercator::Wgs84();
  EXPECT_EQ(w.e, 0.08181919084262149);
  EXPECT_EQ(w.e2, 0.006694379990141316);
  EXPECT_EQ(w.trueScaleRadius, 6378137.0);
}

// A latitude as small as 5e-11 degrees is taken as exactly 0, so the radius equals a without
// rounding. One beyond the limit, such as 89, is stored as the limit, and the radius follows the
// stored value.
TEST(MercatorTest, TrueScaleLatitudeSetsItsRadius) {
  Mercator m = Mercator::Wgs84();
  m.SetTrueScaleLat(5e-11);
  EXPECT_EQ(m.trueScaleLat, 0.0);
  EXPECT_EQ(m.trueScaleRadius, m.a);
  m.SetTrueScaleLat(89.0);
  EXPECT_EQ(m.trueScaleLat, kMercatorMaxLatDeg);
  EXPECT_EQ(m.trueScaleRadius, m.ParallelRadius(kMercatorMaxLatDeg));
  m.SetTrueScaleLat(-45.0);
  EXPECT_EQ(m.trueScaleRadius, m.ParallelRadius(-45.0));
}

TEST(MercatorTest, AntimeridianOnEquatorRoundTrips) {
  const Mercator m = Mercator::Spherical();
  double x = 0, y = 0;
  m.Forward(180, 0, x, y);
  // Half the equator's circumference, pi times 6378137.
  EXPECT_EQ(x, 20037508.342789244);
  EXPECT_EQ(y, 0.0);
  // The latitude starts at 1 so that an inverse that never wrote it would fail the check for 0.
  double lon = 0, lat = 1;
  m.Inverse(x, y, lon, lat);
  EXPECT_EQ(lat, 0.0);
  EXPECT_NEAR(lon, 180.0, 1e-9);
}

// Longitude is clamped and not wrapped: 200 lands at 180, not at -160. The latitude clamp keeps y
// finite at the poles, where the Mercator ordinate has no finite value.
TEST(MercatorTest, ForwardClampsLongitudeAndLatitude) {
  for (const Mercator& m : {Mercator::Spherical(), Mercator::Wgs84()}) {
    double x1, y1, x2, y2;
    m.Forward(200, 10, x1, y1);
    m.Forward(180, 10, x2, y2);
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(y1, y2);
    m.Forward(10, 89, x1, y1);
    m.Forward(10, kMercatorMaxLatDeg, x2, y2);
    EXPECT_EQ(y1, y2);
    m.Forward(10, -90, x1, y1);
    m.Forward(10, -kMercatorMaxLatDeg, x2, y2);
    EXPECT_EQ(y1, y2);
    EXPECT_TRUE(std::isfinite(y1));
  }
}

// The inverse does not stop at the forward latitude limit: a y of 1e12 m is over 150000 radii,
// where the latitude can no longer be told from the pole. A NaN comes out as NaN.
TEST(MercatorTest, InverseEndsOnExtremeInput) {
  const Mercator m = Mercator::Wgs84();
  double lon = 0, lat = 0;
  m.Inverse(0, 1e12, lon, lat);
  EXPECT_NEAR(lat, 90.0, 1e-9);
  m.Inverse(0, -1e12, lon, lat);
  EXPECT_NEAR(lat, -90.0, 1e-9);
  m.Inverse(0, std::nan(""), lon, lat);  // must not loop beyond its 15 steps
  EXPECT_TRUE(std::isnan(lat));
}

// The pole gives the radius at the latitude limit, not 0. On the sphere the radius is a cos(phi),
// which is half of a at 60 degrees.
TEST(MercatorTest, ParallelRadiusEdges) {
  const Mercator m = Mercator::Wgs84();
  EXPECT_EQ(m.ParallelRadius(0), m.a);
  EXPECT_EQ(m.ParallelRadius(90), m.ParallelRadius(kMercatorMaxLatDeg));
  // N cos(phi) on the ellipsoid at 60 degrees.
  const double phi = 60 * kDegToRad;
  const double expected = m.a * std::cos(phi) / std::sqrt(1 - m.e2 * std::sin(phi) * std::sin(phi));
  EXPECT_NEAR(m.ParallelRadius(60), expected, 1e-9);
  EXPECT_NEAR(Mercator::Spherical().ParallelRadius(60), 6378137.0 * 0.5, 1e-6);
}

// Reference values from PROJ 9.1 (cs2cs -f %.6f):
//   spherical:   +proj=longlat +datum=WGS84 +to +proj=merc +a=6378137 +b=6378137
//                +lat_ts=0 +lon_0=0 +k=1 +units=m +nadgrids=@null +no_defs
//   ellipsoidal: +proj=longlat +datum=WGS84 +to +proj=merc +ellps=WGS84 +lat_ts=0
//                +lon_0=0 +units=m +no_defs
struct ReferencePoint {
  // Positions are in degrees and projected values in metres. Both set-ups share the equatorial
  // radius, so x agrees and only y differs: at 55.5 degrees north by about 35 km.
  double lon, lat;
  double sphX, sphY;
  double ellX, ellY;
};
// The last row projects on the ellipsoid to a y almost equal to the x of the antimeridian, so the
// world is nearly square there. A latitude limit noticeably below 85.084 would clamp this row and
// fail the forward test.
constexpr ReferencePoint kReference[] = {
    {0, 0, 0, 0, 0, 0},
    {180, 0, 20037508.342789, 0, 20037508.342789, 0},
    {-179.5, 84.9, -19981848.597393, 19845401.335496, -19981848.597393, 19802778.172089},
    {12.345678, 55.5, 1374314.588458, 7459516.941380, 1374314.588458, 7424275.194795},
    {-70.25, -33.75, -7820194.228227, -3995282.329624, -7820194.228227, -3971544.414937},
    {139.7, 35.6, 15551332.863820, 4245720.660442, 15551332.863820, 4220846.543971},
    {5.123456789, -60.987654321, 570340.600853, -8622988.999709, 570340.600853, -8585585.315565},
    {100, 85.08405905, 11131949.079327, 20080143.559724, 11131949.079327, 20037508.342646},
};

TEST(MercatorTest, ForwardAgreesWithReferenceToAMillimetre) {
  const Mercator sph = Mercator::Spherical();
  const Mercator ell = Mercator::Wgs84();
  for (const ReferencePoint& r : kReference) {
    SCOPED_TRACE(testing::Message() << r.lon << ", " << r.lat);
    double x, y;
    sph.Forward(r.lon, r.lat, x, y);
    EXPECT_NEAR(x, r.sphX, 1e-3);
    EXPECT_NEAR(y, r.sphY, 1e-3);
    ell.Forward(r.lon, r.lat, x, y);
    EXPECT_NEAR(x, r.ellX, 1e-3);
    EXPECT_NEAR(y, r.ellY, 1e-3);
  }
}

// The table is rounded to a millionth of a metre, about 1e-11 degrees, so its rounding stays far
// below the tolerance of 1e-9 degrees, roughly a tenth of a millimetre.
TEST(MercatorTest, InverseReturnsTheReferencePositions) {
  const Mercator sph = Mercator::Spherical();
  const Mercator ell = Mercator::Wgs84();
  for (const ReferencePoint& r : kReference) {
    SCOPED_TRACE(testing::Message() << r.lon << ", " << r.lat);
    double lon, lat;
    sph.Inverse(r.sphX, r.sphY, lon, lat);
    EXPECT_NEAR(lon, r.lon, 1e-9);
    EXPECT_NEAR(lat, r.lat, 1e-9);
    ell.Inverse(r.ellX, r.ellY, lon, lat);
    EXPECT_NEAR(lon, r.lon, 1e-9);
    EXPECT_NEAR(lat, r.lat, 1e-9);
  }
}

// Near the equator a loosely stopped iteration leaves centimetres of latitude
// error. Reference positions from an independent geodesy library's inverse on
// WGS-84; the inverse must agree to a millimetre (9e-9 degrees).
TEST(MercatorTest, EllipsoidalInverseIsMillimetreExactNearTheEquator) {
  struct Case {
    double x, y, lon, lat;
  } cases[] = {
      {0, 142452.606, 0, 1.288187893249},
      {-1000, -142418.627, -0.008983152841, -1.287880676229},
      {20037508.342789, 142400.533, 179.999999999998, 1.287717081501},
      {5000, 71000.25, 0.044915764206, 0.642090969451},
      {0, 35000, 0, 0.316527685352},
      {0, 284000.5, 0, 2.567542574318},
      {-7000000, 568000, -62.882069888367, 5.129859406857},
      {0, 1000, 0, 0.009043694732},
      {0, -0.01, 0, -0.000000090437},
  };
  const Mercator m = Mercator::Wgs84();
  // A degree of latitude at the equator is about 110574 m long, which makes a millimetre about
  // 9e-9 degrees.
  constexpr double kMillimetreDeg = 1e-3 / 110574.0;
  for (const Case& c : cases) {
    double lon, lat;
    m.Inverse(c.x, c.y, lon, lat);
    EXPECT_NEAR(lat, c.lat, kMillimetreDeg) << c.x << ", " << c.y;
    // Longitude is linear in x and needs no iteration, so its bound can be much tighter than the
    // one for latitude.
    EXPECT_NEAR(lon, c.lon, 1e-11) << c.x << ", " << c.y;
  }
}

// World metres rounded to the centimetre come back to the same centimetre
// after an inverse and a forward projection.
TEST(MercatorTest, RoundTripKeepsTheCentimetre) {
  const Mercator m = Mercator::Wgs84();
  // The sweep stays inside the latitude limit; beyond it the forward projection would clamp and y
  // could not come back.
  for (double y = -19900000; y <= 19900000; y += 123456.78) {
    const double yCm = std::round(y * 100) / 100;
    double lon, lat, x2, y2;
    m.Inverse(1234.56, yCm, lon, lat);
    m.Forward(lon, lat, x2, y2);
    // Exact equality holds because both sides are a whole number of centimetres divided by 100, so
    // the same centimetre gives the same double.
    EXPECT_EQ(std::round(y2 * 100) / 100, yCm) << y;
    EXPECT_EQ(std::round(x2 * 100) / 100, 1234.56) << y;
  }
}

}  // namespace
}  // namespace Velmar
