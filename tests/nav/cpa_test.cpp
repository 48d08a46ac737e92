#include "nav/cpa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "core/ellipsoid.h"
#include "core/geodesy.h"

namespace Velmar {
namespace {

constexpr double kOwnLat = 30.0;
constexpr double kOwnLon = 120.0;

struct Result {
  bool ok = false;
  double cpaM = -1;
  double tcpaS = -1;
  double bcrM = -1;
  double bctS = -1;
};

// A stationary or moving own ship at 30 N 120 E with its bow along its
// course, and a target placed by rhumb course and distance from it.
Result Encounter(double ownSpeed, double ownCourse, double bearingDeg, double rangeM, double targetSpeed,
                 double targetCourse) {
  double lat = 0;
  double lon = 0;
  EXPECT_TRUE(g_wgs84.RhumbDirect(kOwnLat, kOwnLon, bearingDeg, rangeM, lat, lon));
  Result r;
  r.ok = ComputeCpa(kOwnLon, kOwnLat, ownSpeed, ownCourse, ownCourse, lon, lat, targetSpeed, targetCourse, r.cpaM,
                    r.tcpaS, r.bcrM, r.bctS);
  return r;
}

TEST(CpaTest, HeadOnFromANauticalMileNorth) {
  const Result r = Encounter(0, 0, 0, 1852, 5000, 180);
  EXPECT_TRUE(r.ok);
  EXPECT_NEAR(r.cpaM, 0, 1e-6);
  EXPECT_NEAR(r.tcpaS, 370.4, 1e-6);
}

TEST(CpaTest, NoRelativeMotion) {
  Result r;
  r.ok =
      ComputeCpa(kOwnLon, kOwnLat, 3000, 45, 40, kOwnLon + 5e-7, kOwnLat, 9000, 200, r.cpaM, r.tcpaS, r.bcrM, r.bctS);
  EXPECT_TRUE(r.ok);  // the same position
  EXPECT_EQ(std::make_tuple(r.cpaM, r.tcpaS, r.bcrM, r.bctS), std::make_tuple(0.0, 0.0, 0.0, 0.0));

  const Result rest = Encounter(0, 0, 60, 1000, 0, 90);
  EXPECT_FALSE(rest.ok);
  EXPECT_NEAR(rest.cpaM, 1000, 1e-6);
  EXPECT_EQ(std::make_tuple(rest.tcpaS, rest.bcrM, rest.bctS), std::make_tuple(0.0, 0.0, 0.0));

  const Result together = Encounter(4000, 75, 300, 2500, 4000, 75);
  EXPECT_FALSE(together.ok);
  EXPECT_NEAR(together.cpaM, 2500, 1e-6);
  EXPECT_EQ(together.tcpaS, 0.0);
}

TEST(CpaTest, RecedingTargetKeepsTheCurrentRange) {
  const Result r = Encounter(0, 0, 0, 3000, 5000, 10);
  EXPECT_TRUE(r.ok);
  EXPECT_NEAR(r.cpaM, 3000, 1e-6);
  EXPECT_EQ(r.tcpaS, 0.0);
}

TEST(CpaTest, BowCrossings) {
  // At rest with the bow north; a target 50 km east and 50 km north heading
  // west at 10 m/s crosses the bow line 50 km ahead after 5000 s.
  const double diagonal = std::hypot(50000.0, 50000.0);
  const Result near = Encounter(0, 0, 45, diagonal, 10000, 270);
  EXPECT_TRUE(near.ok);
  EXPECT_NEAR(near.bcrM, 50000, 200);
  EXPECT_NEAR(near.bctS, 5000, 20);
  EXPECT_NEAR(near.tcpaS, 5000, 20);

  // The same 100 km north: the crossing is beyond 50 nautical miles.
  const Result far =
      Encounter(0, 0, RadToDeg(std::atan2(50000.0, 100000.0)), std::hypot(50000.0, 100000.0), 10000, 270);
  EXPECT_TRUE(far.ok);
  EXPECT_EQ(std::make_tuple(far.bcrM, far.bctS), std::make_tuple(0.0, 0.0));

  // On the starboard side heading to starboard: it moves away from the bow line.
  const Result away = Encounter(5000, 0, 80, 2000, 6000, 60);
  EXPECT_TRUE(away.ok);
  EXPECT_EQ(std::make_tuple(away.bcrM, away.bctS), std::make_tuple(0.0, 0.0));

  // The relative track parallel to the bow line, and along the bow line itself.
  const Result parallel = Encounter(5000, 0, 90, 1000, 10000, 0);
  EXPECT_TRUE(parallel.ok);
  EXPECT_EQ(std::make_tuple(parallel.bcrM, parallel.bctS), std::make_tuple(0.0, 0.0));
  const Result ahead = Encounter(5000, 0, 0, 1000, 10000, 0);
  EXPECT_TRUE(ahead.ok);
  EXPECT_EQ(std::make_tuple(ahead.bcrM, ahead.bctS), std::make_tuple(0.0, 0.0));
}

// Cases and reference values made with GeographicLib's RhumbSolve and
// GeodSolve (tests/nav/data/make_cpa_reference.py): the model's CPA and TCPA
// on RhumbSolve's rhumb line, and the closest approach of both ships moved
// along their rhumb lines, measured by geodesic distance.
TEST(CpaTest, AgreesWithGeographicLib) {
  std::ifstream in(PELORIN_SOURCE_DIR "/tests/nav/data/cpa_reference.txt");
  ASSERT_TRUE(in) << "missing reference table";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double oLon, oLat, oSog, oCog, tLon, tLat, tSog, tCog, rangeM, modelCpa, modelTcpa, trueCpa, trueTcpa;
    ASSERT_TRUE(fields >> oLon >> oLat >> oSog >> oCog >> tLon >> tLat >> tSog >> tCog >> rangeM >> modelCpa >>
                modelTcpa >> trueCpa >> trueTcpa)
        << line;
    double cpa = 0, tcpa = 0, bcr = 0, bct = 0;
    ASSERT_TRUE(ComputeCpa(oLon, oLat, oSog, oCog, oCog, tLon, tLat, tSog, tCog, cpa, tcpa, bcr, bct));
    EXPECT_NEAR(cpa, modelCpa, 0.01) << line;
    EXPECT_NEAR(tcpa, modelTcpa, 1e-5 * modelTcpa) << line;
    EXPECT_NEAR(cpa, trueCpa, rangeM / 1000.0) << line;
    EXPECT_NEAR(tcpa, trueTcpa, 0.005 * trueTcpa) << line;
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace Velmar
