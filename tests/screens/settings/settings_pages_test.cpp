// The settings block with its page stack, rows and pages in the main chart
// window, opened from the tool bar and driven by clicks through the window's
// event pump on SDL's dummy video driver, over the real settings record, the
// settings store in a temporary home and the real ship display settings.

#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/frame_screens.h"
#include "app/shell_settings_targets.h"
#include "core/engine_state.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "layers/ship_display_settings.h"
#include "nav/own_ship.h"
#include "s52/display_settings.h"
#include "screens/routes/route_screens.h"
#include "screens/routes/tool_bar.h"
#include "screens/settings/settings_block.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"
#include "screens/settings/settings_screens.h"
#include "tests/app/chart_window_fixture.h"
#include "tests/support/image_compare.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/selection_form.h"
#include "ui/switch_view.h"
#include "ui/trans_shelf.h"

namespace Velmar::test {
namespace {

// A root page standing in for the real one: links to the pages built here
// and to one that has no page.
UI::TransShelf* StandInRootPage() {
  UI::TransShelf* page = UI::NewSettingsPage();
  const std::pair<const char16_t*, int32_t> links[] = {
      {u"显示设置", 2}, {u"船舶设置", 14}, {u"海图设置", 6}, {u"未知", 9}};
  for (const auto& [label, id] : links) {
    UI::BkStNormalItem* row = UI::MakeNormalRow(label, UI::kRowGapPx);
    row->pack.rootGroup().OnClick = [label = label, id = id](uiView* v, float, float) {
      UI::PushSettingsPage(v, id, label);
    };
    page->shelfModel()->Append(row);
  }
  return page;
}

class SettingsPagesTest : public ChartWindowTest {
 public:
  void SetUp() override {
    AppSettings::Instance() = AppSettings{};
    // A screen size set by an earlier test changed the pixel size.
    ShellSettingsTargets().SetPixelSize(kUiDefaultScale);
    UI::RegisterRouteScreens();
    UI::RegisterSettingsScreens();
    UI::SettingsPageBuilders()[UI::kRootPage] = StandInRootPage;
    UI::NumberInputOpener() = [this](uiRoot&, UI::NumberInput in) { input = std::move(in); };
    ChartWindowTest::SetUp();
    UI::SetColorScheme(0);
  }
  void TearDown() override {
    ChartWindowTest::TearDown();
    TheFrameScreens() = FrameScreens{};
    UI::PanelBlockMakers().clear();
    UI::SettingsPageBuilders().clear();
    UI::NumberInputOpener() = nullptr;
    AppSettings::Instance() = AppSettings{};
    ShellSettingsTargets().SetPixelSize(kUiDefaultScale);
    ShellSettingsTargets().SetNoticesHidden(false);
  }

  UI::BkSettings* Block() {
    auto& blocks = EditShelf().shelfModel()->blocks;
    return blocks.empty() ? nullptr : dynamic_cast<UI::BkSettings*>(blocks[0]);
  }
  void OpenSettings() {
    Click(25, 25);
    ASSERT_NE(Block(), nullptr);
  }
  UI::TransShelf* Page() {
    UI::PageRoot* stack = Block()->pageRoot;
    return stack->ChildCount() == 1 ? dynamic_cast<UI::TransShelf*>(stack->ChildAt(0)) : nullptr;
  }
  UI::FormTitle* Title() { return dynamic_cast<UI::FormTitle*>(Block()->pack.FindView(UI::kSettingsTitleId)); }
  bool BackShown() { return Block()->pack.FindView(UI::FormTitle::kBackId) != nullptr; }
  uiBlock* Row(const std::u16string& label) {
    for (uiBlock* b : Page()->shelfModel()->blocks) {
      if (auto* n = dynamic_cast<UI::BkStNormalItem*>(b); n && n->label == label) return b;
      if (auto* s = dynamic_cast<UI::BkStSwitchItem*>(b); s && s->label == label) return b;
    }
    ADD_FAILURE() << "no row " << ToNarrow(label);
    return nullptr;
  }
  UI::BkStNormalItem* Normal(const std::u16string& label) { return dynamic_cast<UI::BkStNormalItem*>(Row(label)); }
  // A click on the middle of a view of some pack, in window pixels.
  void ClickView(uiView* v) {
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->pack(), nullptr);
    Click(v->pack()->originX + (v->frame.left + v->frame.right) / 2,
          v->pack()->originY + (v->frame.top + v->frame.bottom) / 2);
  }
  void ClickRow(const std::u16string& label) {
    uiBlock* row = Row(label);
    ASSERT_NE(row, nullptr);
    // The visible part of the row, below its gap.
    uiView& g = row->pack.rootGroup();
    Click(row->pack.originX + (g.frame.left + g.frame.right) / 2, row->pack.originY + g.frame.bottom - 5);
  }
  UI::SelectionForm* OpenSelection() {
    uiView* wrapper = root().FindView(root().nextFormId() - 1);
    return wrapper ? dynamic_cast<UI::SelectionForm*>(wrapper->ChildAt(0)) : nullptr;
  }
  // Picks the value in the open selection form and taps its OK.
  void Choose(float value) {
    UI::SelectionForm* form = OpenSelection();
    ASSERT_NE(form, nullptr);
    form->SelectValue(value);
    ClickView(form->innerPack().FindView(UI::SelectionForm::kOkId));
  }
  std::string Stored(const char* key) { return SettingsStore().Get(key); }

  UI::NumberInput input;
};

TEST_F(SettingsPagesTest, PagesGoForwardAndBackWithTheirTitles) {
  OpenSettings();
  int closed = 0;
  Block()->onClose = [&closed] { ++closed; };
  EXPECT_EQ(Title()->title, u"设置");
  EXPECT_FALSE(BackShown());

  ClickRow(u"显示设置");
  EXPECT_EQ(Title()->title, u"显示设置");
  EXPECT_EQ(Page()->id, 2u);
  EXPECT_TRUE(BackShown());
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  EXPECT_EQ(Title()->title, u"设置");
  EXPECT_FALSE(BackShown());

  ClickRow(u"船舶设置");
  ClickRow(u"安全设置");
  EXPECT_EQ(Title()->title, u"安全设置");
  EXPECT_EQ(Block()->pageRoot->pageIds, (std::vector<int32_t>{1, 14}));
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  EXPECT_EQ(Title()->title, u"船舶设置");
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  EXPECT_EQ(Title()->title, u"设置");
  EXPECT_TRUE(Block()->pageRoot->pageIds.empty());

  // An id without a page changes nothing.
  uiView* before = Page();
  ClickRow(u"未知");
  EXPECT_EQ(Page(), before);
  EXPECT_EQ(Title()->title, u"设置");

  ClickView(Block()->pack.FindView(UI::FormTitle::kCloseId));
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(EditShelfKeys().empty());
}

TEST_F(SettingsPagesTest, RowsOfTheDisplayAndShipDisplayPages) {
  OpenSettings();
  ClickRow(u"显示设置");
  struct Expect {
    const char16_t* label;
    const char16_t* value;
    float gap;
  };
  for (const Expect& e : {Expect{u"符号比例", u"0.6", 0}, Expect{u"文字比例", u"0.7", 1}}) {
    UI::BkStNormalItem* row = Normal(e.label);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->value, e.value);
    EXPECT_EQ(row->gap, e.gap);
    EXPECT_TRUE(row->chevron);
    EXPECT_EQ(row->Height(), 40 + e.gap);
  }
  EXPECT_EQ(Normal(u"屏幕尺寸")->value.substr(Normal(u"屏幕尺寸")->value.size() - 2), u"英寸");

  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  ClickRow(u"船舶设置");
  const Expect normals[] = {{u"本船设置", u"", 1},        {u"他船设置", u"", 1},      {u"矢量线长度", u"10min", 1},
                            {u"时间标记类型", u"1分钟和6分钟", 1}, {u"显示轨迹线", u"全部显示", 10}, {u"轨迹线长度", u"10min", 1},
                            {u"安全设置", u"", 10}};
  for (const Expect& e : normals) {
    UI::BkStNormalItem* row = Normal(e.label);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->value, e.value) << ToNarrow(e.label);
    EXPECT_EQ(row->gap, e.gap) << ToNarrow(e.label);
  }
  auto* vectors = dynamic_cast<UI::BkStSwitchItem*>(Row(u"显示矢量线"));
  ASSERT_NE(vectors, nullptr);
  EXPECT_EQ(vectors->gap, 10);
  EXPECT_TRUE(vectors->switchView->on);
  EXPECT_EQ(vectors->onColour, UI::SchemeColorOf(UI::SchemeColor::kAccent));
}

TEST_F(SettingsPagesTest, ScalesAreTakenWithTwoDecimalsWithinTheirRange) {
  OpenSettings();
  ClickRow(u"显示设置");
  ClickRow(u"符号比例");
  ASSERT_TRUE(bool(input.onAccept));
  EXPECT_EQ(input.title, u"设置符号比例");
  EXPECT_EQ(input.text, u"0.6");
  const float inUse = GlobalDisplaySettings().symbolScale;
  struct Case {
    const char16_t* text;
    bool taken;
    const char16_t* shown;
    const char* stored;
  };
  const Case cases[] = {{u"5", true, u"5.00", "5.000000"},
                        {u"5.01", false, u"5.00", "5.000000"},
                        {u"0", false, u"5.00", "5.000000"},
                        {u"0.04", true, u"0.04", "0.040000"}};
  for (const Case& c : cases) {
    EXPECT_EQ(input.onAccept(c.text), c.taken) << ToNarrow(c.text);
    EXPECT_EQ(Normal(u"符号比例")->value, c.shown) << ToNarrow(c.text);
    EXPECT_EQ(Stored("SymbolScale"), c.stored) << ToNarrow(c.text);
  }
  EXPECT_FLOAT_EQ(AppSettings::Instance().symbolScale, 0.04f);
  // The symbol scale in use ignores values below 0.1.
  EXPECT_FLOAT_EQ(GlobalDisplaySettings().symbolScale, 5.0f);
  (void)inUse;

  ClickRow(u"文字比例");
  EXPECT_TRUE(input.onAccept(u"1.234"));
  EXPECT_EQ(Normal(u"文字比例")->value, u"1.23");
  EXPECT_FLOAT_EQ(GlobalDisplaySettings().fontScale, 1.23f);
}

TEST_F(SettingsPagesTest, ScreenSizeSetsThePixelSizeAndTheRootScale) {
  OpenSettings();
  ClickRow(u"显示设置");
  ClickRow(u"屏幕尺寸");
  ASSERT_TRUE(bool(input.onAccept));
  EXPECT_EQ(input.placeholder, u"尺寸为13～200");
  for (const char16_t* text : {u"9", u"200"}) {
    ASSERT_TRUE(input.onAccept(text)) << ToNarrow(text);
    EXPECT_EQ(Normal(u"屏幕尺寸")->value, std::u16string(text) + u".0英寸");
    EXPECT_EQ(root().scale, AppSettings::Instance().pixelSizeMm);
  }
  EXPECT_FALSE(input.onAccept(u"8.9"));
  EXPECT_EQ(Stored("ScreenSize"), "200.000000");
  EXPECT_FLOAT_EQ(AppSettings::Instance().screenSize, 200);
}

TEST_F(SettingsPagesTest, ShipDisplayChangesReachTheShipLayersAndTheStore) {
  AppSettings::Instance().other.vecLine = false;
  OpenSettings();
  ClickRow(u"船舶设置");
  ClickRow(u"显示矢量线");
  // Both kinds of ship follow the own ship's new value.
  EXPECT_FALSE(AppSettings::Instance().own.vecLine);
  EXPECT_FALSE(AppSettings::Instance().other.vecLine);
  EXPECT_EQ(g_shipDisplaySettings.ownVecLine.load(), 0);
  EXPECT_EQ(g_shipDisplaySettings.otherVecLine.load(), 0);
  EXPECT_EQ(Stored("Own.VecLine"), "0");
  EXPECT_EQ(Stored("Other.VecLine"), "0");
  EXPECT_FALSE(dynamic_cast<UI::BkStSwitchItem*>(Row(u"显示矢量线"))->switchView->on);

  ClickRow(u"显示轨迹线");
  Choose(3);
  EXPECT_EQ(Normal(u"显示轨迹线")->value, u"全部关闭");
  EXPECT_EQ(Stored("Own.PastTrack"), "0");
  EXPECT_EQ(Stored("Other.PastTrack"), "0");
  EXPECT_EQ(Stored("ShowTrackline"), "3");
  EXPECT_EQ(g_shipDisplaySettings.ownPastTrack.load(), 0);

  ClickRow(u"矢量线长度");
  Choose(1200);
  EXPECT_EQ(Normal(u"矢量线长度")->value, u"20min");
  EXPECT_EQ(g_shipDisplaySettings.ownVectorPeriodS.load(), 1200);
  EXPECT_EQ(Stored("Other.VECPER"), "1200");

  ClickRow(u"时间标记类型");
  Choose(2);
  EXPECT_EQ(g_shipDisplaySettings.vectorMarks.load(), 2);

  ClickRow(u"隐藏拖轮矢量线");
  EXPECT_EQ(g_shipDisplaySettings.hideTugVectors.load(), 0);
  EXPECT_EQ(Stored("TugVecLineHide"), "0");

  // At a restart the record comes back from the store and the page shows
  // the same values.
  AppSettings reread;
  reread.ReadFrom(SettingsStore());
  AppSettings::Instance() = reread;
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  ClickRow(u"船舶设置");
  EXPECT_EQ(Normal(u"显示轨迹线")->value, u"全部关闭");
  EXPECT_EQ(Normal(u"矢量线长度")->value, u"20min");
  EXPECT_EQ(Normal(u"时间标记类型")->value, u"仅显示6分钟");
  EXPECT_FALSE(dynamic_cast<UI::BkStSwitchItem*>(Row(u"显示矢量线"))->switchView->on);
  EXPECT_FALSE(dynamic_cast<UI::BkStSwitchItem*>(Row(u"隐藏拖轮矢量线"))->switchView->on);
}

// The own ship's alarm group as the navigation monitor reads it.
std::vector<double> AlarmGroup() NO_THREAD_SAFETY_ANALYSIS {
  MutexLock lock(g_ownShip.mutex);
  return {double(g_ownShip.checkDeviation), double(g_ownShip.checkCollision), g_ownShip.maxCrossTrackM,
          g_ownShip.cpaLimitM, g_ownShip.tcpaLimitS};
}

TEST_F(SettingsPagesTest, SafetyLimitsAreWholeAndReachTheOwnShipsAlarms) {
  OpenSettings();
  ClickRow(u"船舶设置");
  ClickRow(u"安全设置");
  EXPECT_EQ(Normal(u"偏离航线")->value, u"100.0m");
  EXPECT_EQ(Normal(u"TCPA")->value, u"10min");
  ClickRow(u"偏离航线");
  EXPECT_EQ(input.text, u"100");
  EXPECT_FALSE(input.onAccept(u"1852.6"));
  EXPECT_TRUE(input.onAccept(u"1852.4"));
  EXPECT_EQ(Stored("MaxXTD"), "1852.000000");
  ClickRow(u"DCPA");
  EXPECT_FALSE(input.onAccept(u"18521"));
  EXPECT_TRUE(input.onAccept(u"18520"));
  EXPECT_EQ(Normal(u"DCPA")->value, u"10.00nm");

  ClickRow(u"TCPA");
  struct Case {
    const char16_t* text;
    bool taken;
    int32_t seconds;
    const char16_t* shown;
  };
  const Case cases[] = {{u"60", true, 3600, u"60min"},     {u"60.01", true, 3600, u"60min"},
                        {u"60.02", false, 3600, u"60min"}, {u"0.5", true, 30, u"0min"},
                        {u"-0.01", true, 0, u"0min"},      {u"8.2", true, 492, u"8min"},
                        {u"1000000000000", false, 492, u"8min"}, {u"-1", false, 492, u"8min"},
                        {u"", false, 492, u"8min"}};
  for (const Case& c : cases) {
    EXPECT_EQ(input.onAccept(c.text), c.taken) << ToNarrow(c.text);
    EXPECT_EQ(AppSettings::Instance().tcpaS, c.seconds) << ToNarrow(c.text);
    EXPECT_EQ(Normal(u"TCPA")->value, c.shown) << ToNarrow(c.text);
  }
  EXPECT_EQ(Stored("TCPA"), "492");

  ClickRow(u"碰撞报警");
  EXPECT_EQ(Stored("CheckCollision"), "0");
  EXPECT_EQ(AlarmGroup(), (std::vector<double>{1, 0, 1852, 18520, 492}));
  ClickRow(u"碰撞报警");
  EXPECT_EQ(Stored("CheckCollision"), "1");
  EXPECT_EQ(AlarmGroup()[1], 1);
}

TEST_F(SettingsPagesTest, ContoursAndChartSwitchesReachTheDisplaySettings) {
  OpenSettings();
  ClickRow(u"海图设置");
  ClickRow(u"浅水等深线");
  EXPECT_EQ(input.text, u"5.0");
  EXPECT_TRUE(input.onAccept(u"20"));
  EXPECT_FALSE(input.onAccept(u"20.01"));
  ClickRow(u"安全等深线");
  EXPECT_TRUE(input.onAccept(u"30"));
  EXPECT_TRUE(input.onAccept(u"7.26"));
  EXPECT_EQ(Stored("SafetyContour"), "7.260000");
  EXPECT_EQ(Normal(u"安全等深线")->value, u"7.3m");
  ClickRow(u"深水等深线");
  EXPECT_TRUE(input.onAccept(u"0"));
  // No order between the contours is asked for.
  EXPECT_DOUBLE_EQ(GlobalDisplaySettings().shallowContour, 20);
  EXPECT_NEAR(GlobalDisplaySettings().safetyContour, 7.26, 1e-6);
  EXPECT_NEAR(GlobalDisplaySettings().safetyDepth, 7.26, 1e-6);
  EXPECT_DOUBLE_EQ(GlobalDisplaySettings().deepContour, 0);

  ClickRow(u"仅显示两种水深");
  EXPECT_TRUE(GlobalDisplaySettings().twoShades);
  ClickRow(u"简单符号");
  EXPECT_FALSE(GlobalDisplaySettings().simplifiedPoints);
  EXPECT_EQ(Stored("Simplified"), "0");
  ClickRow(u"显示灯质描述");
  EXPECT_TRUE(GlobalDisplaySettings().textGroups[23]);
  ClickRow(u"显示航行通告");
  EXPECT_TRUE(state().noticesHidden);
  EXPECT_EQ(Stored("ShowNotice"), "0");
  ClickRow(u"显示航行通告");
  EXPECT_FALSE(state().noticesHidden);
}

TEST_F(SettingsPagesTest, WithTheStoreClosedTheValuesChangeButNothingIsWritten) {
  OpenSettings();
  ClickRow(u"海图设置");
  const std::string path = EngineBaseFolder() + ".velmar.cfg";
  const std::string deepBefore = Stored("DeepContour"), otherBefore = Stored("OtherText");
  CloseSettingsStore();
  ClickRow(u"深水等深线");
  EXPECT_TRUE(input.onAccept(u"50"));
  ClickRow(u"显示其他文本");
  EXPECT_FLOAT_EQ(AppSettings::Instance().deepContourM, 50);
  EXPECT_DOUBLE_EQ(GlobalDisplaySettings().deepContour, 50);
  EXPECT_FALSE(AppSettings::Instance().otherText);
  ASSERT_TRUE(OpenSettingsStoreAt(path).opened);
  EXPECT_EQ(Stored("DeepContour"), deepBefore);
  EXPECT_EQ(Stored("OtherText"), otherBefore);
}

TEST_F(SettingsPagesTest, EveryPageShowsItsValuesAgainAfterARestart) {
  OpenSettings();
  ClickRow(u"海图设置");
  ClickRow(u"浅水等深线");
  ASSERT_TRUE(input.onAccept(u"3.5"));
  ClickRow(u"显示海图边框");
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  ClickRow(u"显示设置");
  ClickRow(u"文字比例");
  ASSERT_TRUE(input.onAccept(u"1.5"));
  ClickRow(u"屏幕尺寸");
  ASSERT_TRUE(input.onAccept(u"15"));
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  ClickRow(u"船舶设置");
  ClickRow(u"安全设置");
  ClickRow(u"TCPA");
  ASSERT_TRUE(input.onAccept(u"12.5"));
  ClickRow(u"偏航报警");

  AppSettings reread;
  reread.ReadFrom(SettingsStore());
  AppSettings::Instance() = reread;
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  ClickRow(u"安全设置");
  EXPECT_EQ(Normal(u"TCPA")->value, u"12min");
  EXPECT_FALSE(dynamic_cast<UI::BkStSwitchItem*>(Row(u"偏航报警"))->switchView->on);
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  ClickRow(u"显示设置");
  EXPECT_EQ(Normal(u"文字比例")->value, u"1.5");
  EXPECT_EQ(Normal(u"屏幕尺寸")->value, u"15.0英寸");
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  ClickRow(u"海图设置");
  EXPECT_EQ(Normal(u"浅水等深线")->value, u"3.5m");
  EXPECT_FALSE(dynamic_cast<UI::BkStSwitchItem*>(Row(u"显示海图边框"))->switchView->on);
}

TEST_F(SettingsPagesTest, SettingsPicturesByDayDuskAndNight) {
  OpenSettings();
  ClickRow(u"船舶设置");
  const std::pair<const char*, int32_t> schemes[] = {
      {"ship_display_day", 0}, {"ship_display_dusk", 1}, {"ship_display_night", 2}};
  for (const auto& [name, scheme] : schemes) {
    UI::SetColorScheme(scheme);
    SetChartPalette(uint8_t(scheme));
    Normal(u"矢量线长度")->accentColour = UI::SchemeColorOf(UI::SchemeColor::kAccent);
    dynamic_cast<UI::BkStSwitchItem*>(Row(u"隐藏拖轮矢量线"))->disabled = true;
    // The pointer rests on one row.
    uiBlock* hovered = Row(u"轨迹线长度");
    uiView& g = hovered->pack.rootGroup();
    Move(hovered->pack.originX + 100, hovered->pack.originY + g.frame.bottom - 5);
    Image picture;
    ASSERT_TRUE(picture.Create(kWidth, kHeight));
    Canvas canvas;
    ASSERT_TRUE(canvas.BeginImage(picture));
    canvas.BeginDraw();
    window->window().DrawFrame(canvas, kWidth, kHeight);
    canvas.EndDraw();
    canvas.ReleaseResources();
    testdata::ExpectMatchesReferenceIn(picture, "tests/screens/settings/data", name);
  }
  UI::SetColorScheme(0);
  SetChartPalette(0);
}

TEST_F(SettingsPagesTest, OtherPagesPictures) {
  OpenSettings();
  struct Case {
    const char* name;
    const char16_t* path[2];
    int32_t scheme;
    const char16_t* pressed;
  };
  const Case cases[] = {{"display_page_day", {u"显示设置", nullptr}, 0, u"文字比例"},
                        {"safety_page_dusk", {u"船舶设置", u"安全设置"}, 1, u"DCPA"},
                        {"chart_page_night", {u"海图设置", nullptr}, 2, u"显示其他文本"}};
  for (const Case& c : cases) {
    while (!Block()->pageRoot->pageIds.empty()) ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
    for (const char16_t* step : c.path) {
      if (step) ClickRow(step);
    }
    UI::SetColorScheme(c.scheme);
    SetChartPalette(uint8_t(c.scheme));
    // The pointer holds one row down.
    uiBlock* row = Row(c.pressed);
    ASSERT_NE(row, nullptr);
    const float x = row->pack.originX + 100, y = row->pack.originY + row->pack.rootGroup().frame.bottom - 5;
    Move(x, y);
    SyntheticInput::MouseButton(host(), 1, true, x, y);
    Pump();
    Image picture;
    ASSERT_TRUE(picture.Create(kWidth, kHeight));
    Canvas canvas;
    ASSERT_TRUE(canvas.BeginImage(picture));
    canvas.BeginDraw();
    window->window().DrawFrame(canvas, kWidth, kHeight);
    canvas.EndDraw();
    canvas.ReleaseResources();
    // Let go beside the panel, so nothing is tapped.
    Move(700, 400);
    SyntheticInput::MouseButton(host(), 1, false, 700, 400);
    Run(600);
    testdata::ExpectMatchesReferenceIn(picture, "tests/screens/settings/data", c.name);
  }
  UI::SetColorScheme(0);
  SetChartPalette(0);
}

}  // namespace
}  // namespace Velmar::test
