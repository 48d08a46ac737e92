// The shared forms drawn headless in the day, dusk and night schemes and held
// against reference pictures in tests/ui/data (see
// tests/support/image_compare.h for the tolerance and how to accept a new
// picture): a confirm form whose message wraps inside a word; selection
// forms of 4 and 7 items and an empty one; an option list of three and line
// charts with their cursor box on either side.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/image_compare.h"
#include "tests/support/tree_picture.h"
#include "tests/ui/list_host.h"
#include "ui/color_scheme.h"
#include "ui/confirm_form.h"
#include "ui/form_title.h"
#include "ui/line_chart.h"
#include "ui/option_list.h"
#include "ui/selection_form.h"

namespace Velmar {
namespace {

using testui::ListHost;

// The index is the number given to SetColorScheme and the name ends the picture's file name, so
// the order here must match the scheme numbers.
const char* const kSchemes[] = {"day", "dusk", "night"};

// Draws the tree as it stands, so the layout, hover and selection a picture shows must be set up
// before the call. If drawing fails, it returns before the comparison.
void Hold(ListHost& h, int width, int height, const std::string& name) {
  // A fixed backdrop for all schemes, so that differences between the pictures come from the
  // forms.
  h.root.rootGroup().OnDraw = [](uiView* v, Canvas* c) {
    c->SetFillColor(Color(120, 140, 150));
    c->DrawRect(v->frame, 0);
  };
  Image image;
  ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(h.root, width, height, image));
  testdata::ExpectMatchesReferenceIn(image, "tests/ui/data", name);
}

TEST(UiSharedFormsPictureTest, ConfirmForm) {
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(kSchemes[scheme]);
    UI::SetColorScheme(scheme);
    ListHost h;
    h.root.rootGroup().frame = RectF{0, 0, 400, 260};
    auto* form = new ConfirmForm();
    form->titleView->title = u"删除航线";
    form->messageView->text = u"Delete the route Shanghai-Approach-2026 now? ";
    ASSERT_NE(h.root.OpenForm(form, Color(0, 0, 0, 0x50), false), nullptr);
    // The button's frame is relative to the form's inner pack, so the pack's origin is added to
    // get root pixels. This has to follow OpenForm, which lays the form out.
    h.root.OnMouseMove(form->innerPack().FindView(ConfirmForm::kOkId)->frame.Center().x + form->innerPack().originX,
                       form->innerPack().FindView(ConfirmForm::kOkId)->frame.Center().y + form->innerPack().originY);
    Hold(h, 400, 260, std::string("confirm_form_") + kSchemes[scheme]);
  }
  // The scheme is global and would otherwise stay at night for the tests that run later.
  UI::SetColorScheme(0);
}

UI::SelectionForm* AddSelection(ListHost& h, float left, int items) {
  auto* form = new UI::SelectionForm();
  // The left edges 10, 320 and 630 double as id offsets, which keeps the three forms' ids apart.
  form->id += uint32_t(left);  // three side by side
  std::vector<PPU::SelectionItem> v;
  // The label is one character counted up from '1', so this works for up to nine items. Labels
  // start at 1 and values at 0.
  for (int i = 0; i < items; ++i) v.push_back({u"选项 " + std::u16string(1, char16_t(u'1' + i)), float(i)});
  form->SetItems(v);
  // Picks the item labelled 2, whose value is 1; the empty form has no such item.
  form->SelectValue(1);
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, left});
  form->SetLeftAnchor(a);
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 10});
  form->SetTopAnchor(a);
  EXPECT_TRUE(h.root.AddView(form));
  return form;
}

TEST(UiSharedFormsPictureTest, SelectionForms) {
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(kSchemes[scheme]);
    UI::SetColorScheme(scheme);
    ListHost h;
    h.root.rootGroup().frame = RectF{0, 0, 940, 250};
    AddSelection(h, 10, 4);
    UI::SelectionForm* seven = AddSelection(h, 320, 7);
    AddSelection(h, 630, 0);
    // Needed before the hover, which reads the row's frame.
    ASSERT_EQ(h.root.Layout(), 0u);
    // Hover the third row of the seven.
    uiGroup& row = seven->list->items[2]->rootGroup();
    h.root.OnMouseMove(row.frame.Center().x + seven->list->items[2]->originX,
                       row.frame.Center().y + seven->list->items[2]->originY);
    // Makes sure the hover took, so that a missed row shows up here and not as an unexplained
    // picture difference.
    ASSERT_EQ(h.root.target, &row);
    Hold(h, 940, 250, std::string("selection_forms_") + kSchemes[scheme]);
  }
  UI::SetColorScheme(0);
}

uiLineChart* AddChart(ListHost& h, RectF r, float cursorX) {
  auto* chart = new uiLineChart();
  ListHost::Place(chart, r);
  h.root.AddView(chart);
  // Hours 0 to 24 across and -1 to 5 upwards. The curves made below stay inside: the tide runs
  // within 0 to 4 and the flow within 0 to 2.
  chart->dataBounds = {0, -1, 24, 5};
  for (int hour = 0; hour <= 24; hour += 6) {
    chart->xTicks.push_back({std::to_string(hour) + "h", float(hour), {Color(220, 220, 220), 1, 0.2f}});
  }
  for (int m = 0; m <= 4; m += 2)
    chart->yTicks.push_back({std::to_string(m) + "m", float(m), {Color(220, 220, 220), 1, 0.2f}});
  uiLineChart::Series tide{{Color(30, 90, 200), 1, 0.5f}, {}, 1, 0.8f, Color(30, 90, 200)};
  uiLineChart::Series flow{{Color(220, 120, 20), 1, 0.4f}, {}, 1, 0.6f, Color(220, 120, 20)};
  for (int i = 0; i <= 24; i += 2) {
    tide.points.push_back({float(i), 2 + 2 * std::sin(float(i) * 0.5f)});
    flow.points.push_back({float(i), 1 + std::cos(float(i) * 0.4f)});
  }
  // The initializer list copies both series, so their points must be complete by now.
  chart->series = {tide, flow};
  chart->cursorX = cursorX;
  return chart;
}

TEST(UiSharedFormsPictureTest, OptionsAndLineCharts) {
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(kSchemes[scheme]);
    UI::SetColorScheme(scheme);
    ListHost h;
    h.root.rootGroup().frame = RectF{0, 0, 820, 300};
    auto* options = new UI::uiOptionList();
    options->OnLayout = &UI::uiOptionList::LayoutToFrame;
    ListHost::Place(options, RectF{10, 10, 310, 40});
    h.root.AddView(options);
    for (const char16_t* text : {u"点", u"线", u"Area"}) options->AddOption(text, false);
    options->SetSelected(1);
    // The cursors at 5 and 17 lie in the left and right halves of the 24 hours, which puts the
    // cursor box on different sides.
    AddChart(h, RectF{10, 60, 400, 290}, 5);
    uiLineChart* right = AddChart(h, RectF{420, 60, 810, 290}, 17);
    ASSERT_EQ(h.root.Layout(), 0u);
    Image warm;  // lays out the plot so the hover finds the point
    ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(h.root, 820, 300, warm));
    // Points are two hours apart, so points[6] is the one at hour 12.
    const PointF p{right->ScreenX(12), right->ScreenY(right->series[0].points[6].y)};
    // One pixel beside the point, so the hover has to work with some tolerance.
    h.root.OnMouseMove(p.x + 1, p.y);
    ASSERT_TRUE(right->hovering);
    Hold(h, 820, 300, std::string("options_charts_") + kSchemes[scheme]);
  }
  UI::SetColorScheme(0);
}

}  // namespace
}  // namespace Velmar
