// The route list and the route block in the main chart window, driven through
// the tool bar and the block's own handlers on SDL's dummy video driver, over
// real route stores in a temporary folder and the settings store of the
// temporary home.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/chart_object_editing.h"
#include "app/shell_settings_targets.h"
#include "app/shell_ui_root.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "layers/edit_object.h"
#include "nav/nav_queries.h"
#include "nav/route_store.h"
#include "screens/routes/input_form.h"
#include "screens/routes/route_block.h"
#include "screens/routes/route_list.h"
#include "screens/routes/route_screens.h"
#include "screens/routes/tool_bar.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/app/chart_window_fixture.h"
#include "tests/support/image_compare.h"
#include "ui/color_scheme.h"
#include "ui/confirm_form.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/toast.h"

namespace Velmar::test {
namespace {

// Checks that the route panel keeps the two route stores, the saved settings RouteName,
// RouteLocation and RouteReverse, and the chart's edit state in step. The tests fill the local and
// shared stores with two-point routes, open the panel with a click, call the block's handlers and
// then read back rows, toasts, forms and settings. Routes stored while the panel is open reach its
// rows through ReloadRoutes. The small block declared here only occupies the mark editor's key in
// the side panel. Settings, stores and screen hooks are process-wide, so the fixture resets them.
class MarkEditorStandIn : public SidePanelBlock {
 public:
  int32_t Key() const override { return kMarkEditorPanel; }
  float Width() const override { return 100; }
  float Height() const override { return 50; }
};

class RouteBlockTest : public ChartWindowTest {
 public:
  void SetUp() override {
    // Starts from default settings before the window is set up, so no route is active from an
    // earlier test.
    AppSettings::Instance() = AppSettings{};
    ChartWindowTest::SetUp();
    UI::SetColorScheme(0);
    SetShellUiRoot(&root());
    ASSERT_TRUE(LocalRouteStore().OpenFile(files.File("localRoute.lst")));
    ASSERT_TRUE(SharedRouteStore().OpenFile(files.File("route.lst")));
  }
  // The shell root goes first because it points into the window. Stores, screen hooks and settings
  // outlive the window and are emptied after it, so no route or selection carries over.
  void TearDown() override {
    SetShellUiRoot(nullptr);
    ChartWindowTest::TearDown();
    LocalRouteStore().Clear();
    SharedRouteStore().Clear();
    UI::PanelBlockMakers().clear();
    TheChartScreens().makeRoutePanel = nullptr;
    TheChartScreens().reloadRouteList = nullptr;
    AppSettings::Instance() = AppSettings{};
  }

  // The name has to exist before points can be saved under it. A failed assert leaves only this
  // helper, and the calling test goes on.
  static void MakeRoute(RouteStore& store, const std::string& name) {
    ASSERT_GE(store.CreateRoute(name), 0);
    nlohmann::json props = nlohmann::json::array();
    const std::vector<IntPoint> points{IntPoint{1000000, 2000000}, IntPoint{3000000, 2500000}};
    ASSERT_TRUE(store.SaveRoute(name, points, props));
  }
  // Clicks a fixed place in the window and accepts the result only when the side panel then holds
  // exactly one block, so it has to be called while the panel is empty.
  UI::BkNewRoute* Open() {
    Click(25, 760);
    auto& blocks = EditShelf().shelfModel()->blocks;
    return blocks.size() == 1 ? dynamic_cast<UI::BkNewRoute*>(blocks[0]) : nullptr;
  }
  std::vector<std::string> Rows(UI::BkNewRoute& block) {
    std::vector<std::string> out;
    for (const auto& row : block.routeList()->routeModel()->rows) {
      // "#" marks a group title, "s:" a shared and "l:" a local route, so equal names in both
      // stores can be told apart.
      out.push_back((row.isHeader ? "#" : row.isShared ? "s:" : "l:") + ToNarrow(row.text));
    }
    return out;
  }
  std::u16string Toast() {
    // A redraw is forced and the window runs for a while, so that a toast just raised is in the UI
    // tree. An absent or hidden toast gives an empty text; visibility 0 means shown.
    root().redraw = true;
    Run(20);
    auto* toast = dynamic_cast<uiToast*>(root().FindView(kUiToastId));
    return toast && toast->visibility == 0 ? toast->text : u"";
  }
  template <class F>
  F* TopForm() {
    uiView* wrapper = root().FindView(root().nextFormId() - 1);
    return wrapper ? dynamic_cast<F*>(wrapper->ChildAt(0)) : nullptr;
  }
  // Reads the settings store and not AppSettings, so it shows what was saved. Values come back as
  // text, hence "0" and "1".
  std::string Stored(const char* key) { return SettingsStore().Get(key); }
  uiView* ButtonOf(UI::BkNewRoute& block, uint32_t id) { return block.pack.FindView(id); }

  testdata::TempFolder files{"pelorin-route-block"};
};

TEST_F(RouteBlockTest, TheListShowsBothGroupsAndMarksTheSelectedNameTwice) {
  UI::BkNewRoute* block = Open();
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(Rows(*block).empty());

  MakeRoute(SharedRouteStore(), "甲");
  MakeRoute(SharedRouteStore(), "乙");
  block->ReloadRoutes();
  // A store without routes gets no group title.
  EXPECT_EQ(Rows(*block), (std::vector<std::string>{"#共享航线", "s:甲", "s:乙"}));

  MakeRoute(LocalRouteStore(), "乙");
  ASSERT_TRUE(SelectLocalRoute("乙"));
  block->ReloadRoutes();
  EXPECT_EQ(Rows(*block), (std::vector<std::string>{"#我的航线", "l:乙", "#共享航线", "s:甲", "s:乙"}));
  UI::RouteModel& model = *block->routeList()->routeModel();
  // The model keeps the selection as a bare name, so the rows of both groups can match it.
  EXPECT_EQ(model.selectedName, "乙");
  float w = 0, h = 0;
  model.ItemSize(0, &w, &h);
  // Row 0 is a title and row 1 a route. Both heights are divided by the root's scale.
  EXPECT_FLOAT_EQ(h, 10 / root().scale);
  model.ItemSize(1, &w, &h);
  EXPECT_FLOAT_EQ(h, 8 / root().scale);

  // Group titles report nothing; a route row reports its name and store.
  std::vector<std::string> chosen;
  block->routeList()->onRouteChosen = [&chosen](const std::string& name, bool shared) {
    chosen.push_back(name + (shared ? " s" : " l"));
  };
  // There are five rows, so index 5 is past the end. Like the two titles it reports nothing, which
  // leaves three reports from six taps.
  for (uint32_t i = 0; i < 6; ++i) model.TapRow(i);
  EXPECT_EQ(chosen, (std::vector<std::string>{"乙 l", "甲 s", "乙 s"}));
}

TEST_F(RouteBlockTest, SelectingReversingAndDeletingKeepTheThreeKeys) {
  MakeRoute(SharedRouteStore(), "共");
  MakeRoute(LocalRouteStore(), "本");
  UI::BkNewRoute* block = Open();
  ASSERT_NE(block, nullptr);

  // Cancelling is confirmed even when no route is active, while reversing needs one.
  block->CancelRoute();
  EXPECT_EQ(Toast(), u"当前航线已取消");
  block->ReverseRoute();
  EXPECT_EQ(Toast(), u"还没有选择航线");

  block->SelectRoute("共", true);
  EXPECT_EQ(SharedRouteStore().GetSelectedName(), "共");
  EXPECT_EQ(Stored("RouteName"), "共");
  // "0" stands for the shared store and "1" for the local one. "0" is also what remains after the
  // active route is deleted, so it says nothing without RouteName.
  EXPECT_EQ(Stored("RouteLocation"), "0");
  EXPECT_FALSE(MonitoredRouteIsLocal.load());
  EXPECT_FALSE(TheChartUiState().followOwnShip);
  EXPECT_EQ(UI::RootStateWord().load(), 2);
  block->ReverseRoute();
  EXPECT_EQ(Toast(), u"航线已经反转");
  EXPECT_EQ(Stored("RouteReverse"), "1");

  // The same route comes back after a restart, reversed as stored.
  DeselectRoutes();
  SharedRouteStore().Load(files.File("route.lst"));
  // A new AppSettings read from the store replays a program start: only what was really saved can
  // select and reverse the route again.
  AppSettings restarted;
  restarted.ReadFrom(SettingsStore());
  restarted.ApplyActiveRoute(ShellSettingsTargets());
  EXPECT_EQ(SharedRouteStore().GetSelectedName(), "共");
  EXPECT_TRUE(SharedRouteStore().SelectedReversed());
  EXPECT_TRUE(LocalRouteStore().GetSelectedName().empty());
  block->ReloadRoutes();

  block->SelectRoute("本", false);
  EXPECT_EQ(Stored("RouteLocation"), "1");
  EXPECT_TRUE(SharedRouteStore().GetSelectedName().empty());
  block->ReverseRoute();
  // Choosing another route kept the saved "1", so this reversal flips it back to "0".
  EXPECT_EQ(Stored("RouteReverse"), "0");
  // No such local route exists. The failure is told, and the settings keep the route chosen
  // before.
  block->SelectRoute("无", false);
  EXPECT_EQ(Toast(), u"选择航线失败");
  EXPECT_EQ(Stored("RouteName"), "本");

  // Delete asks first; the deleted active route leaves RouteReverse alone.
  block->SelectRoute("本", false);
  // Set in the store and in memory, so that deleting the route would show up if it saved either
  // one as false.
  SettingsStore().SetBool("RouteReverse", true);
  AppSettings::Instance().routeReverse = true;
  block->DeleteRoute(ButtonOf(*block, UI::BkNewRoute::kDeleteId));
  auto* confirm = TopForm<ConfirmForm>();
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title, u"删除操作");
  // The deletion hangs on the form closing with this flag set; the checks below see its result at
  // once.
  confirm->confirmed = true;
  root().CloseTopForm();
  EXPECT_TRUE(LocalRouteStore().GetNames().empty());
  EXPECT_EQ(Stored("RouteName"), "");
  EXPECT_EQ(Stored("RouteLocation"), "0");
  EXPECT_EQ(Stored("RouteReverse"), "1");
  EXPECT_EQ(Rows(*block), (std::vector<std::string>{"#共享航线", "s:共"}));
}

TEST_F(RouteBlockTest, AddRefusesBlankAndTakenNamesThenOpensTheEditor) {
  MakeRoute(SharedRouteStore(), "共享");
  UI::BkNewRoute* block = Open();
  ASSERT_NE(block, nullptr);
  block->AddRoute(ButtonOf(*block, UI::BkNewRoute::kAddId));
  auto* form = TopForm<UI::InputForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->numericOnly);
  EXPECT_EQ(form->title->title, u"添加航线");
  // Blank text and a name already used in the shared store are both refused, although the new
  // route would go into the local one.
  const std::pair<std::u16string, std::u16string> refused[] = {{u"   ", u"请输入航线名..."},
                                                               {u"共享", u"航线名已存在..."}};
  for (const auto& [text, placeholder] : refused) {
    form->edit->SetText(text);
    form->Accept();
    ASSERT_EQ(TopForm<UI::InputForm>(), form);
    // The reason for the refusal appears as the placeholder, and the same form stays open for
    // another try.
    EXPECT_EQ(form->placeholder, placeholder);
    EXPECT_FALSE(form->fieldNormal);
  }
  form->edit->SetText(u"新航线");
  form->Accept();
  EXPECT_EQ(TopForm<UI::InputForm>(), nullptr);
  EXPECT_EQ(LocalRouteStore().GetNames(), std::vector<std::string>{"新航线"});
  EXPECT_EQ(TheChartEditTarget().kind, 1);
  EXPECT_EQ(TheChartEditTarget().routeName, "新航线");
  EXPECT_EQ(PPU::g_editObject.kind, PPU::kEditKindLine);
  // The route editor is the only block left in the side panel, so block is not used from here on.
  EXPECT_EQ(EditShelfKeys(), std::vector<int32_t>{kRouteEditorPanel});
  // Added is not active.
  EXPECT_EQ(AppSettings::Instance().routeName, "");
}

TEST_F(RouteBlockTest, AnOpenMarkEditorStopsAddAndEditBeforeAnythingChanges) {
  MakeRoute(LocalRouteStore(), "本");
  UI::BkNewRoute* block = Open();
  ASSERT_NE(block, nullptr);
  block->SelectRoute("本", false);
  ASSERT_TRUE(EditShelf().shelfModel()->Append(new MarkEditorStandIn()));
  EditShelf().Reload();
  PPU::g_editObject.kind = PPU::kEditKindPoint;
  // One known point stands for a mark being edited; its count would change if a refused handler
  // loaded a route.
  PPU::g_editObject.points = {PointD{5, 6}};
  const std::vector<int32_t> before = EditShelfKeys();

  // Both handlers must stop at the same message and leave panel, points and edit target as they
  // were.
  for (const uint32_t id : {UI::BkNewRoute::kAddId, UI::BkNewRoute::kEditId}) {
    if (id == UI::BkNewRoute::kAddId) {
      block->AddRoute(ButtonOf(*block, id));
    } else {
      block->EditRoute(ButtonOf(*block, id));
    }
    auto* confirm = TopForm<ConfirmForm>();
    ASSERT_NE(confirm, nullptr) << id;
    EXPECT_EQ(confirm->title, u"已有可编辑项");
    root().CloseTopForm();
    EXPECT_EQ(EditShelfKeys(), before);
    EXPECT_EQ(PPU::g_editObject.points.size(), 1u);
    EXPECT_EQ(TheChartEditTarget().kind, 0);
  }

  // Without the mark editor, Edit hands the route's points to the editor.
  uiBlock* standIn = EditShelf().shelfModel()->blocks.back();
  // The shelf lets go of its items before the model loses the block, and the block is deleted only
  // after the reload, so no item refers to a deleted block.
  EditShelf().ClearItems();
  EditShelf().shelfModel()->Remove(standIn);
  EditShelf().Reload();
  delete standIn;
  block->EditRoute(ButtonOf(*block, UI::BkNewRoute::kEditId));
  EXPECT_EQ(EditShelfKeys(), std::vector<int32_t>{kRouteEditorPanel});
  // The two points saved by MakeRoute have replaced the single point of the mark.
  EXPECT_EQ(PPU::g_editObject.points.size(), 2u);
  EXPECT_EQ(TheChartEditTarget().routeName, "本");
}

TEST_F(RouteBlockTest, RouteBlockPicturesByDayDuskAndNight) {
  MakeRoute(LocalRouteStore(), "本地一");
  MakeRoute(LocalRouteStore(), "本地二");
  MakeRoute(SharedRouteStore(), "共享甲");
  UI::BkNewRoute* block = Open();
  ASSERT_NE(block, nullptr);
  block->SelectRoute("本地一", false);
  // The pointer over the second local route.
  UI::RouteList& list = *block->routeList();
  ASSERT_GE(list.items.size(), 3u);
  // Item 0 is the title of the local group and item 1 the selected route, so the hovered row
  // differs from the selected one.
  uiPack& hovered = *list.items[2];
  const RectF& f = hovered.rootGroup().frame;
  Move(hovered.originX + (f.left + f.right) / 2, hovered.originY + (f.top + f.bottom) / 2);
  const std::pair<const char*, int32_t> schemes[] = {
      {"route_block_day", 0}, {"route_block_dusk", 1}, {"route_block_night", 2}};
  for (const auto& [name, scheme] : schemes) {
    UI::SetColorScheme(scheme);
    Image picture;
    // Ends the test when drawing fails, so that an unfinished picture is not compared with a
    // reference.
    ASSERT_NO_FATAL_FAILURE(DrawWindow(picture));
    testdata::ExpectMatchesReferenceIn(picture, "tests/screens/routes/data", name);
  }
  // The scheme is process-wide and TearDown does not reset it, so the night colours are taken back
  // here.
  UI::SetColorScheme(0);
}

}  // namespace
}  // namespace Velmar::test
