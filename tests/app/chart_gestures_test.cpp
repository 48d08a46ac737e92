// The chart click dispatcher over the real stores of a temporary folder, and
// the chart's gestures through the main window's event pump.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/module_resource.h"
#include "layers/tide_layer.h"
#include "nav/notice_store.h"
#include "nav/range_ring_store.h"
#include "tests/app/chart_window_fixture.h"
#include "ui/form_title.h"
#include "ui/group.h"
#include "ui/message_form.h"
#include "ui/resource_image.h"

namespace Velmar::test {
namespace {

namespace In = SyntheticInput;

// The notice pin: 2 x 4 pixels, so its icon is 4 units wide and 8 high.
constexpr uint8_t kPinPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
                               0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x08, 0x06, 0x00, 0x00, 0x00, 0xa4,
                               0xef, 0xee, 0x39, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
                               0xcf, 0xc0, 0xf0, 0x1f, 0x84, 0x19, 0x70, 0x33, 0x00, 0x1f, 0x13, 0x0f, 0xf1, 0xbf, 0x48,
                               0x6c, 0xc9, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The two numbers only have to differ: the tip cases tell a tip on the clicked ship from a tip on
// another one by them.
constexpr uint32_t kShip = 413000001;
constexpr uint32_t kOtherShip = 413000002;

// The hit tests below count in pixels while the reaches are in units. The base fixture's view has
// 4 metres to a pixel and 20 to a unit, so a unit is 5 pixels and the pin's icon covers 20 by 40
// pixels.
class ChartGesturesTest : public ChartWindowTest {
 public:
  // The small pin stands in for the program's own while these tests run.
  void SetUp() override {
    // This has to come before the base SetUp, which opens the window and paints it once; from that
    // first paint on, an image may be loaded from the resource.
    OverrideModuleResource("PNG", "147", kPinPng, sizeof kPinPng);
    ReleaseResourceImages();
    ChartWindowTest::SetUp();
  }
  void TearDown() override {
    RemoveModuleResourceOverride("PNG", "147");
    ReleaseResourceImages();
    {
      // The inner scope gives the mutex back before the layers are touched and the base TearDown
      // closes the window.
      MutexLock lock(Notices().mutex);
      Notices().notices.clear();
    }
    auto& layers = MainChart().overlayLayers.layers;
    // Tide layers are found by their type, so this takes out the ones AddTideLayer put in as well
    // as any other in the list.
    std::erase_if(layers, [](const auto& l) { return dynamic_cast<TideLayer*>(l.get()) != nullptr; });
    ChartWindowTest::TearDown();
  }

  // Puts a tip into the window as if an earlier click had left it there. A visibility of 0 is
  // shown and 1 is hidden. The stub writes to the log only when asked to show or update something,
  // so adding it records nothing.
  StubTip* AddTip(uint32_t mmsi, bool pinned, int32_t visibility) {
    auto* tip = new StubTip(log);
    tip->mmsi = mmsi;
    tip->pinned = pinned;
    tip->visibility = visibility;
    root().AddView(tip);
    return tip;
  }
  // Counts the root's children with a nonzero userValue, which is what marks a tip here.
  // Visibility is not looked at, so a hidden tip counts too.
  int32_t TipCount() {
    int32_t n = 0;
    uiGroup& g = root().rootGroup();
    for (uint32_t i = 0; i < g.ChildCount(); ++i) n += g.ChildAt(i)->userValue != 0 ? 1 : 0;
    return n;
  }
  void AddNotice(float x, float y, const std::string& text) {
    auto notice = std::make_unique<Notice>();
    // The window point is turned into world metres under the view of this moment, so the view must
    // be set before and must not change between this call and the click.
    const PointD w = World(x, y);
    notice->anchorX = w.x;
    notice->anchorY = w.y;
    // The field takes the bare text here, and the cases expect that same text to reach the notice
    // box.
    notice->json = text;
    MutexLock lock(Notices().mutex);
    Notices().notices.push_back(std::move(notice));
  }
  // Fills the list of drawn stations by hand, in window pixels, instead of painting them. The
  // order of the vector matters, because the click takes the first station in reach. The reference
  // stays valid while the chart's layer list holds the shared pointer.
  TideLayer& AddTideLayer(std::vector<TideLayer::DrawnStation> stations) {
    auto layer = std::make_shared<TideLayer>();
    layer->hidden = 0;
    layer->drawnStations = std::move(stations);
    auto& layers = MainChart().overlayLayers.layers;
    layers.insert(layers.begin(), layer);
    return *layer;
  }
  double Scale() { return MainChart().Snapshot().scalePxPerM; }
};

// One row of the dispatcher table: what the chart holds, where the click
// lands, which step takes it and what the screens were asked for.
struct ClickCase {
  // Serves as the trace text, so a failure inside the loop names its row.
  const char* what;
  // The rows get the fixture as an argument because they are built once, before the loop, and run
  // against a window that is opened anew for each row.
  std::function<void(ChartGesturesTest&)> setUp;
  float x, y;
  ChartClickStep step;
  // The whole log is compared with this list, in order, so a call that is not listed fails the row
  // as surely as a missing one.
  Lines calls;
  // May be null where the step and the calls already say enough.
  std::function<void(ChartGesturesTest&)> check;
};

TEST_F(ChartGesturesTest, TheClickDispatcherTakesTheFirstStepThatApplies) {
  const std::vector<ClickCase> cases = {
      {"the click point is kept and the object query reset",
       [](ChartGesturesTest& t) {
         t.PlaceOwnShip(900, 700);
         t.EditShelf().shelfModel()->Append(new StubQueryPanel(t.log));
       },
       700.7f,
       400.9f,
       ChartClickStep::kMarkPick,
       {"query reset"},
       [](ChartGesturesTest& t) {
         // The fractions are cut off, not rounded: 700.7 gives 700 and 400.9 gives 400, where
         // rounding would give 701 and 401.
         EXPECT_EQ(t.state().lastClickX, 700);
         EXPECT_EQ(t.state().lastClickY, 400);
       }},
      {"a notice icon wins over the ship beneath it and ends the tools",
       [](ChartGesturesTest& t) {
         // The ship lies on the very point clicked, so a dispatcher that looked for ships first
         // would open a tip. The check counts none.
         t.AddTarget(kShip, 700, 395);
         t.AddNotice(700, 400, "航行警告");
         // Both tools are on, and each has a step of its own that could take a click. The expected
         // step shows that the notice is tried before them.
         t.state().eblTool = true;
         t.state().rangeRingTool = true;
       },
       700,
       395,
       ChartClickStep::kNotice,
       {"notice 航行警告"},
       [](ChartGesturesTest& t) {
         EXPECT_FALSE(t.state().eblTool);
         EXPECT_FALSE(t.state().rangeRingTool);
         EXPECT_EQ(t.TipCount(), 0);
       }},
      {"a click beside the icon goes on to the ship",
       [](ChartGesturesTest& t) {
         // The icon reaches 10 pixels to either side of x 700 when centred there, so 711 lies one
         // pixel past its edge, and the ship on that point gets the click.
         t.AddTarget(kShip, 711, 395);
         t.AddNotice(700, 400, "航行警告");
       },
       711,
       395,
       ChartClickStep::kMarkPick,
       {"tip ship 711 395 413000001"},
       nullptr},
      {"the first tide station within 2.5 units opens",
       [](ChartGesturesTest& t) {
         // The reach of 2.5 units is 12.5 pixels. The station at 713 is 13 away and fails, the one
         // at 712 is 12 away and is taken, and the exact match after it is not considered: order
         // decides, not distance. The logged 700 400 is the click, not the station's place.
         t.AddTideLayer({{"beyond", 713, 400}, {"near", 712, 400}, {"exact", 700, 400}});
       },
       700,
       400,
       ChartClickStep::kTideStation,
       {"tide near 700 400"},
       nullptr},
      {"a hidden tide layer is passed over",
       [](ChartGesturesTest& t) {
         // The station lies exactly under the click, so only the hidden flag can make the
         // dispatcher pass it over. AddTideLayer sets the flag to 0, so it is changed afterwards.
         t.AddTideLayer({{"exact", 700, 400}}).hidden = 1;
       },
       700,
       400,
       ChartClickStep::kMarkPick,
       {},
       nullptr},
      {"the EBL tool places its point",
       [](ChartGesturesTest& t) {
         PPU::EditObject& e = t.edit();
         e.id = BearingLines().Add();
         e.kind = PPU::kEditKindLine;
         e.enabled = true;
         e.mode = PPU::kEditModeAppend;
         // The dispatcher is called directly, with no pointer move before it, so the cursor point
         // that a move would have left must be set by hand.
         e.SetCursorPoint(t.World(700, 400));
         t.state().eblTool = true;
       },
       700,
       400,
       ChartClickStep::kEblTool,
       {},
       [](ChartGesturesTest& t) {
         MutexLock lock(BearingLines().mutex);
         ASSERT_FALSE(BearingLines().lines.empty());
         // Stored lines keep their ends in whole centimetres, hence WorldCm. The line added in
         // this row is the last in the list.
         EXPECT_EQ(BearingLines().lines.back()->origin, t.WorldCm(700, 400));
       }},
      {"the range-ring tool selects the set under the click",
       [](ChartGesturesTest& t) {
         // A spacing of 0.1 nautical miles is 185.2 metres or 46.3 pixels. The click at 702 is 2
         // pixels from the centre and far from the first ring, so it is the centre that selects
         // the set.
         const int32_t id = RangeRings().Add(0.1f, 3);
         ASSERT_TRUE(RangeRings().MoveCentre(id, t.WorldCm(700, 400)));
         t.state().rangeRingTool = true;
       },
       702,
       400,
       ChartClickStep::kRangeRingTool,
       {"remove 11", "remove 14", "remove 12", "remove 13"},
       [](ChartGesturesTest& t) {
         // The four removals in the log are panel types taken off the editing shelf, in the order
         // asked; 14 and 13 are the keys of the mark and route editors. The selection itself shows
         // as a point object with point 0 chosen.
         EXPECT_EQ(t.edit().kind, PPU::kEditKindPoint);
         EXPECT_EQ(t.edit().selectedPoint, 0);
         EXPECT_TRUE(t.state().rangeRingTool);
       }},
      {"ruler mode adds a point and copies the position, with no tip",
       [](ChartGesturesTest& t) {
         // The same ship and click point open a tip in a later row, so the missing tip here is due
         // to ruler mode alone.
         t.AddTarget(kShip, 700, 395);
         t.state().rulerMode = true;
       },
       700,
       400,
       ChartClickStep::kRuler,
       {},
       [](ChartGesturesTest& t) {
         double lon = 0, lat = 0;
         const PointD w = t.World(700, 400);
         {
           // The lock is held just for reading the points and is gone before the clipboard and the
           // tips are looked at.
           MutexLock lock(g_ruler.mutex);
           ASSERT_EQ(g_ruler.points.size(), 1u);
           EXPECT_NEAR(g_ruler.points[0].xM, w.x, 1e-6);
           EXPECT_NEAR(g_ruler.points[0].yM, w.y, 1e-6);
         }
         Mercator::Wgs84().Inverse(w.x, w.y, lon, lat);
         // The copied x is the longitude and y the latitude, in degrees. With %g each has at most
         // six significant digits, so 121.473701 would be copied as 121.474.
         EXPECT_EQ(HostWindow::ClipboardText(), Format("\"x\":\"%g\",\r\n\"y\":\"%g\"", lon, lat));
         EXPECT_EQ(t.TipCount(), 0);
       }},
      {"a new tip opens on a ship",
       [](ChartGesturesTest& t) { t.AddTarget(kShip, 700, 395); },
       700,
       400,
       ChartClickStep::kMarkPick,
       {"tip ship 700 400 413000001"},
       [](ChartGesturesTest& t) { EXPECT_EQ(t.TipCount(), 1); }},
      {"a pinned tip already showing the ship ends the click's tip",
       [](ChartGesturesTest& t) {
         t.AddTarget(kShip, 700, 395);
         t.AddTip(kShip, true, 0);
         // This unpinned tip is there for reuse. That the log stays empty shows the search ended
         // at the pinned tip already on the ship and did not take this one over.
         t.AddTip(kOtherShip, false, 0);
       },
       700,
       400,
       ChartClickStep::kMarkPick,
       {},
       [](ChartGesturesTest& t) { EXPECT_EQ(t.TipCount(), 2); }},
      {"the first unpinned tip is reused and shown",
       [](ChartGesturesTest& t) {
         t.AddTarget(kShip, 700, 395);
         t.AddTip(kOtherShip, true, 0);
         // The hidden tip is the first unpinned one in the list. The tip after it is unpinned as
         // well, but must not be chosen in its place.
         t.AddTip(kOtherShip, false, 1);
         t.AddTip(kNoMmsi, false, 0);
       },
       700,
       400,
       ChartClickStep::kMarkPick,
       {"tip updateShip 700 400 413000001"},
       [](ChartGesturesTest& t) {
         EXPECT_EQ(t.TipCount(), 3);
         uiGroup& g = t.root().rootGroup();
         for (uint32_t i = 0; i < g.ChildCount(); ++i) {
           if (g.ChildAt(i)->userValue != 0) {
             // The other two tips began at 0, so this tells which tip was reused: had the third
             // been taken, the second would still be at 1.
             EXPECT_EQ(g.ChildAt(i)->visibility, 0);
           }
         }
       }},
      {"with an object being edited the click adds its point",
       [](ChartGesturesTest& t) {
         PPU::EditObject& e = t.edit();
         e.kind = PPU::kEditKindLine;
         e.enabled = true;
         e.mode = PPU::kEditModeNone;  // refuses the point
       },
       700,
       400,
       ChartClickStep::kEditPoint,
       {},
       nullptr},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp before the first row and will run TearDown after the
    // last. Closing first and opening second keeps the calls paired and gives each row a new
    // window, view and state.
    TearDown();
    SetUp();
    c.setUp(*this);
    // Whatever the row's preparation recorded is dropped here, so the log holds the click's calls
    // alone.
    log.clear();
    EXPECT_EQ(gestures().HandleChartClick(c.x, c.y), c.step);
    EXPECT_EQ(log, c.calls);
    if (c.check) c.check(*this);
  }
}

TEST_F(ChartGesturesTest, AClickThroughThePumpReachesTheDispatcher) {
  AddTarget(kShip, 700, 395);
  Click(700, 400);
  // The tip gets the point clicked, 400, and not the ship's own place at 395.
  EXPECT_EQ(log, (Lines{"tip ship 700 400 413000001"}));
  EXPECT_EQ(state().lastClickX, 700);  // the release cleared it before the click
}

// The window's own notice: a message titled "通告" over the chart. While it
// is open the window ticks, but a click beside it reaches neither the chart
// nor its editing; its "确定" closes it, and the chart answers again.
TEST_F(ChartGesturesTest, TheNoticeMessageTakesThePointerUntilItIsClosed) {
  // Takes away the recording double that the fixture installed, so the window falls back to its
  // own message form.
  TheChartScreens().showNoticeBox = nullptr;
  AddNotice(700, 400, "航行警告");
  AddTarget(kShip, 900, 300);
  Click(700, 395);
  // The message was the last form opened, so its wrapper has the id just before the next free one.
  // No other form may open between the click and this line.
  uiView* wrapper = root().FindView(root().nextFormId() - 1);
  auto* message = wrapper ? dynamic_cast<UI::MessageForm*>(wrapper->ChildAt(0)) : nullptr;
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->titleView->title, u"通告");
  EXPECT_EQ(message->text(), u"航行警告");
  bool ran = false;
  // The task holds a reference to a local variable, so it must run before the test ends; the Run
  // below sees to that.
  root().PostTask(0, [&ran] { ran = true; });
  In::MouseButton(host(), 1, true, 900, 300);
  Pump();
  // Looked at while the button is still down, because the release would clear the flag and hide a
  // press that did get through.
  EXPECT_FALSE(state().leftButtonDown) << "the press never reached the chart's editing";
  In::MouseButton(host(), 1, false, 900, 300);
  Pump();
  // Lets the time for a second click pass, so a click that was held back for it would be in the
  // log by now.
  Run(600);
  EXPECT_TRUE(ran) << "the window's timer goes on";
  EXPECT_EQ(log, Lines{}) << "the click never reached the chart";
  uiView* ok = message->innerPack().FindView(UI::MessageForm::kOkId);
  ASSERT_NE(ok, nullptr);
  // The button's frame is relative to the inner pack, so the pack's origin is added to get the
  // window point to click.
  Click(message->innerPack().originX + ok->frame.Center().x, message->innerPack().originY + ok->frame.Center().y);
  EXPECT_FALSE(UI::MessageOpen(root()));
  Click(900, 300);
  EXPECT_EQ(log, (Lines{"tip ship 900 300 413000001"}));
}

// The cases build on one another, since each starts from the scale the one before it left. A turn
// of 0 takes the same factor as a turn outwards.
TEST_F(ChartGesturesTest, TheWheelZoomsAboutThePointer) {
  struct Case {
    int notches;
    double factor;
  } cases[] = {{1, 1.1f}, {-1, 0.9f}, {0, 0.9f}};
  for (const Case& c : cases) {
    const double before = Scale();
    const PointD under = World(700, 300);
    if (c.notches == 0) {
      gestures().OnWheel(700, 300, 0);  // the desktop sends no empty turns
    } else {
      // The event carries 700.6 and 300.6, yet the point that must stay put is 700, 300: the
      // pointer is cut to whole pixels before the zoom.
      In::Wheel(host(), 700.6f, 300.6f, c.notches);
      Pump();
    }
    EXPECT_NEAR(Scale() / before, c.factor, 1e-6) << c.notches;
    const PointD now = Screen(under);
    EXPECT_NEAR(now.x, 700, 1e-6);
    EXPECT_NEAR(now.y, 300, 1e-6);
  }
}

TEST_F(ChartGesturesTest, WhileFollowingTheWheelZoomsAboutTheShipWhereverThePointerIs) {
  PlaceOwnShip(kCx, kCy);
  state().followOwnShip = true;
  state().ownShipScreenX = kCx;
  state().ownShipScreenY = kCy;
  const PointD ship = World(kCx, kCy);
  const double before = Scale();
  // Twelve notches in at the top left corner of the free chart: about the
  // pointer they would carry the ship 900 pixels down, off the window.
  for (int i = 0; i < 12; ++i) {
    In::Wheel(host(), 360.5f, 20.5f, 1);
    Pump();
  }
  // The factor is the float 1.1f widened to double. Twelve powers of it differ from those of a
  // plain 1.1 by about 8e-7, which would use up most of the tolerance.
  EXPECT_NEAR(Scale() / before, std::pow(double(1.1f), 12), 1e-6);
  const PointD now = Screen(ship);
  EXPECT_NEAR(now.x, kCx, 1e-6);
  EXPECT_NEAR(now.y, kCy, 1e-6);
  EXPECT_TRUE(state().followOwnShip);
  EXPECT_EQ(state().ownShipScreenX, kCx);
  EXPECT_EQ(state().ownShipScreenY, kCy);
}

TEST_F(ChartGesturesTest, ADragPansByWholePixelsWhileItSetsPanning) {
  const PointD origin = Screen(PointD(0, 0));
  In::MouseButton(host(), 1, true, 600, 400);
  In::MouseMove(host(), 630.7f, 410.4f);
  In::MouseMove(host(), 660.2f, 430.9f);
  Pump();
  EXPECT_TRUE(state().panning);
  In::MouseButton(host(), 1, false, 660.2f, 430.9f);
  Pump();
  EXPECT_FALSE(state().panning);
  const PointD moved = Screen(PointD(0, 0));
  const double dx = moved.x - origin.x, dy = moved.y - origin.y;
  EXPECT_NEAR(dx, std::round(dx), 1e-6);
  // The pointer ends on fractions, so a pan that followed it exactly would fail these two checks.
  EXPECT_NEAR(dy, std::round(dy), 1e-6);
  EXPECT_GT(dx, 0);
  // From the whole pixel of the press to that of the last move is 60 across and 30 down. These are
  // upper bounds, so the pan may lose some of the travel but may not overshoot.
  EXPECT_LE(dx, 60);
  EXPECT_GT(dy, 0);
  EXPECT_LE(dy, 30);
}

TEST_F(ChartGesturesTest, APinchZoomsByTheSpreadAboutTheMidpointOncePast3Units) {
  const double before = Scale();
  // Half pixels keep the fingers' whole pixels through the desktop's
  // fractions of the window.
  In::Finger(host(), 1, 1, 500.5f, 400.5f);
  In::Finger(host(), 1, 2, 700.5f, 400.5f);
  In::Finger(host(), 2, 2, 710.5f, 400.5f);  // 10 px: less than 3 units
  Pump();
  EXPECT_EQ(Scale(), before);
  const PointD under = World(650, 400);
  In::Finger(host(), 2, 2, 800.5f, 400.5f);
  Pump();
  // The spread goes from 200 pixels at the second finger's touch to 300, which gives 1.5. Measured
  // from the 210 of the small first move it would be 1.43. The midpoint of 500 and 800 is the 650
  // that stays put.
  EXPECT_NEAR(Scale() / before, 1.5, 1e-5);
  EXPECT_NEAR(Screen(under).x, 650, 1e-6);
  EXPECT_NEAR(Screen(under).y, 400, 1e-6);
  In::Finger(host(), 3, 2, 800.5f, 400.5f);
  In::Finger(host(), 3, 1, 500.5f, 400.5f);
  Pump();
}

TEST_F(ChartGesturesTest, ATwoFingerTapZoomsOutUnlessAToolIsOn) {
  for (bool tool : {false, true}) {
    state().eblTool = tool;
    const double before = Scale();
    In::Finger(host(), 1, 1, 500, 400);
    In::Finger(host(), 1, 2, 700, 400);
    // Both fingers lift without a move between, which makes this a tap and not a pinch.
    In::Finger(host(), 3, 1, 500, 400);
    In::Finger(host(), 3, 2, 700, 400);
    Pump();
    Run(600);
    // The scale is read anew in each round, so the second round compares with the already halved
    // scale and expects no change.
    EXPECT_NEAR(Scale() / before, tool ? 1 : 0.5, 1e-6) << tool;
  }
}

TEST_F(ChartGesturesTest, ADoubleClickZoomsInPlacesAnEblPointOrLeavesTheRuler) {
  // The last argument is the click count that the desktop reports: 1 for the first pair of events
  // and 2 for the second. The run afterwards keeps the next double click apart from this one.
  auto doubleClick = [this](float x, float y) {
    In::MouseButton(host(), 1, true, x, y, 1);
    In::MouseButton(host(), 1, false, x, y, 1);
    In::MouseButton(host(), 1, true, x, y, 2);
    In::MouseButton(host(), 1, false, x, y, 2);
    Pump();
    Run(600);
  };
  double before = Scale();
  doubleClick(700, 400);
  EXPECT_NEAR(Scale() / before, 2, 1e-6);

  // Placing an EBL: the first click of the pair places the start, the
  // double click the end, and nothing zooms.
  PPU::EditObject& e = edit();
  e.id = BearingLines().Add();
  e.kind = PPU::kEditKindLine;
  e.enabled = true;
  e.mode = PPU::kEditModeAppend;
  state().eblTool = true;
  // Gives the edit object its cursor point, as button events alone carry no pointer move.
  Move(700, 400);
  before = Scale();
  doubleClick(700, 400);
  EXPECT_EQ(Scale(), before);
  EXPECT_EQ(e.points.size(), 2u);
  EXPECT_EQ(e.mode, PPU::kEditModeNone);

  e.Clear();
  state().eblTool = false;
  state().rulerMode = true;
  doubleClick(650, 400);
  EXPECT_FALSE(state().rulerMode);
  MutexLock lock(g_ruler.mutex);
  // Leaving the ruler also drops its points, including one that the first click of the pair may
  // have added.
  EXPECT_TRUE(g_ruler.points.empty());
}

TEST_F(ChartGesturesTest, ALongPressTipsAndSetsTheCursorButNotDuringARingDrag) {
  In::MouseButton(host(), 1, true, 700, 400);
  Pump();
  Run(700);
  In::MouseButton(host(), 1, false, 700, 400);
  Pump();
  // A single line also shows that the release after the long press does not count as a click,
  // which would have asked for a second tip.
  EXPECT_EQ(log, (Lines{"tip point 700 400"}));

  // A press on a ring of the selected set starts a ring drag.
  const int32_t id = RangeRings().Add(0.1f, 3);
  ASSERT_TRUE(RangeRings().MoveCentre(id, WorldCm(700, 400)));
  state().rangeRingTool = true;
  // The first ring of a 0.1 mile spacing lies 185.2 metres out, which is 46.3 pixels, so the press
  // lands at x 746.3.
  const float ringX = float(700 + 185.2 * kPxPerM);
  log.clear();
  // Keeps the next press far enough from the last one in time not to be taken as a double click.
  Run(600);
  Move(ringX, 400);
  In::MouseButton(host(), 1, true, ringX, 400);
  Pump();
  EXPECT_TRUE(state().rangeRingDrag);
  Run(700);
  In::MouseButton(host(), 1, false, ringX, 400);
  Pump();
  EXPECT_EQ(log, Lines{});
}

TEST_F(ChartGesturesTest, ARightPressTakesTheLastRulerPoint) {
  state().rulerMode = true;
  Click(600, 400);
  Click(700, 400);
  {
    // The lock must be released before the pump runs again, since the right press changes these
    // same points.
    MutexLock lock(g_ruler.mutex);
    ASSERT_EQ(g_ruler.points.size(), 2u);
  }
  In::MouseButton(host(), 3, true, 700, 400);
  In::MouseButton(host(), 3, false, 700, 400);
  Pump();
  MutexLock lock(g_ruler.mutex);
  ASSERT_EQ(g_ruler.points.size(), 1u);
  // Press and release together took one point, the later one; what remains is the click at 600.
  EXPECT_NEAR(g_ruler.points[0].xM, World(600, 400).x, 1e-6);
}

}  // namespace
}  // namespace Velmar::test
