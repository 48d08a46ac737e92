/*
 * Builds a modal question box and ties its buttons to the caller's actions. The constructor lays
 * out title, message and two buttons inside the form's inner pack, each anchored to the root group
 * or to an earlier view. Cancel runs its action and then closes the top form, while OK only sets a
 * flag and closes, leaving its action to the destructor. The message is wrapped anew on each paint
 * from the current frame size.
 */
#include "ui/confirm_form.h"

#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/root.h"

using Velmar::Canvas;
using Velmar::Color;
using Velmar::RectF;
using Velmar::uiAnchor;
using Velmar::uiEdgeRef;
using Velmar::uiLength;
using Velmar::uiView;

namespace {

constexpr Color kBackground = UI::ColorFromWord(0xE83B494B);
constexpr Color kButtonText = UI::ColorFromWord(0xE8FFFFFF);
constexpr Color kButtonBorder = UI::ColorFromWord(0xFFFFFFFF);
constexpr Color kButtonHover = UI::ColorFromWord(0xC8E8A200);
constexpr Color kButtonPressed = UI::ColorFromWord(0xC8E87800);
constexpr Color kMessageText = UI::ColorFromWord(0xFFFFFFFF);
constexpr float kMessageFontShare = 0.35f;

// Anchor record of own point `own` at `fraction` of view `ref` plus units.
uiAnchor At(float own, uint32_t ref, float fraction, float offsetMm = 0) {
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, own, uiEdgeRef::Of(ref, fraction), uiLength{1, offsetMm});
  return a;
}

uiAnchor Size(float mm) {
  uiAnchor a;
  uiAnchor::MakeSize(a, uiLength{1, mm});
  return a;
}

void CloseTop(uiView* v) {
  if (Velmar::uiRoot* r = v->root()) r->CloseTopForm();
}

// Draws one line of the message, its ink from the left edge, centred in
// the band from top to top + height.
void DrawLine(Canvas* canvas, std::u16string_view line, float left, float top, float height) {
  // The box measured at the origin shows how far the ink lies from the drawing point, and
  // subtracting that offset places the ink itself. With ink from 3 to 13, a band of 20 and top
  // 100, the text is drawn at 102 and its ink runs from 105 to 115.
  const RectF m = canvas->MeasureText(0, 0, line);
  canvas->DrawText(left - m.left, top - m.top + (height - (m.bottom - m.top)) / 2, line);
}

}  // namespace

ConfirmForm::ConfirmForm() {
  id = kFormId;
  SetLeftAnchor(At(0.5f, Velmar::kUiRootGroupId, 0.5f));
  SetWidth(Size(60));
  SetTopAnchor(At(0.5f, Velmar::kUiRootGroupId, 0.45f));
  SetHeight(Size(35));
  innerPack().rootGroup().OnDraw = &ConfirmForm::PaintBackground;
  Velmar::uiPack& inner = innerPack();

  titleView = new UI::FormTitle();
  titleView->title = title;
  titleView->showClose = true;
  inner.AddView(titleView);
  titleView->UpdateButtons();
  titleView->OnClose = [this] { Cancel(); };

  messageView = new UI::TextView();
  messageView->id = kMessageId;
  messageView->SetLeftAnchor(At(0.5f, Velmar::kUiRootGroupId, 0.5f, 2));
  messageView->SetRightAnchor(At(1, Velmar::kUiRootGroupId, 1, -2));
  messageView->SetTopAnchor(At(0, UI::FormTitle::kDefaultId, 1, 5));
  messageView->SetBottomAnchor(At(1, Velmar::kUiRootGroupId, 1, -13));
  // PaintWrapped measures only the text before each index, so the added space makes it measure the
  // message's last character too.
  messageView->text = message + u" ";
  messageView->OnDraw = &ConfirmForm::PaintWrapped;
  inner.AddView(messageView);

  UI::TextView* cancel = MakeButton(kCancelId, u"取消");
  cancel->SetRightAnchor(At(1, Velmar::kUiRootGroupId, 1, -5.5f));
  // The button spans 16.5 to 5.5 mm from the form's right edge, so it is 11 mm wide.
  cancel->SetLeftAnchor(At(0, Velmar::kUiRootGroupId, 1, -16.5f));
  cancel->SetTopAnchor(At(0, kMessageId, 1, 4));
  cancel->SetHeight(Size(6));
  cancel->OnClick = [this](uiView*, float, float) { Cancel(); };
  inner.AddView(cancel);

  UI::TextView* ok = MakeButton(kOkId, u"确定");
  // Placed from the cancel button's left edge: 11.5 mm wide with a gap of 2 mm, so it moves along
  // with that button.
  ok->SetLeftAnchor(At(0, kCancelId, 0, -13.5f));
  ok->SetRightAnchor(At(1, kCancelId, 0, -2));
  ok->SetTopAnchor(At(0.5f, kCancelId, 0.5f));
  ok->SetHeight(Size(6));
  ok->OnDoubleClick = &Velmar::NoOperation<float, float>;
  ok->OnClick = [this](uiView* v, float, float) {
    // The flag must be set before the close, since closing may destroy the form and the destructor
    // reads it.
    confirmed = true;
    CloseTop(v);
  };
  inner.AddView(ok);
}

ConfirmForm::~ConfirmForm() {
  // Closing by any other way leaves the flag unset and the action is dropped.
  if (OnOK && confirmed) {
    auto action = std::move(OnOK);
    OnOK = nullptr;
    action();
  }
}

void ConfirmForm::PaintBackground(uiView* view, Canvas* canvas) {
  canvas->SetFillColor(kBackground);
  canvas->DrawRect(view->frame, Canvas::kShapeFill);
}

UI::TextView* ConfirmForm::MakeButton(uint32_t id, const char16_t* text) {
  auto* b = new UI::TextView();
  b->id = id;
  b->text = text;
  b->backgroundColor = kBackground;
  b->textColor = kButtonText;
  b->borderColor = kButtonBorder;
  b->hoverColor = kButtonHover;
  b->pressedColor = kButtonPressed;
  b->OnLongPress = &Velmar::NoOperation<float, float>;
  return b;
}

// The form may be gone once the top form closes: the action runs first and
// nothing of the form is touched after the close.
void ConfirmForm::Cancel() {
  if (OnCancel) {
    // Runs a copy, so the action may replace or clear OnCancel while it runs.
    auto action = OnCancel;
    action();
  }
  if (Velmar::uiRoot* r = root()) r->CloseTopForm();
}

void ConfirmForm::PaintWrapped(uiView* view, Canvas* canvas) {
  auto* tv = static_cast<UI::TextView*>(view);
  const RectF& f = tv->frame;
  const float width = f.right - f.left;
  if (width <= 0 || f.bottom <= f.top) return;
  canvas->SetTextColor(kMessageText);
  canvas->SetFont(u"Consolas", (f.bottom - f.top) * kMessageFontShare, false, false);
  const std::u16string& text = tv->text;
  size_t start = 0;
  float y = f.top;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::u16string_view candidate(text.data() + start, i - start);
    const RectF m = canvas->MeasureText(0, 0, candidate);
    // A lone character stays on its line even when it is too wide; breaking before it would give
    // an empty line and no progress.
    if (m.right - m.left <= width || i == start + 1) continue;
    // The character before i is the one that no longer fits, so it starts the next line. If three
    // characters fit in "abcdefg", the test fails at i = 4 with "abcd", "abc" is drawn and start
    // becomes 3.
    DrawLine(canvas, std::u16string_view(text.data() + start, i - 1 - start), f.left, y, m.bottom - m.top);
    start = i - 1;
    y += m.bottom - m.top;
  }
  const std::u16string_view rest(text.data() + start, text.size() - start);
  const RectF m = canvas->MeasureText(0, 0, rest);
  DrawLine(canvas, rest, f.left, y, m.bottom - m.top);
}
