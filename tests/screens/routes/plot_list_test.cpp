// The grouped plot list and the plot list block in the main chart window on
// SDL's dummy video driver, over the real "usermark.lst" of the temporary
// home.

#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/home.h"
#include "app/chart_object_editing.h"
#include "app/shell_ui_root.h"
#include "core/text_util.h"
#include "layers/edit_object.h"
#include "layers/plot_selection.h"
#include "nav/user_mark.h"
#include "platform/host_window.h"
#include "platform/window_event.h"
#include "layers/symbol_table.h"
#include "screens/routes/add_plot_form.h"
#include "screens/routes/object_list_block.h"
#include "screens/routes/style_pickers.h"
#include "screens/routes/plot_list.h"
#include "screens/routes/route_screens.h"
#include "screens/routes/tool_bar.h"
#include "tests/app/chart_window_fixture.h"
#include "ui/color_scheme.h"
#include "ui/confirm_form.h"
#include "ui/edit_view.h"
#include "ui/option_list.h"
#include "core/engine_state.h"
#include "s52/canvas.h"
#include "s52/display_settings.h"
#include "s52/image.h"
#include "s52/pres_lib_loader.h"
#include "tests/support/image_compare.h"
#include "tests/support/painter_support.h"

namespace Velmar::test {
namespace {

// Drives the plot list panel and the add-plot form through a chart window and compares the outcome
// with the global mark store, the chart's edit state and, where persistence matters, a second
// store loaded from the same folder. PlotListTest holds the shared steps: plots go into
// UserMarks(), a click opens the panel, and Rows flattens the model for comparison.
// AddPlotFormTest adds tiny made-up style tables, PlotPicturesTest the default ones. Style tables,
// key reader and shell root are process-wide, so the TearDown methods take them back.
std::string UserFolder() { return InAppFolder("userdb/"); }

class PlotListTest : public ChartWindowTest {
 public:
  void SetUp() override {
    ChartWindowTest::SetUp();
    UI::SetColorScheme(0);
    SetShellUiRoot(&root());
    // Ctrl and Shift are read from the keys set instead of a keyboard. The lambda captures this
    // fixture, so TearDown has to take it out again.
    SetKeyStateForTesting([this](uint32_t key) { return keys.count(key) > 0; });
  }
  // The key reader and the shell root point at this fixture and its window, so both are cleared
  // before the base class tears down. The block makers are a process-wide registry and are emptied
  // so that none carry over to the next fixture.
  void TearDown() override {
    SetKeyStateForTesting(nullptr);
    SetShellUiRoot(nullptr);
    ChartWindowTest::TearDown();
    UI::PanelBlockMakers().clear();
  }

  // A stored plot; points in window pixels of the current view.
  int32_t AddPlot(const std::string& label, int32_t type, uint8_t kind, std::vector<std::pair<float, float>> px = {}) {
    UserMark mark;
    mark.kind = kind;
    mark.markName = label;
    mark.markType = type;
    // Stays -1 if Insert hands out no id; the check below then reports it, but the test goes on.
    int32_t id = -1;
    UserMarks().Insert(mark, "style", id);
    EXPECT_GE(id, 0);
    std::vector<IntPoint> points;
    // Pixels are converted with the view as it is now, so plots meant for given pixels must be
    // added before anything moves or zooms the chart.
    for (const auto& p : px) points.push_back(WorldCm(p.first, p.second));
    // Without pixels Update is not called and the plot stays stored without points, which the zoom
    // test relies on.
    if (!points.empty()) {
      EXPECT_TRUE(UserMarks().Update(0, id, points));
    }
    return id;
  }
  // Returns null when view 164 is missing or the click put no plot list on the edit shelf, so
  // callers assert on the result. The button's frame is used as window pixels directly, while
  // ClickView has to add a pack origin.
  UI::BkObjectList* Open() {
    uiView* button = root().FindView(164);
    if (!button) return nullptr;
    Click((button->frame.left + button->frame.right) / 2, (button->frame.top + button->frame.bottom) / 2);
    for (uiBlock* b : EditShelf().shelfModel()->blocks) {
      if (auto* list = dynamic_cast<UI::BkObjectList*>(b)) return list;
    }
    return nullptr;
  }
  static std::vector<std::string> Rows(UI::BkObjectList& block) {
    std::vector<std::string> out;
    const UI::GroupListModel& m = *block.list()->groupModel();
    for (size_t i = 0; i < m.rows.size(); ++i) {
      // Position 0 marks a group header, written as "#type:id". Other rows are "position:name",
      // counted from 1 within their group.
      if (m.positions[i] == 0) {
        out.push_back("#" + std::to_string(m.rows[i]->markType) + ":" + std::to_string(m.rows[i]->id));
      } else {
        out.push_back(std::to_string(m.positions[i]) + ":" + m.rows[i]->markName);
      }
    }
    return out;
  }
  // The newest form sits in a wrapper with the id nextFormId() - 1. The result is null when that
  // wrapper is gone or holds another kind of form, so tests use this both to fetch a form and to
  // prove that it closed. Once a message on top is closed, the form below it is found again.
  template <class F>
  F* TopForm() {
    uiView* wrapper = root().FindView(root().nextFormId() - 1);
    return wrapper ? dynamic_cast<F*>(wrapper->ChildAt(0)) : nullptr;
  }
  // World position under the window point kCx, kCy at the time of the call; it is read again after
  // each zoom to see where the view went.
  static PointD Centre() { return World(kCx, kCy); }
  // A click on the middle of a view, through the window.
  void ClickView(uiView& v) {
    const RectF& f = v.frame;
    // A view's frame is relative to its pack, so the pack's origin is added to reach window
    // pixels.
    Click(v.pack()->originX + (f.left + f.right) / 2, v.pack()->originY + (f.top + f.bottom) / 2);
  }

  // Virtual key codes reported as held down; empty means no modifier.
  std::set<uint32_t> keys;
};

TEST_F(PlotListTest, GroupsFreePlotsFirstWithPositionsAndDistanceTexts) {
  UI::BkObjectList* block = Open();
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(Rows(*block).empty());
  // An open list with nothing selected gives an empty set, which is not the same answer as no
  // value. The assert also guards the dereference on the next line.
  ASSERT_TRUE(PlotListSelection().Copy().has_value());
  EXPECT_TRUE(PlotListSelection().Copy()->empty());

  // The types alternate as they are inserted, so the expected rows show two things: type 0 is
  // grouped ahead of type 1, and insertion order is kept inside each group.
  AddPlot("w1", 1, 2);
  AddPlot("f1", 0, 1);
  AddPlot("w2", 1, 3);
  AddPlot("f2", 0, 4);
  block->ReloadList();
  // Header ids count down from -1 in the order the groups appear and do not depend on the type.
  // Here type 1 comes second and gets -2; in the deletion test it is the only group and gets -1.
  EXPECT_EQ(Rows(*block), (std::vector<std::string>{"#0:-1", "1:f1", "2:f2", "#1:-2", "1:w1", "2:w2"}));
  const UI::GroupListModel& m = *block->list()->groupModel();
  // Rows 4 and 1 are w1 and f1. AddPlot sets no distance, so the 500 is a default.
  EXPECT_EQ(UI::PlotDistanceText(*m.rows[4]), u"距500米时明显显示");
  EXPECT_EQ(UI::PlotDistanceText(*m.rows[1]), u"该标绘始终显示");
  UserMark odd;
  odd.markType = 1;
  // A fraction is kept in the text as 12.5, while the whole number above is printed as 500 without
  // decimals.
  odd.toDistance = 12.5;
  EXPECT_EQ(UI::PlotDistanceText(odd), u"距12.5米时明显显示");
}

// The cases form one sequence: each starts from the selection the previous one left, so they
// cannot be reordered or run singly.
TEST_F(PlotListTest, TapsWithAndWithoutCtrlAndShift) {
  const int32_t a = AddPlot("a", 0, 1);
  const int32_t b = AddPlot("b", 0, 1);
  UI::BkObjectList* block = Open();
  ASSERT_NE(block, nullptr);
  UI::GroupListModel& m = *block->list()->groupModel();
  std::vector<int32_t> reported;
  block->list()->onSelect = [&reported](int32_t id) { reported.push_back(id); };
  struct Case {
    std::set<uint32_t> keys;
    uint32_t row;
    std::set<int32_t> selection;
  };
  // Traced from an empty selection: a plain tap gives {a}, Ctrl on row 2 adds b, Ctrl on row 1
  // takes a out again, and a plain tap replaces {b} with {a}. A tap with Shift held leaves nothing
  // selected, with or without Ctrl.
  const Case cases[] = {
      {{}, 1, {a}},
      {{}, 0, {a}},  // a header leaves the selection
      {{VirtualKey::kControl}, 2, {a, b}},
      {{VirtualKey::kControl}, 1, {b}},
      {{}, 1, {a}},
      {{VirtualKey::kShift}, 2, {}},
      {{VirtualKey::kControl, VirtualKey::kShift}, 1, {}},
  };
  for (const Case& c : cases) {
    keys = c.keys;
    m.TapRow(c.row);
    EXPECT_EQ(m.selection, c.selection) << "row " << c.row << " keys " << c.keys.size();
  }
  // Each tap reports the id of its row whatever it does to the selection, including -1 for the
  // header and the taps that deselect. Rows 1, 0, 2, 1, 1, 2, 1 therefore give a, -1, b, a, a, b,
  // a.
  EXPECT_EQ(reported, (std::vector<int32_t>{a, -1, b, a, a, b, a}));

  // A point below the last row reaches no row view.
  root().Layout();
  uiList& list = *block->list();
  // Five pixels past the end of the content. The assert below keeps the point inside the list's
  // frame; otherwise a null hit would only show that the list itself was missed.
  const float belowY = list.frame.top + list.contentLength + 5;
  ASSERT_LT(belowY, list.frame.bottom);
  EXPECT_EQ(list.HitTest(list.frame.left + 5, belowY, [](uiView*) { return true; }), nullptr);
  // The counterpart: with the same accept-all filter, a point near the top does reach a view.
  EXPECT_NE(list.HitTest(list.frame.left + 5, list.frame.top + 5, [](uiView*) { return true; }), nullptr);
}

TEST_F(PlotListTest, ZoomCentresPointsFitsLinesAndSkipsPlotsWithoutPoints) {
  const int32_t point = AddPlot("p", 0, 1, {{700, 300}});
  const int32_t line = AddPlot("l", 0, 2, {{600, 300}, {800, 500}});
  const int32_t fresh = AddPlot("n", 0, 2);
  UI::BkObjectList* block = Open();
  ASSERT_NE(block, nullptr);
  // World positions and scale are taken before the first zoom, because afterwards the same pixels
  // stand for other places.
  const PointD pointM = World(700, 300);
  const PointD lineA = World(600, 300), lineB = World(800, 500);
  const double scale = MainChart().Snapshot().scalePxPerM;
  // This is the block's own set, so the assignments below change what ZoomToSelection works on.
  std::set<int32_t>& selection = block->SelectedMarkIds();

  // Switched on so that the check further down can see the zoom switch it off; a view that follows
  // the ship would not stay on the plot.
  state().followOwnShip = true;
  selection = {point};
  block->ZoomToSelection();
  EXPECT_NEAR(Centre().x, pointM.x, 1);
  EXPECT_NEAR(Centre().y, pointM.y, 1);
  // A single point has no extent to fit, so only the centre moves and the scale stays.
  EXPECT_DOUBLE_EQ(MainChart().Snapshot().scalePxPerM, scale);
  EXPECT_FALSE(state().followOwnShip);

  // The plot without points is left out of the box, so the view does not
  // reach 0°N 0°E.
  selection = {line, fresh};
  block->ZoomToSelection();
  EXPECT_NEAR(Centre().x, (lineA.x + lineB.x) / 2, 1);
  EXPECT_NEAR(Centre().y, (lineA.y + lineB.y) / 2, 1);
  EXPECT_GT(MainChart().Snapshot().scalePxPerM, scale);  // 200 px grows to half the view

  const PointD before = Centre();
  const double zoomed = MainChart().Snapshot().scalePxPerM;
  // With no point in the whole selection there is nothing to fit, so centre and scale stay as the
  // previous zoom left them.
  selection = {fresh};
  block->ZoomToSelection();
  EXPECT_NEAR(Centre().x, before.x, 1e-3);
  EXPECT_NEAR(Centre().y, before.y, 1e-3);
  EXPECT_DOUBLE_EQ(MainChart().Snapshot().scalePxPerM, zoomed);
}

TEST_F(PlotListTest, DeletingTwoAsksOnceAndTheyAreGoneAfterAReload) {
  const int32_t a = AddPlot("a", 0, 1);
  const int32_t b = AddPlot("b", 1, 2);
  const int32_t c = AddPlot("c", 1, 2);
  UI::BkObjectList* block = Open();
  ASSERT_NE(block, nullptr);
  // Nothing is selected yet, so no question may be asked.
  block->DeleteSelected();
  EXPECT_EQ(TopForm<ConfirmForm>(), nullptr);  // only the toast

  block->SelectedMarkIds() = {a, c};
  const uint32_t before = root().nextFormId();
  block->DeleteSelected();
  // Opening a form raises the next id by one, so a rise of exactly one means a single question for
  // both plots.
  EXPECT_EQ(root().nextFormId(), before + 1);
  auto* confirm = TopForm<ConfirmForm>();
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->message, u"确定要删除吗？");
  confirm->OnOK();
  // The group of type 0 disappears with its last plot, and the header of type 1 moves up to id -1.
  EXPECT_EQ(Rows(*block), (std::vector<std::string>{"#1:-1", "1:b"}));
  EXPECT_TRUE(block->SelectedMarkIds().empty());

  // A second store reads the files afresh, so a deletion made only in the memory of UserMarks()
  // would be noticed here.
  UserMarkStore reread(UserFolder());
  reread.Load();
  MutexLock lock(reread.mutex);
  EXPECT_EQ(reread.byId.size(), 1u);
  EXPECT_EQ(reread.byId.count(b), 1u);
}

TEST_F(PlotListTest, EditNeedsOnePlotAndNoRouteEditorThenTakesTheListsPlace) {
  const int32_t a = AddPlot("a", 0, 2, {{600, 300}, {800, 500}});
  const int32_t b = AddPlot("b", 0, 1, {{700, 300}});
  UI::BkObjectList* block = Open();
  ASSERT_NE(block, nullptr);
  // No plot and two plots are refused with the same message, since the editor takes exactly one.
  for (const std::set<int32_t>& selection : {std::set<int32_t>{}, std::set<int32_t>{a, b}}) {
    block->SelectedMarkIds() = selection;
    block->EditSelected();
    auto* message = TopForm<ConfirmForm>();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->message, u"请选择要编辑的一个标绘");
    root().CloseTopForm();
  }
  EXPECT_FALSE(edit().enabled);

  // A route being edited keeps its state.
  EditShelf().shelfModel()->Append(new StubEditor(kRouteEditorPanel, log));
  EditShelf().Reload();
  // The stub only occupies the route editor's place in the panel, so the edit target is set by
  // hand. Its kind must still be there after the refusal.
  TheChartEditTarget().kind = ChartEditTarget::kLocalRoute;
  block->SelectedMarkIds() = {a};
  block->EditSelected();
  auto* busy = TopForm<ConfirmForm>();
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->message, u"已打开新航线");
  root().CloseTopForm();
  EXPECT_EQ(TheChartEditTarget().kind, ChartEditTarget::kLocalRoute);
  EXPECT_FALSE(edit().enabled);

  uiBlock* route = EditShelf().shelfModel()->blocks.back();
  // Remove takes the block out of the model without deleting it, so the delete is left to the
  // caller.
  EditShelf().shelfModel()->Remove(route);
  delete route;
  EditShelf().Reload();
  block->EditSelected();
  // The list's key is gone from the shelf, so block is not used from here on.
  EXPECT_EQ(EditShelfKeys(), (std::vector<int32_t>{kMarkEditorPanel}));
  EXPECT_TRUE(edit().enabled);
  EXPECT_EQ(edit().id, a);
  EXPECT_EQ(edit().kind, 2);
  ASSERT_EQ(edit().points.size(), 2u);
  // AddPlot stored the points as integers, so they are compared with a small tolerance.
  EXPECT_NEAR(edit().points[0].x, World(600, 300).x, 0.01);
  EXPECT_EQ(TheChartEditTarget().kind, ChartEditTarget::kUserMark);
}

}  // namespace
}  // namespace Velmar::test

namespace Velmar::test {
namespace {

// Fills each of the three global style tables with two known entries, so that a tap on a given row
// has a predictable style name whatever the program's own tables hold.
class AddPlotFormTest : public PlotListTest {
 public:
  void SetUp() override {
    PlotListTest::SetUp();
    for (SymbolTable* t : {&g_pointStyles, &g_lineStyles, &g_areaStyles}) {
      t->entries.clear();
      for (const char* n : {"甲", "乙"}) {
        auto style = std::make_unique<SymbolStyle>();
        // The table's kind is part of the name: "乙1" is the second point style and "甲2" the first
        // line style, so a picker fed from the wrong table shows up in the compared name.
        style->name = std::string(n) + std::to_string(t->kind);
        t->entries.push_back(std::move(style));
      }
    }
  }
  void TearDown() override {
    for (SymbolTable* t : {&g_pointStyles, &g_lineStyles, &g_areaStyles}) {
      t->entries.clear();
      t->byName.clear();
    }
    PlotListTest::TearDown();
  }
  UI::AddObjectForm* OpenForm(UI::BkObjectList& block) {
    block.OpenAddForm();
    // Choose and TapStyle click at positions taken from the laid-out views, so the layout has to
    // be done before the form is handed out.
    root().Layout();
    return TopForm<UI::AddObjectForm>();
  }
  // The click goes through the window, not to the list's handler. A failed assert leaves only this
  // helper and the test body goes on; the same holds for TapStyle.
  void Choose(UI::uiOptionList* list, size_t option) {
    ASSERT_NE(list, nullptr);
    ASSERT_LT(option, list->items.size());
    ClickView(list->items[option]->rootGroup());
  }
  void TapStyle(UI::StylePicker* picker, size_t row) {
    ASSERT_NE(picker, nullptr);
    ASSERT_LT(row, picker->items.size());
    ClickView(picker->items[row]->rootGroup());
  }
  // Holds the store's mutex just while the count is read. Tests that lock the store themselves
  // read marks directly instead of calling this.
  static size_t StoredPlots() {
    MutexLock lock(UserMarks().mutex);
    return UserMarks().marks.size();
  }
};

TEST_F(AddPlotFormTest, TheChoicesAreOptionListsAndTheGeometrySwitchesThePicker) {
  UI::BkObjectList* block = Open();
  ASSERT_NE(block, nullptr);
  UI::AddObjectForm* form = OpenForm(*block);
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->typeList, nullptr);
  ASSERT_NE(form->geometryList, nullptr);
  EXPECT_EQ(form->typeList->optionCount, 2);
  EXPECT_EQ(form->geometryList->optionCount, 4);
  EXPECT_EQ(form->typeList->selectedId, 0);
  EXPECT_EQ(form->geometryList->selectedId, 0);
  ASSERT_NE(form->pickers[0], nullptr);
  EXPECT_EQ(form->pickers[0]->visibility, uiView::kVisible);
  struct Case {
    size_t option;
    std::array<bool, 4> shown;
  };
  // Each choice must show exactly one picker. The order 2, 3, 0 ends on the geometry the form
  // started with, so going back is covered too.
  for (const Case& c : {Case{2, {false, false, true, false}}, Case{3, {false, false, false, true}},
                        Case{0, {true, false, false, false}}}) {
    Choose(form->geometryList, c.option);
    EXPECT_EQ(form->geometry, int32_t(c.option));
    for (size_t i = 0; i < 4; ++i) {
      // A picker that is null counts as not shown.
      const bool shown = form->pickers[i] && form->pickers[i]->visibility == uiView::kVisible;
      EXPECT_EQ(shown, c.shown[i]) << "option " << c.option << " picker " << i;
    }
  }
  EXPECT_EQ(form->pickers[3]->id, 30u);
  // The type list changes only its own selection.
  Choose(form->typeList, 1);
  EXPECT_EQ(form->typeList->selectedId, 1);
  EXPECT_EQ(form->geometryList->selectedId, 0);
  EXPECT_EQ(form->pickers[0]->visibility, uiView::kVisible);
  // "取消" closes the form and stores nothing.
  ClickView(*form->innerPack().FindView(UI::AddObjectForm::kCancelId));
  EXPECT_EQ(TopForm<UI::AddObjectForm>(), nullptr);
  EXPECT_EQ(StoredPlots(), 0u);
}

// The chart's taps take the new plot's points; the first one puts the mark
// editor where the list was (the list goes once the side panel let go of
// its views).
TEST_F(AddPlotFormTest, ChartTapsPlaceTheNewPlotAndTheEditorTakesTheListsPlace) {
  UI::BkObjectList* block = Open();
  ASSERT_NE(block, nullptr);
  UI::AddObjectForm* form = OpenForm(*block);
  ASSERT_NE(form, nullptr);
  Choose(form->geometryList, 1);
  TapStyle(form->pickers[1], 0);
  ClickView(*form->innerPack().FindView(UI::AddObjectForm::kOkId));
  ASSERT_EQ(TopForm<UI::AddObjectForm>(), nullptr);
  Click(600, 300);
  Click(750, 450);
  EXPECT_EQ(EditShelfKeys(), (std::vector<int32_t>{kMarkEditorPanel}));
  // Locked only after the last click, because the clicks themselves write points to this store. It
  // is then held while the marks are read.
  MutexLock lock(UserMarks().mutex);
  ASSERT_EQ(UserMarks().marks.size(), 1u);
  EXPECT_EQ(UserMarks().marks[0]->points.size(), 2u);
}

// The list file replaced by a folder: the insert cannot open it.
TEST_F(AddPlotFormTest, AnInsertThatFailsTellsSoAndTheFormStays) {
  UI::BkObjectList* block = Open();
  ASSERT_NE(block, nullptr);
  UI::AddObjectForm* form = OpenForm(*block);
  ASSERT_NE(form, nullptr);
  Choose(form->geometryList, 1);
  TapStyle(form->pickers[1], 0);
  // Without a style Create would stop at the picker and the insert under test would not be tried.
  ASSERT_FALSE(form->style.empty());
  const std::string file = UserMarks().FilePath();
  // The list file is moved aside and a folder takes its name; both steps are undone at the end of
  // the test.
  ASSERT_EQ(std::rename(file.c_str(), (file + ".aside").c_str()), 0);
  ASSERT_TRUE(EnsureDirectory(file, false));
  ClickView(*form->innerPack().FindView(UI::AddObjectForm::kOkId));
  auto* message = TopForm<ConfirmForm>();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->title, u"添加标绘");
  EXPECT_EQ(message->message, u"添加标绘失败");
  root().CloseTopForm();
  // The same pointer as before: the message lay on top of the form, which kept its state for
  // another attempt.
  EXPECT_EQ(TopForm<UI::AddObjectForm>(), form);
  EXPECT_FALSE(edit().enabled);
  EXPECT_EQ(StoredPlots(), 0u);
  EXPECT_TRUE(Rows(*block).empty());
  // On POSIX systems std::remove also deletes an empty folder, which frees the name for the list
  // file.
  ASSERT_EQ(std::remove(file.c_str()), 0);
  ASSERT_EQ(std::rename((file + ".aside").c_str(), file.c_str()), 0);
}

TEST_F(AddPlotFormTest, NoStyleMarksThePickerAndAGeometryChangeDropsTheStyle) {
  UI::BkObjectList* block = Open();
  ASSERT_NE(block, nullptr);
  UI::AddObjectForm* form = OpenForm(*block);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->name->text, u"未命名");
  // The name is already filled in, so the missing style is what stops Create. It marks the picker
  // as wrong until a style is tapped.
  EXPECT_FALSE(form->Create());
  EXPECT_TRUE(form->pickers[0]->error);
  form->pickers[0]->Tap(1);
  EXPECT_FALSE(form->pickers[0]->error);
  EXPECT_EQ(form->style, "乙1");
  form->ShowStylePicker(3);  // circles take the line styles
  EXPECT_TRUE(form->style.empty());
  // The old picker loses its selection together with the form's style, so going back to points
  // does not show a choice the form no longer holds.
  EXPECT_EQ(form->pickers[0]->selected, -1);
  form->pickers[3]->Tap(0);
  EXPECT_EQ(form->style, "甲2");
  // A valid style is set by now, so only the name can be refused. Blanks count as no name, and the
  // field is emptied as well.
  form->name->text = u"   ";
  EXPECT_FALSE(form->Create());
  EXPECT_TRUE(form->nameError);
  EXPECT_TRUE(form->name->text.empty());
  MutexLock lock(UserMarks().mutex);
  EXPECT_TRUE(UserMarks().marks.empty());
}

TEST_F(AddPlotFormTest, AStoredPlotIsListedAtOnceAndSurvivesAReload) {
  UI::BkObjectList* block = Open();
  ASSERT_NE(block, nullptr);
  UI::AddObjectForm* form = OpenForm(*block);
  ASSERT_NE(form, nullptr);
  form->name->text = u"浅滩";
  Choose(form->typeList, 1);
  Choose(form->geometryList, 1);
  TapStyle(form->pickers[1], 1);
  ClickView(*form->innerPack().FindView(UI::AddObjectForm::kOkId));
  EXPECT_EQ(TopForm<UI::AddObjectForm>(), nullptr);
  EXPECT_EQ(Rows(*block), (std::vector<std::string>{"#1:-1", "1:浅滩"}));
  EXPECT_TRUE(edit().enabled);
  // The stored kind is the geometry option plus one: option 1 gives kind 2. Editing starts at once
  // with no points, and the list stays until the first chart tap.
  EXPECT_EQ(edit().kind, 2);
  EXPECT_TRUE(edit().points.empty());

  UserMarkStore reread(UserFolder());
  reread.Load();
  MutexLock lock(reread.mutex);
  ASSERT_EQ(reread.marks.size(), 1u);
  const UserMark& m = *reread.marks[0];
  EXPECT_EQ(m.markName, "浅滩");
  EXPECT_EQ(m.markType, 1);
  EXPECT_EQ(m.kind, 2);
  // The style's name goes into name, while the text typed in the form goes into markName.
  EXPECT_EQ(m.name, "乙2");
  EXPECT_DOUBLE_EQ(m.toDistance, 500.0);
  EXPECT_TRUE(m.points.empty());
}

}  // namespace
}  // namespace Velmar::test

namespace Velmar::test {
namespace {

// The block and the form drawn in the window with the program's presentation
// library and its default style tables, by day, dusk and night.
class PlotPicturesTest : public PlotListTest {
 public:
  void SetUp() override {
    PlotListTest::SetUp();
    // Noted before anything is loaded, so that TearDown shuts down only a library this fixture
    // brought up.
    wasLoaded_ = PresentationLibraryLoaded();
    settings_ = GlobalDisplaySettings();
    ASSERT_TRUE(wasLoaded_ || testdata::LoadProgramLibrary());
    // One for each of the point, line and area tables.
    ASSERT_EQ(LoadDefaultSymbolTables(), 3);
  }
  void TearDown() override {
    for (SymbolTable* t : {&g_pointStyles, &g_lineStyles, &g_areaStyles}) {
      t->entries.clear();
      t->byName.clear();
    }
    UI::SetColorScheme(0);
    PlotListTest::TearDown();
    // Loading resolves symbols into the display settings; later windows of
    // this process start without them.
    if (!wasLoaded_) ShutdownPresentationLibrary();
    GlobalDisplaySettings() = settings_;
  }
  // Compares one picture per colour scheme with its reference: "plot_list" becomes
  // "plot_list_day", "plot_list_dusk" and "plot_list_night". The night scheme is still set on
  // return, and TearDown goes back to scheme 0.
  void ExpectPictures(const std::string& name) {
    const std::pair<const char*, int32_t> schemes[] = {{"_day", 0}, {"_dusk", 1}, {"_night", 2}};
    for (const auto& [suffix, scheme] : schemes) {
      UI::SetColorScheme(scheme);
      // The panels and the chart take their colours from separate settings, so both have to be
      // switched for each picture.
      SetChartPalette(uint8_t(scheme));
      Image picture;
      // A fatal failure inside DrawWindow ends only that function; this wrapper ends the loop too,
      // before an unfinished picture is compared.
      ASSERT_NO_FATAL_FAILURE(DrawWindow(picture));
      testdata::ExpectMatchesReferenceIn(picture, "tests/screens/routes/data", name + suffix);
    }
  }

 private:
  bool wasLoaded_ = false;
  DisplaySettings settings_;
};

TEST_F(PlotPicturesTest, PlotListBlockWithASelectedAndAHoveredRow) {
  AddPlot("锚地甲", 0, 1, {{700, 300}});
  AddPlot("航道边线", 0, 2, {{600, 300}, {800, 500}});
  AddPlot("浅滩区", 1, 3, {{600, 300}, {800, 300}, {700, 500}});
  UI::BkObjectList* block = Open();
  ASSERT_NE(block, nullptr);
  // Row 0 is the header of the free plots, so row 2 is their second plot. Item 4 further down is
  // the only plot of type 1, after its own header in row 3.
  block->list()->groupModel()->TapRow(2);
  root().Layout();
  uiList& list = *block->list();
  ASSERT_GE(list.items.size(), 5u);
  uiPack& hovered = *list.items[4];
  const RectF& f = hovered.rootGroup().frame;
  Move(hovered.originX + (f.left + f.right) / 2, hovered.originY + (f.top + f.bottom) / 2);
  ExpectPictures("plot_list");
}

TEST_F(PlotPicturesTest, AddPlotFormWithAWarningPlotAChosenSymbolAndNoName) {
  UI::BkObjectList* block = Open();
  ASSERT_NE(block, nullptr);
  block->OpenAddForm();
  root().Layout();
  auto* form = TopForm<UI::AddObjectForm>();
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->typeList, nullptr);
  ClickView(form->typeList->items[1]->rootGroup());
  ASSERT_FALSE(form->pickers[0]->items.empty());
  uiPack& grid = *form->pickers[0]->items[0];
  // The point picker keeps its cells together in one item, and their ids start at 1: cell 5 is
  // entry 4 of the table.
  uiView* cell = grid.FindView(5);
  ASSERT_NE(cell, nullptr);
  ClickView(*cell);
  EXPECT_EQ(form->style, g_pointStyles.entries[4]->name);
  form->name->SetText(u"");
  // The refused attempt puts the name field into its error state, which the pictures then show.
  EXPECT_FALSE(form->Create());
  EXPECT_TRUE(form->nameError);
  // Moves the pointer off the form's controls, so none of them is drawn as hovered.
  Move(0, 0);
  ExpectPictures("add_plot_form");
}

}  // namespace
}  // namespace Velmar::test
