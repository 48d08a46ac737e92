/*
 * Drives the dialog forms, the option list and the line chart mostly through a ListHost root, with
 * simulated presses at real coordinates. Most tests build a view, add it to the host or open it as
 * a form, then look at the callbacks that ran and at what is left in the tree. Coordinates are
 * pixels, five to a layout unit here. Frames must be laid out before Click can aim, and the chart
 * is drawn once before its mapping is checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/ui/list_host.h"
#include "ui/color_scheme.h"
#include "ui/confirm_form.h"
#include "ui/form_title.h"
#include "ui/line_chart.h"
#include "ui/option_list.h"
#include "ui/selection_form.h"
#include "tests/support/tree_picture.h"

namespace Velmar {
namespace {

using testui::ListHost;

// The frame is relative to the view's pack, so the pack's origin is added to get root coordinates.
// Both are worked out before the press, because the release may close the form the view belongs
// to. The view must not be null.
void Click(ListHost& h, uiView* v) {
  const RectF& f = v->frame;
  const float x = (f.left + f.right) / 2 + v->pack()->originX;
  const float y = (f.top + f.bottom) / 2 + v->pack()->originY;
  h.root.OnMouseDown(x, y);
  h.root.OnMouseUp(x, y);
  h.Wait(600);  // no double click with the next one
}

// The picture is thrown away; callers want the effects of a paint, such as the chart's plotRect. A
// fatal failure leaves just this helper, and the calling test goes on.
void Draw(ListHost& h) {
  Image image;
  ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(h.root, 800, 600, image));
}

// ---- Confirm form -----------------------------------------------------------------

TEST(UiConfirmFormTest, OkRunsOnceAfterTheFormLeftTheStack) {
  ListHost h;
  auto* form = new ConfirmForm();
  std::vector<std::string> log;
  form->OnCancel = [&log] { log.push_back("cancel"); };
  // Runs inside the click on OK. The form has to be out of the tree and its wrapper id free again,
  // so that a form opened here gets the first id.
  form->OnOK = [&log, &h] {
    log.push_back("ok");
    EXPECT_EQ(h.root.FindView(ConfirmForm::kFormId), nullptr);
    EXPECT_EQ(h.root.nextFormId(), kUiFirstFormWrapperId);
    // A form opened here is the shaded top form and closes again.
    auto* next = new ConfirmForm();
    uiGroup* wrapper = h.root.OpenForm(next, Color(0, 0, 0, 0x50), false);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(bool(wrapper->OnDraw));
  };
  ASSERT_NE(h.root.OpenForm(form, Color(0, 0, 0, 0x50), false), nullptr);
  uiView* ok = form->innerPack().FindView(ConfirmForm::kOkId);
  ASSERT_NE(ok, nullptr);
  Click(h, ok);
  EXPECT_EQ(log, std::vector<std::string>{"ok"});
  // The form opened from the callback is the sole one left, so the first close succeeds and the
  // second finds nothing.
  ASSERT_NE(h.root.FindView(kUiFirstFormWrapperId), nullptr);
  EXPECT_TRUE(h.root.CloseTopForm());
  EXPECT_FALSE(h.root.CloseTopForm());
}

TEST(UiConfirmFormTest, CancelAndTheCloseButtonNeverRunOk) {
  for (const uint32_t button : {ConfirmForm::kCancelId, UI::FormTitle::kCloseId}) {
    for (const bool withCancel : {true, false}) {
      SCOPED_TRACE(std::to_string(button) + (withCancel ? " with OnCancel" : " without"));
      ListHost h;
      auto* form = new ConfirmForm();
      int oks = 0, cancels = 0;
      form->OnOK = [&oks] { ++oks; };
      if (withCancel) form->OnCancel = [&cancels] { ++cancels; };
      ASSERT_NE(h.root.OpenForm(form, Color(0, 0, 0, 0x50), false), nullptr);
      Click(h, form->innerPack().FindView(button));
      EXPECT_EQ(h.root.FindView(ConfirmForm::kFormId), nullptr);
      EXPECT_EQ(oks, 0);
      EXPECT_EQ(cancels, withCancel ? 1 : 0);
    }
  }
}

// ---- Selection form ---------------------------------------------------------------

class StandInRow : public UI::SelectionTarget {
 public:
  void SetValueText(const std::u16string& text) override { value = text; }
  // Starts with a text no form writes, so an untouched row can be told from a written one.
  std::u16string value = u"unchanged";
};

// Item i has the value i / 2, so item 2 is worth 1.0. The digit is one character counted from '0',
// which limits n to ten.
std::vector<PPU::SelectionItem> Items(int n) {
  std::vector<PPU::SelectionItem> items;
  for (int i = 0; i < n; ++i) items.push_back({u"item " + std::u16string(1, char16_t(u'0' + i)), float(i) * 0.5f});
  return items;
}

TEST(UiSelectionFormTest, HeightFollowsTheItemCountUpToFive) {
  struct Case {
    int items;
    float heightPx;
  };
  // A row adds 40 px: 75 for one item, 75 + 3 * 40 = 195 for four. The fifth adds 30 and ends the
  // growth, so nine items get the same 225.
  for (const Case& c : {Case{1, 75}, Case{4, 195}, Case{5, 225}, Case{9, 225}}) {
    ListHost h;
    auto* form = new UI::SelectionForm();
    form->SetItems(Items(c.items));
    ASSERT_NE(h.root.OpenForm(form, Color(0, 0, 0, 0x50), false), nullptr);
    EXPECT_FLOAT_EQ(form->frame.bottom - form->frame.top, c.heightPx) << c.items;
    EXPECT_FLOAT_EQ(form->frame.right - form->frame.left, 300);
    form->SetItems({});  // keeps the items and the height
    h.root.Layout();
    EXPECT_EQ(form->list->selectionModel()->items.size(), size_t(c.items));
    EXPECT_FLOAT_EQ(form->frame.bottom - form->frame.top, c.heightPx);
  }
}

TEST(UiSelectionFormTest, SelectValuePicksTheFirstWithinTheTolerance) {
  UI::SelectionForm form;
  // b misses 2 by about 5e-7 and c hits it exactly, yet b is chosen: the first value near enough
  // wins, not the closest one.
  form.SetItems({{u"a", 1.0f}, {u"b", 2.0000005f}, {u"c", 2.0f}});
  form.SelectValue(2.0f);
  EXPECT_EQ(form.list->selectionModel()->selected, 1);
  form.SelectValue(7.0f);  // none: unchanged
  EXPECT_EQ(form.list->selectionModel()->selected, 1);
}

TEST(UiSelectionFormTest, OkWritesTheRowAndCallsBackAfterClosing) {
  struct Case {
    std::string name;
    int rowClicked;  // -1: none
    std::u16string text;
    float value;
    std::u16string written;
  };
  // OK without a selection still confirms, with an empty text and 0. The row gets the value with
  // one decimal, not the item's text: the third item, 2 * 0.5, is written as "1.0".
  for (const Case& c : {Case{"no selection", -1, u"", 0, u"0.0"}, Case{"the third", 2, u"item 2", 1.0f, u"1.0"}}) {
    SCOPED_TRACE(c.name);
    ListHost h;
    StandInRow row;
    auto* form = new UI::SelectionForm(&row);
    form->SetItems(Items(4));
    std::vector<PPU::SelectionItem> confirmed;
    // The item comes by value, so it stays usable although the form has already left the tree.
    form->OnConfirm = [&confirmed, &h](PPU::SelectionItem item) {
      EXPECT_EQ(h.root.FindView(UI::SelectionForm::kFormId), nullptr);
      confirmed.push_back(item);
    };
    ASSERT_NE(h.root.OpenForm(form, Color(0, 0, 0, 0x50), false), nullptr);
    if (c.rowClicked >= 0) {
      ASSERT_GT(form->list->items.size(), size_t(c.rowClicked));
      Click(h, &form->list->items[size_t(c.rowClicked)]->rootGroup());
    }
    Click(h, form->innerPack().FindView(UI::SelectionForm::kOkId));
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0].text, c.text);
    EXPECT_FLOAT_EQ(confirmed[0].value, c.value);
    EXPECT_EQ(row.value, c.written);
  }
}

TEST(UiSelectionFormTest, CancelCallsNothing) {
  ListHost h;
  StandInRow row;
  auto* form = new UI::SelectionForm(&row);
  form->SetItems(Items(3));
  int confirms = 0;
  form->OnConfirm = [&confirms](PPU::SelectionItem) { ++confirms; };
  ASSERT_NE(h.root.OpenForm(form, Color(0, 0, 0, 0x50), false), nullptr);
  Click(h, form->innerPack().FindView(UI::SelectionForm::kCancelId));
  EXPECT_EQ(h.root.FindView(UI::SelectionForm::kFormId), nullptr);
  EXPECT_EQ(confirms, 0);
  EXPECT_EQ(row.value, u"unchanged");
}

// ---- Options and labels -------------------------------------------------------------

TEST(UiOptionListTest, OptionsShareTheWidthAndSelectOneAtATime) {
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled);
    ListHost h;
    auto* list = new UI::uiOptionList();
    // This layout function splits the frame among the options: 300 px for three gives 100 each.
    list->OnLayout = &UI::uiOptionList::LayoutToFrame;
    h.Add(list, RectF{100, 100, 400, 130});  // 60 units wide
    for (const char16_t* text : {u"Point", u"Line", u"Area"}) list->AddOption(text, false);
    // Selected before OnSelect is set, so the start value can't end up among the reported ids.
    list->SetSelected(0);
    list->disabled = disabled;
    std::vector<int32_t> reported;
    list->OnSelect = [&reported](int32_t id) { reported.push_back(id); };
    h.root.Layout();
    ASSERT_EQ(list->items.size(), 3u);
    for (uiPack* p : list->items) EXPECT_FLOAT_EQ(p->rootGroup().frame.right - p->rootGroup().frame.left, 100);
    Click(h, &list->items[1]->rootGroup());
    std::vector<bool> selected;
    for (uiBlock* b : list->shelfModel()->blocks) selected.push_back(static_cast<uiOptionItem*>(b)->selected);
    // A click on the second option moves the mark and reports id 1. On a disabled list the mark,
    // the reports and selectedId stay as they were.
    EXPECT_EQ(selected, disabled ? (std::vector<bool>{true, false, false}) : (std::vector<bool>{false, true, false}));
    EXPECT_EQ(reported, disabled ? std::vector<int32_t>{} : std::vector<int32_t>{1});
    EXPECT_EQ(list->selectedId, disabled ? 0 : 1);
  }
}

TEST(UiOptionListTest, FindLabelByValue) {
  const std::vector<PPU::SelectionItem> items = {{u"half", 0.5f}, {u"one", 1.0f}, {u"one again", 1.0f}};
  // Two entries lie within the tolerance and the first wins. A value between entries isn't rounded
  // to a neighbour: 0.75 gives the empty label, as does an empty list.
  EXPECT_EQ(FindLabelByValue(items, 1.0000004f), u"one");
  EXPECT_EQ(FindLabelByValue(items, 0.75f), u"");
  EXPECT_EQ(FindLabelByValue({}, 0.5f), u"");
}

// ---- Line chart -------------------------------------------------------------------------

// A chart of 400 x 200 pixels at (0, 0) without ticks: the plot is its frame.
uiLineChart* AddChart(ListHost& h) {
  auto* chart = h.Add(new uiLineChart(), RectF{0, 0, 400, 200});
  // x runs 0..10 over 400 px and y 0..5 over 200 px, so both scales are 40 px per unit. The point
  // (4, 3) lies at x 160, y 200 - 3 * 40 = 80.
  chart->dataBounds = {0, 0, 10, 5};
  uiLineChart::Series s;
  s.line.color = Color(200, 0, 0);
  s.points = {{2, 1}, {4, 3}, {8, 2}};
  chart->series.push_back(s);
  Draw(h);
  return chart;
}

TEST(UiLineChartTest, MapsBothWaysAndInterpolates) {
  ListHost h;
  uiLineChart* chart = AddChart(h);
  EXPECT_EQ(chart->plotRect.right, 400);
  EXPECT_EQ(chart->plotRect.bottom, 200);
  struct Case {
    float x, screenX;
  };
  for (const Case& c : {Case{0, 0}, Case{2.5f, 100}, Case{10, 400}}) {
    EXPECT_FLOAT_EQ(chart->ScreenX(c.x), c.screenX);
    EXPECT_FLOAT_EQ(chart->DataX(c.screenX), c.x);
  }
  EXPECT_FLOAT_EQ(chart->ScreenY(0), 200);
  EXPECT_FLOAT_EQ(chart->ScreenY(5), 0);
  struct Value {
    float x, y;
  };
  // Outside the points the end values hold: 0 gives 1 and 9 gives 2. Between them the line counts:
  // 6 is halfway from (4, 3) to (8, 2), hence 2.5.
  for (const Value& v : {Value{0, 1}, Value{2, 1}, Value{3, 2}, Value{6, 2.5f}, Value{9, 2}}) {
    EXPECT_FLOAT_EQ(uiLineChart::ValueAt(chart->series[0], v.x), v.y) << v.x;
  }
  EXPECT_FLOAT_EQ(uiLineChart::ValueAt(uiLineChart::Series{}, 3), 0);
}

TEST(UiLineChartTest, CursorClampsSnapsAndHoverRedrawsOncePerChange) {
  ListHost h;
  uiLineChart* chart = AddChart(h);
  // A tap 3 px from the point (4, 3) at (160, 80) snaps onto its x.
  h.root.OnMouseDown(163, 80);
  h.root.OnMouseUp(163, 80);
  EXPECT_FLOAT_EQ(chart->cursorX, 4);
  h.Wait(600);
  // A drag far past the right end stays at xMax.
  h.Drag(160, 100, 60, 0, 10);
  EXPECT_FLOAT_EQ(chart->cursorX, 10);
  h.Wait(600);

  // Cleared by hand before a move, so that a set flag can come from that move alone.
  h.root.redraw = false;
  h.root.OnMouseMove(161, 81);
  EXPECT_TRUE(chart->hovering);
  EXPECT_TRUE(h.root.redraw);
  h.root.redraw = false;
  h.root.OnMouseMove(159, 79);  // the same point
  EXPECT_FALSE(h.root.redraw);
  // The nearest point, (8, 2) at (320, 120), is about 36 px away, too far to hover. Leaving the
  // old point needs a redraw.
  h.root.OnMouseMove(300, 150);
  EXPECT_FALSE(chart->hovering);
  EXPECT_TRUE(h.root.redraw);
}

TEST(UiLineChartTest, BoundsWithoutExtentDrawNothingMappedAndKeepTheCursor) {
  struct Case {
    std::string name;
    uiLineChart::Bounds bounds;
    RectF frame;
  };
  // With equal bounds a linear mapping would divide by zero; a plot half a pixel wide is treated
  // the same way.
  for (const Case& c :
       {Case{"equal x", {3, 0, 3, 5}, {0, 0, 400, 200}}, Case{"equal y", {0, 2, 10, 2}, {0, 0, 400, 200}},
        Case{"no plot width", {0, 0, 10, 5}, {0, 0, 0.5f, 200}}}) {
    SCOPED_TRACE(c.name);
    ListHost h;
    auto* chart = h.Add(new uiLineChart(), c.frame);
    chart->dataBounds = c.bounds;
    chart->yTicks = {{"1", 1, {Color(0, 0, 0), 1, 0.3f}}};
    chart->series.push_back({{Color(200, 0, 0), 1, 0.3f}, {{0, 0}, {5, 5}}, 1, 1, Color(0, 0, 200)});
    // Neither a data point nor a bound, so a snap or a clamp would show.
    chart->cursorX = 1.5f;
    Draw(h);
    h.root.OnMouseDown(100, 100);
    h.root.OnMouseUp(100, 100);
    h.root.OnMouseMove(120, 100);
    EXPECT_FLOAT_EQ(chart->cursorX, 1.5f);
    EXPECT_FALSE(chart->hovering);
    // The sum is NaN as soon as either edge is, so one check covers both.
    EXPECT_FALSE(std::isnan(chart->plotRect.left + chart->plotRect.right));
  }
}

}  // namespace
}  // namespace Velmar
