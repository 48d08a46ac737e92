// The settings block with its page stack, rows and pages in the main chart
// window, opened from the tool bar and driven by clicks through the window's
// event pump on SDL's dummy video driver, over the real settings record, the
// settings store in a temporary home and the real ship display settings.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "app/app_lifecycle.h"
#include "app/app_settings.h"
#include "app/panel_setting.h"
#include "app/frame_screens.h"
#include "app/shell_services.h"
#include "app/shell_settings_targets.h"
#include "app/shell_ui_root.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "layers/ship_display_settings.h"
#include "layers/sounding_settings.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"
#include "screens/settings/board_forms.h"
#include "screens/settings/heading_popup.h"
#include "nav/input_dispatcher.h"
#include "ui/edit_view_ex.h"
#include "ui/toast.h"
#include "s52/display_settings.h"
#include "screens/routes/input_form.h"
#include "screens/routes/route_screens.h"
#include "screens/routes/tool_bar.h"
#include "screens/settings/settings_block.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"
#include "screens/settings/settings_screens.h"
#include "tests/app/chart_window_fixture.h"
#include "tests/support/image_compare.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/program_runner.h"
#include "nav/wifi_client.h"
#include "net/net_manager.h"
#include "screens/settings/function_form.h"
#include "view/engine.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/selection_form.h"
#include "ui/switch_view.h"
#include "ui/trans_shelf.h"
// Last: the X headers define short macros.
#include "tests/support/x_test_input.h"

namespace Velmar::test {
namespace {

// A root page standing in for the real one: links to the pages built here
// and to one that has no page.
UI::TransShelf* StandInRootPage() {
  UI::TransShelf* page = UI::NewSettingsPage();
  // The numbers are page ids handed to PushSettingsPage. Ids 2, 14 and 6 lead to pages the tests
  // work in, while 9 has no page, so a tap on that row must leave the stack as it was.
  const std::pair<const char16_t*, int32_t> links[] = {
      {u"显示设置", 2}, {u"船舶设置", 14}, {u"海图设置", 6}, {u"未知", 9}};
  for (const auto& [label, id] : links) {
    UI::BkStNormalItem* row = UI::MakeNormalRow(label, UI::kRowGapPx);
    // The handler runs long after this loop has ended, so label and id are captured by value. The
    // label is a pointer to a string literal, which lives as long as the program, so copying the
    // pointer is enough.
    row->pack.rootGroup().OnClick = [label = label, id = id](uiView* v, float, float) {
      UI::PushSettingsPage(v, id, label);
    };
    page->shelfModel()->Append(row);
  }
  return page;
}

// Drives the settings block the way a pilot does: OpenSettings clicks the tool bar, ClickRow finds
// a row by its label on the shown page and clicks it, and Choose or the recorded number input
// supplies the value. Tests then compare four places a change must reach: the row, the AppSettings
// record, the settings store and the settings the drawing code reads. Record, store and builder
// tables are process-wide, so SetUp and TearDown both put them back.
class SettingsPagesTest : public ChartWindowTest {
 public:
  void SetUp() override {
    // The pages show and store values: each test starts from an empty store
    // (the fixture stores the agreement again).
    SettingsStore().RemoveByPrefix("", 0);
    AppSettings::Instance() = AppSettings{};
    // A screen size set by an earlier test changed the pixel size.
    ShellSettingsTargets().SetPixelSize(kUiDefaultScale);
    // The base set-up comes after the store, the record and the pixel size are back at their
    // defaults, so the window starts from those and not from what an earlier test left. The
    // doubles below are assigned after it, which makes them the ones in force whatever the base
    // set-up registered.
    ChartWindowTest::SetUp();
    // The root page and the number input as doubles the tests drive.
    UI::SettingsPageBuilders()[UI::kRootPage] = StandInRootPage;
    // Instead of opening a form, a tap on a value row leaves its request in the input member. A
    // test then calls input.onAccept with a text as often as it likes; the result says whether the
    // row took the value.
    UI::NumberInputOpener() = [this](uiRoot&, UI::NumberInput in) { input = std::move(in); };
    UI::SetColorScheme(0);
  }
  // The window goes first, while the page builders and panel makers it may use still exist; the
  // global tables are emptied afterwards.
  void TearDown() override {
    ChartWindowTest::TearDown();
    TheFrameScreens() = FrameScreens{};
    UI::PanelBlockMakers().clear();
    UI::SettingsPageBuilders().clear();
    // The recording opener holds this fixture's address, so it must not stay installed once the
    // fixture is gone.
    UI::NumberInputOpener() = nullptr;
    AppSettings::Instance() = AppSettings{};
    ShellSettingsTargets().SetPixelSize(kUiDefaultScale);
    ShellSettingsTargets().SetNoticesHidden(false);
  }

  // The settings block is expected as the first block of the edit shelf. The result is null when
  // the shelf is empty or when another kind of block is first, which is how OpenSettings notices
  // that its click opened nothing.
  UI::BkSettings* Block() {
    auto& blocks = EditShelf().shelfModel()->blocks;
    return blocks.empty() ? nullptr : dynamic_cast<UI::BkSettings*>(blocks[0]);
  }
  void OpenSettings() {
    Click(25, 25);
    ASSERT_NE(Block(), nullptr);
  }
  // The stack is expected to hold exactly one child, the shown page; pages further back are
  // remembered as ids in pageIds, not as views. Any other child count gives null. Fetch the page
  // again after a click that goes forward or back, since the old pointer belongs to the page that
  // was left.
  UI::TransShelf* Page() {
    UI::PageRoot* stack = Block()->pageRoot;
    return stack->ChildCount() == 1 ? dynamic_cast<UI::TransShelf*>(stack->ChildAt(0)) : nullptr;
  }
  UI::FormTitle* Title() { return dynamic_cast<UI::FormTitle*>(Block()->pack.FindView(UI::kSettingsTitleId)); }
  bool BackShown() { return Block()->pack.FindView(UI::FormTitle::kBackId) != nullptr; }
  // Searches the page shown at this moment and compares whole labels, over the two row types that
  // carry one. A missing label is recorded as a failure and gives null, so callers that use the
  // row should check it first.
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
    // The view's frame is relative to its pack, so the pack's origin is added. With an origin of
    // 100 and a frame from 20 to 60 the click lands at 100 + (20 + 60) / 2 = 140.
    Click(v->pack()->originX + (v->frame.left + v->frame.right) / 2,
          v->pack()->originY + (v->frame.top + v->frame.bottom) / 2);
  }
  void ClickRow(const std::u16string& label) {
    uiBlock* row = Row(label);
    ASSERT_NE(row, nullptr);
    // The visible part of the row, below its gap.
    uiView& g = row->pack.rootGroup();
    // Measured from the bottom because the gap lies at the top and differs from row to row. A row
    // is 40 high plus its gap, so 5 above the bottom hits the visible part with a gap of 0 or of
    // 10 alike.
    Click(row->pack.originX + (g.frame.left + g.frame.right) / 2, row->pack.originY + g.frame.bottom - 5);
  }
  UI::SelectionForm* OpenSelection() {
    // The wrapper of the form opened last has the id just below nextFormId, and the form itself is
    // the wrapper's first child. The result is null when no such wrapper exists or when the form
    // on top is of another type.
    uiView* wrapper = root().FindView(root().nextFormId() - 1);
    return wrapper ? dynamic_cast<UI::SelectionForm*>(wrapper->ChildAt(0)) : nullptr;
  }
  // Picks the value in the open selection form and taps its OK.
  void Choose(float value) {
    // The number is the value of the choice, not its place in the list: 1200 picks the vector
    // length shown as 20min. The tap on OK is a real click, so the change takes the form's own
    // accept path to the row.
    UI::SelectionForm* form = OpenSelection();
    ASSERT_NE(form, nullptr);
    form->SelectValue(value);
    ClickView(form->innerPack().FindView(UI::SelectionForm::kOkId));
  }
  std::string Stored(const char* key) { return SettingsStore().Get(key); }

  // Holds the request of the last value row tapped and stays usable until another row replaces it.
  // Assigning {} before a tap shows whether that tap asked for a number at all.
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
  // pageIds lists the pages to go back to, oldest first, without the shown one. With the safety
  // page open it holds the root page, 1, and the ship page, 14; back at the root it is empty.
  EXPECT_EQ(Block()->pageRoot->pageIds, (std::vector<int32_t>{1, 14}));
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  EXPECT_EQ(Title()->title, u"船舶设置");
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  EXPECT_EQ(Title()->title, u"设置");
  EXPECT_TRUE(Block()->pageRoot->pageIds.empty());

  // An id without a page changes nothing.
  uiView* before = Page();
  ClickRow(u"未知");
  // Comparing the pointers shows that the root page was kept, not built again with the same title.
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
  // These are the texts of a fresh record. A stored default is shown as short as it can be, 0.6,
  // whereas a value just typed appears with two decimals, as 5.00 does in the test of the scales.
  for (const Expect& e : {Expect{u"符号比例", u"0.6", 0}, Expect{u"文字比例", u"0.7", 1}}) {
    UI::BkStNormalItem* row = Normal(e.label);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->value, e.value);
    EXPECT_EQ(row->gap, e.gap);
    EXPECT_TRUE(row->chevron);
    EXPECT_EQ(row->Height(), 40 + e.gap);
  }
  // Only the unit is checked here, not the number. The unit is two UTF-16 units long, so the last
  // two of the text are taken.
  EXPECT_EQ(Normal(u"屏幕尺寸")->value.substr(Normal(u"屏幕尺寸")->value.size() - 2), u"英寸");

  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  ClickRow(u"船舶设置");
  const Expect normals[] = {{u"本船设置", u"", 1},
                            {u"他船设置", u"", 1},
                            {u"矢量线长度", u"10min", 1},
                            {u"时间标记类型", u"1分钟和6分钟", 1},
                            {u"显示轨迹线", u"全部显示", 10},
                            {u"轨迹线长度", u"10min", 1},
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
  // The order matters, because a refused text must leave what the row before it set: 5.01 and 0
  // are both checked against the 5.00 taken first. The range is open at 0 and closed at 5, and
  // 0.04 shows that small values above 0 are taken and stored.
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
  // The third decimal is dropped from the value itself and not just from the text shown: 1.234
  // gives 1.23 both in the row and in the font scale in use.
  EXPECT_TRUE(input.onAccept(u"1.234"));
  EXPECT_EQ(Normal(u"文字比例")->value, u"1.23");
  EXPECT_FLOAT_EQ(GlobalDisplaySettings().fontScale, 1.23f);
}

TEST_F(SettingsPagesTest, ValueRowsOpenTheOneLineInputFormForNumbers) {
  // This replaces the recording opener that SetUp installed, so a tapped row now opens a form in
  // the window and the input member stays empty.
  ComposeProgram();  // the real opener instead of the recorder
  OpenSettings();
  ClickRow(u"显示设置");
  ClickRow(u"文字比例");
  uiView* wrapper = root().FindView(root().nextFormId() - 1);
  auto* form = wrapper ? dynamic_cast<UI::InputForm*>(wrapper->ChildAt(0)) : nullptr;
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->numericOnly);
  EXPECT_EQ(form->title->title, u"设置文字比例");
  EXPECT_EQ(form->edit->text, Normal(u"文字比例")->value);
  form->edit->SetText(u"abc");
  form->Accept();
  // Text that is no number gets a message about its format, and the form stays open, so the same
  // form can be given 1.5 next.
  EXPECT_EQ(form->errorLabel->text, u"*输入格式不正确");
  form->edit->SetText(u"1.5");
  form->Accept();
  // Accepting closes the form and its wrapper with it. The form pointer must not be used from here
  // on.
  EXPECT_EQ(root().FindView(root().nextFormId() - 1), nullptr);
  EXPECT_EQ(Normal(u"文字比例")->value, u"1.50");
}

TEST_F(SettingsPagesTest, ScreenSizeSetsThePixelSizeAndTheRootScale) {
  OpenSettings();
  ClickRow(u"显示设置");
  ClickRow(u"屏幕尺寸");
  ASSERT_TRUE(bool(input.onAccept));
  EXPECT_EQ(input.placeholder, u"尺寸为13～200");
  // Both ends of the range are taken, 9 and 200, and 8.9 just below is refused. The refusal leaves
  // the 200 accepted last in the store and in the record.
  for (const char16_t* text : {u"9", u"200"}) {
    ASSERT_TRUE(input.onAccept(text)) << ToNarrow(text);
    EXPECT_EQ(Normal(u"屏幕尺寸")->value, std::u16string(text) + u".0英寸");
    // The screen size decides the pixel size, and the root takes that very number as its scale,
    // hence the exact comparison. The pixel size outlives the window, which is why SetUp and
    // TearDown set it back.
    EXPECT_EQ(root().scale, AppSettings::Instance().pixelSizeMm);
  }
  EXPECT_FALSE(input.onAccept(u"8.9"));
  EXPECT_EQ(Stored("ScreenSize"), "200.000000");
  EXPECT_FLOAT_EQ(AppSettings::Instance().screenSize, 200);
}

TEST_F(SettingsPagesTest, ValueRowsRefuseOutOfRangeWithTheirMessageAndStoreNothing) {
  // Puts the form in place of the recorder, so a refusal can be read from the form's error label,
  // where the pilot would see it.
  UI::RegisterSettingsScreens();  // the real one-line input form
  struct Case {
    std::vector<std::u16string> path;  // rows from the root page
    const char16_t* row;
    const char16_t* text;
    const char* key;
    const char* refusal;  // "" when taken
  };
  const std::vector<std::u16string> display = {u"显示设置"}, safety = {u"船舶设置", u"安全设置"}, chart = {u"海图设置"},
                                    own = {u"船舶设置", u"本船设置"}, other = {u"船舶设置", u"他船设置"};
  // Neighbouring cases share a page so the walk through the pages is short. The refused texts lie
  // just beyond an end, such as 1853 for a limit of 1852, or are no usable number: a lone "-" and
  // 1e400, which is larger than a double can hold, get the row's range message too. An empty
  // refusal marks a text that is taken and must change the store.
  const Case cases[] = {
      {display, u"符号比例", u"5.01", "SymbolScale", "符号比例应大于 0 且不超过 5"},
      {display, u"符号比例", u"0", "SymbolScale", "符号比例应大于 0 且不超过 5"},
      {display, u"符号比例", u"-", "SymbolScale", "符号比例应大于 0 且不超过 5"},
      {display, u"符号比例", u"1.5", "SymbolScale", ""},
      {display, u"文字比例", u"1e9", "FontScale", "文字比例应大于 0 且不超过 5"},
      {display, u"屏幕尺寸", u"8.9", "ScreenSize", "屏幕尺寸应在 9-200 英寸之间"},
      {display, u"屏幕尺寸", u"200.5", "ScreenSize", "屏幕尺寸应在 9-200 英寸之间"},
      {safety, u"偏离航线", u"1853", "MaxXTD", "偏离航线应在 0-1852 米之间"},
      {safety, u"偏离航线", u"-1", "MaxXTD", "偏离航线应在 0-1852 米之间"},
      {safety, u"偏离航线", u"1852", "MaxXTD", ""},
      {safety, u"DCPA", u"18521", "DCPA", "DCPA应在 0-18520 米之间"},
      {safety, u"TCPA", u"60.02", "TCPA", "TCPA应在 0-60 分钟之间"},
      {safety, u"TCPA", u"-0.5", "TCPA", "TCPA应在 0-60 分钟之间"},
      {safety, u"TCPA", u"12.5", "TCPA", ""},
      {chart, u"浅水等深线", u"20.5", "ShallowContour", "浅水等深线应在 0-20 米之间"},
      {chart, u"安全等深线", u"-0.1", "SafetyContour", "安全等深线应在 0-30 米之间"},
      {chart, u"深水等深线", u"1e400", "DeepContour", "深水等深线应在 0-100 米之间"},
      {chart, u"深水等深线", u"40", "DeepContour", ""},
      {own, u"船长", u"1022", "Length", "输入船长非法"},
      {own, u"船宽", u"-1", "Width", "输入船宽非法"},
      {own, u"左舷距", u"63", "Left", "输入左舷距非法"},
      {own, u"船尾距", u"511", "Trail", "输入船尾距非法"},
      {own, u"吃水", u"2550", "Draught", "输入吃水非法"},
      {own, u"吃水", u"2549.9", "Draught", ""},
      {own, u"水深富余", u"2000.5", "OwnSoundingDepth", "水深富余应在 -2000 到 2000 厘米之间"},
      {other, u"水深富余", u"-2001", "AisSoundingDepth", "水深富余应在 -2000 到 2000 厘米之间"},
      {other, u"水深富余", u"-2000", "AisSoundingDepth", ""},
  };
  OpenSettings();
  std::vector<std::u16string> shown;
  for (const Case& c : cases) {
    SCOPED_TRACE(ToNarrow(c.row) + " " + ToNarrow(c.text));
    // Pages change only when the path differs from the one last walked. Going back until no back
    // button is left always ends at the root page, where the links of the next path start.
    if (c.path != shown) {
      while (BackShown()) ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
      for (const std::u16string& link : c.path) ClickRow(link);
      shown = c.path;
    }
    // Taken before the tap, so a refusal is measured against what the earlier cases left behind
    // and not against a fixed default.
    const std::u16string value = Normal(c.row)->value;
    const std::string stored = Stored(c.key);
    ClickRow(c.row);
    uiView* wrapper = root().FindView(root().nextFormId() - 1);
    auto* form = wrapper ? dynamic_cast<UI::InputForm*>(wrapper->ChildAt(0)) : nullptr;
    ASSERT_NE(form, nullptr);
    form->edit->SetText(c.text);
    form->Accept();
    if (*c.refusal != 0) {
      // The form puts a star before the row's message, so the table holds the message without it.
      EXPECT_EQ(ToNarrow(form->errorLabel->text), std::string("*") + c.refusal);
      EXPECT_FALSE(form->fieldNormal);
      EXPECT_EQ(Stored(c.key), stored);
      EXPECT_EQ(Normal(c.row)->value, value);
      // A refusal leaves the form open above the page. It has to be closed here or the next click
      // would meet the form instead of a row.
      root().CloseTopForm();
    } else {
      EXPECT_EQ(root().FindView(root().nextFormId() - 1), nullptr) << "the form closes";
      // This asks for a difference, so a taken case added to the table needs a value that is not
      // stored already; typing the same value again would fail here.
      EXPECT_NE(Stored(c.key), stored);
    }
  }
}

TEST_F(SettingsPagesTest, ShipDisplayChangesReachTheShipLayersAndTheStore) {
  // The two kinds of ship start apart, the own ship's line on and the others' off. If the tap
  // toggled each by itself, the others would turn on; both being off afterwards proves that they
  // take the own ship's new value.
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
  // The choice is stored under a key of its own beside the two per-ship switches: choice 3
  // switches both tracks off and is also what the row's text is found by after a restart.
  EXPECT_EQ(Stored("ShowTrackline"), "3");
  EXPECT_EQ(g_shipDisplaySettings.ownPastTrack.load(), 0);

  ClickRow(u"矢量线长度");
  Choose(1200);
  // Periods are held in seconds and shown in minutes: 1200 / 60 = 20.
  EXPECT_EQ(Normal(u"矢量线长度")->value, u"20min");
  EXPECT_EQ(g_shipDisplaySettings.ownVectorPeriodS.load(), 1200);
  EXPECT_EQ(Stored("Other.VECPER"), "1200");

  ClickRow(u"时间标记类型");
  Choose(2);
  EXPECT_EQ(g_shipDisplaySettings.vectorMarks.load(), 2);

  ClickRow(u"隐藏拖轮矢量线");
  // The switch is on in a fresh record, so a single tap brings it to 0. The same holds for other
  // switches in these tests that are tapped once and expected off.
  EXPECT_EQ(g_shipDisplaySettings.hideTugVectors.load(), 0);
  EXPECT_EQ(Stored("TugVecLineHide"), "0");

  // At a restart the record comes back from the store and the page shows
  // the same values.
  AppSettings reread;
  // A new record filled from the store alone stands in for the restart, so a value that was set in
  // memory but not written would show up as its default. The open rows were made from the old
  // record, hence the step back and the reopening of the page.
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
  // The group is copied under one hold of the mutex, so its values belong together. The order is
  // the deviation check, the collision check, the cross-track limit and the CPA limit in metres,
  // and the TCPA limit in seconds; the flags become 1 or 0 so one vector can be compared.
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
  // The number is rounded to whole metres before the range is checked: 1852.6 becomes 1853 and is
  // refused, 1852.4 becomes 1852 and is taken and stored as such.
  EXPECT_FALSE(input.onAccept(u"1852.6"));
  EXPECT_TRUE(input.onAccept(u"1852.4"));
  EXPECT_EQ(Stored("MaxXTD"), "1852.000000");
  ClickRow(u"DCPA");
  EXPECT_FALSE(input.onAccept(u"18521"));
  EXPECT_TRUE(input.onAccept(u"18520"));
  // Typed in metres and shown in nautical miles: 18520 / 1852 = 10.
  EXPECT_EQ(Normal(u"DCPA")->value, u"10.00nm");

  ClickRow(u"TCPA");
  struct Case {
    const char16_t* text;
    bool taken;
    int32_t seconds;
    const char16_t* shown;
  };
  // Minutes become seconds cut towards zero, and the seconds are what the range is checked on.
  // 60.01 is 3600.6 s, cut to 3600 and taken; 60.02 is 3601.2 s, cut to 3601 and refused; -0.01 is
  // -0.6 s, cut to 0 and taken. The row shows whole minutes, so 30 s reads 0min. 8.2 has no exact
  // binary form and must still come out as 492.
  const Case cases[] = {{u"60", true, 3600, u"60min"},
                        {u"60.01", true, 3600, u"60min"},
                        {u"60.02", false, 3600, u"60min"},
                        {u"0.5", true, 30, u"0min"},
                        {u"-0.01", true, 0, u"0min"},
                        {u"8.2", true, 492, u"8min"},
                        {u"1000000000000", false, 492, u"8min"},
                        {u"-1", false, 492, u"8min"},
                        {u"", false, 492, u"8min"}};
  // One recorded input serves all cases, and the refused ones at the end are checked against the
  // 492 s that 8.2 set, so their place in the table matters.
  for (const Case& c : cases) {
    EXPECT_EQ(input.onAccept(c.text), c.taken) << ToNarrow(c.text);
    EXPECT_EQ(AppSettings::Instance().tcpaS, c.seconds) << ToNarrow(c.text);
    EXPECT_EQ(Normal(u"TCPA")->value, c.shown) << ToNarrow(c.text);
  }
  EXPECT_EQ(Stored("TCPA"), "492");

  ClickRow(u"碰撞报警");
  EXPECT_EQ(Stored("CheckCollision"), "0");
  // With the collision check off its limits still reach the own ship; just the flag changes. The
  // deviation check was not touched and keeps its 1.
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
  // The same open request takes a second value after 30, the upper end of its range, and the later
  // one counts.
  EXPECT_TRUE(input.onAccept(u"7.26"));
  EXPECT_EQ(Stored("SafetyContour"), "7.260000");
  // The row rounds to one decimal for display, while the store keeps 7.26.
  EXPECT_EQ(Normal(u"安全等深线")->value, u"7.3m");
  ClickRow(u"深水等深线");
  EXPECT_TRUE(input.onAccept(u"0"));
  // No order between the contours is asked for.
  EXPECT_DOUBLE_EQ(GlobalDisplaySettings().shallowContour, 20);
  // 7.26 has no exact binary form and is compared within a tolerance; 20 and 0 are exact and need
  // none.
  EXPECT_NEAR(GlobalDisplaySettings().safetyContour, 7.26, 1e-6);
  // The one row sets two display settings, the safety contour and the safety depth, and they must
  // stay equal.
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
  // The row says whether notices are shown while the engine keeps whether they are hidden, so the
  // two are opposites: switched off, the store has 0 and noticesHidden is true.
  EXPECT_TRUE(state().noticesHidden);
  EXPECT_EQ(Stored("ShowNotice"), "0");
  ClickRow(u"显示航行通告");
  EXPECT_FALSE(state().noticesHidden);
}

// What the page shows, row by row: its label and its value or switch.
std::vector<std::string> Shown(UI::TransShelf* page) {
  // Plain text lets two builds of a page be compared although their row objects differ. Rows of
  // other types are left out, and a missing page gives an empty list.
  std::vector<std::string> rows;
  if (page == nullptr) return rows;
  for (uiBlock* b : page->shelfModel()->blocks) {
    if (auto* n = dynamic_cast<UI::BkStNormalItem*>(b)) rows.push_back(ToNarrow(n->label + u" " + n->value));
    if (auto* w = dynamic_cast<UI::BkStSwitchItem*>(b)) {
      rows.push_back(ToNarrow(w->label) + (w->switchView->on ? " on" : " off"));
    }
  }
  return rows;
}

// The pilot sets the safety contour to 10 m while another process holds
// the store and writes 12.5 m in its transaction. Once the store is free
// the other's value stands, and the running program takes it where it
// draws with it, in its record and where it shows it (the chart page, open
// all the while, is built anew: the page a restart shows); the window says
// that the change did not stand. A setting another process writes while
// the store is free is taken up the same way, without a word in the
// window. Each at the program's tick: the engine's housekeeping, then the
// settings it found.
TEST_F(SettingsPagesTest, AChangeThatDidNotStandGivesWayToTheStoredValueInTheWindowToo) {
  // The tick below works on the shell's window root, not on the fixture's, so the fixture's root
  // is handed over here. It is taken back at the end, before this window goes away.
  SetShellUiRoot(&root());
  OpenSettings();
  ClickRow(u"海图设置");
  // The window's tick from now on: the store is followed once a second.
  std::unique_ptr<ShellServices> services = RealShellServices(ShellSettingsTargets());
  // One step moves the manual clock by 1100 ms, just over the second between two looks at the
  // store, so one look falls due in each call. The Pump after it lets the window catch up with
  // what the tick changed.
  const auto tick = [&] {
    clock.AdvanceMs(1100);
    AppTick(*services);
    Pump();
  };
  tick();
  // The manual clock does not drive the toast's timer, so the toast is stepped by hand before it
  // is read. An empty result means that no toast is visible.
  const auto toast = [this] {
    root().toastHolder().Step(root());
    auto* shown = dynamic_cast<uiToast*>(root().FindView(kUiToastId));
    return shown && shown->visibility == 0 ? ToNarrow(shown->text) : std::string();
  };
  // A second connection to the same database file plays the other process. The two share nothing
  // but the file, so what one learns of the other comes through the store.
  KvTable other;
  ASSERT_TRUE(other.Open(SettingsStore().Database().path(), "config"));
  // IMMEDIATE takes the write lock at once instead of at the first write. The pilot's change made
  // below therefore finds the store held and has to wait until the COMMIT.
  ASSERT_TRUE(other.Database().Exec("BEGIN IMMEDIATE"));
  ASSERT_TRUE(other.Set("SafetyContour", "12.500000"));
  ClickRow(u"安全等深线");
  ASSERT_TRUE(input.onAccept(u"10"));
  EXPECT_EQ(Normal(u"安全等深线")->value, u"10.0m");
  // A held store does not hold up the pilot: the row and the chart use the 10 m straight away, and
  // only the write is pending.
  EXPECT_DOUBLE_EQ(GlobalDisplaySettings().safetyContour, 10);
  tick();
  EXPECT_EQ(Normal(u"安全等深线")->value, u"10.0m") << "held: the pilot's value is in use meanwhile";
  ASSERT_TRUE(other.Database().Exec("COMMIT"));
  // The store's writer tries the kept write again on its own thread, at its
  // own pace: once it has given way, the next tick takes the other's value.
  EXPECT_TRUE(test::WaitFor([] { return SettingsStore().Get("SafetyContour") == "12.500000"; }, 5000));
  tick();
  EXPECT_EQ(Normal(u"安全等深线")->value, u"12.5m");
  EXPECT_DOUBLE_EQ(GlobalDisplaySettings().safetyContour, 12.5);
  EXPECT_DOUBLE_EQ(GlobalDisplaySettings().safetyDepth, 12.5);
  EXPECT_FLOAT_EQ(AppSettings::Instance().safetyContourM, 12.5f);
  EXPECT_EQ(toast(), "安全等深线已被其他程序修改，本次修改未保存");
  EXPECT_EQ(Stored("SafetyContour"), "12.500000");
  // The page a restart shows.
  const std::vector<std::string> running = Shown(Page());
  AppSettings reread;
  reread.ReadFrom(SettingsStore());
  AppSettings::Instance() = reread;
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  ClickRow(u"海图设置");
  EXPECT_EQ(Shown(Page()), running);

  // Written while the store is free: taken up, nothing said in the window.
  root().toastHolder().Step(root());
  // The toast of the first part may still be on view. With its text cleared, a text found after
  // the next tick could only be a new message.
  if (auto* shown = dynamic_cast<uiToast*>(root().FindView(kUiToastId))) shown->text.clear();
  ASSERT_TRUE(other.Set("LightDescs", "1"));
  ASSERT_TRUE(other.Set("DeepContour", "40.000000"));
  tick();
  EXPECT_TRUE(GlobalDisplaySettings().textGroups[23]);
  EXPECT_DOUBLE_EQ(GlobalDisplaySettings().deepContour, 40);
  EXPECT_TRUE(dynamic_cast<UI::BkStSwitchItem*>(Row(u"显示灯质描述"))->switchView->on);
  EXPECT_EQ(Normal(u"深水等深线")->value, u"40.0m");
  EXPECT_EQ(toast(), "");
  // The next tests of the window's engine write on this thread again.
  SettingsStore().StopWritingBehind();
  SettingsStore().WaitOnEveryThread();
  SetShellUiRoot(nullptr);
}

TEST_F(SettingsPagesTest, WithTheStoreClosedTheValuesChangeButNothingIsWritten) {
  OpenSettings();
  ClickRow(u"海图设置");
  const std::string path = EngineBaseFolder() + ".velmar.cfg";
  // Read while the store is still open, since Stored goes through it; these are the values the
  // reopened store must show again.
  const std::string deepBefore = Stored("DeepContour"), otherBefore = Stored("OtherText");
  CloseSettingsStore();
  ClickRow(u"深水等深线");
  EXPECT_TRUE(input.onAccept(u"50"));
  ClickRow(u"显示其他文本");
  EXPECT_FLOAT_EQ(AppSettings::Instance().deepContourM, 50);
  EXPECT_DOUBLE_EQ(GlobalDisplaySettings().deepContour, 50);
  EXPECT_FALSE(AppSettings::Instance().otherText);
  // The store is opened again from its file, so the check is on what was really written. It also
  // leaves the store open for the tear-down and the tests that follow.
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
  // From the ship page the safety page is built anew and reads the replaced record: 12.5 minutes
  // were kept as 750 s, which the row shows as 12 whole minutes.
  ClickRow(u"安全设置");
  EXPECT_EQ(Normal(u"TCPA")->value, u"12min");
  EXPECT_FALSE(dynamic_cast<UI::BkStSwitchItem*>(Row(u"偏航报警"))->switchView->on);
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  // Two steps back, from the safety page over the ship page to the root, where the link to the
  // display page is.
  ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
  ClickRow(u"显示设置");
  // A row built from the record shows 1.5, whereas the row shows 1.50 right after the same number
  // is typed.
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
    // The page was built in the day scheme and rows take their colours when they are made, so this
    // row is given the accent colour of the scheme being drawn.
    Normal(u"矢量线长度")->accentColour = UI::SchemeColorOf(UI::SchemeColor::kAccent);
    dynamic_cast<UI::BkStSwitchItem*>(Row(u"隐藏拖轮矢量线"))->disabled = true;
    // The pointer rests on one row.
    uiBlock* hovered = Row(u"轨迹线长度");
    uiView& g = hovered->pack.rootGroup();
    Move(hovered->pack.originX + 100, hovered->pack.originY + g.frame.bottom - 5);
    Image picture;
    // A fatal assertion inside a helper returns from that helper alone. The wrapper makes such a
    // failure end the test too, so no undrawn picture is compared.
    ASSERT_NO_FATAL_FAILURE(DrawWindow(picture));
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
    // A path has up to two steps; a page linked straight from the root leaves the second one null.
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
    // The button goes down and stays down while the picture is drawn, which is what shows the row
    // in its pressed look.
    SyntheticInput::MouseButton(host(), 1, true, x, y);
    Pump();
    Image picture;
    ASSERT_NO_FATAL_FAILURE(DrawWindow(picture));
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

namespace Velmar::test {
namespace {

// The own ship's configured hull and draught as the ship layers read them.
std::vector<int> OwnHull() NO_THREAD_SAFETY_ANALYSIS {
  // The lengths are in decimetres and the draught is in millimetres, so 1855 stands for 185.5 m
  // and a draught of 8500 for 850 cm.
  MutexLock lock(g_ownShip.mutex);
  return {g_ownShip.lengthDm, g_ownShip.beamDm, g_ownShip.toPortDm, g_ownShip.toSternDm, g_ownShip.draughtMm};
}
// The shallow-water checks' settings as the ship layer reads them.
SoundingCheckSettings OwnDepthAlarm() { return g_soundingSettings.Own(); }
SoundingCheckSettings AisDepthAlarm() { return g_soundingSettings.Ais(); }

// Adds the ship state that lives outside the settings record and the store. The base fixture does
// not reset it, so it is cleared after the base set-up and again after the base tear-down, once
// the window that reads it is gone.
class ShipPagesTest : public SettingsPagesTest {
 public:
  void SetUp() override {
    SettingsPagesTest::SetUp();
    ResetShipGlobals();
  }
  void TearDown() override {
    SettingsPagesTest::TearDown();
    ResetShipGlobals();
  }
  // What the ship pages switch outside the store, as at start.
  static void ResetShipGlobals() {
    g_ownShip.manualDimensions.store(0);
    g_curveVector.store(0);
    g_soundingSettings.SetOwn({});
    g_soundingSettings.SetAis({});
  }
  void OpenPage(const char16_t* label) {
    OpenSettings();
    ClickRow(u"船舶设置");
    ClickRow(label);
  }
  // Meant for labels of switch rows on the shown page; a value row has no switch to read.
  bool On(const std::u16string& label) { return dynamic_cast<UI::BkStSwitchItem*>(Row(label))->switchView->on; }
  // Leaves the page and comes back with the record read from the store, as
  // after a restart.
  void Reload(const char16_t* label) {
    // Unsaved values are lost here, since the new record is filled from the store. It goes back a
    // single step, so the shown page must be one opened from the ship page, and label must be its
    // link there.
    AppSettings reread;
    reread.ReadFrom(SettingsStore());
    AppSettings::Instance() = reread;
    ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
    ClickRow(label);
  }
};

TEST_F(ShipPagesTest, OwnShipDimensionsAreTruncatedAndRefusedBeyondWhatTheShipTakes) {
  OpenPage(u"本船设置");
  EXPECT_EQ(Title()->title, u"本船设置");
  // The rows take taps until the manual switch has been toggled once.
  ClickRow(u"船长");
  ASSERT_TRUE(input.onAccept);
  EXPECT_EQ(input.title, u"船长设置");
  ClickRow(u"使用手动设置");
  EXPECT_EQ(Stored("Manual"), "1");
  EXPECT_NE(g_ownShip.manualDimensions.load(), 0);
  struct Case {
    const char16_t* row;
    const char16_t* text;
    bool taken;  // else refused, the row's message on the form
    const char* key;
    const char* stored;
    const char16_t* shown;
  };
  // Typed metres are stored in decimetres and the centimetres of draught in millimetres, cut and
  // not rounded: 185.57 gives 1855 and the row shows whole metres, 185m. The limits follow the
  // same steps, so 1021.99 is taken as 10219 and 63 is refused to port where 62.9 passes. An empty
  // stored text shows that a refusal wrote nothing under a key not used before.
  const Case cases[] = {
      {u"船长", u"185.57", true, "Length", "1855", u"185m"},    {u"船长", u"2000", false, "Length", "1855", u"185m"},
      {u"船长", u"-5", false, "Length", "1855", u"185m"},       {u"船长", u"1e12", false, "Length", "1855", u"185m"},
      {u"船长", u"1021.99", true, "Length", "10219", u"1021m"}, {u"船宽", u"999999999999", false, "Width", "", u"0m"},
      {u"船宽", u"125.9", true, "Width", "1259", u"125m"},      {u"左舷距", u"63", false, "Left", "", u"0m"},
      {u"左舷距", u"62.9", true, "Left", "629", u"62m"},        {u"船尾距", u"12.34", true, "Trail", "123", u"12m"},
      {u"吃水", u"850", true, "Draught", "8500", u"850cm"},     {u"吃水", u"2550", false, "Draught", "8500", u"850cm"},
      {u"吃水", u"-1e12", false, "Draught", "8500", u"850cm"},  {u"吃水", u"-0.01", true, "Draught", "0", u"0cm"},
  };
  // What each row's form says when it refuses.
  const std::map<std::u16string, std::u16string> refusals = {{u"船长", u"输入船长非法"},
                                                             {u"船宽", u"输入船宽非法"},
                                                             {u"左舷距", u"输入左舷距非法"},
                                                             {u"船尾距", u"输入船尾距非法"},
                                                             {u"吃水", u"输入吃水非法"}};
  for (const Case& c : cases) {
    // Cleared so the assertion after the tap proves that this row opened a request, and does not
    // pass on the one left by the case before.
    input = {};
    ClickRow(c.row);
    ASSERT_TRUE(input.onAccept) << ToNarrow(c.text);
    EXPECT_EQ(input.onAccept(c.text), c.taken) << ToNarrow(c.text);
    EXPECT_EQ(Stored(c.key), c.stored) << ToNarrow(c.text);
    EXPECT_EQ(Normal(c.row)->value, c.shown) << ToNarrow(c.text);
    // The message travels with the request, so it is checked for taken and refused texts alike.
    EXPECT_EQ(input.refusal, refusals.at(c.row));
  }
  ClickRow(u"船长");
  // The field starts from whole metres even though 10219 decimetres are stored: the .9 is not
  // offered for editing.
  EXPECT_EQ(input.text, u"1021");
  EXPECT_TRUE(input.onAccept(u"185.57"));
  ClickRow(u"船长");
  EXPECT_EQ(input.text, u"185");
  // The draught is 0 because the last draught taken was -0.01 cm, which is -0.1 mm and is cut to
  // 0.
  EXPECT_EQ(OwnHull(), (std::vector<int>{1855, 1259, 629, 123, 0}));

  // Off again: the five rows ignore taps and the ship goes back to AIS.
  ClickRow(u"使用手动设置");
  EXPECT_EQ(Stored("Manual"), "0");
  EXPECT_EQ(g_ownShip.manualDimensions.load(), 0);
  // With the request cleared, an input that is still empty after the tap shows that the row did
  // not react.
  input = {};
  ClickRow(u"船宽");
  EXPECT_FALSE(input.onAccept);

  // Switching the manual dimensions off does not erase them: they come back from the store with
  // the switch off.
  Reload(u"本船设置");
  EXPECT_EQ(Normal(u"船长")->value, u"185m");
  EXPECT_EQ(Normal(u"船宽")->value, u"125m");
  EXPECT_EQ(Normal(u"吃水")->value, u"0cm");
  EXPECT_FALSE(On(u"使用手动设置"));
}

TEST_F(ShipPagesTest, OwnShipSwitchesAndChoicesReachTheLayersAndAlarms) {
  AppSettings::Instance().ownSoundingRange = 150;  // matches no choice
  OpenPage(u"本船设置");
  // A range that matches none of the choices leaves the row blank instead of showing the nearest
  // one.
  EXPECT_EQ(Normal(u"报警范围")->value, u"");
  EXPECT_EQ(Normal(u"水深富余")->value, u"80.0cm");
  ClickRow(u"启用水深报警");
  EXPECT_TRUE(OwnDepthAlarm().alert);
  EXPECT_FALSE(AisDepthAlarm().alert) << "each side keeps its own switch";
  ClickRow(u"水深富余");
  EXPECT_EQ(input.text, u"80.0");
  // The hint speaks of metres while the row is typed and shown in centimetres: -2000 is the -20 m
  // end and is taken, 2000.5 lies just past the other end.
  EXPECT_EQ(input.placeholder, u"范围是[-20，20]m");
  EXPECT_FALSE(input.onAccept(u"2000.5"));
  EXPECT_TRUE(input.onAccept(u"-2000"));
  EXPECT_EQ(Normal(u"水深富余")->value, u"-2000.0cm");
  EXPECT_FLOAT_EQ(OwnDepthAlarm().depthMarginCm, -2000);
  ClickRow(u"报警范围");
  Choose(500);
  EXPECT_EQ(Normal(u"报警范围")->value, u"500m");
  EXPECT_FLOAT_EQ(OwnDepthAlarm().rangeM, 500);

  ClickRow(u"显示船首线");
  EXPECT_EQ(Stored("Own.HeadLine"), "0");
  EXPECT_EQ(g_shipDisplaySettings.ownHeadLine.load(), 0);
  ClickRow(u"显示正横线");
  EXPECT_EQ(g_shipDisplaySettings.beamLine.load(), 0);
  ClickRow(u"启用靠泊模式");
  EXPECT_EQ(OwnDockMode.load(), 0);
  EXPECT_EQ(Stored("OwnDockMode"), "0");
  ClickRow(u"船位预测");
  ClickRow(u"船位预测时间");
  Choose(60);
  ClickRow(u"船位个数");
  Choose(5);
  EXPECT_EQ(Normal(u"船位个数")->value, u"5个");
  EXPECT_EQ(g_shipDisplaySettings.showPredictedShips.load(), 1);
  EXPECT_EQ(g_shipDisplaySettings.predictionStepS.load(), 60);
  EXPECT_EQ(g_shipDisplaySettings.predictionCount.load(), 5);
  ClickRow(u"显示弯曲矢量线");
  EXPECT_EQ(g_curveVector.load(), 1);
  EXPECT_EQ(Stored("CurveVector"), "1");

  // Set back by hand, so the 1 found after the reload must have come from the store.
  g_curveVector.store(0);
  Reload(u"本船设置");
  EXPECT_EQ(g_curveVector.load(), 1);
  EXPECT_EQ(Normal(u"报警范围")->value, u"500m");
  EXPECT_EQ(Normal(u"船位预测时间")->value, u"60s");
  EXPECT_EQ(Normal(u"水深富余")->value, u"-2000.0cm");
  EXPECT_FALSE(On(u"显示船首线"));
  EXPECT_FALSE(On(u"启用靠泊模式"));
  EXPECT_TRUE(On(u"船位预测"));
}

TEST_F(ShipPagesTest, OtherShipsPageRows) {
  // The label type has more values than the page's switch. A 2 counts as on, and a tap switches it
  // to 0.
  AppSettings::Instance().labelType = 2;
  // 900 s is not among the choices of this row, so its value starts out blank.
  AppSettings::Instance().deleteTime = 900;
  OpenPage(u"他船设置");
  EXPECT_EQ(Title()->title, u"他船设置");
  EXPECT_EQ(Normal(u"船舶丢失时间")->value, u"");
  EXPECT_TRUE(On(u"显示船名"));
  ClickRow(u"显示船名");
  EXPECT_EQ(Stored("LabelType"), "0");
  EXPECT_EQ(g_shipDisplaySettings.labelType.load(), 0);
  ClickRow(u"船舶丢失时间");
  Choose(600);
  EXPECT_EQ(Stored("DeleteTime"), "600");
  EXPECT_EQ(Normal(u"船舶丢失时间")->value, u"10min");
  ClickRow(u"显示船首线");
  EXPECT_EQ(Stored("Other.HeadLine"), "0");
  EXPECT_EQ(g_shipDisplaySettings.otherHeadLine.load(), 0);
  ClickRow(u"启用靠泊模式");
  EXPECT_EQ(AisDockMode.load(), 0);
  ClickRow(u"启用水深报警");
  ClickRow(u"水深富余");
  EXPECT_FALSE(input.onAccept(u"2000.1"));
  EXPECT_TRUE(input.onAccept(u"-2000"));
  EXPECT_EQ(Normal(u"水深富余")->value, u"-2000.0cm");
  ClickRow(u"报警范围");
  Choose(50);
  EXPECT_FLOAT_EQ(AisDepthAlarm().depthMarginCm, -2000);
  EXPECT_FLOAT_EQ(AisDepthAlarm().rangeM, 50);
  EXPECT_EQ(AisDepthAlarm().alert, AppSettings::Instance().aisSoundingAlert);
  EXPECT_FLOAT_EQ(OwnDepthAlarm().rangeM, g_soundingSettings.Own().rangeM) << "the own side untouched";

  Reload(u"他船设置");
  EXPECT_EQ(Normal(u"船舶丢失时间")->value, u"10min");
  EXPECT_EQ(Normal(u"报警范围")->value, u"50m");
  EXPECT_FALSE(On(u"显示船名"));
  EXPECT_TRUE(On(u"启用水深报警"));
  EXPECT_FALSE(On(u"启用靠泊模式"));
  EXPECT_EQ(dynamic_cast<UI::BkStSwitchItem*>(Row(u"显示船首线"))->gap, 0);
}

}  // namespace
}  // namespace Velmar::test

namespace Velmar::test {
namespace {

constexpr uint32_t kBoardMmsi = 413000001;

// Adds a picked AIS target, the boarding forms and a clock that stands still. PickTarget prepares
// the target, Open shows a form over the window, and the form's Accept is called directly, so its
// result code can be checked together with the toast.
class BoardingTest : public ShipPagesTest {
 public:
  void TearDown() override {
    // Ends a boarding the test may have left active before the targets are cleared, so the own
    // ship does not follow a target that is gone.
    UseTargetAsOwnShip(false, false);
    g_targetRegistry.Clear();
    ShipPagesTest::TearDown();
  }
  // A picked target with its AIS hull, last reported ageS ago.
  void PickTarget(int64_t ageS) {
    // The target's data and the pick are set under one hold of the registry's mutex, so a reader
    // does not see the pick without the data.
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(kBoardMmsi);
    t->length = 1855;
    t->width = 302;
    t->left = 151;
    t->trail = 400;
    t->draught = 9100;
    // The report is dated ageS seconds back on the manual clock. That clock does not run by
    // itself, so an age of 60 is still exactly 60 when the form looks at it.
    t->UpdatePosition(false, GetClock().CalendarSeconds() - ageS, 121500000, 31200000, Mercator::Wgs84());
    g_targetRegistry.pickedMmsi = kBoardMmsi;
  }
  template <class F>
  F* Open(uiForm* made) {
    // Gives null when the maker returned a form of another type. The form is handed to the root
    // when it is opened, so tests do not delete it; forms that are made but not opened are deleted
    // by the test.
    auto* form = dynamic_cast<F*>(made);
    EXPECT_NE(root().OpenForm(made, UI::ColorFromWord(0x50000000), false), nullptr);
    Pump();
    return form;
  }
  std::u16string Toast() {
    // The manual clock holds the root's timer still: step the toast here.
    root().toastHolder().Step(root());
    auto* toast = dynamic_cast<uiToast*>(root().FindView(kUiToastId));
    return toast && toast->visibility == 0 ? toast->text : u"";
  }
  // The next form id grows with each form opened and falls back when one closes, so a number above
  // the first wrapper id means that some form is open.
  bool FormOpen() { return root().nextFormId() > kUiFirstFormWrapperId; }
  static std::vector<int> Hull() NO_THREAD_SAFETY_ANALYSIS {
    MutexLock lock(g_ownShip.mutex);
    return {g_ownShip.lengthDm, g_ownShip.beamDm, g_ownShip.toPortDm, g_ownShip.toSternDm, g_ownShip.draughtMm};
  }

  // A member, so the manual clock is in place before SetUp makes the window and stays until
  // TearDown is done.
  ScopedManualClock clock_{1000000, 1700000000000};
};

TEST_F(BoardingTest, FieldsAreCheckedInOrderAndTenfold) {
  const ValueRange& length = Ranges::kShipLengthDm;
  const ValueRange& draught = Ranges::kDraughtMm;
  const ValueRange& toPort = Ranges::kToPortDm;
  struct Case {
    const char* text;
    const ValueRange& range;
    bool taken;
    int32_t value;
  };
  // The whole part of the text is taken and multiplied by ten before the range check: 1021 gives
  // 10210 and passes, 1022 gives 10220 and is refused, and 12.9 gives 120. An empty text counts as
  // 0 and leading blanks are skipped, but a bare sign or letters are refused. The twelve-digit
  // number does not fit 32 bits and must be refused, not wrapped into the range.
  const Case cases[] = {{"1021", length, true, 10210},  {"1022", length, false, 0},
                        {"12.9", length, true, 120},    {"", length, true, 0},
                        {"2549", draught, true, 25490}, {"2550", draught, false, 0},
                        {"-1", length, false, 0},       {"999999999999", length, false, 0},
                        {"-0", toPort, true, 0},        {"abc", toPort, false, 0},
                        {"+", toPort, false, 0},        {" 62", toPort, true, 620}};
  for (const Case& c : cases) {
    // A start value no case expects, so a taken text that left the result unset would be noticed.
    int32_t value = -7;
    EXPECT_EQ(UI::BoardFieldValue(c.text, c.range, value), c.taken) << c.text;
    if (c.taken) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST_F(BoardingTest, BoardingTakesFreshTargetsAndStoresTheDimensions) {
  AppSettings::Instance().posDev = 0;
  PickTarget(61);
  auto* form = Open<UI::BoardSetting>(UI::MakeBoardSetting());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->aisGps, nullptr);
  // The fields show whole units: the 1855 dm of the target read 185 m, and its 9100 mm of draught
  // read 910 cm.
  EXPECT_EQ(form->length->FieldText(), "185");
  EXPECT_EQ(form->draught->FieldText(), "910");
  const std::string widthBefore = Stored("Width");
  // 1260 m is 12600 dm, beyond the range. A refused field makes Accept return -1 with that field's
  // message, and nothing is stored.
  form->width->editView->SetText("1260");
  EXPECT_EQ(form->Accept(), -1);
  EXPECT_EQ(Toast(), u"输入船宽非法");
  EXPECT_EQ(Stored("Width"), widthBefore);
  form->width->editView->SetText("");
  // Once the fields pass, the age decides: 61 s is too old, and 60 s is taken further down.
  EXPECT_EQ(form->Accept(), kTargetTooOld);
  EXPECT_EQ(Toast(), u"虚拟登船失败，该船已超过1分钟未更新");
  EXPECT_TRUE(FormOpen());
  // The dimensions are set before the age of the target is judged, so they stand although the
  // boarding failed. They come from the fields, 185 m giving 1850 and not the target's 1855, and
  // the emptied width gives 0.
  EXPECT_EQ(Hull(), (std::vector<int>{1850, 0, 150, 400, 9100}));
  PickTarget(60);
  EXPECT_EQ(form->Accept(), kBoarded);
  EXPECT_EQ(Toast(), u"虚拟登船成功");
  EXPECT_FALSE(FormOpen());
  EXPECT_EQ(g_ownShip.ownMmsi.load(), kBoardMmsi);
  EXPECT_EQ(g_ownShip.aisGpsBoarding.load(), 0);
  EXPECT_EQ(Stored("Length"), "1850");
  // Boarding turns the manual dimensions on, since the own ship now uses the hull from the form;
  // leaving the boarding turns them off again in the store, the record and the own ship.
  EXPECT_EQ(Stored("Manual"), "1");
  EXPECT_NE(g_ownShip.manualDimensions.load(), 0);

  auto* exit = Open<UI::ExitBoard>(UI::MakeExitBoard());
  ASSERT_NE(exit, nullptr);
  exit->Accept();
  EXPECT_EQ(Toast(), u"退出虚拟登船");
  EXPECT_FALSE(g_ownShip.boarding());
  EXPECT_EQ(Stored("Manual"), "0");
  EXPECT_EQ(g_ownShip.manualDimensions.load(), 0);
  EXPECT_FALSE(AppSettings::Instance().manual);
}

TEST_F(BoardingTest, AisGpsSwitchKeepsThePositionDevice) {
  // With this position device the form has a switch for the AIS position, off at first; with 0, as
  // in the test before, the form has none.
  AppSettings::Instance().posDev = 1;
  PickTarget(0);
  auto* form = Open<UI::BoardSetting>(UI::MakeBoardSetting());
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->aisGps, nullptr);
  EXPECT_FALSE(form->aisGps->on);
  // The handler is called directly with the switch itself as the view, as a click on it would do.
  form->aisGps->OnClick(form->aisGps, 0, 0);
  EXPECT_EQ(form->Accept(), kBoarded);
  EXPECT_EQ(g_ownShip.aisGpsBoarding.load(), 1);
  // The cancel of the exit form changes nothing.
  Open<UI::ExitBoard>(UI::MakeExitBoard());
  ASSERT_TRUE(FormOpen());
  root().CloseTopForm();
  EXPECT_TRUE(g_ownShip.boarding());
}

}  // namespace
}  // namespace Velmar::test

namespace Velmar::test {
namespace {

// Starts each test with a known own heading and no override. Headings are whole hundredths of a
// degree, so 4500 is 45 degrees. The popup and its override are ended before the window is torn
// down, and the input decoding that FeedLog ran through is restarted last.
class HeadingPopupTest : public SettingsPagesTest {
 public:
  void SetUp() override {
    SettingsPagesTest::SetUp();
    SetOwnHeading(4500);
  }
  void TearDown() override {
    UI::CloseManualHeadingPopup();
    SettingsPagesTest::TearDown();
    RestartInputDecoding();
  }
  static void SetOwnHeading(uint16_t h) NO_THREAD_SAFETY_ANALYSIS {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.heading = h;
    // Clearing the fixed heading too means that a value seen there later was put there by the
    // popup.
    g_ownShip.fixedHeading = 0;
  }
  static uint16_t Fixed() NO_THREAD_SAFETY_ANALYSIS {
    MutexLock lock(g_ownShip.mutex);
    return g_ownShip.fixedHeading;
  }
  static uint16_t Heading() NO_THREAD_SAFETY_ANALYSIS {
    MutexLock lock(g_ownShip.mutex);
    return g_ownShip.record.heading;
  }
  static std::string FieldText() {
    // View 4 of the popup is its edit field. The "?" returned without it matches no heading, so a
    // comparison fails with a visible text. The popup must be open.
    auto* field = dynamic_cast<uiEditViewEx*>(UI::OpenHeadingPopup()->innerPack().FindView(4));
    return field ? field->GetText() : "?";
  }
  // Every sentence of a real receiver's log, dispatched as input.
  static void FeedLog() {
    std::ifstream log(std::string(PELORIN_SOURCE_DIR) + "/tests/data/nmea/furuno_gl_ga.log");
    ASSERT_TRUE(log) << "no shared NMEA log";
    for (std::string line; std::getline(log, line);) {
      // getline leaves the carriage return of a CR LF line end in place, so it is cut off here;
      // empty lines and lines starting with # are not sentences and are skipped.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] != '#') DispatchFrame(line);
    }
  }
};

TEST_F(HeadingPopupTest, OneOverrideWhileOpenAndTypedValuesRefusedOutOfRange) {
  UI::ShowManualHeadingPopup(root());
  UI::ManualHeadingPopup* popup = UI::OpenHeadingPopup();
  ASSERT_NE(popup, nullptr);
  UI::ShowManualHeadingPopup(root());
  // Showing the popup again returns the one already open, so there is one override to end and not
  // two.
  EXPECT_EQ(UI::OpenHeadingPopup(), popup);
  EXPECT_EQ(g_ownShip.fixedHeadingOn.load(), 1);
  EXPECT_EQ(Fixed(), 4500);
  EXPECT_EQ(FieldText(), "45");

  // Refused: the heading in force stays and the field shows it again.
  auto* field = dynamic_cast<uiEditViewEx*>(popup->innerPack().FindView(4));
  ASSERT_NE(field, nullptr);
  field->SetText("400");
  EXPECT_FALSE(UI::ApplyHeadingText("400"));
  EXPECT_EQ(Fixed(), 4500);
  EXPECT_EQ(FieldText(), "45");
  root().toastHolder().Step(root());
  auto* toast = dynamic_cast<uiToast*>(root().FindView(kUiToastId));
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(ToNarrow(toast->text), "船首向应在 0-359 度之间");
  // Typed degrees are rounded to hundredths: 12.346 gives 1234.6, which becomes 1235, and the
  // field is rewritten as 12.35.
  EXPECT_TRUE(UI::ApplyHeadingText("12.346"));
  EXPECT_EQ(Fixed(), 1235);
  EXPECT_EQ(FieldText(), "12.35");
  // The whole text must be a number within range, so 12abc is refused. Rounding comes before the
  // range check: 359.005 goes past 35900 and is refused, while 359.004 becomes 35900 and -0.004
  // becomes 0. Blanks around a number do no harm.
  for (const char* text : {"", "abc", "-5", "1e12", "-1e300", "359.005", "12abc", "-"}) {
    EXPECT_EQ(UI::HeadingHundredths(text), std::nullopt) << text;
  }
  EXPECT_EQ(UI::HeadingHundredths("359.004"), 35900);
  EXPECT_EQ(UI::HeadingHundredths("-0.004"), 0);
  EXPECT_EQ(UI::HeadingHundredths(" 90 "), 9000);
  UI::ApplyHeadingText("90");
  // A text that already means the heading in force is left as it was typed, so the field keeps
  // 90.000 and is not rewritten to 90.
  field->SetText("90.000");
  UI::ApplyHeadingText("90.000");
  EXPECT_EQ(FieldText(), "90.000");
  EXPECT_EQ(Fixed(), 9000);

  // Sensor input while open keeps the fixed heading.
  FeedLog();
  // The record held 4500 before the log was fed, so the 9000 shows that the input path puts the
  // fixed heading in place of the one from the sensor.
  EXPECT_EQ(Heading(), 9000);
  UI::CloseManualHeadingPopup();
  EXPECT_EQ(UI::OpenHeadingPopup(), nullptr);
  EXPECT_EQ(g_ownShip.fixedHeadingOn.load(), 0);
  // Without this the 9000 left in the record could pass for a heading still held fixed.
  SetOwnHeading(3000);
  FeedLog();
  EXPECT_NE(Heading(), 9000);
}

TEST_F(HeadingPopupTest, RemovedAnyOtherWayItEndsTheOverride) {
  UI::ShowManualHeadingPopup(root());
  UI::ManualHeadingPopup* popup = UI::OpenHeadingPopup();
  ASSERT_NE(popup, nullptr);
  // The popup is removed through the root and not through its own close function. The override and
  // the remembered popup must end with it all the same, and the pointer must not be used after
  // this.
  EXPECT_TRUE(root().RemoveView(popup->id, true));
  EXPECT_EQ(UI::OpenHeadingPopup(), nullptr);
  EXPECT_EQ(g_ownShip.fixedHeadingOn.load(), 0);
  UI::ShowManualHeadingPopup(root());
  EXPECT_NE(UI::OpenHeadingPopup(), nullptr);
}

}  // namespace
}  // namespace Velmar::test

namespace Velmar::test {
namespace {

// The heading is edited and a target boarded on the UI thread while an input
// thread dispatches a real log (run under ThreadSanitizer too).
TEST_F(HeadingPopupTest, EditsAndBoardingWhileInputIsDispatched) {
  // The clock stands still, so the target reported just below keeps an age of 0 and the age limit
  // cannot refuse a boarding however long the rounds take.
  ScopedManualClock clock{1000000, 1700000000000};
  {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(413000002);
    t->UpdatePosition(false, GetClock().CalendarSeconds(), 121500000, 31200000, Mercator::Wgs84());
    g_targetRegistry.pickedMmsi = 413000002;
  }
  std::atomic<bool> stop{false};
  // This local thread hides the fixture's input member of the same name within the test.
  std::thread input([&stop] {
    while (!stop.load()) FeedLog();
  });
  for (int round = 0; round < 20; ++round) {
    UI::ShowManualHeadingPopup(root());
    // The headings run from 0 to 19 * 17 = 323, so they all lie within 0 to 359 and none is
    // refused.
    UI::ApplyHeadingText(std::to_string(round * 17));
    auto* board = dynamic_cast<UI::BoardSetting*>(UI::MakeBoardSetting());
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->Accept(), kBoarded);
    // The form was not opened in the window, so nothing else owns it and the test deletes it; the
    // same goes for the exit form.
    delete board;
    auto* exit = dynamic_cast<UI::ExitBoard*>(UI::MakeExitBoard());
    exit->Accept();
    delete exit;
    UI::CloseManualHeadingPopup();
  }
  stop.store(true);
  // The input thread must have ended before the final state is checked and the registry is
  // cleared.
  input.join();
  EXPECT_FALSE(g_ownShip.boarding());
  EXPECT_EQ(g_ownShip.fixedHeadingOn.load(), 0);
  g_targetRegistry.Clear();
}

}  // namespace
}  // namespace Velmar::test

namespace Velmar::test {
namespace {

class ShipPicturesTest : public BoardingTest {
 public:
  void TearDown() override {
    UI::CloseManualHeadingPopup();
    UI::SetColorScheme(0);
    SetChartPalette(0);
    BoardingTest::TearDown();
  }
  // Sets the colours of the window and of the chart together, since a picture shows both, and
  // draws after a Pump so the change has been taken in.
  void Expect(const char* name, int32_t scheme) {
    UI::SetColorScheme(scheme);
    SetChartPalette(uint8_t(scheme));
    Pump();
    Image picture;
    ASSERT_NO_FATAL_FAILURE(DrawWindow(picture));
    testdata::ExpectMatchesReferenceIn(picture, "tests/screens/settings/data", name);
  }
};

TEST_F(ShipPicturesTest, PagesPopupAndBoardingFormsByDayDuskAndNight) {
  // With this device the boarding form is drawn with its AIS position switch.
  AppSettings::Instance().posDev = 1;
  // Each page built in the scheme it is shown in: the rows take the scheme's
  // colours when they are made.
  const auto reopen = [this](const char16_t* label, int32_t scheme) {
    UI::SetColorScheme(scheme);
    SetChartPalette(uint8_t(scheme));
    // The shown page must be one step below the ship page, which is where its link is. The scheme
    // is set before the click, so the new rows are made in it.
    ClickView(Block()->pack.FindView(UI::FormTitle::kBackId));
    ClickRow(label);
  };
  OpenPage(u"本船设置");
  Expect("own_ship_day", 0);
  const struct {
    const char16_t* page;
    const char* name;
    int32_t scheme;
  } pages[] = {{u"本船设置", "own_ship_dusk", 1},
               {u"本船设置", "own_ship_night", 2},
               {u"他船设置", "other_ships_day", 0},
               {u"他船设置", "other_ships_dusk", 1},
               {u"他船设置", "other_ships_night", 2}};
  for (const auto& p : pages) {
    reopen(p.page, p.scheme);
    Expect(p.name, p.scheme);
  }
  // The popup and the forms over the page as made by day.
  reopen(u"他船设置", 0);
  HeadingPopupTest::SetOwnHeading(4550);
  UI::ShowManualHeadingPopup(root());
  Expect("heading_popup_night", 2);
  UI::CloseManualHeadingPopup();
  PickTarget(0);
  Open<UI::BoardSetting>(UI::MakeBoardSetting());
  Expect("board_setting_day", 0);
  root().CloseTopForm();
  Open<UI::ExitBoard>(UI::MakeExitBoard());
  Expect("exit_board_night", 2);
  root().CloseTopForm();
}

}  // namespace
}  // namespace Velmar::test

namespace Velmar::test {
namespace {

// Choices made in the window through the root page and the panel form,
// opened from the tool bar, then the program run twice on a home holding
// that settings store, on the X server, the first run ended by TERM: each
// run reads its position from the Wi-Fi server the page chose, the choices
// stay stored, and the second run's column shows the order the form made.
// Runs when PELORIN_PROGRAM and DISPLAY are set (the CTest entry
// settings_round_trip_under_xvfb sets them).
class SettingsRoundTripUnderXTest : public SettingsPagesTest {
 protected:
  // A press held until the row lifts, a drag to y and the release.
  void DragRow(uiBlock* row, float toY) {
    const uiView& g = row->pack.rootGroup();
    const float x = row->pack.originX + (g.frame.left + g.frame.right) / 3;
    const float y = row->pack.originY + (g.frame.top + g.frame.bottom) / 2;
    Move(x, y);
    SyntheticInput::MouseButton(host(), 1, true, x, y);
    Pump();
    // The press has to rest without moving first; moving at once would not lift the row.
    Run(520);
    // The way is cut into twenty equal steps with time in between, so the row passes its
    // neighbours one after another. From 300 to 100 the first step is at 290 and the last at 100.
    for (int i = 1; i <= 20; ++i) {
      SyntheticInput::MouseMove(host(), x, y + (toY - y) * float(i) / 20);
      Pump();
      Run(10);
    }
    SyntheticInput::MouseButton(host(), 1, false, x, toY);
    Pump();
    Run(600);
  }
  void ClickBlock(uiBlock* row) {
    const uiView& g = row->pack.rootGroup();
    Click(row->pack.originX + (g.frame.left + g.frame.right) / 3,
          row->pack.originY + (g.frame.top + g.frame.bottom) / 2);
  }
};

TEST_F(SettingsRoundTripUnderXTest, PageAndFormChoicesSurviveTwoRuns) {
  const char* program = std::getenv("PELORIN_PROGRAM");
  const char* display = std::getenv("DISPLAY");
  if (!program || !display || !*display) GTEST_SKIP() << "needs the program and Xvfb";
  LoopbackListener server;
  ASSERT_TRUE(server.ok());
  AppSettings& s = AppSettings::Instance();
  // The record starts with values other than those chosen below, so the stored 1, 2 and 1 can only
  // come from the clicks.
  s.posDev = 0;
  s.wifiHost = "127.0.0.1";
  s.wifiPort = server.port();
  s.aisEnabled = false;
  s.rotSetting = 0;
  UI::SettingsPageBuilders()[UI::kRootPage] = UI::MakeSettingsRootPage;
  OpenSettings();

  // The Wi-Fi server as the form shows it, saved.
  ClickRow(u"WIFI设备");
  auto* serverForm = dynamic_cast<uiForm*>(root().FindView(1000));
  ASSERT_NE(serverForm, nullptr);
  ClickView(serverForm->innerPack().FindView(5));
  EXPECT_EQ(Stored("PosDev"), "1");
  ClickRow(u"ROT來源");
  Choose(2);
  EXPECT_EQ(Stored("ROTSetting"), "2");
  ClickRow(u"船位服务");
  EXPECT_EQ(Stored("AisEnabled"), "1");

  // "本船信息" dragged first, then "连接状态" switched off.
  ClickRow(u"面板设置");
  auto* form = dynamic_cast<UI::FunctionForm*>(root().FindView(UI::FunctionForm::kFormId));
  ASSERT_NE(form, nullptr);
  auto& rows = form->rows->shelfModel()->blocks;
  ASSERT_GE(rows.size(), 5u);  // the window's six panels, or the form's seven
  ASSERT_EQ(rows[4]->Key(), 4);
  // The row is let go 20 above the first one, so it lands in front of all the others. The keys
  // move with their rows, which puts key 0 second, and that is the row switched off next.
  DragRow(rows[4], rows[0]->pack.originY - 20);
  ASSERT_EQ(rows[0]->Key(), 4);
  ClickBlock(rows[1]);
  const std::string panels = Stored(kPanelSettingKey.data());
  // Only the start of the text is compared, since the number of panels after the first two depends
  // on where the form was opened.
  EXPECT_EQ(panels.find(R"({"panels":[{"panel":4,"visible":true},{"panel":0,"visible":false},)"), 0u) << panels;
  ClickView(form->innerPack().FindView(UI::FormTitle::kCloseId));
  EXPECT_EQ(root().FindView(UI::FunctionForm::kFormId), nullptr);
  // Saving the server form set up this process's own Wi-Fi client. It is taken off so it does not
  // connect to the server in place of the program started below.
  if (NetManager::Instance().IsRunning()) {
    NetManager::Instance().Remove(&g_wifiClient);
  } else {
    NetManager::Instance().Unregister(&g_wifiClient);
  }
  // Takes and closes connections already waiting until none comes any more. One left over would be
  // accepted in the first run and pass for the program's.
  for (int fd = server.Accept(200); fd >= 0; fd = server.Accept(200)) ::close(fd);

  // The store on a home of its own, where the program asks nothing first.
  testdata::TempFolder home("settings-round-trip");
  const std::string store = home.File("Velmar.Pilot/.velmar.cfg");
  std::filesystem::create_directories(home.File("Velmar.Pilot"));
  std::filesystem::copy_file(EngineAppDir() + ".velmar.cfg", store);
  {
    // The inner scope closes this connection before the program opens the same file.
    KvTable copy;
    ASSERT_TRUE(copy.Open(store, "config"));
    copy.Set("Agreement", "1");
    copy.Set("ScreenSize", "15");
  }

  // The column: the right 200 pixels at 15 inches, below the title bar
  // with its clock.
  const auto columnOf = [](Image& image, Image& column) {
    constexpr int kColumnPx = 200;
    constexpr int kTitlePx = 32;
    Canvas canvas;
    if (!column.Create(kColumnPx, image.height - kTitlePx) || !canvas.BeginImage(column)) return false;
    canvas.BeginDraw();
    // The image is drawn shifted so its right end falls into the narrow column. For a width of
    // 1280 the shift is 200 - 1280 = -1080, which brings pixel 1080 to the left edge, and the
    // title bar ends up above the top.
    canvas.DrawImageAt(image, float(kColumnPx - image.width), -float(kTitlePx), 1);
    canvas.EndDraw();
    return true;
  };
  test::XTestInput x;
  ASSERT_TRUE(x.ok()) << "needs the X server's XTEST extension";
  const std::string shot = home.File("column.png");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const std::string out = home.File("run" + std::to_string(run) + ".log");
    const pid_t pid = SpawnProgram(
        program, home.path(), run == 2 ? std::vector<std::string>{"--capture", shot} : std::vector<std::string>{}, out);
    ASSERT_GT(pid, 0);
    const int peer = server.Accept(120000);
    std::string text;
    const bool framed =
        WaitFor([&] { return ReadFile(out, text) && text.find("first frame:") != std::string::npos; }, 120000);
    // The second run goes on until the screen shows the column the form
    // made.
    bool shown = true;
    if (framed && run == 2) {
      shown = WaitFor(
          [&] {
            Image screen, column;
            std::string why;
            // This comparison returns its result instead of reporting a failure, so it can be
            // repeated until the screen has caught up.
            return x.Shot(screen) && columnOf(screen, column) &&
                   testdata::MatchesReferenceIn(column, "tests/screens/settings/data", "pelorin_reordered_column", why);
          },
          120000);
    }
    ::kill(pid, SIGTERM);
    int status = -1;
    // The program is ended and waited for before the results are judged, so a failed check does
    // not leave it running.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The log is read again now that the program has ended, so the messages below carry its last
    // lines as well.
    ReadFile(out, text);
    if (peer >= 0) ::close(peer);
    EXPECT_GE(peer, 0) << "the program never connected to the chosen server\n" << text;
    ASSERT_TRUE(framed) << text;
    EXPECT_TRUE(shown) << "the screen never showed the reordered column";
    // The program must leave by itself with status 0. Being killed by the signal would not count,
    // since TERM is meant to end it in an orderly way.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << text;
  }
  KvTable after;
  ASSERT_TRUE(after.Open(store, "config"));
  // After two full runs the store must still hold what was clicked; a run that wrote its own
  // defaults back would show here.
  EXPECT_EQ(after.Get("PosDev"), "1");
  EXPECT_EQ(after.Get("WifiPort"), std::to_string(server.port()));
  EXPECT_EQ(after.Get("ROTSetting"), "2");
  EXPECT_EQ(after.Get("AisEnabled"), "1");
  EXPECT_EQ(after.Get(kPanelSettingKey), panels);

  // The frame the second run showed last.
  std::string png;
  ASSERT_TRUE(ReadFile(shot, png));
  Image image, column;
  ASSERT_TRUE(image.Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(columnOf(image, column));
  testdata::ExpectMatchesReferenceIn(column, "tests/screens/settings/data", "pelorin_reordered_column");
}

}  // namespace
}  // namespace Velmar::test
