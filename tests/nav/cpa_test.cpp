#include "nav/cpa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "tests/support/temp_folder.h"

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
  EXPECT_EQ(std::make_tuple(r.cpaM, r.tcpaS), std::make_tuple(0.0, 0.0));
  EXPECT_TRUE(IsUnsetValue(r.bcrM) && IsUnsetValue(r.bctS));

  const Result rest = Encounter(0, 0, 60, 1000, 0, 90);
  EXPECT_FALSE(rest.ok);
  EXPECT_NEAR(rest.cpaM, 1000, 1e-6);
  EXPECT_EQ(rest.tcpaS, 0.0);
  EXPECT_TRUE(IsUnsetValue(rest.bcrM) && IsUnsetValue(rest.bctS));

  const Result together = Encounter(4000, 75, 300, 2500, 4000, 75);
  EXPECT_FALSE(together.ok);
  EXPECT_NEAR(together.cpaM, 2500, 1e-6);
  EXPECT_EQ(together.tcpaS, 0.0);
  EXPECT_TRUE(IsUnsetValue(together.bcrM) && IsUnsetValue(together.bctS));
}

// A position not known yet (the registry's unknown value, or any latitude
// beyond a pole) has no range: no value at all, not a CPA of 0 m now.
TEST(CpaTest, AnUnknownPositionHasNoValues) {
  const double unknown = 2147.483647;
  for (const auto& [ownLat, targetLat] : {std::pair{kOwnLat, unknown}, std::pair{unknown, kOwnLat}}) {
    Result r;
    r.ok = ComputeCpa(kOwnLon, ownLat, 5000, 0, 0, unknown, targetLat, 5000, 180, r.cpaM, r.tcpaS, r.bcrM, r.bctS);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(IsUnsetValue(r.cpaM) && IsUnsetValue(r.tcpaS) && IsUnsetValue(r.bcrM) && IsUnsetValue(r.bctS));
  }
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

  // None of these ever crosses ahead of the bow: no value, not 0 m in 0 s.
  struct Case {
    const char* what;
    double ownSpeed, ownCourse, bearing, range, targetSpeed, targetCourse;
  } const none[] = {
      {"beyond 50 nautical miles", 0, 0, RadToDeg(std::atan2(50000.0, 100000.0)), std::hypot(50000.0, 100000.0), 10000,
       270},
      {"on the starboard side heading to starboard", 5000, 0, 80, 2000, 6000, 60},
      {"relative track parallel to the bow line", 5000, 0, 90, 1000, 10000, 0},
      {"along the bow line itself", 5000, 0, 0, 1000, 10000, 0},
      {"on the starboard quarter heading west: it crosses astern", 5000, 0, 135, 2000, 5000, 270},
      {"diverging ahead to port", 5000, 0, 330, 2000, 6000, 300},
      {"a stopped target ahead of a ship on its heading", 5000, 0, 10, 1000, 0, 0},
  };
  for (const Case& c : none) {
    SCOPED_TRACE(c.what);
    const Result r = Encounter(c.ownSpeed, c.ownCourse, c.bearing, c.range, c.targetSpeed, c.targetCourse);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(IsUnsetValue(r.bcrM)) << r.bcrM;
    EXPECT_TRUE(IsUnsetValue(r.bctS)) << r.bctS;
  }
}

// The textbook relative-motion solution on a plane, with the own ship at
// the origin and the target at p (metres east and north): the relative
// velocity w = v(target) - v(own) carries the target along p + w t; the
// closest approach is at t = -p.w / |w|^2 (now, when that lies in the past),
// and the bow crossing where p + w t meets s b, s >= 0, for the bow's unit
// vector b (Cramer's rule on the two components).
struct Textbook {
  bool moving = false;
  double cpaM = 0, tcpaS = 0;
  bool crosses = false;
  double bcrM = 0, bctS = 0;
};

Textbook RelativeMotion(double eastM, double northM, double ownMps, double ownCourseDeg, double bowDeg,
                        double targetMps, double targetCourseDeg) {
  const double oc = DegToRad(ownCourseDeg), tc = DegToRad(targetCourseDeg), bw = DegToRad(bowDeg);
  const double wx = targetMps * std::sin(tc) - ownMps * std::sin(oc);
  const double wy = targetMps * std::cos(tc) - ownMps * std::cos(oc);
  Textbook r;
  const double w2 = wx * wx + wy * wy;
  r.moving = w2 > 1e-18;
  const double t = r.moving ? std::max(0.0, -(eastM * wx + northM * wy) / w2) : 0;
  r.tcpaS = t;
  r.cpaM = std::hypot(eastM + wx * t, northM + wy * t);
  // wx u - bx s = -east, wy u - by s = -north.
  const double bx = std::sin(bw), by = std::cos(bw);
  const double det = -wx * by + bx * wy;
  if (r.moving && std::fabs(det) > 1e-9) {
    const double u = (eastM * by - bx * northM) / det;
    const double s = (eastM * wy - wx * northM) / det;
    r.crosses = u >= 0 && s >= 0 && s <= 92600;
    r.bcrM = s;
    r.bctS = u;
  }
  return r;
}

TEST(CpaTest, AgreesWithTheTextbookRelativeMotion) {
  // Own ship and target in metres per second; the target placed by metres
  // east and north of the own ship at 30 N 120 E.
  struct Case {
    const char* what;
    double ownMps, ownCourse, bow, eastM, northM, targetMps, targetCourse;
  } const cases[] = {
      {"head-on", 5, 0, 0, 0, 3000, 5, 180},
      {"head-on 200 m to starboard", 5, 0, 0, 200, 3000, 5, 180},
      {"crossing from starboard, ahead of the bow", 5, 0, 0, 2000, 2500, 5, 270},
      {"crossing from starboard on a collision course", 5, 0, 0, 2000, 2000, 5, 270},
      {"crossing from port, passing astern", 5, 0, 0, -2000, 1000, 5, 90},
      {"crossing at an angle from port", 6, 45, 45, -1500, 2500, 7, 120},
      {"overtaking from astern", 5, 0, 0, 100, -1000, 8, 0},
      {"overtaken: a slower ship ahead", 8, 90, 90, 3000, -150, 4, 90},
      {"diverging", 5, 0, 0, 1000, 1000, 6, 45},
      {"diverging astern", 5, 0, 0, -800, -1200, 6, 200},
      {"stopped target", 5, 0, 0, 300, 2000, 0, 0},
      {"stopped target, own ship setting to starboard of its heading", 5, 20, 0, 173.6, 984.8, 0, 40},
      {"stopped own ship", 0, 0, 0, -3000, 4000, 6, 90},
      {"stopped own ship, target passing astern", 0, 0, 0, -3000, -500, 6, 90},
      {"same course and speed", 5, 0, 0, 500, 500, 5, 0},
      {"both stopped", 0, 0, 0, 700, -300, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Textbook want = RelativeMotion(c.eastM, c.northM, c.ownMps, c.ownCourse, c.bow, c.targetMps, c.targetCourse);
    double lat = 0, lon = 0;
    ASSERT_TRUE(g_wgs84.RhumbDirect(kOwnLat, kOwnLon, RadToDeg(std::atan2(c.eastM, c.northM)),
                                    std::hypot(c.eastM, c.northM), lat, lon));
    Result got;
    got.ok = ComputeCpa(kOwnLon, kOwnLat, c.ownMps * 1000, c.ownCourse, c.bow, lon, lat, c.targetMps * 1000,
                        c.targetCourse, got.cpaM, got.tcpaS, got.bcrM, got.bctS);
    EXPECT_EQ(got.ok, want.moving);
    EXPECT_NEAR(got.cpaM, want.cpaM, 1e-3);
    EXPECT_NEAR(got.tcpaS, want.tcpaS, 1e-3);
    EXPECT_LE(got.cpaM, std::hypot(c.eastM, c.northM) + 1e-6);
    if (want.crosses) {
      EXPECT_NEAR(got.bcrM, want.bcrM, 1e-3);
      EXPECT_NEAR(got.bctS, want.bctS, 1e-3);
    } else {
      EXPECT_TRUE(IsUnsetValue(got.bcrM)) << got.bcrM;
      EXPECT_TRUE(IsUnsetValue(got.bctS)) << got.bctS;
    }
  }
}

// Random encounters within 20 km: the CPA never exceeds the present range,
// TCPA is never negative, and both agree with the textbook solution.
TEST(CpaTest, TheCpaNeverExceedsThePresentRange) {
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> offset(-20000, 20000), speed(0, 12), course(0, 360);
  for (int i = 0; i < 2000; ++i) {
    const double east = offset(rng), north = offset(rng);
    const double ownMps = i % 7 == 0 ? 0 : speed(rng), ownCourse = course(rng);
    const double targetMps = i % 5 == 0 ? 0 : speed(rng), targetCourse = course(rng), bow = course(rng);
    double lat = 0, lon = 0;
    ASSERT_TRUE(
        g_wgs84.RhumbDirect(kOwnLat, kOwnLon, RadToDeg(std::atan2(east, north)), std::hypot(east, north), lat, lon));
    double cpa = 0, tcpa = 0, bcr = 0, bct = 0;
    ComputeCpa(kOwnLon, kOwnLat, ownMps * 1000, ownCourse, bow, lon, lat, targetMps * 1000, targetCourse, cpa, tcpa,
               bcr, bct);
    double courseDeg = 0, rangeM = 0;
    g_wgs84.RhumbInverse(kOwnLat, kOwnLon, lat, lon, courseDeg, rangeM);
    ASSERT_LE(cpa, rangeM) << i;
    ASSERT_GE(tcpa, 0) << i;
    const Textbook want = RelativeMotion(east, north, ownMps, ownCourse, bow, targetMps, targetCourse);
    ASSERT_NEAR(cpa, want.cpaM, 1e-3) << i;
    ASSERT_NEAR(tcpa, want.tcpaS, 1e-3 * std::max(1.0, want.tcpaS)) << i;
    ASSERT_EQ(!IsUnsetValue(bcr), want.crosses) << i;
  }
}

// nav_tool cpa prints a bow crossing that never happens as "---", the
// others as numbers.
TEST(CpaTest, TheToolPrintsNoCrossingAsDashes) {
  const std::string tool = std::string(PELORIN_BINARY_DIR) + "/tools/nav_tool/nav_tool";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "nav_tool is not built";
  testdata::TempFolder folder{"pelorin-cpa-tool"};
  double lat = 0, lon = 0;
  ASSERT_TRUE(g_wgs84.RhumbDirect(kOwnLat, kOwnLon, 45, std::hypot(50000.0, 50000.0), lat, lon));
  char crossing[256], receding[256];
  std::snprintf(crossing, sizeof crossing, "%.9f %.9f 0 0 0 %.9f %.9f 10000 270", kOwnLon, kOwnLat, lon, lat);
  std::snprintf(receding, sizeof receding, "%.9f %.9f 0 0 0 %.9f %.9f 5000 45", kOwnLon, kOwnLat, lon, lat);
  std::ofstream(folder.File("cases")) << "# crossing, then receding\n" << crossing << "\n" << receding << "\n";
  const std::string command = "PELORIN_HOME='" + folder.path() + "' '" + tool + "' cpa < '" + folder.File("cases") +
                              "' > '" + folder.File("out") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream out(folder.File("out"));
  std::string first, second;
  ASSERT_TRUE(std::getline(out, first) && std::getline(out, second));
  std::istringstream fields(first);
  int ok = 0;
  double cpa = 0, tcpa = 0, bcr = 0, bct = 0;
  ASSERT_TRUE(fields >> ok >> cpa >> tcpa >> bcr >> bct) << first;
  EXPECT_NEAR(bcr, 50000, 200);
  EXPECT_NEAR(bct, 5000, 20);
  EXPECT_EQ(second.substr(second.size() - 8), " --- ---") << second;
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
