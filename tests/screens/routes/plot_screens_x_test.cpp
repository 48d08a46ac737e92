// Adding a plot in the main dialog on a real X server (skipped without one),
// every tap through the X server: "标绘" opens the plot list, "添加" the
// add-plot form, where a warning line plot gets a line style; "确定" lists it
// at once, two chart taps place its points (the mark editor takes the list's
// place) and closing the editor brings the list back. Screenshots of each
// step go to the build folder. The CTest entry plot_screens_under_xvfb runs
// it, in a temporary home with the real "usermark.lst".
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/chart_screens.h"
#include "app/frame_screens.h"
#include "app/main_chart_window.h"
#include "app/main_dialog.h"
#include "app/shell_ui_root.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/home.h"
#include "layers/edit_object.h"
#include "layers/symbol_table.h"
#include "nav/user_mark.h"
#include "panels/bk_coor.h"
#include "program/program_composition.h"
#include "screens/routes/tool_bar.h"
#include "platform/host_window.h"
#include "s52/pres_lib_loader.h"
#include "platform/pixel_bitmap.h"
#include "platform/synthetic_input.h"
#include "screens/routes/add_plot_form.h"
#include "screens/routes/object_list_block.h"
#include "screens/routes/plot_list.h"
#include "screens/routes/route_screens.h"
#include "screens/routes/style_pickers.h"
#include "tests/app/recording_services.h"
#include "tests/support/temp_folder.h"
#include "tests/support/painter_support.h"
#include "ui/option_list.h"
#include "ui/root.h"
#include "ui/root_window.h"
#include "ui/shelf.h"
#include "view/chart.h"
#include "view/engine.h"
#include "view/render_thread.h"

namespace Velmar {
namespace {

using Point = std::pair<float, float>;

// One step: where to tap (window pixels, found in the UI tree at that
// moment), then what must hold once the tap went through.
struct Step {
  // Identifies the step in failure traces and in the file name of its screenshot.
  const char* name;
  // Called right before the tap, when the UI tree already shows the earlier steps. {-1, -1} means
  // there is nothing to tap; with a valid x, a negative y counts up from the window's bottom edge.
  std::function<Point()> where;
  // Runs after the waiting time that follows the tap, just before the next step is looked up.
  std::function<void()> check;
};

Point Middle(uiView* v) {
  // A view that was not found ends up as "nothing to tap" in the run loop, so callers may pass the
  // result of FindView unchecked.
  if (!v || !v->pack()) return {-1, -1};
  const RectF& f = v->frame;
  return {v->pack()->originX + (f.left + f.right) / 2, v->pack()->originY + (f.top + f.bottom) / 2};
}

class PlotScreensUnderXTest : public ::testing::Test {
 protected:
  // A skip or a failed assert can end this halfway, and TearDown still runs after it; started_
  // records whether there is an engine to shut down.
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    ASSERT_FALSE(home_.path().empty());
    // Set before the engine starts, so that it finds the temporary home. It is a member because
    // the variable has to last for the whole test.
    env_ = std::make_unique<testdata::ScopedEnv>("PELORIN_HOME", home_.path().c_str());
    ASSERT_TRUE(EngineStartup("Velmar.Pilot", "", u"", {}));
    started_ = true;
    ASSERT_TRUE(PresentationLibraryLoaded() || testdata::LoadProgramLibrary());
    ASSERT_EQ(LoadDefaultSymbolTables(), 3);
    ASSERT_TRUE(EnsureDirectory(InAppFolder("userdb"), false));
    ASSERT_TRUE(UserMarks().Open(true));
    UserMarks().Load();
    ComposeProgram(CompositionOptions{false});
    dialog_ = MainDialog::Open(nullptr);
    if (!dialog_) GTEST_SKIP() << "no window";
    SetShellUiRoot(&Root());
    ResetQuitRequest();
  }
  // The shell root belongs to the dialog, so the pointer is cleared before the dialog goes. The
  // render thread is stopped before the engine shuts down, and the process-wide screen hooks are
  // put back to empty.
  void TearDown() override {
    SetShellUiRoot(nullptr);
    dialog_.reset();
    StopRenderThread();
    MainChart().SetActive(false);
    ResetFirstPaint();
    ResetQuitRequest();
    TheFrameScreens() = FrameScreens{};
    TheChartScreens() = ChartScreens{};
    UI::PanelBlockMakers().clear();
    if (started_) EngineShutdown();
  }
  HostWindow& Host() { return dialog_->window().window().window(); }
  uiRoot& Root() { return dialog_->window().root(); }
  uiShelf* Shelf() { return dynamic_cast<uiShelf*>(Root().FindView(kEditShelfId)); }
  // Keys in the order of the shelf's model. A missing shelf gives an empty list, so the step's
  // comparison fails instead of crashing.
  std::vector<int32_t> SidePanelKeys() {
    std::vector<int32_t> keys;
    if (uiShelf* shelf = Shelf()) {
      for (uiBlock* b : shelf->shelfModel()->blocks) keys.push_back(b->Key());
    }
    return keys;
  }
  UI::BkObjectList* List() { return UI::PlotListIn(&Root()); }
  UI::AddObjectForm* Form() {
    uiView* wrapper = Root().FindView(Root().nextFormId() - 1);
    return wrapper ? dynamic_cast<UI::AddObjectForm*>(wrapper->ChildAt(0)) : nullptr;
  }
  std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    if (UI::BkObjectList* list = List()) {
      const UI::GroupListModel& m = *list->list()->groupModel();
      for (size_t i = 0; i < m.rows.size(); ++i) {
        // A position of 0 is a group header, shown as "#" and its type.
        names.push_back(m.positions[i] == 0 ? "#" + std::to_string(m.rows[i]->markType) : m.rows[i]->markName);
      }
    }
    return names;
  }
  // The stored points of the only plot, or -1 without exactly one.
  static int StoredPoints() {
    MutexLock lock(UserMarks().mutex);
    return UserMarks().marks.size() == 1 ? int(UserMarks().marks[0]->points.size()) : -1;
  }

  // Declared first and therefore destroyed last, after the dialog and the environment variable
  // that refer to this folder.
  testdata::TempFolder home_{"pelorin-plot-screens"};
  std::unique_ptr<testdata::ScopedEnv> env_;
  test::RecordingServices services_;
  std::unique_ptr<MainDialog> dialog_;
  bool started_ = false;
};

TEST_F(PlotScreensUnderXTest, AWarningLinePlotIsAddedPlacedAndListed) {
  ASSERT_FALSE(g_lineStyles.entries.empty());
  // Builds the place finder for one option of the type or geometry list. The form does not exist
  // yet when the steps are put together, so the inner lambda looks it up at tap time and copies
  // its two arguments.
  const auto option = [this](bool typeList, size_t i) {
    return [this, typeList, i]() -> Point {
      UI::AddObjectForm* form = Form();
      UI::uiOptionList* list = form ? (typeList ? form->typeList : form->geometryList) : nullptr;
      return list && i < list->items.size() ? Middle(&list->items[i]->rootGroup()) : Point{-1, -1};
    };
  };
  // The steps depend on each other: each one needs the form, panel or edit state that the one
  // before it left.
  const std::vector<Step> steps = {
      {"plots",
       [] {
         // A fixed place measured from the bottom: in a window 900 pixels high this is y 730.
         return Point{25, -170};
       },
       [this] { EXPECT_EQ(SidePanelKeys(), std::vector<int32_t>{kObjectListPanel}); }},
      {"add",
       [this] {
         return List() ? Middle(List()->pack.FindView(UI::BkObjectList::kAddId)) : Point{-1, -1};
       },
       [this] { EXPECT_NE(Form(), nullptr); }},
      {"warning", option(true, 1), [this] { EXPECT_EQ(Form() ? Form()->typeList->selectedId : -1, 1); }},
      {"line", option(false, 1), [this] { EXPECT_EQ(Form() ? Form()->geometry : -1, 1); }},
      {"style",
       [this] {
         UI::StylePicker* picker = Form() ? Form()->pickers[1] : nullptr;
         // Item 1 is the second style of the picker, so the check expects entry 1 of the line
         // table.
         return picker && picker->items.size() > 1 ? Middle(&picker->items[1]->rootGroup()) : Point{-1, -1};
       },
       [this] { EXPECT_EQ(Form() ? Form()->style : "", g_lineStyles.entries[1]->name); }},
      {"ok",
       [this] {
         return Form() ? Middle(Form()->innerPack().FindView(UI::AddObjectForm::kOkId)) : Point{-1, -1};
       },
       [this] {
         EXPECT_EQ(Form(), nullptr);
         EXPECT_EQ(ListedNames(), (std::vector<std::string>{"#1", "未命名"}));
         // Editing has to be on by now, because the next two steps tap the chart to place points.
         EXPECT_TRUE(PPU::g_editObject.enabled);
       }},
      {"first_point",
       [] {
         return Point{600, 300};
       },
       [] { EXPECT_EQ(StoredPoints(), 1); }},
      {"second_point",
       [] {
         return Point{750, 450};
       },
       [this] {
         EXPECT_EQ(StoredPoints(), 2);
         EXPECT_EQ(SidePanelKeys(), std::vector<int32_t>{kMarkEditorPanel});
       }},
      {"close_editor",
       [this]() -> Point {
         uiShelf* shelf = Shelf();
         const int32_t at = shelf ? shelf->shelfModel()->IndexOf(kMarkEditorPanel) : -1;
         if (at < 0) return {-1, -1};
         // View 118 of the mark editor's block is the one that closes it.
         return Middle(shelf->shelfModel()->blocks[size_t(at)]->pack.FindView(118));
       },
       [this] {
         EXPECT_EQ(SidePanelKeys(), std::vector<int32_t>{kObjectListPanel});
         EXPECT_EQ(ListedNames(), (std::vector<std::string>{"#1", "未命名"}));
       }},
  };
  const std::string shots = std::string(PELORIN_BINARY_DIR) + "/plot-screens-";
  size_t next = 0;
  // The first tap comes on turn 20 and each further one 60 turns later, so nine steps are through
  // by turn 560. The limit of 4000 turns only ends a run that got stuck.
  int turns = 0, wait = 20;
  const DialogEnd end = dialog_->Run(services_, nullptr, [&] {
    if (++turns > 4000) RequestQuit();
    if (--wait > 0) return;
    // Checks the step tapped last time, now that the dialog had its turns to react. After the
    // final step this still happens before the quit request below.
    if (next > 0) {
      const Step& done = steps[next - 1];
      SCOPED_TRACE(done.name);
      done.check();
      uiRootWindow& host = dialog_->window().window();
      // Painted once more so that the screenshot shows the state just checked.
      host.Paint();
      if (auto shot = host.window().CapturePresented()) shot->WritePng(shots + done.name + ".png");
    }
    if (next == steps.size()) {
      RequestQuit();
      return;
    }
    int w = 0, h = 0;
    Host().GetClientSize(w, h);
    auto [x, y] = steps[next].where();
    // Only the exact "nothing to tap" pair stops the run; {25, -170} has a positive x and passes.
    if (x < 0 && y < 0 && x == -1) {
      ADD_FAILURE() << "nothing to tap for " << steps[next].name;
      RequestQuit();
      return;
    }
    if (y < 0) y += float(h);
    // The pointer is moved to the place before the button goes down and up there, as with a real
    // mouse.
    SyntheticInput::MouseMove(Host(), x, y);
    SyntheticInput::MouseButton(Host(), 1, true, x, y);
    SyntheticInput::MouseButton(Host(), 1, false, x, y);
    ++next;
    wait = 60;  // past the double-click time
  });
  EXPECT_EQ(end, DialogEnd::kQuitRequested);
  // Fails if the run stopped early, either at a step with nothing to tap or at the turn limit.
  EXPECT_EQ(next, steps.size());
  EXPECT_LT(turns, 4000);
}

}  // namespace
}  // namespace Velmar
