// The tool bar, the title bar and the chart tool panel in the main chart
// window, driven by clicks through the window's event pump on SDL's dummy
// video driver, over the real chart state and user stores in a temporary
// home, on a replaced clock.

#include <time.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/frame_screens.h"
#include "app/main_dialog.h"
#include "app/side_panel_block.h"
#include "app/chart_settings.h"
#include "core/geodesy.h"
#include "nav/nav_queries.h"
#include "nav/route_store.h"
#include "panels/bk_meeting.h"
#include "s52/display_settings.h"
#include "screens/routes/app_title.h"
#include "screens/routes/route_screens.h"
#include "screens/routes/tool_bar.h"
#include "screens/routes/tool_others.h"
#include "screens/routes/tools_form.h"
#include "cloud/shoal_manager.h"
#include "cloud/typed_data_set.h"
#include "nav/history_hooks.h"
#include "nav/notice_store.h"
#include "view/layer_visibility.h"
#include "tests/app/chart_window_fixture.h"
#include "tests/support/image_compare.h"
#include "ui/color_scheme.h"
#include "ui/form.h"
#include "ui/toast.h"

namespace Velmar::test {
namespace {

// A side-panel block that counts the live blocks of its kind.
class StubBlock : public SidePanelBlock {
 public:
  // The counter is an element of the fixture's map. Map elements stay in place when others are
  // added, so the reference holds as long as the fixture lives.
  StubBlock(int32_t key, int& alive) : key_(key), alive_(alive) { ++alive_; }
  ~StubBlock() override { --alive_; }
  int32_t Key() const override { return key_; }
  // Follows the width of the shelf it sits in, and is 0 before it has one.
  float Width() const override { return shelf ? shelf->frame.right - shelf->frame.left : 0; }
  float Height() const override { return 200; }

 private:
  int32_t key_;
  int& alive_;
};

// Adds nothing to uiForm; its type alone lets a test recognise the form that was opened.
class StubForm : public uiForm {};

// Window points of the buttons at 0.2 mm a pixel in a 1280 x 800 window.
struct Button {
  // The name is used in failure messages. A number as a name is the button's view id, as in
  // LabelOf(105).
  const char* name;
  float x, y;
};
constexpr Button kSettings{"设置", 25, 25};
// The middle of view 108, whose frame is 0 to 50 across and 735 to 785 down. The other tool bar
// points above it lie 65 pixels apart.
constexpr Button kRoutes{"航线", 25, 760};
constexpr Button kShips{"船舶", 25, 695};
constexpr Button kPlots{"标绘", 25, 630};
constexpr Button kMeeting{"会遇", 25, 565};
constexpr Button kQuit{"113", 1260, 20};
constexpr Button kWindowMode{"147", 1230, 20};
constexpr Button kMinimise{"114", 1200, 20};
constexpr Button kInfoToggle{"122", 1050, 20};
// This and the next five points form two rows of three in the chart tool panel, which covers x
// 1030 to 1280 and y 635.5 to 800. A change of that layout needs new points here.
constexpr Button kCategory{"105", 1071, 670};
constexpr Button kScheme{"106", 1153, 670};
constexpr Button kOrientation{"109", 1237, 670};
constexpr Button kEbl{"167", 1071, 754};
constexpr Button kRings{"169", 1153, 754};
constexpr Button kLock{"110", 1237, 754};
constexpr Button kRuler{"103", 985, 45};
constexpr Button kNotices{"104", 985, 85};
constexpr Button kBoarding{"133", 985, 125};
constexpr Button kTide{"134", 985, 165};
constexpr Button kWeather{"135", 985, 205};

class FrameScreensTest : public ChartWindowTest {
 public:
  void SetUp() override {
    ChartWindowTest::SetUp();
    // The tool bar's blocks and the range-ring form as doubles that say
    // whether they live.
    for (const int32_t key : {1, 5, 11, 12, 15}) {
      // Runs after the window is set up and replaces the maker alone. alive[key] starts at 0 on
      // first use, and the block counts itself in and out.
      UI::PanelBlockMakers()[key].make = [this, key] { return new StubBlock(key, alive[key]); };
    }
    // Keeps the callback that the real form would call with the chosen values, so that a test can
    // call it with values of its own.
    UI::RangeRingFormMaker() = [this](UI::RangeRingsChosen chosen) {
      onChosen = std::move(chosen);
      return new StubForm();
    };
    // The orientation as at every start.
    g_ownShip.chartMotionMode = kChartNorthUp;
    // These values belong to the program and not to the window, so a test before this one may have
    // changed them.
    g_ownShip.toolPanelMode = 0;
    UI::SetColorScheme(0);
    SetChartPalette(0);
    DisplaySettings::SetCategory(2);
    ResetQuitRequest();
  }
  void TearDown() override {
    // The window goes first, since its views still use the hooks. Only then are the hooks emptied:
    // several capture this fixture or locals of a test and must not outlive them.
    ChartWindowTest::TearDown();
    TheFrameScreens() = FrameScreens{};
    UI::TheOtherToolScreens() = UI::OtherToolScreens{};
    g_ownShip.ownMmsi = kNoMmsi;
    History::SetPlaybackMode(false, 0);
    UI::PanelBlockMakers().clear();
    UI::RangeRingFormMaker() = nullptr;
    UI::SetColorScheme(0);
    SetChartPalette(0);
    ResetQuitRequest();
  }

  void Press(const Button& b) { Click(b.x, b.y); }
  std::u16string Toast() {
    auto* toast = dynamic_cast<uiToast*>(root().FindView(kUiToastId));
    return toast && toast->visibility == 0 ? toast->text : u"";
  }
  UI::ToolsForm& Tools() { return *dynamic_cast<UI::ToolsForm*>(root().FindView(kChartToolsId)); }
  UI::AppTitle& Title() { return *dynamic_cast<UI::AppTitle*>(root().FindView(kAppTitleId)); }
  // Returns null for an empty side panel and also for one with several blocks, so a non-null
  // result proves that there is exactly one.
  SidePanelBlock* OnlyBlock() {
    auto& blocks = EditShelf().shelfModel()->blocks;
    return blocks.size() == 1 ? dynamic_cast<SidePanelBlock*>(blocks[0]) : nullptr;
  }
  // Switches on the modes a button may end, so that the ones still on after a press are those it
  // left alone.
  void SetModes() {
    state().eblTool = true;
    state().rangeRingTool = true;
    state().rulerMode = true;
    edit().kind = PPU::kEditKindLine;
    edit().enabled = true;
  }

  std::map<int32_t, int> alive;
  UI::RangeRingsChosen onChosen;
};

TEST_F(FrameScreensTest, TheFrameScreensReplaceTheirStandIns) {
  EXPECT_NE(dynamic_cast<UI::ToolBar*>(root().FindView(kToolBarId)), nullptr);
  EXPECT_NE(dynamic_cast<UI::AppTitle*>(root().FindView(kAppTitleId)), nullptr);
  EXPECT_NE(dynamic_cast<UI::ToolsForm*>(root().FindView(kChartToolsId)), nullptr);
  const RectF tools = root().FindView(kChartToolsId)->frame;
  EXPECT_EQ((std::vector<float>{tools.left, tools.right, tools.bottom}), (std::vector<float>{1030, 1280, 800}));
  // 32.9 mm at 0.2 mm a pixel are 164.5 pixels, so the panel begins at 635.5.
  EXPECT_NEAR(tools.top, 800 - 32.9 * 5, 1e-3);
  const RectF lowest = root().FindView(108)->frame;
  EXPECT_EQ((std::vector<float>{lowest.left, lowest.top, lowest.right, lowest.bottom}),
            (std::vector<float>{0, 735, 50, 785}));
}

TEST_F(FrameScreensTest, EachToolBarButtonLeavesExactlyItsBlock) {
  // Settings comes first and last, so it is tried on a side panel that held other blocks as well.
  const std::pair<Button, int32_t> cases[] = {{kSettings, 5}, {kMeeting, 15}, {kPlots, 11},
                                              {kShips, 1},    {kRoutes, 12},  {kSettings, 5}};
  for (const auto& [button, key] : cases) {
    Press(button);
    EXPECT_EQ(EditShelfKeys(), std::vector<int32_t>{key}) << button.name;
    SidePanelBlock* block = OnlyBlock();
    ASSERT_NE(block, nullptr) << button.name;
    EXPECT_TRUE(bool(block->onClose)) << button.name;
    int live = 0;
    // Adds up the live blocks of all the keys. A total of 1 shows that the replaced block was
    // destroyed and not merely taken off the shelf.
    for (const auto& entry : alive) live += entry.second;
    EXPECT_EQ(live, 1) << button.name;
  }
}

TEST_F(FrameScreensTest, TheMeetingButtonOpensTheRealMeetingBlock) {
  // Registers the program's own makers, so that the real block is made for key 15 in place of the
  // double.
  ComposeProgram();
  Press(kMeeting);
  auto* meeting = dynamic_cast<UI::BkMeeting*>(OnlyBlock());
  ASSERT_NE(meeting, nullptr);
  EXPECT_NE(meeting->list(), nullptr);
  ASSERT_TRUE(bool(meeting->onClose));
  // Its close runs the bar's onClose and leaves the side panel empty.
  meeting->Close();
  EXPECT_TRUE(EditShelfKeys().empty());
}

TEST_F(FrameScreensTest, ToolBarButtonsEndTheModesTheirTableNames) {
  struct Case {
    Button button;
    bool toolsOn;  // EBL and range-ring modes, and the edited object
    bool rulerOn;
  };
  // Plots and routes end all the modes, settings spares the ruler, and meeting and ships leave
  // everything on.
  const Case cases[] = {
      {kSettings, false, true}, {kMeeting, true, true},  {kPlots, false, false},
      {kShips, true, true},     {kRoutes, false, false},
  };
  for (const Case& c : cases) {
    // Switched on again for each button, as the one before may have ended some of them.
    SetModes();
    Press(c.button);
    EXPECT_EQ(state().eblTool, c.toolsOn) << c.button.name;
    EXPECT_EQ(state().rangeRingTool, c.toolsOn) << c.button.name;
    EXPECT_EQ(edit().enabled.load(), c.toolsOn) << c.button.name;
    EXPECT_EQ(state().rulerMode, c.rulerOn) << c.button.name;
  }
}

TEST_F(FrameScreensTest, RoutesFitTheChartToTheSelectedRouteLocalFirst) {
  testdata::TempFolder files("pelorin-tool-bar-routes");
  // Two routes a long way apart: the local one near the view, the shared one
  // far off.
  const auto makeRoute = [](RouteStore& store, const std::string& path, const std::string& name, PointD a, PointD b) {
    // The stores are opened on files in the temporary folder. An ASSERT here leaves just the
    // lambda, which is why it returns nothing.
    ASSERT_TRUE(store.OpenFile(path));
    ASSERT_GE(store.CreateRoute(name), 0);
    nlohmann::json props = nlohmann::json::array();
    // Route points are whole hundredths of a world unit, so an offset of 40000 units is stored as
    // 4000000.
    const std::vector<IntPoint> points{IntPoint{int32_t(a.x * 100), int32_t(a.y * 100)},
                                       IntPoint{int32_t(b.x * 100), int32_t(b.y * 100)}};
    ASSERT_TRUE(store.SaveRoute(name, points, props));
  };
  // The world point in the middle of the 1280 x 800 window, from which the routes are set off.
  const PointD here = World(640, 400);
  const PointD localA{here.x + 40000, here.y}, localB{here.x + 42000, here.y + 1000};
  // The routes are 2000 units long and about 130000 apart, so a chart fitted to one of them cannot
  // show the other.
  const PointD sharedA{here.x - 90000, here.y}, sharedB{here.x - 88000, here.y - 1000};
  makeRoute(LocalRouteStore(), files.File("localRoute.lst"), "近", localA, localB);
  makeRoute(SharedRouteStore(), files.File("route.lst"), "远", sharedA, sharedB);
  const auto shown = [](PointD w) {
    const PointD p = Screen(w);
    return p.x > 0 && p.x < kWidth && p.y > 0 && p.y < kHeight;
  };

  Press(kRoutes);
  // The block opens even without a selected route; the toast is the only difference.
  EXPECT_EQ(Toast(), u"还没有选择航线");
  EXPECT_EQ(EditShelfKeys(), std::vector<int32_t>{12});

  ASSERT_TRUE(SharedRouteStore().Select("远"));
  Press(kRoutes);
  EXPECT_TRUE(shown(sharedA) && shown(sharedB));
  EXPECT_FALSE(shown(localA));

  // Both stores now have a selected route, and the local one must win.
  ASSERT_TRUE(LocalRouteStore().Select("近"));
  Press(kRoutes);
  EXPECT_TRUE(shown(localA) && shown(localB));
  EXPECT_FALSE(shown(sharedA));

  SharedRouteStore().Deselect();
  Press(kRoutes);
  EXPECT_TRUE(shown(localA) && shown(localB));
  // The stores live as long as the program, so the routes are taken out for the tests that follow.
  LocalRouteStore().Clear();
  SharedRouteStore().Clear();
}

TEST_F(FrameScreensTest, ThePlaybackBarMovesClearOfTheSidePanelAndBack) {
  auto* bar = new uiView();
  bar->id = UI::kPlaybackBarId;
  uiAnchor left, width, top, height;
  // The bar's left edge hangs on the tool bar's right edge, which puts it at 50 while no side
  // panel is open.
  uiAnchor::Make(left, 0, uiEdgeRef::Of(kToolBarId, 1));
  uiAnchor::MakeSize(width, uiLength{0, 300});
  uiAnchor::Make(top, 0, uiEdgeRef::Of(kUiRootGroupId, 0));
  uiAnchor::MakeSize(height, uiLength{0, 40});
  bar->SetAnchor(0, left);
  bar->SetAnchor(1, width);
  bar->SetAnchor(2, top);
  bar->SetAnchor(3, height);
  ASSERT_TRUE(root().AddView(bar));
  root().Layout();
  EXPECT_EQ(bar->frame.left, 50);

  Press(kMeeting);
  // 50 for the tool bar and 300 for the side panel now between the two.
  EXPECT_EQ(bar->frame.left, 350);
  Press(kPlots);  // replaced: the bar stays against the side panel
  EXPECT_EQ(bar->frame.left, 350);
  // Calls the handler the tool bar gave the block, as a closing block would.
  OnlyBlock()->onClose();
  EXPECT_EQ(bar->frame.left, 50);
}

TEST_F(FrameScreensTest, ASecondShipSearchIsANewBlock) {
  Press(kShips);
  SidePanelBlock* first = OnlyBlock();
  // The pointer to the first block may not be used after the second press. The weak token can
  // still be asked, and it expires together with the block.
  std::weak_ptr<bool> firstAlive = first->pack.rootGroup().aliveToken();
  Press(kShips);
  EXPECT_TRUE(firstAlive.expired());
  // The key is the same before and after, so the count is needed to show that one block lives and
  // not two.
  EXPECT_EQ(alive[1], 1);
  EXPECT_EQ(EditShelfKeys(), std::vector<int32_t>{1});
}

TEST_F(FrameScreensTest, AToolWithoutABlockLeavesTheSidePanelEmptyAndReloaded) {
  // Two ways to lack a block: key 5 has no entry at all, and key 1 has a maker that returns null.
  UI::PanelBlockMakers().erase(5);
  UI::PanelBlockMakers()[1].make = [] { return nullptr; };
  for (const Button& button : {kSettings, kShips}) {
    // Puts a block in first, so that there is something the press has to remove.
    Press(kPlots);
    ASSERT_FALSE(EditShelf().items.empty());
    Press(button);
    EXPECT_TRUE(EditShelfKeys().empty()) << button.name;
    // The model's block list and the shelf's items are separate; an item left here would mean that
    // the shelf was not reloaded.
    EXPECT_TRUE(EditShelf().items.empty()) << button.name;
    EXPECT_EQ(alive[11], 0) << button.name;
  }
}

TEST_F(FrameScreensTest, RemovePanelBlockTakesOutOneTypeWithoutClosing) {
  Press(kPlots);
  bool closed = false;
  OnlyBlock()->onClose = [&closed] { closed = true; };
  edit().enabled = true;
  // No block of type 12 is there, so neither the side panel nor the editing may change.
  UI::RemovePanelBlock(EditShelf(), 12);
  EXPECT_EQ(EditShelfKeys(), std::vector<int32_t>{11});
  EXPECT_TRUE(edit().enabled);
  UI::RemovePanelBlock(EditShelf(), 11);
  EXPECT_TRUE(EditShelfKeys().empty());
  EXPECT_TRUE(EditShelf().items.empty());
  // Taking out the plot block ends the editing by itself, although its onClose is not run.
  EXPECT_FALSE(edit().enabled);
  EXPECT_FALSE(closed);
  EXPECT_EQ(alive[11], 0);
}

// ---- Title bar ---------------------------------------------------------------------

TEST_F(FrameScreensTest, TitleBarButtons) {
  std::vector<std::string> calls;
  // Replaces the real window calls, so that the order of the requests can be checked without
  // changing a window.
  Title().setWindowMode = [&calls](bool windowed) { calls.push_back(windowed ? "window" : "full screen"); };
  Title().minimise = [&calls] { calls.push_back("minimise"); };
  Press(kWindowMode);
  // The title bar starts in full screen, so the first press asks for a window and the second goes
  // back.
  EXPECT_FALSE(Title().fullScreen);
  Press(kWindowMode);
  EXPECT_TRUE(Title().fullScreen);
  Press(kMinimise);
  EXPECT_EQ(calls, (std::vector<std::string>{"window", "full screen", "minimise"}));

  const RectF tools = root().FindView(kChartToolsId)->frame;
  uiView* column = root().FindView(kInfoShelfId);
  Press(kInfoToggle);
  // 2 means hidden without taking part in the layout here, yet the chart tool panel beside it must
  // keep its place.
  EXPECT_EQ(column->visibility, 2);
  const RectF after = root().FindView(kChartToolsId)->frame;
  EXPECT_FALSE(after.NotEqual(tools));
  Press(kInfoToggle);
  EXPECT_EQ(column->visibility, 0);

  EXPECT_FALSE(QuitRequested());
  Press(kQuit);
  // The button only sets a request, which is a global flag; SetUp and TearDown reset it.
  EXPECT_TRUE(QuitRequested());
}

TEST_F(FrameScreensTest, TheClockIsLocalTimeOfTheProgramClock) {
  struct Case {
    const char* tz;
    const char16_t* text;
  };
  // 1700000000 s is 2023-11-14 22:13:20 UTC.
  for (const Case& c : {Case{"UTC", u"11-14 22:13"}, Case{"Asia/Shanghai", u"11-15 06:13"}}) {
    testdata::ScopedEnv tz("TZ", c.tz);
    // The C library takes up a changed TZ at this call, which is why it is repeated after the
    // loop, when the old value is back.
    tzset();
    EXPECT_EQ(UI::AppTitle::ClockText(), c.text) << c.tz;
  }
  tzset();
}

// ---- Chart tool panel ------------------------------------------------------------------

TEST_F(FrameScreensTest, CategoryStepsFromStandardThroughAllAndBase) {
  ASSERT_EQ(Tools().LabelOf(105), u"标准");
  for (const char16_t* expected : {u"全部", u"基本", u"标准"}) {
    // Switched on in each round, because the press before has ended the editing.
    edit().enabled = true;
    Press(kCategory);
    EXPECT_EQ(Tools().LabelOf(105), expected);
    EXPECT_FALSE(edit().enabled);
  }
  // Three presses lead back to category 2, the one SetUp chose.
  EXPECT_EQ(GlobalDisplaySettings().displayCategory, 2);
}

TEST_F(FrameScreensTest, SchemeStepsUiSchemeAndPaletteTogether) {
  // The interface colours and the chart palette are two separate settings that must keep the same
  // number; the third press wraps from 2 to 0.
  const std::pair<int32_t, const char16_t*> steps[] = {{1, u"晨昏"}, {2, u"夜晚"}, {0, u"白天"}};
  for (const auto& [scheme, text] : steps) {
    Press(kScheme);
    EXPECT_EQ(UI::CurrentColorScheme().id, scheme);
    EXPECT_EQ(GlobalDisplaySettings().palette, scheme);
    EXPECT_EQ(Tools().LabelOf(106), text);
  }
}

TEST_F(FrameScreensTest, OrientationStepsWithLabelsAndToasts) {
  struct Step {
    // previous is the mode that was left by the press, which toolPanelMode is expected to hold.
    uint8_t mode, previous;
    const char16_t* label;
    const char16_t* toast;
    uint32_t icon;
  };
  // The modes run 1, 2, 3 and back to 1. The fourth press repeats the first, which shows that
  // nothing is left over from the first round.
  const Step steps[] = {{2, 1, u"船首", u"船首向上", 142},
                        {3, 2, u"航向", u"航向向上", 137},
                        {1, 3, u"真北", u"真北向上", 146},
                        {2, 1, u"船首", u"船首向上", 142}};
  // At the start the label, the icon and the mode all say north up.
  EXPECT_EQ(Tools().label, u"真北");
  EXPECT_EQ(Tools().IconOf(109), 146u);
  EXPECT_EQ(g_ownShip.chartMotionMode.load(), kChartNorthUp);
  for (const Step& s : steps) {
    Press(kOrientation);
    EXPECT_EQ(g_ownShip.chartMotionMode.load(), s.mode);
    EXPECT_EQ(g_ownShip.toolPanelMode.load(), s.previous);
    EXPECT_EQ(Tools().label, s.label);
    EXPECT_EQ(Toast(), s.toast);
    EXPECT_EQ(Tools().IconOf(109), s.icon);
  }
}

TEST_F(FrameScreensTest, EblEndsTheEditingBlocksInOrderAndStartsALine) {
  state().rulerMode = true;
  state().rangeRingTool = true;
  Press(kEbl);
  // The log holds the removals in the order they were asked for, so a changed order fails too.
  EXPECT_EQ(log, (Lines{"remove 11", "remove 14", "remove 12", "remove 13"}));
  EXPECT_FALSE(state().rulerMode);
  EXPECT_FALSE(state().rangeRingTool);
  EXPECT_TRUE(state().eblTool);
  EXPECT_EQ(edit().kind, PPU::kEditKindLine);
  EXPECT_TRUE(edit().enabled);
  EXPECT_EQ(edit().mode, PPU::kEditModeAppend);
  MutexLock lock(BearingLines().mutex);
  ASSERT_EQ(BearingLines().lines.size(), 1u);
  // The edited object carries the id of the new line, which ties the points entered next to that
  // line.
  EXPECT_EQ(edit().id, BearingLines().lines[0]->id);
}

TEST_F(FrameScreensTest, RangeRingsOpenTheFormUnlessRingsFollowTheOwnShip) {
  Press(kRings);
  EXPECT_EQ(log, (Lines{"remove 11", "remove 14", "remove 12", "remove 13"}));
  EXPECT_TRUE(bool(onChosen));
  // The newest form has the id just below the next free one. That id belongs to a wrapper, and the
  // form itself is its first child; the check for null covers a form that never opened.
  EXPECT_NE(dynamic_cast<StubForm*>(root().FindView(root().nextFormId() - 1)
                                        ? root().FindView(root().nextFormId() - 1)->ChildAt(0)
                                        : nullptr),
            nullptr);
  // Editing of a point starts as soon as the form opens, before any values are chosen.
  EXPECT_EQ(edit().kind, PPU::kEditKindPoint);
  EXPECT_TRUE(edit().enabled);
  root().CloseTopForm();

  PlaceOwnShip(640, 400);
  // Calls the kept callback in place of the form. With a fix the answer is 3: the rings are placed
  // on the own ship and follow it.
  EXPECT_EQ(onChosen(3, 0.5f), 3);
  log.clear();
  // Emptied so that a second call of the form maker would be noticed.
  onChosen = nullptr;
  Press(kRings);
  EXPECT_EQ(Toast(), u"本船已有固定距标圈");
  EXPECT_FALSE(bool(onChosen));
  EXPECT_TRUE(log.empty());
}

TEST_F(FrameScreensTest, RangeRingsChosenChecksAndPlacesTheRings) {
  UI::ToolsForm& tools = Tools();
  // The answer 1 refuses the number of rings: 0 and 11 are out, while 3 and 10 are taken further
  // down.
  EXPECT_EQ(tools.OnRangeRingsChosen(0, 1), 1);
  EXPECT_EQ(tools.OnRangeRingsChosen(11, 1), 1);
  // The answer 2 refuses the spacing: 2.5 and 0.09 are out, 0.5 and 2.0 are taken. A NaN is
  // neither below nor above a limit, so a check for being outside the range would let it pass.
  EXPECT_EQ(tools.OnRangeRingsChosen(3, 2.5f), 2);
  EXPECT_EQ(tools.OnRangeRingsChosen(3, 0.09f), 2);
  EXPECT_EQ(tools.OnRangeRingsChosen(3, std::numeric_limits<float>::quiet_NaN()), 2);
  EXPECT_TRUE(state().rangeRingTool);
  {
    MutexLock lock(RangeRings().mutex);
    // A refused choice must not leave a half-made set behind.
    EXPECT_TRUE(RangeRings().sets.empty());
  }

  // Without a fix the rings wait for their centre.
  EXPECT_EQ(tools.OnRangeRingsChosen(3, 0.5f), 4);
  EXPECT_EQ(edit().mode, PPU::kEditModeAppend);
  EXPECT_TRUE(edit().points.empty());
  // Kept to find this set in the file at the end.
  const int32_t unplaced = edit().id;
  EXPECT_GT(unplaced, 0);

  // With one they follow the own ship from its position.
  PlaceOwnShip(700, 300);
  state().eblTool = true;
  EXPECT_EQ(tools.OnRangeRingsChosen(10, 2.0f), 3);
  const int32_t id = edit().id;
  const std::vector<int32_t> status = GetOwnShipStatus();
  double xM = 0, yM = 0;
  // The centre is worked out again in the same steps from the reported position, which is in
  // millionths of a degree. The window point 700, 300 would differ by the rounding.
  CatalogueProjection().Forward(status[1] / 1e6, status[2] / 1e6, xM, yM);
  IntPoint centre;
  ToWorldInt(xM, yM, centre.x, centre.y);
  EXPECT_EQ(edit().mode, PPU::kEditModeNone);
  ASSERT_EQ(edit().points.size(), 1u);
  // The edited point keeps the projected value, while the set holds whole world units.
  EXPECT_EQ(edit().points[0].x, xM);
  EXPECT_FALSE(state().eblTool);
  EXPECT_TRUE(state().rangeRingTool);
  {
    MutexLock lock(RangeRings().mutex);
    FRM* set = RangeRings().Find(id);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->followsOwnShip);
    EXPECT_EQ(set->centre, centre);
  }

  // The rings come back from the user-tool file as they were stored.
  FRMs reread;
  // A second object reads the file, so nothing can come from the sets in memory.
  ASSERT_TRUE(reread.Open());
  MutexLock lock(reread.mutex);
  FRM* set = reread.Find(id);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 10u);
  EXPECT_FLOAT_EQ(set->spacingNm, 2.0f);
  EXPECT_EQ(set->centre, centre);
  ASSERT_NE(reread.Find(unplaced), nullptr);
  // The set made without a fix is stored as well, with the marker value in place of a centre.
  EXPECT_EQ(reread.Find(unplaced)->centre.x, kUnsetCoordinate);
}

TEST_F(FrameScreensTest, LockNeedsAFix) {
  edit().enabled = true;
  Press(kLock);
  EXPECT_EQ(Toast(), u"本船未定位");
  EXPECT_FALSE(state().followOwnShip);
  // The press ends the editing even though the lock itself is refused.
  EXPECT_FALSE(edit().enabled);

  PlaceOwnShip(900, 200);
  Press(kLock);
  EXPECT_TRUE(state().followOwnShip);
  const PointD ship = Screen(PointD{g_ownShip.record.x, g_ownShip.record.y});
  // The remembered screen place must agree with where the ship's record is drawn now.
  EXPECT_NEAR(state().ownShipScreenX, ship.x, 1e-6);
  EXPECT_NEAR(state().ownShipScreenY, ship.y, 1e-6);
  // Set by hand as if a drag were going on; releasing the lock must end it.
  state().panning = true;
  Press(kLock);
  EXPECT_FALSE(state().followOwnShip);
  EXPECT_FALSE(state().panning);
}

// ---- Other-tools panel ---------------------------------------------------------------

TEST_F(FrameScreensTest, RulerOnEndsTheEditingBlocksAndOffClearsIt) {
  EXPECT_NE(dynamic_cast<UI::ToolOthers*>(root().FindView(kOtherToolsId)), nullptr);
  state().eblTool = true;
  Press(kRuler);
  EXPECT_TRUE(state().rulerMode);
  EXPECT_FALSE(state().eblTool);
  EXPECT_EQ(log, (Lines{"remove 11", "remove 14", "remove 12", "remove 13"}));
  {
    // Locked in a block of its own, so that the lock is released before the next press clears the
    // points.
    MutexLock lock(g_ruler.mutex);
    g_ruler.points.push_back(RulerPoint{1, 2, 0, 0});
  }
  Press(kRuler);
  EXPECT_FALSE(state().rulerMode);
  MutexLock lock(g_ruler.mutex);
  EXPECT_TRUE(g_ruler.points.empty());
}

TEST_F(FrameScreensTest, NoticesButtonStepsOrSaysWhyNot) {
  state().followOwnShip = true;
  Press(kNotices);
  EXPECT_EQ(Toast(), u"没有航行通告");
  // Following ends even when there is no notice to step to.
  EXPECT_FALSE(state().followOwnShip);
  // There are still no notices, so the other message shows that the hidden state is looked at
  // first.
  state().noticesHidden = true;
  state().followOwnShip = true;
  Press(kNotices);
  EXPECT_EQ(Toast(), u"航行通告已隐藏");
  EXPECT_FALSE(state().followOwnShip);
  state().noticesHidden = false;
}

TEST_F(FrameScreensTest, TideButtonTogglesTheStoredLayer) {
  EXPECT_FALSE(IsTideLayerVisible());  // hidden until the user shows it
  for (const bool shown : {true, false}) {
    Press(kTide);
    EXPECT_EQ(IsTideLayerVisible(), shown);
    std::unordered_set<int32_t> stored;
    // Reads the stored text itself, so that a layer switched in memory alone would be found out.
    ReadShownLayerIds(SettingsStore().Get(kLayersConfigKey), stored);
    EXPECT_EQ(stored.count(kTideLayerTypeId) != 0, shown);
    // A restart brings the same state back from the stored configuration.
    CloseWindow();
    // A new window has to take the state from the store, both for shown and for hidden.
    OpenWindow();
    EXPECT_EQ(IsTideLayerVisible(), shown);
  }
}

TEST_F(FrameScreensTest, VirtualBoardingNeedsAFreshPickedTarget) {
  std::vector<std::string> opened;
  UI::TheOtherToolScreens().makeBoardSetting = [&opened] {
    opened.push_back("board");
    return new StubForm();
  };
  UI::TheOtherToolScreens().makeExitBoard = [&opened] {
    opened.push_back("exit");
    return new StubForm();
  };
  Press(kBoarding);
  EXPECT_EQ(Toast(), u"请选择一个AIS船舶");
  {
    MutexLock lock(g_targetRegistry.mutex);
    // Picked by number without a target of that number in the registry, which is the state after a
    // target was deleted.
    g_targetRegistry.pickedMmsi = 412000001;
  }
  Press(kBoarding);
  EXPECT_EQ(Toast(), u"虚拟登船失败，该船舶已被删除");

  // On the playback clock: 61 s old is refused, 60 s opens the form.
  AddTarget(412000001, 600, 400);
  int64_t reported = 0;
  {
    MutexLock lock(g_targetRegistry.mutex);
    reported = g_targetRegistry.Find(412000001)->time;
  }
  // Playback makes the given time the current one, so the age of the report can be set to the
  // second.
  History::SetPlaybackMode(true, reported + 61);
  Press(kBoarding);
  EXPECT_EQ(Toast(), u"虚拟登船失败，该船舶已超过1分钟没有更新");
  EXPECT_TRUE(opened.empty());
  History::SetPlaybackMode(true, reported + 60);
  Press(kBoarding);
  EXPECT_EQ(opened, std::vector<std::string>{"board"});
  root().CloseTopForm();

  // When the own ship already has the number of the picked target, the button offers to leave it
  // and opens the exit form instead.
  g_ownShip.ownMmsi = 412000001;
  Press(kBoarding);
  EXPECT_EQ(opened, (std::vector<std::string>{"board", "exit"}));
}

// The weather button over the program's weather-port set, fed by items put
// into the program's cloud cache by hand.
TEST_F(FrameScreensTest, WeatherFromTheFirstPortsDocument) {
  std::vector<nlohmann::json> shown;
  UI::TheOtherToolScreens().showWeather = [&shown](uiRoot&, const nlohmann::json& f) { shown.push_back(f); };
  Shoal::ShoalManager& manager = Shoal::ShoalManager::Instance();
  auto sub = std::make_shared<Shoal::SubSpace>();
  sub->subscribeState = 2;
  manager.cache().subscribedSpaces["pilots"] = sub;
  // Enters an item in the two places the port set works from: the document in the cache and its id
  // in the subscribed space. It captures by reference, so sub and manager must outlive it.
  const auto put = [&](int64_t id, std::vector<uint8_t> body) {
    Shoal::DataAll item;
    item.basic.type = kWeatherPortType;
    item.body.bytes = std::move(body);
    item.body.version = 1;
    manager.cache().dataItems[id] = std::make_shared<Shoal::DataAll>(item);
    sub->dataVersions[id] = {0, 1, 0};
  };
  put(7, nlohmann::json::to_msgpack(nlohmann::json{{"port", "Annapolis"}}));
  // 0xc1 is the one byte MessagePack never uses, so this document cannot be decoded. Port 7 comes
  // first, so the broken port 9 must not matter.
  put(9, {0xc1});
  WeatherPortSet().Refresh("pilots", true);
  Press(kWeather);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].value("port", ""), "Annapolis");

  // The first port's document cannot be read.
  put(3, {0xc1});
  WeatherPortSet().Refresh("pilots", true);
  Press(kWeather);
  EXPECT_EQ(Toast(), u"解析天气预报失败");
  // Listed but no longer cached.
  manager.cache().dataItems.erase(3);
  Press(kWeather);
  EXPECT_EQ(Toast(), u"没有天气预报");
  EXPECT_EQ(shown.size(), 1u);

  // The cache belongs to the program, so the items and the space are taken out and the set is
  // refreshed for the tests that follow.
  manager.cache().dataItems.clear();
  manager.cache().subscribedSpaces.erase("pilots");
  WeatherPortSet().Refresh("", true);
}

TEST_F(FrameScreensTest, WeatherWithoutPortsSaysSoAndAShownPanelIsLeftAlone) {
  int shown = 0;
  UI::TheOtherToolScreens().showWeather = [&shown](uiRoot&, const nlohmann::json&) { ++shown; };
  Press(kWeather);
  EXPECT_EQ(Toast(), u"没有天气预报");
  UI::TheOtherToolScreens().weatherShown = [] { return true; };
  root().OnTimer();
  Press(kWeather);
  // Counts both presses: the first had no port to show, and the second found a panel already open.
  EXPECT_EQ(shown, 0);
}

// ---- Pictures ------------------------------------------------------------------------

TEST_F(FrameScreensTest, FramePicturesByDayDuskAndNight) {
  // The title bar's clock is part of the pictures, so its time zone has to be fixed.
  testdata::ScopedEnv tz("TZ", "UTC");
  tzset();
  struct Case {
    const char* name;
    int32_t scheme;
    Button pointer;
    bool pressed;
    bool lock;
  };
  const Case cases[] = {{"frame_day_hover_locked", 0, kRoutes, false, true},
                        {"frame_dusk_pressed", 1, kRings, true, false},
                        {"frame_night_hover_quit", 2, kQuit, false, false}};
  for (const Case& c : cases) {
    UI::SetColorScheme(c.scheme);
    SetChartPalette(uint8_t(c.scheme));
    state().followOwnShip = c.lock;
    state().rulerMode = c.lock;  // the ruler button's active fill
    Move(c.pointer.x, c.pointer.y);
    // The button goes down and stays down while the picture is drawn.
    if (c.pressed) {
      SyntheticInput::MouseButton(host(), 1, true, c.pointer.x, c.pointer.y);
      Pump();
    }
    Image picture;
    // Stops the test if drawing fails, instead of comparing an empty picture.
    ASSERT_NO_FATAL_FAILURE(DrawWindow(picture));
    // Let go off the button, so nothing is clicked.
    Move(640, 400);
    if (c.pressed) SyntheticInput::MouseButton(host(), 1, false, 640, 400);
    Run(600);
    testdata::ExpectMatchesReferenceIn(picture, "tests/screens/routes/data", c.name);
  }
  tzset();
}

}  // namespace
}  // namespace Velmar::test
