/*
 * Puts up the single floating panel in which the own ship's heading is typed by hand, and ties the
 * override in g_ownShip to the panel's life. Showing it switches the override on, seeds the fixed
 * heading from the current one and fills the popup's inner pack with its strip, close button,
 * field and degree sign. A finished edit goes through HeadingHundredths, which parses and checks
 * it, before it becomes the fixed heading. g_popup tells the functions that show, close and apply
 * whether a panel is open, and the destructor clears both it and the override.
 */
#include "screens/settings/heading_popup.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "core/mutex.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "nav/own_ship.h"
#include "s52/canvas.h"
#include "ui/anchor.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/edit_view_ex.h"
#include "ui/glyphs.h"
#include "ui/mm_anchor.h"
#include "ui/root.h"
#include "ui/text_view.h"
#include "ui/view_id_random.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::uiEdgeRef;
using Velmar::uiView;

// The views are anchored to each other by these ids: the close button to the strip, the degree
// sign to the field. ApplyHeadingText finds the field by kFieldId as well.
constexpr uint32_t kStripId = 2, kCloseId = 3, kFieldId = 4, kDegreeId = 5;
constexpr float kWidthMm = 30, kHeightMm = 20, kStripMm = 6;
constexpr uint32_t kPopupWord = 0xc83c3c3c;
constexpr uint32_t kStripWord = 0xd0382030;
constexpr uint32_t kCloseActiveWord = 0x800000ff;
constexpr uint32_t kFieldWord = 0xffa0a0a0;

// Not an owning pointer: it is set just before the popup joins the root and cleared by the popup's
// destructor.
ManualHeadingPopup* g_popup = nullptr;

uiEdgeRef Popup(float fraction) { return uiEdgeRef::Of(Velmar::kUiRootGroupId, fraction); }

// The mutex is held for this one write only, so reading with FixedHeading and then setting here
// are two separate steps.
void SetFixedHeading(uint16_t hundredths) NO_THREAD_SAFETY_ANALYSIS {
  Velmar::MutexLock lock(Velmar::g_ownShip.mutex);
  Velmar::g_ownShip.fixedHeading = hundredths;
}
uint16_t FixedHeading() NO_THREAD_SAFETY_ANALYSIS {
  Velmar::MutexLock lock(Velmar::g_ownShip.mutex);
  return Velmar::g_ownShip.fixedHeading;
}
// Gives 0 when HeadingSent turns down the recorded value, so the popup then opens on 0.
uint16_t CurrentHeading() NO_THREAD_SAFETY_ANALYSIS {
  Velmar::MutexLock lock(Velmar::g_ownShip.mutex);
  const uint16_t heading = Velmar::g_ownShip.record.heading;
  return Velmar::HeadingSent(heading) ? heading : 0;
}

// Three edges follow the popup and only the height is fixed. The font follows the height too: a
// strip 40 units high gets a font of 17.2.
uiView* Strip() {
  auto* strip = new uiView();
  strip->id = kStripId;
  strip->SetAnchor(0, MmAt(0, Popup(0)));
  strip->SetAnchor(1, MmAt(1, Popup(1)));
  strip->SetAnchor(2, MmAt(0, Popup(0)));
  strip->SetAnchor(3, MmSize(kStripMm));
  strip->OnDraw = [](uiView* v, Canvas* c) {
    Velmar::DrawViewFrame(c, v, ColorFromWord(kStripWord), Velmar::Color(), 0);
    const Velmar::RectF& f = v->frame;
    c->SetFont(u"Consolas", 0.43f * (f.bottom - f.top), false, false);
    c->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
    Velmar::DrawAlignedText(c, u"手动设置船首向", Velmar::RectF{f.left + 5, f.top, f.right, f.bottom}, 0, 2, false);
  };
  return strip;
}

// Lies over the right end of the strip with the strip's height and a width of kStripMm, which
// makes it a square.
uiView* CloseButton() {
  auto* close = new uiView();
  close->id = kCloseId;
  close->SetAnchor(0, MmAt(1, uiEdgeRef::Of(kStripId, 1)));
  close->SetAnchor(1, MmSize(kStripMm));
  close->SetAnchor(2, MmAt(0, uiEdgeRef::Of(kStripId, 0)));
  close->SetAnchor(3, MmAt(1, uiEdgeRef::Of(kStripId, 1)));
  close->OnDraw = [](uiView* v, Canvas* c) {
    const Velmar::uiRoot* root = v->root();
    if (root && root->target == v && (root->targetState == 1 || root->targetState == 2)) {
      Velmar::DrawViewFrame(c, v, ColorFromWord(kCloseActiveWord), Velmar::Color(), 0);
    }
    Velmar::DrawCrossInRect(c, v->frame.left, v->frame.top, v->frame.right, v->frame.bottom);
  };
  close->OnClick = [](uiView*, float, float) { CloseManualHeadingPopup(); };
  close->OnDoubleClick = Velmar::NoOperation<float, float>;
  return close;
}

// The text comes from the value passed in, the same one that was just set as the fixed heading, so
// field and override start out equal.
Velmar::uiEditViewEx* Field(uint16_t hundredths) {
  auto* field = new Velmar::uiEditViewEx();
  field->id = kFieldId;
  field->backgroundColor = ColorFromWord(kFieldWord);
  field->SetAnchor(0, MmAt(0.5f, Popup(0.5f)));
  field->SetAnchor(1, MmSize(20));
  // The 2 mm offset makes room for the strip: in a popup 20 mm high the 6 mm field runs from 9 to
  // 15 mm, 3 mm below the strip's lower edge.
  field->SetAnchor(2, MmAt(0.5f, Popup(0.5f), 2));
  field->SetAnchor(3, MmSize(6));
  field->SetText(HeadingText(hundredths));
  if (Velmar::uiEditView* edit = field->editView()) {
    // The result can be ignored here, because ApplyHeadingText itself restores the field and shows
    // the toast when it refuses a text.
    edit->OnEndEdit = [](Velmar::uiEditView* v) { ApplyHeadingText(Velmar::ToNarrow(v->text)); };
  }
  return field;
}

// Takes up exactly the margin beside the field: 20 mm of field centred in 30 mm leave 5 mm on the
// right.
uiView* DegreeSign() {
  auto* degree = new Velmar::uiTextView();
  degree->id = kDegreeId;
  degree->text = std::string("°");
  degree->textColor = ColorFromWord(0xffffffff);
  degree->hAlign = 0;
  degree->vAlign = 0;
  degree->SetAnchor(0, MmAt(0, uiEdgeRef::Of(kFieldId, 1)));
  degree->SetAnchor(1, MmSize(5));
  degree->SetAnchor(2, MmAt(0, uiEdgeRef::Of(kFieldId, 0)));
  degree->SetAnchor(3, MmSize(6));
  return degree;
}

}  // namespace

ManualHeadingPopup::~ManualHeadingPopup() {
  // Whatever destroys the popup ends the override with it.
  Velmar::g_ownShip.fixedHeadingOn.store(0);
  // Only the registered popup clears the pointer.
  if (g_popup == this) g_popup = nullptr;
}

ManualHeadingPopup* OpenHeadingPopup() { return g_popup; }

// For 50 the text is first "0.500000" and, once the trailing zeros are gone, "0.5".
std::string HeadingText(uint16_t hundredths) {
  char text[32];
  std::snprintf(text, sizeof text, "%f", hundredths / 100.0);
  std::string trimmed = text;
  Velmar::TrimTrailingZeros(trimmed);
  return trimmed;
}

// "123.456" becomes 12345.6 and rounds to 12346. "359.01" becomes 35901, one past the upper limit,
// and gives nothing.
std::optional<uint16_t> HeadingHundredths(const std::string& utf8) {
  const std::optional<double> degrees = Velmar::DecimalText(utf8);
  if (!degrees) return std::nullopt;
  // Worked in double so that no entry overflows before the range check.
  const double value = std::round(*degrees * 100);
  if (!Velmar::Ranges::kHeadingCentiDeg.Holds(value)) return std::nullopt;
  // -0.001 rounds to -0, which is 0.
  return uint16_t(value == 0 ? 0 : value);
}

// Works without an open popup too: a valid heading is then still stored, but there is no field to
// rewrite, and a refusal shows no toast.
bool ApplyHeadingText(const std::string& utf8) {
  Velmar::uiEditViewEx* field =
      g_popup ? dynamic_cast<Velmar::uiEditViewEx*>(g_popup->innerPack().FindView(kFieldId)) : nullptr;
  const std::optional<uint16_t> hundredths = HeadingHundredths(utf8);
  if (!hundredths) {
    // The heading in force stays, and the field shows it again.
    if (field) field->SetText(HeadingText(FixedHeading()));
    if (Velmar::uiRoot* root = g_popup ? g_popup->root() : nullptr) {
      root->ShowToast(Velmar::Ranges::kHeadingCentiDeg.refusal);
    }
    return false;
  }
  // An equal heading returns before anything is written, so "90.0" typed while 9000 is in force
  // stays in the field as typed.
  if (*hundredths == FixedHeading()) return true;
  SetFixedHeading(*hundredths);
  if (field) field->SetText(HeadingText(*hundredths));
  return true;
}

void ShowManualHeadingPopup(Velmar::uiRoot& root) {
  if (g_popup) return;
  const uint16_t heading = CurrentHeading();
  Velmar::g_ownShip.fixedHeadingOn.store(1);
  SetFixedHeading(heading);
  auto* popup = new ManualHeadingPopup();
  popup->id = Velmar::NextViewIdRandom();
  popup->SetAnchor(0, MmAt(1, uiEdgeRef::Of(Velmar::kUiRootGroupId, 1), -50));
  popup->SetAnchor(1, MmSize(kWidthMm));
  popup->SetAnchor(2, MmAt(0, uiEdgeRef::Of(Velmar::kUiRootGroupId, 1), -20));
  popup->SetAnchor(3, MmSize(kHeightMm));
  popup->beforePaint = [](uiView* v, Canvas* c) {
    Velmar::DrawViewFrame(c, v, ColorFromWord(kPopupWord), Velmar::Color(), 0);
  };
  Velmar::uiPack& inner = popup->innerPack();
  inner.rootGroup().OnClick = Velmar::NoOperation<float, float>;
  inner.rootGroup().OnDoubleClick = Velmar::NoOperation<float, float>;
  inner.rootGroup().OnLongPress = Velmar::NoOperation<float, float>;
  // A view the pack does not accept still belongs to this function and is deleted here.
  for (uiView* v : {Strip(), CloseButton(), static_cast<uiView*>(Field(heading)), DegreeSign()}) {
    if (!inner.AddView(v)) delete v;
  }
  // Registered before it joins the root, so that the delete after a failed AddChild runs a
  // destructor that takes back both the pointer and the override.
  g_popup = popup;
  if (!root.rootGroup().AddChild(popup)) {
    delete popup;
    return;
  }
  root.Layout();
  uiView::MakeDraggableCentered(popup, kWidthMm, kHeightMm);
  popup->clampMode = 2;
}

// The id and the root are read from the popup, so the delete has to come last. RemoveView only
// takes it out of the tree, and a popup without a root skips that step.
void CloseManualHeadingPopup() {
  ManualHeadingPopup* popup = g_popup;
  if (!popup) return;
  Velmar::g_ownShip.fixedHeadingOn.store(0);
  Velmar::uiRoot* root = popup->root();
  if (root) {
    root->RemoveView(popup->id, false);
    root->Layout();
  }
  delete popup;
}

}  // namespace UI
