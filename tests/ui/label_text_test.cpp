/*
 * Checks label rows in three ways: their child views and frames after a layout, typing into an
 * editable row through a real window on the dummy driver, and their look in each of three colour
 * schemes. All rows come from one helper, which fills in the texts, adds the row to a root and
 * builds its children, leaving the layout to the caller. A row's children take the ids that follow
 * its own: label, value, then the unit if there is one. Tests look children up by these ids, so
 * rows are numbered 100 apart.
 */
#include "ui/label_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/text_util.h"
#include "platform/host_window.h"
#include "platform/synthetic_input.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/image_compare.h"
#include "tests/support/tree_picture.h"
#include "tests/ui/list_host.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/root_window.h"

namespace Velmar {
namespace {

using testui::ListHost;

// The texts are set before BuildChildren because the children depend on them: an empty unit, for
// example, makes no third child.
LabelText* AddRow(uiRoot& root, uint32_t id, bool readOnly, RectF r, std::u16string label, std::u16string value,
                  std::u16string unit, std::u16string placeholder = u"") {
  auto* row = new LabelText(readOnly);
  row->id = id;
  ListHost::Place(row, r);
  row->label = std::move(label);
  row->value = std::move(value);
  row->unit = std::move(unit);
  row->placeholder = std::move(placeholder);
  EXPECT_TRUE(root.AddView(row));
  row->BuildChildren();
  return row;
}

TEST(UiLabelTextTest, ReadOnlyRowsHaveNoFieldAndRowsWithoutUnitNoThirdChild) {
  ListHost h;
  LabelText* fixed = AddRow(h.root, 500, true, {0, 0, 500, 40}, u"航速", u"12.5", u"kn");
  LabelText* bare = AddRow(h.root, 600, false, {0, 50, 500, 90}, u"Name", u"", u"");
  ASSERT_EQ(h.root.Layout(), 0u);
  EXPECT_EQ(fixed->firstChildId, 501u);
  EXPECT_EQ(fixed->ChildCount(), 3u);
  EXPECT_EQ(dynamic_cast<uiEditView*>(h.root.FindView(502)), nullptr);
  EXPECT_EQ(bare->ChildCount(), 2u);
  EXPECT_NE(dynamic_cast<uiEditView*>(h.root.FindView(602)), nullptr);
  EXPECT_EQ(h.root.FindView(603), nullptr);
  // Label to 40 % of the row, the value to 80 %, 6 units tall around the middle.
  const RectF value = h.root.FindView(502)->frame;
  // The row is 500 pixels wide at 5 pixels a unit: 40 % is 200, plus a gap of one unit; 80 % is
  // 400, where the value ends and the unit follows after the same gap. Six units make 30 pixels.
  EXPECT_FLOAT_EQ(value.left, 200 + 5);
  EXPECT_FLOAT_EQ(value.right, 400);
  EXPECT_FLOAT_EQ(value.bottom - value.top, 30);
  EXPECT_FLOAT_EQ(h.root.FindView(503)->frame.left, 405);
}

// Needs a real window, since typed text reaches a row through the event pump and the edit field,
// which a bare root does not have.
class LabelTextTypingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "dummy", 1); }
  void SetUp() override {
    window = uiRootWindow::Open("Pelorin", 800, 600);
    ASSERT_TRUE(window) << "no window on the dummy driver";
    Drain();
  }
  void Drain() {
    for (int i = 0; i < 3; ++i) window->PumpOnce(0);
  }
  void Click(float x, float y) {
    SyntheticInput::MouseButton(window->window(), 1, true, x, y);
    SyntheticInput::MouseButton(window->window(), 1, false, x, y);
    Drain();
    clock.AdvanceMs(1000);
  }

  // Outlives the window, because members are destroyed in reverse order.
  ScopedManualClock clock;
  std::unique_ptr<uiRootWindow> window;
};

TEST_F(LabelTextTypingTest, AnEditableRowReportsTheWholeTextAfterEachChangeUpToTwentyCharacters) {
  LabelText* row = AddRow(window->root(), 700, false, {0, 100, 500, 140}, u"MMSI", u"", u"", u"输入");
  window->root().Layout();
  std::vector<std::string> reported;
  row->OnValueChanged = [&reported](std::u16string text) { reported.push_back(ToNarrow(text)); };
  // The child with the id 702 is the row's edit view; a click in its middle begins the editing
  // that the text events need.
  const RectF f = window->root().FindView(702)->frame;
  Click((f.left + f.right) / 2, (f.top + f.bottom) / 2);
  SyntheticInput::Text(window->window(), "41");
  Drain();
  SyntheticInput::Text(window->window(), "2345678901234567890123");
  Drain();
  // The second input carries 22 characters after the first two, of which 18 fit. How many reports
  // it causes is left open; the last one must hold the cut text.
  ASSERT_GE(reported.size(), 2u);
  EXPECT_EQ(reported[0], "41");
  EXPECT_EQ(reported.back(), "41234567890123456789");  // 20 characters
  EXPECT_TRUE(row->value.empty());                     // the row's own value stays
}

TEST(UiLabelTextPictureTest, RowsInEveryScheme) {
  const char* const names[] = {"label_rows_day", "label_rows_dusk", "label_rows_night"};
  for (int scheme = 0; scheme < 3; ++scheme) {
    // The scheme is global and is set before the rows are built and drawn; the test puts scheme 0
    // back at the end for the tests that follow.
    UI::SetColorScheme(scheme);
    ListHost h;
    h.root.rootGroup().frame = RectF{0, 0, 420, 200};
    h.root.rootGroup().OnDraw = [](uiView* v, Canvas* c) {
      c->SetFillColor(UI::SchemeColorOf(UI::SchemeColor::kPanel));
      c->DrawRect(v->frame, 0);
    };
    // The four rows cover read-only and editable, with and without a unit, and an empty value that
    // shows its placeholder.
    AddRow(h.root, 500, true, {10, 10, 410, 50}, u"航速", u"12.5", u"kn");
    AddRow(h.root, 600, true, {10, 55, 410, 95}, u"Course", u"273.0°", u"");
    AddRow(h.root, 700, false, {10, 100, 410, 140}, u"半径", u"", u"nm", u"输入半径");
    AddRow(h.root, 800, false, {10, 145, 410, 185}, u"Name", u"Pilot 7", u"");
    ASSERT_EQ(h.root.Layout(), 0u);
    Image image;
    ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(h.root, 420, 200, image));
    testdata::ExpectMatchesReferenceIn(image, "tests/ui/data", names[scheme]);
  }
  UI::SetColorScheme(0);
}

}  // namespace
}  // namespace Velmar
