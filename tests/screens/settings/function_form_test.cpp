// The panel settings form: rows from the stored setting (defaults for
// anything unusable, never after rows read part-way), and every switch change
// rebuilding the window's column in row order and storing it.
#include "screens/settings/function_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_chart_window.h"
#include "app/panel_setting.h"
#include "core/kv_table.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/screens/settings/device_forms_fixture.h"
#include "tests/support/image_compare.h"
#include "tests/support/tree_picture.h"
#include "ui/color_scheme.h"
#include "ui/shelf.h"
#include "ui/switch_view.h"
#include "ui/trans_shelf.h"

namespace Velmar {
namespace {

using UI::BkFunctionItem;
using UI::FunctionForm;

// Compared character for character with what the form stores, so key order and the lack of spaces
// matter. The panels are 0 to 5 and 7; there is no 6.
constexpr char kDefault[] =
    R"({"panels":[{"panel":0,"visible":true},{"panel":1,"visible":true},{"panel":2,"visible":true},)"
    R"({"panel":3,"visible":true},{"panel":4,"visible":true},{"panel":5,"visible":true},)"
    R"({"panel":7,"visible":true}],"version":"1.4"})";

// The window's column as the form drives it.
class RecordingColumn : public PanelColumn {
 public:
  void AppendBlock(int32_t type) override { types.push_back(type); }
  // A rebuild is expected to clear the column once and then append the visible panels, so the
  // count of removals tells how many rebuilds took place, and 0 means the column was left alone.
  void RemoveAllBlocks() override {
    types.clear();
    ++removals;
  }
  std::vector<int32_t> BlockTypes() const override { return types; }
  // Lacks panel 5, which the default setting has, so a column rebuilt from the defaults differs
  // from this starting one.
  std::vector<int32_t> types{0, 1, 2, 3, 4, 7};
  int removals = 0;
};

class FunctionFormTest : public test::DeviceFormsTest {
 protected:
  void SetUp() override {
    DeviceFormsTest::SetUp();
    auto* shelf = new uiShelf();
    shelf->id = kInfoShelfId;
    host_.Add(shelf, RectF{0, 0, 100, 600});
    // Must come before a form is opened for the switches to have a column to rebuild;
    // WithoutTheColumnASwitchOnlyToggles takes it away again for the other case.
    RegisterPanelColumn(&host_.root, &column_);
  }
  void TearDown() override {
    // The registration holds a plain pointer to a member of this test, so it is withdrawn before
    // the fixture goes.
    RegisterPanelColumn(&host_.root, nullptr);
    DeviceFormsTest::TearDown();
  }
  // A null `stored` leaves the store as it is, which is how the tests open the form with nothing
  // saved. The layout afterwards gives the rows their places, which RowX and RowY read. The result
  // is null when no such form is open.
  FunctionForm* Open(const char* stored) {
    if (stored) SettingsStore().Set(kPanelSettingKey, stored);
    UI::OpenFunctionForm(host_.root, &SettingsStore());
    host_.root.Layout();
    return dynamic_cast<FunctionForm*>(Form(FunctionForm::kFormId));
  }
  // The rows come in the shelf's present order, so after a drag the same index can mean another
  // panel; fetch them again rather than keep an old list.
  static std::vector<BkFunctionItem*> Rows(FunctionForm* form) {
    std::vector<BkFunctionItem*> rows;
    for (uiBlock* block : form->rows->shelfModel()->blocks) rows.push_back(dynamic_cast<BkFunctionItem*>(block));
    return rows;
  }
  static std::vector<std::pair<int32_t, bool>> RowStates(FunctionForm* form) {
    std::vector<std::pair<int32_t, bool>> states;
    for (BkFunctionItem* row : Rows(form)) states.emplace_back(row->panelId, row->switchView->on);
    return states;
  }
  std::string Stored() { return SettingsStore().Get(kPanelSettingKey); }
  // The middle of a row's label area, in root pixels.
  static float RowX(BkFunctionItem* row) {
    const RectF& f = row->pack.rootGroup().frame;
    // The frame is in the row's own coordinates, so the pack's origin is added. With an origin of
    // 10 and a frame from 0 to 300 the result is 110, well left of the row's right end.
    return row->pack.originX + f.left + (f.right - f.left) / 3;
  }
  static float RowY(BkFunctionItem* row) {
    const RectF& f = row->pack.rootGroup().frame;
    return row->pack.originY + (f.top + f.bottom) / 2;
  }

  RecordingColumn column_;
};

using States = std::vector<std::pair<int32_t, bool>>;
// The same setting as kDefault, as rows; the two have to change together.
const States kDefaultStates{{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}, {7, true}};

TEST_F(FunctionFormTest, UnusableValuesGiveTheDefaultRowsAndStoreThem) {
  struct Case {
    const char* stored;
  };
  // In order: nothing stored, text that is not JSON, no version, another version, and the version
  // as a number instead of a string. The last three have the right version but a bad second row: a
  // panel that is a string, a `visible` that is a number, a negative panel.
  const Case cases[] = {
      {nullptr},
      {"not json"},
      {R"({"panels":[{"panel":3,"visible":false}]})"},
      {R"({"panels":[{"panel":3,"visible":false}],"version":"1.3"})"},
      {R"({"panels":[{"panel":3,"visible":false}],"version":1.4})"},
      // Fails part-way: the row read before the bad one does not stay.
      {R"({"panels":[{"panel":3,"visible":false},{"panel":"x","visible":true}],"version":"1.4"})"},
      {R"({"panels":[{"panel":4,"visible":true},{"panel":1,"visible":1}],"version":"1.4"})"},
      {R"({"panels":[{"panel":4,"visible":true},{"panel":-1,"visible":true}],"version":"1.4"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(nothing)");
    // Each round ends with the defaults in the store, and a null case would read those instead of
    // nothing.
    SettingsStore().Remove(kPanelSettingKey);
    FunctionForm* form = Open(c.stored);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(RowStates(form), kDefaultStates);
    // Opening the form is enough to replace the unusable value; no switch has been touched yet.
    EXPECT_EQ(Stored(), kDefault);
    EXPECT_EQ(column_.removals, 0);  // the window keeps its column
    EXPECT_EQ(form->version, "1.4");
    host_.root.CloseTopForm();
  }
}

TEST_F(FunctionFormTest, StoredRowsComeBackAsStored) {
  FunctionForm* form = Open(R"({"panels":[{"panel":7,"visible":false},{"panel":9,"visible":true}],"version":"1.4"})");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(RowStates(form), (States{{7, false}, {9, true}}));
  EXPECT_EQ(Rows(form)[0]->label, u"光标");
  // Panel 9 is not among the defaults, yet its row is kept and gets the label for an unnamed
  // panel.
  EXPECT_EQ(Rows(form)[1]->label, u"未命名");
  host_.root.CloseTopForm();
  // An empty list under the current version is a valid setting, so it gives no rows rather than
  // the defaults.
  form = Open(R"({"panels":[],"version":"1.4"})");
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(Rows(form).empty());
}

TEST_F(FunctionFormTest, SwitchingCursorOffRebuildsTheColumnAndStoresIt) {
  FunctionForm* form = Open(nullptr);
  ASSERT_NE(form, nullptr);
  // The last default row is panel 7, the cursor.
  Rows(form).back()->Toggle();
  EXPECT_EQ(column_.removals, 1);
  EXPECT_EQ(column_.types, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  std::string expected = kDefault;
  // The last "true" in the text is the one of panel 7, so only that row's state changes in the
  // expected value.
  expected.replace(expected.rfind("true"), 4, "false");
  EXPECT_EQ(Stored(), expected);
  // The window reads the same value back without the cursor.
  RecordingColumn window;
  // A new RecordingColumn starts with types of its own; emptied, it shows only what LoadPanels
  // appends.
  window.types.clear();
  LoadPanels(window, &SettingsStore());
  EXPECT_EQ(window.types, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(FunctionFormTest, ATapOnTheRowTogglesLikeTheSwitch) {
  FunctionForm* form = Open(nullptr);
  ASSERT_NE(form, nullptr);
  BkFunctionItem* row = Rows(form)[1];
  ASSERT_TRUE(row->pack.rootGroup().OnClick);
  // The handlers are called directly, without pointer events, so this test depends neither on the
  // layout nor on the double-tap wait.
  row->pack.rootGroup().OnClick(&row->pack.rootGroup(), 0, 0);
  EXPECT_FALSE(row->switchView->on);
  EXPECT_FALSE(row->lastState);
  row->switchView->OnClick(row->switchView, 0, 0);
  EXPECT_TRUE(row->switchView->on);
  // One rebuild for the tap on the row and one for the switch: both ways lead to the same change,
  // and neither triggers it twice.
  EXPECT_EQ(column_.removals, 2);
}

TEST_F(FunctionFormTest, AReorderWaitsForTheNextSwitch) {
  FunctionForm* form = Open(nullptr);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->rows->Rearranging());
  // "本船信息" held until it lifts, then dragged above the first row and let go.
  BkFunctionItem* own = Rows(form)[4];
  const float x = RowX(own), y = RowY(own);
  // 30 pixels above the middle of the first row, far enough for the dragged row to land before it.
  const float top = RowY(Rows(form)[0]) - 30;
  host_.root.OnMouseMove(x, y);
  host_.root.OnMouseDown(x, y);
  // The press has to last on the manual clock before the row lifts; moving earlier would not be a
  // drag of this row, hence the check that follows.
  host_.Wait(510);
  ASSERT_EQ(form->rows->draggedBlock, own);
  const int moves = 20;
  // The way up is cut into 20 equal steps, 10 ms apart, so the row passes the ones between instead
  // of jumping. At i = 20 the fraction is 1 and the pointer is exactly at `top`.
  for (int i = 1; i <= moves; ++i) {
    host_.clock.AdvanceMs(10);
    host_.root.OnMouseMove(x, y + (top - y) * float(i) / moves);
  }
  host_.root.OnMouseUp(x, top);
  host_.Wait(20);
  EXPECT_EQ(form->rows->draggedBlock, nullptr);
  // Only panel 4 has moved; the others keep their order among themselves.
  EXPECT_EQ(RowStates(form), (States{{4, true}, {0, true}, {1, true}, {2, true}, {3, true}, {5, true}, {7, true}}));
  EXPECT_EQ(column_.removals, 0);  // the window waits for a switch
  EXPECT_EQ(Stored(), kDefault);

  // The rows are read again after the drag: index 1 is now panel 0, which stood first before.
  TapAt(RowX(Rows(form)[1]), RowY(Rows(form)[1]));  // "连接状态" off
  EXPECT_EQ(column_.types, (std::vector<int32_t>{4, 1, 2, 3, 5, 7}));
  // Position 0 means that the stored text begins with this. The hidden panel 0 keeps its place in
  // the list, though the column above leaves it out.
  EXPECT_EQ(Stored().find(R"({"panels":[{"panel":4,"visible":true},{"panel":0,"visible":false},)"), 0u);
}

TEST_F(FunctionFormTest, ASaveAfterAnotherVersionWritesTheCurrentOne) {
  FunctionForm* form = Open(R"({"panels":[],"version":"1.3"})");
  ASSERT_NE(form, nullptr);
  // Version 1.3 makes the empty list unusable, so the default rows are there and the first one is
  // panel 0.
  Rows(form)[0]->Toggle();
  EXPECT_NE(Stored().find(R"("version":"1.4")"), std::string::npos) << Stored();
  RecordingColumn window;
  window.types.clear();
  LoadPanels(window, &SettingsStore());
  EXPECT_EQ(window.types, (std::vector<int32_t>{1, 2, 3, 4, 5, 7}));
}

TEST_F(FunctionFormTest, WithoutTheColumnASwitchOnlyToggles) {
  RegisterPanelColumn(&host_.root, nullptr);
  FunctionForm* form = Open(nullptr);
  ASSERT_NE(form, nullptr);
  // Written after the form has opened, since opening stores the defaults. If the switch saved
  // anything, this marker would be gone.
  SettingsStore().Set(kPanelSettingKey, "kept");
  Rows(form)[0]->Toggle();
  EXPECT_FALSE(Rows(form)[0]->switchView->on);
  EXPECT_EQ(Stored(), "kept");
}

// The form on a backdrop, rows rearrangeable; at night "本船信息" is held
// lifted half-way up.
TEST_F(FunctionFormTest, PicturesByDayDuskAndNight) {
  host_.root.rootGroup().frame = RectF{0, 0, 420, 340};
  host_.root.rootGroup().OnDraw = [](uiView* v, Canvas* c) {
    c->SetFillColor(Color(120, 140, 150));
    c->DrawRect(v->frame, 0);
  };
  const char* const names[] = {"panel_form_day", "panel_form_dusk", "panel_form_night"};
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(names[scheme]);
    UI::SetColorScheme(scheme);
    // Panels 1 and 7 are off, so each picture shows switches in both states. The setting is stored
    // anew each round, whatever the round before left.
    FunctionForm* form = Open(R"({"panels":[{"panel":0,"visible":true},{"panel":1,"visible":false},)"
                              R"({"panel":2,"visible":true},{"panel":3,"visible":true},{"panel":4,"visible":true},)"
                              R"({"panel":7,"visible":false}],"version":"1.4"})");
    ASSERT_NE(form, nullptr);
    host_.Wait(20);
    if (scheme == 2) {
      BkFunctionItem* own = Rows(form)[4];
      const float x = RowX(own), y = RowY(own);
      host_.root.OnMouseMove(x, y);
      host_.root.OnMouseDown(x, y);
      host_.Wait(510);
      // Six steps of 10 pixels leave the row 60 pixels above its place, with the button still
      // down.
      for (int i = 1; i <= 6; ++i) {
        host_.clock.AdvanceMs(10);
        host_.root.OnMouseMove(x + 1, y - 10 * float(i));
      }
      host_.Wait(20);
      ASSERT_EQ(form->rows->draggedBlock, own);
    }
    Image image;
    ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(host_.root, 420, 340, image));
    testdata::ExpectMatchesReferenceIn(image, "tests/screens/settings/data", names[scheme]);
    // The row is let go only after the picture is taken, and before the form closes, so that no
    // drag is left on a form that is gone.
    if (scheme == 2) host_.root.OnMouseUp(RowX(Rows(form)[0]), RowY(Rows(form)[0]));
    host_.root.CloseTopForm();
  }
  // The base fixture does not put the colour scheme back, so the test returns to day itself.
  UI::SetColorScheme(0);
}

}  // namespace
}  // namespace Velmar
