// The render driver, the layer factory and the map operations on the main
// chart of an engine started in a temporary folder, on the program clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/chart_ui_state.h"
#include "app/layer_factory.h"
#include "app/map_tip_container.h"
#include "app/render_driver.h"
#include "layers/map_tips_layer.h"
#include "layers/meeting_layer.h"
#include "layers/symbol_table.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "core/kv_table.h"
#include "nav/own_ship.h"
#include "nav/route_store.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/temp_folder.h"
#include "ui/root.h"
#include "view/chart.h"
#include "view/engine.h"
#include "view/layer_visibility.h"
#include "view/render_thread.h"

namespace Velmar {
namespace {

// Runs each test on an engine of its own, while the main chart, own ship and follow times are
// globals that outlive the test. SetUp and TearDown therefore both put global state back; a test
// that changes other globals has to restore them itself.
class RenderDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set ahead of EngineStartup, so that the engine comes up with a loopback address for its
    // cloud configuration.
    SetCloudConfigServer("127.0.0.1", 9);
    ASSERT_TRUE(EngineStartup("Velmar.Pilot", "", u"", {}));
    // A failed ASSERT in SetUp skips the test body, but TearDown still runs.
    ASSERT_TRUE(image.Create(800, 600));
    ASSERT_TRUE(canvas.BeginImage(image));
    state = ChartUiState{};
    // Follow steps are held to one per second, so a step time left by an earlier test could
    // suppress the first step of this one.
    ResetFollowTimes();
    SetOwnShip(false, 0, 0, 0, 0, 0, 0);
  }
  void TearDown() override {
    // The shell's shutdown order: the renderer stops before the engine goes.
    StopRenderThread();
    // The chart is a global and survives EngineShutdown, so its layers, view and size are cleared
    // by hand below.
    Chart& chart = MainChart();
    chart.SetActive(false);
    EngineShutdown();
    chart.renderLayers.Clear();
    chart.overlayLayers.Clear();
    chart.ChangeView([](ChartViewParams& v) { v = ChartViewParams(); });
    SetMainChartSize(0, 0);
    // Makes the next test's first real paint count as the first again, which is when the layers
    // are created.
    ResetFirstPaint();
    PendingView() = PendingChartView{};
    SetDisplayScale(0.2f);
    g_ownShip.chartMotionMode.store(kChartNorthUp);
    SetActiveLegCourseSource(nullptr);
  }

  // Returns the view the frame was painted with. A follow step in the same call may already have
  // moved the chart on, so use Snapshot() for the view after the paint.
  ChartViewParams Paint(int w, int h, bool showBorder = false) {
    canvas.BeginDraw();
    const ChartViewParams painted = DriveMainChart(&canvas, w, h, nullptr, LayerCreationOptions{showBorder});
    canvas.EndDraw();
    return painted;
  }
  // Without a fix, latitude and longitude get the unknown marker, but the other values are still
  // written. With a fix they are always 31 N 122 E, whatever xM and yM say; the tests place the
  // ship by xM and yM. Heading and course are in hundredths of a degree.
  static void SetOwnShip(bool valid, double xM, double yM, uint8_t shipState, uint16_t heading, uint16_t course,
                         uint8_t mode) {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.lat = valid ? 31000000 : kUnknownMicroDeg;
    g_ownShip.record.lon = valid ? 122000000 : kUnknownMicroDeg;
    g_ownShip.record.x = xM;
    g_ownShip.record.y = yM;
    g_ownShip.record.heading = heading;
    g_ownShip.record.cog = course;
    g_ownShip.state.store(shipState);
    g_ownShip.chartMotionMode.store(mode);
  }
  // One snapshot serves both steps, so the centre pixel and its conversion to world metres belong
  // to the same view.
  static PointD CentreWorld() {
    const ChartViewParams v = MainChart().Snapshot();
    const PointD c = v.ViewportCenter();
    return v.ScreenToWorld(c.x, c.y);
  }

  // Declared before env, which needs its path. Members are destroyed in reverse order, so the
  // folder outlives env.
  testdata::TempFolder home{"pelorin-app"};
  testdata::ScopedEnv env{"PELORIN_HOME", home.path()};
  // The program clock moves only when a test calls AdvanceMs, which makes the once-a-second steps
  // repeatable.
  ScopedManualClock clock;
  Image image;
  Canvas canvas;
  ChartUiState state;
};

// One zero side is enough to make a paint do nothing. The scale read at the end is the default
// view, which is available before any layer exists.
TEST_F(RenderDriverTest, ZeroSizePaintCreatesNothing) {
  Paint(0, 600);
  Paint(800, 0);
  EXPECT_TRUE(FirstPaintPending());
  EXPECT_TRUE(MainChart().renderLayers.Empty());
  EXPECT_TRUE(MainChart().overlayLayers.Empty());
  EXPECT_FALSE(MainChart().active.load());
  EXPECT_DOUBLE_EQ(GetChartScale(), 30000000);
}

TEST_F(RenderDriverTest, FirstRealPaintCreatesTheTwentyLayersInOrder) {
  Paint(800, 600, true);
  EXPECT_FALSE(FirstPaintPending());
  // This local image hides the fixture's Image member for the rest of the test.
  std::vector<std::string> image, overlay;
  for (const auto& l : MainChart().renderLayers.layers) image.push_back(LayerClassName(*l));
  for (const auto& l : MainChart().overlayLayers.layers) overlay.push_back(LayerClassName(*l));
  // The order matters beyond this comparison: the checks below pick layers by position, such as 1
  // for the ships and 8 for the CPA layer, so inserting a layer shifts them.
  EXPECT_EQ(image, (std::vector<std::string>{"Velmar::CORLyr", "Velmar::ShipLayer", "Velmar::AtoNLayer",
                                             "Velmar::RouteLayer", "Velmar::NoticeLayer", "Velmar::UserMarkLayer",
                                             "PPU::SelectObjectLyr", "PPU::SnapPointLyr", "Velmar::CPALyr"}));
  EXPECT_EQ(overlay, (std::vector<std::string>{"PPU::CObjLyr", "Velmar::TideLayer", "Velmar::OwnShipLayer",
                                               "Velmar::PreShipLayer", "Velmar::RulerLayer", "Velmar::EBLLyer",
                                               "Velmar::FRMLyer", "PPU::SelectEBLLyr", "PPU::SelectFRMLyr",
                                               "PPU::MapTipsLayer", "Velmar::MeetingLayer"}));
  EXPECT_EQ(MainChart().renderLayers.layers[1]->TypeId(), 100007);
  EXPECT_EQ(MainChart().renderLayers.layers[2]->TypeId(), 100008);
  EXPECT_EQ(MainChart().overlayLayers.layers[1]->TypeId(), 2020001);
  EXPECT_EQ(MainChart().overlayLayers.layers[9]->TypeId(), 20001);
  EXPECT_TRUE(dynamic_cast<MeetingLayer*>(GlobalMeetingLayer().get()));
  auto* tide = dynamic_cast<HidableLayer*>(MainChart().overlayLayers.Find(kTideLayerTypeId).get());
  ASSERT_TRUE(tide);
  EXPECT_FALSE(tide->IsVisible());
  EXPECT_TRUE(MainChart().active.load());
  EXPECT_TRUE(RenderThreadRunning());
  EXPECT_TRUE(MainChart().showCoverage);
  // The global accessor must give the very object in the chart's list, not a second layer of the
  // same kind.
  EXPECT_EQ(GlobalCpaLayer(), MainChart().renderLayers.layers[8]);
  EXPECT_NE(GlobalCpaRequests(), nullptr);
  auto* ships = dynamic_cast<HidableLayer*>(MainChart().renderLayers.layers[1].get());
  ASSERT_TRUE(ships);
  EXPECT_TRUE(ships->IsVisible());
  EXPECT_EQ(TileSize(), 1024);
  // 1000 mm of screen span far more than 500 km at 1:30 000 000.
  EXPECT_EQ(MainChart().refreshIntervalMs, 5000);
  // The default view, now on the chart (its scale snapped to a web-map zoom).
  EXPECT_NEAR(GetChartScale() / 30000000, 1, 1e-3);
  double lon = 0, lat = 0;
  GetChartCenter(lon, lat);
  EXPECT_NEAR(lon, 122.0, 1e-6);
  EXPECT_NEAR(lat, 31.0, 1e-6);
  // The compiled-in mark styles are loaded into the layers' tables.
  ASSERT_EQ(g_pointStyles.entries.size(), 26u);
  // Indexing is fine here because the ASSERT on the size stops the test first if entries are
  // lacking.
  EXPECT_TRUE(g_pointStyles.entries[1]->instructions.empty());
  EXPECT_EQ(g_lineStyles.entries.size(), 7u);
  EXPECT_EQ(g_areaStyles.entries.size(), 3u);
}

TEST_F(RenderDriverTest, TidesShownOnlyWhenConfiguredAndBordersFollowTheSetting) {
  // Must be stored before the first paint, because that paint creates the layers and settles
  // whether they show. The number is the tide layer's type id.
  ASSERT_TRUE(SettingsStore().Set(kLayersConfigKey, R"({"shows":[2020001]})"));
  Paint(800, 600, false);
  auto* tide = dynamic_cast<HidableLayer*>(MainChart().overlayLayers.Find(kTideLayerTypeId).get());
  ASSERT_TRUE(tide);
  EXPECT_TRUE(tide->IsVisible());
  EXPECT_FALSE(MainChart().showCoverage);
}

// The first paint fixes a centre; the second has another size and must keep the same world point
// in the middle, to within 1e-3 m.
TEST_F(RenderDriverTest, ResizeKeepsTheCentre) {
  Paint(800, 600);
  const PointD before = CentreWorld();
  Paint(640, 480);
  const PointD after = CentreWorld();
  EXPECT_EQ(MainChart().Snapshot().viewportWidth, 640);
  EXPECT_NEAR(after.x, before.x, 1e-3);
  EXPECT_NEAR(after.y, before.y, 1e-3);
}

TEST_F(RenderDriverTest, TheMapTipLayerGetsTheRootsCardsAndMeetingClicksStopFollowing) {
  uiRoot root;
  canvas.BeginDraw();
  DriveMainChart(&canvas, 800, 600, &root, LayerCreationOptions{});
  canvas.EndDraw();
  auto* tips = dynamic_cast<PPU::MapTipsLayer*>(MainChart().overlayLayers.Find(PPU::MapTipsLayer::kTypeId).get());
  ASSERT_TRUE(tips);
  ASSERT_TRUE(tips->tips);
  EXPECT_FALSE(tips->tips->HasHost());  // no window shows this root
  EXPECT_EQ(tips->tips->CardCount(), 0);

  auto* meeting = dynamic_cast<MeetingLayer*>(GlobalMeetingLayer().get());
  ASSERT_TRUE(meeting && meeting->onTargetClicked);
  // The hook installed next holds a reference to this local, so it is set back to nullptr before
  // the test ends.
  uint32_t shown = 0;
  MapTipShower() = [&shown](uint32_t mmsi, float, float) { shown = mmsi; };
  // The click handler works on the global UI state, not on the fixture's own state member.
  TheChartUiState().followOwnShip = true;
  meeting->onTargetClicked(413000002, 10, 20);
  EXPECT_EQ(shown, 413000002u);
  EXPECT_FALSE(TheChartUiState().followOwnShip);
  MapTipShower() = nullptr;
}

// The leg ahead is the one that ends at the next waypoint, so index 2 reads courses[1]; index 0
// falls back to the first leg. An index below 0 or equal to the number of courses gives no course.
// Worked through: 45.125 becomes 4512.5 and rounds to 4513, and -45.125 is first brought to
// 314.875, giving 31488.
TEST(ActiveLegCourse, TheLegAheadReducedToHundredthsOfADegree) {
  const std::vector<double> courses{45.125, 90.25, -45.125, 0};
  struct Case {
    int32_t ahead;
    bool found;
    int32_t centiDeg;
  };
  const Case cases[] = {{-1, false, 0},  {0, true, 4513},  {1, true, 4513},
                        {2, true, 9025}, {3, true, 31488}, {4, false, 0}};
  for (const Case& c : cases) {
    // A value no course can have, so the check can show that a failed call leaves the output
    // alone.
    int32_t centiDeg = -7;
    EXPECT_EQ(ActiveLegCourse(courses, c.ahead, centiDeg), c.found) << c.ahead;
    EXPECT_EQ(centiDeg, c.found ? c.centiDeg : -7) << c.ahead;
  }
  int32_t centiDeg = -7;
  // Rounding comes before the last wrap: 359.996 gives 35999.6, rounds to 36000 and must come out
  // as 0, not as a full turn.
  EXPECT_TRUE(ActiveLegCourse({359.996, 0}, 1, centiDeg));
  EXPECT_EQ(centiDeg, 0);
  // More than one full turn is taken off: 725 less 720 is 5 degrees, or 500.
  EXPECT_TRUE(ActiveLegCourse({725, 0}, 0, centiDeg));
  EXPECT_EQ(centiDeg, 500);
  // A course that is not a number is refused like a missing one.
  EXPECT_FALSE(ActiveLegCourse({std::nan(""), 0}, 1, centiDeg));
  EXPECT_FALSE(ActiveLegCourse({}, 0, centiDeg));
}

// The argument is metres of ground, the result milliseconds. Each limit belongs to the slower
// step: exactly 100000 already gives 2000, and exactly 500000 gives 5000.
TEST(DistanceStep, ByTheGroundOnAMetreOfScreen) {
  EXPECT_EQ(DistanceStepMs(99999.999), 1000);
  EXPECT_EQ(DistanceStepMs(100000), 2000);
  EXPECT_EQ(DistanceStepMs(499999), 2000);
  EXPECT_EQ(DistanceStepMs(500000), 5000);
}

TEST_F(RenderDriverTest, FollowStepsOncePerSecondOfTheClock) {
  Paint(800, 600);
  state.followOwnShip = true;
  state.ownShipScreenX = 400;
  state.ownShipScreenY = 300;
  const PointD centre = CentreWorld();
  // Metres of ground under one pixel, used to place the ship a chosen number of pixels from the
  // centre.
  const double pxM = 1 / MainChart().Snapshot().scalePxPerM;
  // 20 px off the target stays inside the 25 px box (5 mm at 0.2 mm a pixel).
  SetOwnShip(true, centre.x + 20 * pxM, centre.y, 1, 0, 0, 1);
  // Inside the box the view stays put, so the ship is seen at 400 + 20 = 420.
  FollowNorthUp(state);
  PointD own = ProjectToScreen(MainChart().Snapshot(), centre.x + 20 * pxM, centre.y);
  EXPECT_NEAR(own.x, 420, 1e-6);
  clock.AdvanceMs(1000);
  SetOwnShip(true, centre.x + 60 * pxM, centre.y, 1, 0, 0, 1);
  // 60 px is outside the box, so the view moves until the ship is exactly at the wanted 400, not
  // merely back inside the box.
  FollowNorthUp(state);
  own = ProjectToScreen(MainChart().Snapshot(), centre.x + 60 * pxM, centre.y);
  EXPECT_NEAR(own.x, 400, 1e-6);
  SetOwnShip(true, centre.x + 200 * pxM, centre.y, 1, 0, 0, 1);
  FollowNorthUp(state);  // the same second: nothing
  // The view is now centred 60 px east of the old centre, so a ship at 200 px shows at 400 + 140 =
  // 540 until the clock allows the next step.
  const double waiting = ProjectToScreen(MainChart().Snapshot(), centre.x + 200 * pxM, centre.y).x;
  EXPECT_GT(waiting, 500);
  clock.AdvanceMs(1000);
  FollowNorthUp(state);
  own = ProjectToScreen(MainChart().Snapshot(), centre.x + 200 * pxM, centre.y);
  EXPECT_NEAR(own.x, 400, 1e-6);
}

TEST_F(RenderDriverTest, AtTheStartTheLockFollowsWithNoOrientationChosen) {
  // The orientation the program starts with, never changed.
  const OwnShip atStart;
  // Read from a fresh OwnShip, since the global one has had its mode written by the fixture.
  const uint8_t mode = atStart.chartMotionMode.load();
  EXPECT_EQ(mode, kChartNorthUp);
  Paint(800, 600);
  state.followOwnShip = true;
  state.ownShipScreenX = 400;
  state.ownShipScreenY = 300;
  const PointD centre = CentreWorld();
  const double pxM = 1 / MainChart().Snapshot().scalePxPerM;
  // The ship sails 300 px east of where the lock keeps it.
  SetOwnShip(true, centre.x + 300 * pxM, centre.y, 1, 0, 0, mode);
  // The paint takes its follow settings from the global state, so the fixture's copy has to be put
  // there first.
  TheChartUiState() = state;
  clock.AdvanceMs(1000);
  const ChartViewParams painted = Paint(800, 600);
  const PointD own = ProjectToScreen(MainChart().Snapshot(), centre.x + 300 * pxM, centre.y);
  EXPECT_NEAR(own.x, 400, 1e-6);
  EXPECT_NEAR(own.y, 300, 1e-6);
  // The frame was painted before the follow step moved the view: what the
  // window draws over it in that frame (the notice pins) goes by that view.
  EXPECT_NEAR(ProjectToScreen(painted, centre.x + 300 * pxM, centre.y).x, 700, 1e-6);
  // TearDown does not reset this global, and a lock left on would make later tests' paints move
  // the view.
  TheChartUiState() = ChartUiState{};
}

// Each row starts from a known rotation and runs a single step. Head up uses the heading only with
// ship state 3 and a heading in range: 9000 is taken, 35901 is not. Otherwise it falls back to the
// course, and with neither usable, or no fix, the rotation stays. North up goes to 0 even without
// a fix.
TEST_F(RenderDriverTest, OrientationModes) {
  Paint(800, 600);
  const PointD centre = CentreWorld();
  struct Case {
    const char* name;
    bool valid;
    uint8_t shipState;
    uint16_t heading, course;
    int32_t startRotation;
    void (*step)(ChartUiState&);
    int32_t expectRotation;
  };
  const Case cases[] = {
      {"north up without a fix clears the rotation", false, 0, 0, 0, 4500, FollowNorthUp, 0},
      {"north up with a fix turns to 0", true, 1, 0, 0, 4500, FollowNorthUp, 0},
      {"head up takes a valid heading", true, 3, 9000, 18000, 0, FollowHeadUp, 9000},
      {"head up takes the course when the state is not 3", true, 1, 9000, 18000, 0, FollowHeadUp, 18000},
      {"head up takes the course above heading 35900", true, 3, 35901, 18000, 0, FollowHeadUp, 18000},
      {"head up with neither holds", true, 1, 65535, 65535, 4500, FollowHeadUp, 4500},
      {"head up without a fix holds", false, 3, 9000, 18000, 4500, FollowHeadUp, 4500},
      {"course up without a route never turns", true, 3, 9000, 18000, 4500, FollowCourseUp, 4500},
  };
  for (const Case& c : cases) {
    MainChart().ChangeView([&](ChartViewParams& v) { v.SetRotationCentiDeg(c.startRotation); });
    SetOwnShip(c.valid, centre.x, centre.y, c.shipState, c.heading, c.course, 0);
    // Without this the rows after the first would fall in the same second and their steps would be
    // skipped.
    clock.AdvanceMs(1000);
    c.step(state);
    EXPECT_EQ(MainChart().Snapshot().rotationCentiDeg, c.expectRotation) << c.name;
  }
  // With a route, course up turns to its leg.
  SetActiveLegCourseSource([](int32_t& course) {
    // The source answers in hundredths of a degree, so this is 270 degrees.
    course = 27000;
    return true;
  });
  clock.AdvanceMs(1000);
  FollowCourseUp(state);
  EXPECT_EQ(MainChart().Snapshot().rotationCentiDeg, 27000);
  // By default the leg ahead on the selected route of the stores.
  SetActiveLegCourseSource(nullptr);
  {
    RouteStore& shared = SharedRouteStore();
    // Held only for this block, so the store is free again when FollowCourseUp reads it.
    MutexLock lock(shared.mutex);
    auto route = std::make_unique<Route>();
    route->name = "leg";
    route->points.resize(3);
    route->points[0].legCourse = 30;
    route->points[1].legCourse = 120;
    // The raw pointer is taken before the move. Moving the unique_ptr hands over ownership without
    // moving the Route, so selected stays valid as long as routes keeps it.
    shared.selected = route.get();
    shared.routes.push_back(std::move(route));
    // Next waypoint 2 means the leg that starts at point 1, so 120 degrees is expected as 12000,
    // and not the 30 of the first leg.
    shared.monitoring.nextWaypoint = 2;
  }
  clock.AdvanceMs(1000);
  FollowCourseUp(state);
  EXPECT_EQ(MainChart().Snapshot().rotationCentiDeg, 12000);
  // The store is global; without clearing it, the route would still be selected in later tests.
  SharedRouteStore().Clear();
}

// Checks which point stays still while zooming: the own ship if it is in view, the chart centre if
// the ship is far outside, and the picked target if there is no own position.
TEST_F(RenderDriverTest, ZoomStepsGoAboutTheOwnShipInView) {
  Paint(800, 600);
  const PointD centre = CentreWorld();
  const ChartViewParams before = MainChart().Snapshot();
  const double dx = 100 / before.scalePxPerM;  // 100 px right of the centre
  SetOwnShip(true, centre.x + dx, centre.y, 1, 0, 0, 0);
  const PointD ownBefore = ProjectToScreen(before, centre.x + dx, centre.y);
  ZoomInStep();
  const ChartViewParams after = MainChart().Snapshot();
  EXPECT_NEAR(after.scalePxPerM / before.scalePxPerM, 2, 1e-9);
  const PointD ownAfter = ProjectToScreen(after, centre.x + dx, centre.y);
  // Zooming in by 2 about the centre would have moved the ship from 500 to 600, so an unchanged x
  // shows that the ship was the focus.
  EXPECT_NEAR(ownAfter.x, ownBefore.x, 1e-6);
  // Far outside the view: about the centre.
  SetOwnShip(true, centre.x + 1e7, centre.y, 1, 0, 0, 0);
  // Taken afresh, because the zoom about the ship has moved the centre.
  const PointD c0 = CentreWorld();
  ZoomOutStep();
  const PointD c1 = CentreWorld();
  EXPECT_NEAR(c1.x, c0.x, 1e-3);
  EXPECT_NEAR(MainChart().Snapshot().scalePxPerM / after.scalePxPerM, 0.5, 1e-9);

  // Without an own position the picked target in view is the focus.
  SetOwnShip(false, 0, 0, 0, 0, 0, 0);
  const ChartViewParams view = MainChart().Snapshot();
  // Off the centre in both directions: a zoom about the centre would carry this point from (600,
  // 150) to (800, 0).
  const PointD targetM = view.ScreenToWorld(600, 150);
  {
    // The Target pointer is used only while this lock is held, and the block ends before
    // ZoomInStep runs.
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(413000001);
    t->lat = 31000000;
    t->lon = 122000000;
    t->x = targetM.x;
    t->y = targetM.y;
    g_targetRegistry.pickedMmsi = 413000001;
  }
  ZoomInStep();
  const PointD targetAfter = ProjectToScreen(MainChart().Snapshot(), targetM.x, targetM.y);
  EXPECT_NEAR(targetAfter.x, 600, 1e-6);
  EXPECT_NEAR(targetAfter.y, 150, 1e-6);
  MutexLock lock(g_targetRegistry.mutex);
  // The pick is global, and a later test without an own position would otherwise zoom about this
  // target.
  g_targetRegistry.pickedMmsi = kNoMmsi;
}

TEST_F(RenderDriverTest, PixelSizeKeepsGroundPerMillimetre) {
  SetPixelSize(0.25f);  // before the first paint: only the display scale
  EXPECT_FLOAT_EQ(DisplayScale(), 0.25f);
  Paint(800, 600);
  // Metres per pixel divided by millimetres per pixel. Going from 0.25 to 0.8 mm, a pixel must
  // cover 3.2 times as much ground for this to stay the same.
  const double groundPerMm = 1 / (MainChart().Snapshot().scalePxPerM * DisplayScale());
  SetPixelSize(0.8f);
  EXPECT_FLOAT_EQ(DisplayScale(), 0.8f);
  // Within the chart's snapping of zooms to web-map levels.
  EXPECT_NEAR(1 / (MainChart().Snapshot().scalePxPerM * DisplayScale()) / groundPerMm, 1, 1e-3);
  // Neither 0.81 nor 0.005 is accepted, so the display scale keeps the last good value, 0.8, which
  // is itself still allowed.
  SetPixelSize(0.81f);
  SetPixelSize(0.005f);
  EXPECT_FLOAT_EQ(DisplayScale(), 0.8f);
}

}  // namespace
}  // namespace Velmar
