// Every form and dialog of the program, opened through its screens' own
// openers in the main chart window on SDL's dummy video driver, at the
// screen sizes the settings allow on small, middle and large screens in
// pixels: each lies inside the window with its title bar and every button,
// and the label, value, chevron and switch of every settings row stay
// apart. The user stores live in a temporary home.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/frame_screens.h"
#include "app/layer_factory.h"
#include "app/shell_settings_targets.h"
#include "core/text_util.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"
#include "platform/window_event.h"
#include "screens/info/about_form.h"
#include "screens/info/bk_ais.h"
#include "screens/info/his_db_form.h"
#include "screens/info/playback.h"
#include "screens/info/search_list.h"
#include "screens/routes/object_list_block.h"
#include "screens/routes/route_block.h"
#include "screens/routes/tool_bar.h"
#include "screens/routes/tool_others.h"
#include "screens/routes/version_form.h"
#include "screens/settings/com_setting_form.h"
#include "screens/settings/device_forms.h"
#include "screens/settings/heading_popup.h"
#include "screens/settings/settings_block.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"
#include "tests/app/chart_window_fixture.h"
#include "tests/support/image_compare.h"
#include "tests/support/image_crop.h"
#include "ui/color_scheme.h"
#include "ui/form.h"
#include "ui/form_title.h"
#include "ui/measure_canvas.h"
#include "ui/message_form.h"
#include "ui/slider_view.h"
#include "ui/trans_shelf.h"

namespace Velmar::test {
namespace {

struct ScreenCase {
  int width;
  int height;
  float inches;
};

// The screens in pixels and the sizes in inches the settings allow.
const std::pair<int, int> kPixels[] = {{1280, 800}, {1920, 1080}, {3840, 2160}};
const float kInches[] = {10, 15, 24, 32};

constexpr uint32_t kSettingsButton = 102, kRoutesButton = 108, kShipsButton = 107, kPlotsButton = 164;
constexpr uint32_t kBoardingButton = 133, kRangeRingButton = 169;
constexpr uint32_t kTarget = 412000001;

bool HasArea(const RectF& r) { return r.right > r.left && r.bottom > r.top; }

bool Inside(const RectF& inner, const RectF& outer) {
  constexpr float kSlack = 0.5f;  // layout rounding
  return inner.left >= outer.left - kSlack && inner.right <= outer.right + kSlack && inner.top >= outer.top - kSlack &&
         inner.bottom <= outer.bottom + kSlack;
}

bool Disjoint(const RectF& a, const RectF& b) {
  return !HasArea(a) || !HasArea(b) || a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
}

RectF Moved(const RectF& r, float dx, float dy) { return RectF{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

RectF Common(const RectF& a, const RectF& b) {
  return RectF{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
}

std::string Text(const RectF& r) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.0f, %.0f, %.0f, %.0f)", r.left, r.top, r.right, r.bottom);
  return text;
}

// What the user must see and reach: a title bar, or a view with a tap of its
// own (buttons and fields).
bool MustBeSeen(uiView* v) {
  if (v->visibility != uiView::kVisible || !HasArea(v->frame)) return false;
  if (dynamic_cast<UI::FormTitle*>(v)) return true;
  return v->OnClick && !IsNoOperation(v->OnClick);
}

// Holds the label, value, chevron and switch of each settings row in the
// shelf inside the row and apart.
void ExpectRowsApart(uiShelf& shelf, const std::string& where) {
  Canvas& canvas = GetMeasureCanvas().canvas;
  for (uiBlock* block : shelf.shelfModel()->blocks) {
    UI::RowLayout l;
    std::u16string label;
    if (auto* row = dynamic_cast<UI::BkStNormalItem*>(block)) {
      l = row->LayOut(&canvas);
      label = row->label;
    } else if (auto* sw = dynamic_cast<UI::BkStSwitchItem*>(block)) {
      l = sw->LayOut(&canvas);
      label = sw->label;
    } else {
      continue;
    }
    if (!HasArea(l.body)) continue;  // never shown
    const std::string row = where + " row " + ToNarrow(label);
    EXPECT_FALSE(l.label.empty()) << row;
    const RectF elements[] = {l.labelBox, l.valueBox, l.chevronBox, l.switchBox};
    for (size_t i = 0; i < 4; ++i) {
      if (!HasArea(elements[i])) continue;
      EXPECT_TRUE(Inside(elements[i], l.body)) << row << ": element " << i << " " << Text(elements[i]);
      for (size_t j = i + 1; j < 4; ++j) {
        EXPECT_TRUE(Disjoint(elements[i], elements[j])) << row << ": elements " << i << " and " << j;
      }
    }
  }
}

// Holds every title bar and button of the pack inside shown (window pixels),
// entering the forms within, and the rows of its shelves apart.
void ExpectReachable(uiPack& pack, const RectF& shown, const std::string& where) {
  for (const auto& [id, v] : pack.views()) {
    const RectF r = Moved(v->frame, pack.originX, pack.originY);
    if (dynamic_cast<uiSliderView*>(v) && MustBeSeen(v)) {
      // A slider's frame reaches past what it draws for the finger's sake:
      // its track along the middle must show.
      const float middle = (r.top + r.bottom) / 2;
      EXPECT_TRUE(Inside(RectF{r.left, middle, r.right, middle}, shown))
          << where << ": slider " << id << " at " << Text(r) << " outside " << Text(shown);
    } else if (MustBeSeen(v)) {
      EXPECT_TRUE(Inside(r, shown)) << where << ": view " << id << " at " << Text(r) << " outside " << Text(shown);
    }
    if (auto* inner = dynamic_cast<uiForm*>(v); inner && v->visibility == uiView::kVisible && HasArea(r)) {
      ExpectReachable(inner->innerPack(), Common(shown, r), where);
    }
    if (auto* shelf = dynamic_cast<uiShelf*>(v)) ExpectRowsApart(*shelf, where);
  }
}

class FormsFitTest : public ChartWindowTest {
 public:
  void SetUp() override {
    AppSettings::Instance() = AppSettings{};
    // A server address as long as they come: the widest value of a row.
    AppSettings::Instance().wifiHost = "192.168.100.200";
    AppSettings::Instance().wifiPort = 10110;
    ShellSettingsTargets().SetPixelSize(kUiDefaultScale);
    ChartWindowTest::SetUp();  // the program's composition
  }
  void TearDown() override {
    ChartWindowTest::TearDown();
    TheFrameScreens() = FrameScreens{};
    UI::PanelBlockMakers().clear();
    UI::SettingsPageBuilders().clear();
    UI::NumberInputOpener() = nullptr;
    UI::TheOtherToolScreens() = UI::OtherToolScreens{};
    g_ownShip.ownMmsi = kNoMmsi;
    {
      MutexLock lock(g_targetRegistry.mutex);
      g_targetRegistry.pickedMmsi = kNoMmsi;
    }
    AppSettings::Instance() = AppSettings{};
    ShellSettingsTargets().SetPixelSize(kUiDefaultScale);
  }

  // The window at the screen's size in pixels and its size in inches, as
  // the display page sets them.
  void UseScreen(const ScreenCase& s) {
    WindowEvent resize;
    resize.kind = WindowEventKind::kResize;
    resize.width = s.width;
    resize.height = s.height;
    window->window().HandleEvent(resize);
    AppSettings& settings = AppSettings::Instance();
    settings.screenSize = s.inches;
    settings.UpdatePixelSize(s.width, s.height);
    ShellSettingsTargets().SetPixelSize(settings.pixelSizeMm);
    Run(20);
    ASSERT_FLOAT_EQ(root().scale, settings.pixelSizeMm);
  }

  // What a tap on the view does.
  void Tap(uiView* v) {
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->OnClick);
    auto click = v->OnClick;
    click(v, (v->frame.left + v->frame.right) / 2, (v->frame.top + v->frame.bottom) / 2);
    root().Layout();
  }
  // The top form, or null.
  uiForm* TopForm() {
    uiView* wrapper = root().FindView(root().nextFormId() - 1);
    return wrapper && wrapper->ChildCount() == 1 ? dynamic_cast<uiForm*>(wrapper->ChildAt(0)) : nullptr;
  }
  uiBlock* PanelBlock() {
    auto& blocks = EditShelf().shelfModel()->blocks;
    return blocks.empty() ? nullptr : blocks[0];
  }

  std::vector<uiView*> OnTop() { return root().rootGroup().children(); }

  // Holds whatever opened above `before` (forms, modeless views, popups)
  // inside the window with its titles and buttons, and the block of the
  // side panel too.
  void ExpectShownFits(const std::vector<uiView*>& before, const std::string& what) {
    const RectF window = root().rootGroup().frame;
    for (uiView* v : OnTop()) {
      if (std::find(before.begin(), before.end(), v) != before.end() || v->id == kUiToastId) continue;
      uiView* shown = v->id >= kUiFirstFormWrapperId && v->ChildCount() == 1 ? v->ChildAt(0) : v;
      EXPECT_TRUE(Inside(shown->frame, window)) << what << " at " << Text(shown->frame);
      if (auto* form = dynamic_cast<uiForm*>(shown)) {
        ExpectReachable(form->innerPack(), Common(window, shown->frame), what);
      }
    }
    if (uiBlock* block = PanelBlock()) {
      ExpectReachable(block->pack, Common(window, EditShelf().frame), what + " (side panel)");
    }
  }

  // Closes what opened above `before`: forms through the form stack, the
  // heading popup through its own close, other views as modeless views.
  void CloseAllAbove(const std::vector<uiView*>& before) {
    while (root().CloseTopForm()) {
    }
    UI::CloseManualHeadingPopup();
    for (uiView* v : OnTop()) {
      if (std::find(before.begin(), before.end(), v) != before.end() || v->id == kUiToastId) continue;
      if (!root().CloseModeless(v->id)) root().RemoveView(v->id, true);
    }
    root().Layout();
  }

  // Opens what `open` opens, holds it and closes it again. It must have put
  // `views` views over the window (the toast aside), any number for kAny.
  static constexpr size_t kAny = ~size_t(0);
  void Check(const std::string& what, size_t views, const std::function<void()>& open) {
    SCOPED_TRACE(what);
    const std::vector<uiView*> before = OnTop();
    open();
    root().Layout();
    ExpectShownFits(before, what);
    const std::vector<uiView*> after = OnTop();
    const auto added = std::count_if(after.begin(), after.end(), [&before](uiView* v) {
      return v->id != kUiToastId && std::find(before.begin(), before.end(), v) == before.end();
    });
    if (views != kAny) {
      EXPECT_EQ(size_t(added), views) << what;
    }
    CloseAllAbove(before);
  }

  // Every settings page, and what each of its rows opens.
  void CheckSettingsPages() {
    Tap(root().FindView(kSettingsButton));
    auto* block = dynamic_cast<UI::BkSettings*>(PanelBlock());
    ASSERT_NE(block, nullptr);
    const std::pair<int32_t, const char16_t*> pages[] = {
        {UI::kRootPage, u"设置"},        {UI::kDisplayPage, u"显示设置"},
        {UI::kChartPage, u"海图设置"},   {UI::kShipDisplayPage, u"船舶设置"},
        {UI::kOwnShipPage, u"本船设置"}, {UI::kOtherShipsPage, u"他船设置"},
        {UI::kSafetyPage, u"安全设置"}};
    for (const auto& [id, title] : pages) {
      block->pageRoot->Push(id, title);
      root().Layout();
      const std::string page = ToNarrow(title);
      Check(page, 0, [] {});
      auto* shown = dynamic_cast<UI::TransShelf*>(block->pageRoot->ChildAt(0));
      ASSERT_NE(shown, nullptr) << page;
      for (size_t i = 0; i < shown->shelfModel()->blocks.size(); ++i) {
        auto* row = dynamic_cast<UI::BkStNormalItem*>(shown->shelfModel()->blocks[i]);
        if (!row || !row->pack.rootGroup().OnClick) continue;
        Check(page + " / " + ToNarrow(row->label), kAny, [this, row] { Tap(&row->pack.rootGroup()); });
        // A row that led to another page: back, the page is built anew.
        if (block->pageRoot->ChildAt(0) != shown) block->pageRoot->Pop();
        root().Layout();
        shown = dynamic_cast<UI::TransShelf*>(block->pageRoot->ChildAt(0));
        ASSERT_NE(shown, nullptr) << page;
      }
    }
  }

  // The forms the route, plot, search and information screens open.
  void CheckOtherForms() {
    Check("agreement", 1, [this] { UI::OpenAgreementUnlessAccepted(root(), nullptr); });
    Check("about page", 1, [this] { UI::OpenAboutPage(root()); });
    Check("notice message", 1, [this] {
      std::string notice;
      for (int i = 0; i < 20; ++i) notice += "北槽航道 12 号至 18 号灯浮之间进行疏浚作业，过往船舶减速慢行。";
      UI::ShowMessage(root(), "通告", notice);
    });
    Check("route list", 0, [this] { Tap(root().FindView(kRoutesButton)); });
    EXPECT_NE(dynamic_cast<UI::BkNewRoute*>(PanelBlock()), nullptr);
    Check("new route", 1, [this] {
      Tap(root().FindView(kRoutesButton));
      Tap(PanelBlock()->pack.FindView(UI::BkNewRoute::kAddId));
    });
    Check("plot list", 0, [this] { Tap(root().FindView(kPlotsButton)); });
    EXPECT_NE(dynamic_cast<UI::BkObjectList*>(PanelBlock()), nullptr);
    Check("new plot", 1, [this] {
      Tap(root().FindView(kPlotsButton));
      Tap(PanelBlock()->pack.FindView(UI::BkObjectList::kAddId));
    });
    Check("ship search", 0, [this] {
      Tap(root().FindView(kShipsButton));
      auto* search = dynamic_cast<UI::BkAIS*>(PanelBlock());
      ASSERT_NE(search, nullptr);
      search->list->searchModel->SetResults({"413000003;COSCO STAR", "413000004;COSCO 海洋"});
      search->list->Reload();
      EditShelf().Reload();
    });
    Check("history files", 1, [this] { UI::HisDbForm::Open(root(), {"20231113", "20231114"}, "20231114", nullptr); });
    Check("playback speed", 2, [this] {
      UI::Playback::Open(&root().rootGroup());
      auto* bar = dynamic_cast<UI::Playback*>(root().FindView(UI::Playback::kBarId));
      ASSERT_NE(bar, nullptr);
      root().Layout();
      Tap(bar->innerPack().FindView(UI::Playback::kSpeedId));
    });
    Check("weather", 1, [this] {
      const nlohmann::json record = {{"wFlag", "3"},
                                     {"area", "伶仃洋"},
                                     {"forecastTime", "24"},
                                     {"weatherPhenomena", "午后局部有阵雨，能见度短时下降"}};
      UI::TheOtherToolScreens().showWeather(
          root(), nlohmann::json::from_msgpack(nlohmann::json::to_msgpack({{"data", {record, record}}})));
    });
    Check("ship card", 1, [this] {
      AddTarget(kTarget, kCx, kCy);
      MapTipShower()(kTarget, kCx, kCy);
    });
    Check("range rings", 1, [this] { Tap(root().FindView(kRangeRingButton)); });
    Check("virtual boarding", 1, [this] {
      AddTarget(kTarget, kCx, kCy);
      {
        MutexLock lock(g_targetRegistry.mutex);
        g_targetRegistry.pickedMmsi = kTarget;
      }
      Tap(root().FindView(kBoardingButton));
    });
    Check("end of boarding", 1, [this] {
      g_ownShip.ownMmsi = kTarget;
      Tap(root().FindView(kBoardingButton));
      g_ownShip.ownMmsi = kNoMmsi;
    });
    Check("serial ports", 2, [this] {
      ASSERT_TRUE(UI::OpenComSettingForm(&root().rootGroup(), nullptr));
      Tap(TopForm()->innerPack().FindView(UI::COMSettingForm::kChooseId));
    });
    Check("new version", 1, [this] {
      auto form = UI::VersionForm::Make(nlohmann::json{{"note", "修复若干问题\n提高稳定性"}, {"url", "u"}});
      ASSERT_NE(form, nullptr);
      if (root().OpenForm(form.get(), UI::ColorFromWord(0x50000000), false)) form.release();
    });
  }
};

TEST_F(FormsFitTest, EveryFormFitsTheWindowAtEveryScreenSize) {
  for (const auto& [width, height] : kPixels) {
    for (const float inches : kInches) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(int(inches)) +
                   " inches");
      ASSERT_NO_FATAL_FAILURE(UseScreen(ScreenCase{width, height, inches}));
      ASSERT_NO_FATAL_FAILURE(CheckSettingsPages());
      ASSERT_NO_FATAL_FAILURE(CheckOtherForms());
    }
  }
}

// The agreement at 15 inches on 1920 x 1080, title and buttons on the screen,
// and the settings root page at 24 inches, its values clear of their labels
// and no label cut, as the window draws them.
TEST_F(FormsFitTest, AgreementAndSettingsPagePictures) {
  struct Case {
    const char* name;
    ScreenCase screen;
    std::function<RectF()> open;  // returns the part of the window to hold
  };
  const Case cases[] = {
      {"agreement_1920x1080_15in",
       {1920, 1080, 15},
       [this] {
         UI::OpenAgreementUnlessAccepted(root(), nullptr);
         return TopForm()->frame;
       }},
      {"settings_root_1920x1080_24in",
       {1920, 1080, 24},
       [this] {
         Tap(root().FindView(kSettingsButton));
         return EditShelf().frame;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(UseScreen(c.screen));
    const std::vector<uiView*> before = OnTop();
    const RectF part = c.open();
    root().Layout();
    Run(100);
    Image frame, picture;
    ASSERT_TRUE(frame.Create(c.screen.width, c.screen.height));
    Canvas canvas;
    ASSERT_TRUE(canvas.BeginImage(frame));
    canvas.BeginDraw();
    window->window().DrawFrame(canvas, c.screen.width, c.screen.height);
    canvas.EndDraw();
    canvas.ReleaseResources();
    ImageLock lock;
    ASSERT_TRUE(lock.Lock(&frame));
    ASSERT_NO_FATAL_FAILURE(testdata::CropInto(lock.data, size_t(lock.stride), part, picture));
    testdata::ExpectMatchesReferenceIn(picture, "tests/screens/info/data", c.name);
    CloseAllAbove(before);
  }
}

}  // namespace
}  // namespace Velmar::test
