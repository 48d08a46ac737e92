/*
 * Builds a modal form from child views placed by millimetre anchors on one another, and lets one
 * exist at a time through a flag in the chart UI state. OpenAboutBox raises the flag after the
 * root has taken the form and the destructor lowers it, so the flag follows the object's life
 * however the form goes away. The title's close and the button both end in CloseBox, which hands
 * the closing to the root.
 */
#include "app/about_box.h"

#include <algorithm>

#include "app/chart_ui_state.h"
#include "app/program_version.h"
#include "core/text_util.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/mm_anchor.h"
#include "ui/resource_image.h"
#include "ui/root.h"

namespace Velmar {
namespace {

constexpr uint32_t kIconResource = 178;
constexpr uint32_t kIconId = 1;
constexpr Color kBackground = UI::ColorFromWord(0xE83B494B);
constexpr Color kText = UI::ColorFromWord(0xFFFFFFFF);
constexpr Color kButtonHover = UI::ColorFromWord(0xC8E8A200);
constexpr Color kButtonPressed = UI::ColorFromWord(0xC8E87800);
constexpr Color kMask = UI::ColorFromWord(0x50000000);

// Puts the point at fraction `own` of the view on the point at `fraction` of the view `ref`, then
// shifts it. At(1, kUiRootGroupId, 1, -4) sets a right edge 4 mm inside the box's right edge.
uiAnchor At(float own, uint32_t ref, float fraction, float offsetMm = 0) {
  return MmAt(own, uiEdgeRef::Of(ref, fraction), offsetMm);
}

void DrawIcon(uiView* view, Canvas* canvas) {
  Image* icon = ImageFromResource(kIconResource, u"PNG");
  // A missing or empty picture leaves the icon's place blank; the rest of the box does not depend
  // on it.
  if (!icon || icon->width <= 0 || icon->height <= 0) return;
  const RectF& f = view->frame;
  // The shorter side gives a square at the top left, so a 40 by 30 frame draws 30 by 30 and the
  // picture is not stretched to the frame's shape.
  const float side = std::min(f.right - f.left, f.bottom - f.top);
  const RectF box{f.left, f.top, f.left + side, f.top + side};
  canvas->DrawImage(*icon, box, RectI{0, 0, icon->width, icon->height}, 1);
}

// Closes whichever form is on top, so it relies on the box being that form. A view without a root
// does nothing.
void CloseBox(uiView* v) {
  if (uiRoot* r = v->root()) r->CloseTopForm();
}

}  // namespace

AboutBox::AboutBox() {
  id = kFormId;
  SetLeftAnchor(At(0.5f, kUiRootGroupId, 0.5f));
  SetWidth(MmSize(60));
  SetTopAnchor(At(0.5f, kUiRootGroupId, 0.45f));
  SetHeight(MmSize(32));
  innerPack().rootGroup().OnDraw = [](uiView* v, Canvas* c) {
    c->SetFillColor(kBackground);
    c->DrawRect(v->frame, Canvas::kShapeFill);
  };
  uiPack& inner = innerPack();

  auto* title = new UI::FormTitle();
  title->title = u"关于 Pelorin";
  title->showClose = true;
  inner.AddView(title);
  title->UpdateButtons();
  title->OnClose = [title] { CloseBox(title); };

  auto* icon = new uiView();
  icon->id = kIconId;
  icon->SetLeftAnchor(At(0, kUiRootGroupId, 0, 4));
  icon->SetWidth(MmSize(10));
  icon->SetTopAnchor(At(0, UI::FormTitle::kDefaultId, 1, 3));
  icon->SetHeight(MmSize(10));
  icon->OnDraw = DrawIcon;
  inner.AddView(icon);

  auto* line = new UI::TextView();
  line->id = kLineId;
  line->text = LineText(GetProgramVersion());
  line->textColor = kText;
  line->hAlign = 0;
  line->SetLeftAnchor(At(0, kIconId, 1, 4));
  line->SetRightAnchor(At(1, kUiRootGroupId, 1, -3));
  // Centres the line on the icon: 5 mm of text beside 10 mm of icon leaves 2.5 mm above and below.
  // No width is set, because the left and right anchors together give it.
  line->SetTopAnchor(At(0.5f, kIconId, 0.5f));
  line->SetHeight(MmSize(5));
  inner.AddView(line);

  auto* ok = new UI::TextView();
  ok->id = kOkId;
  ok->text = u"确定";
  ok->backgroundColor = kBackground;
  ok->textColor = kText;
  ok->borderColor = kText;
  ok->hoverColor = kButtonHover;
  ok->pressedColor = kButtonPressed;
  // Its right and bottom edges stand off the box's, with a size each.
  ok->SetLeftAnchor(At(1, kUiRootGroupId, 1, -4));
  // In the box of 60 by 32 mm the button spans 42 to 56 mm across and 23 to 29 mm down.
  ok->SetWidth(MmSize(14));
  ok->SetTopAnchor(At(1, kUiRootGroupId, 1, -3));
  ok->SetHeight(MmSize(6));
  ok->OnLongPress = &NoOperation<float, float>;
  ok->OnClick = [](uiView* v, float, float) { CloseBox(v); };
  inner.AddView(ok);
}

AboutBox::~AboutBox() { TheChartUiState().aboutOpen = false; }

std::u16string AboutBox::LineText(const std::string& version) { return u"Pelorin，" + ToWide(version) + u" 版"; }

bool OpenAboutBox(uiRoot& root) {
  if (TheChartUiState().aboutOpen) return false;
  if (!root.OpenForm(new AboutBox(), kMask, false)) return false;
  // Set only after the root accepted the form: a refused open leaves the flag down, so a later
  // call can try again.
  TheChartUiState().aboutOpen = true;
  root.redraw = true;
  return true;
}

}  // namespace Velmar
