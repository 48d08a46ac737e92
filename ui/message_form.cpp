/*
 * Sizes, builds, paints and opens a message form. ShowMessage creates the form, whose constructor
 * gets its size from SizeFor on the off-screen canvas; PaintText later wraps the same text on the
 * real one. Both go through Centred and SetTextFont, so the height reserved matches the height
 * drawn. Layout lengths are in millimetres and are divided by the scale to get pixels. The title's
 * close button, the button below the text and the key hook all end in CloseTopForm, and the
 * destructor reports through OnClosed.
 */
#include "ui/message_form.h"

#include <algorithm>
#include <utility>

#include "core/text_util.h"
#include "platform/window_event.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/confirm_form.h"
#include "ui/edit_field.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/measure_canvas.h"
#include "ui/mm_anchor.h"
#include "ui/root.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::RectF;
using Velmar::RootEdge;
using Velmar::uiEdgeRef;
using Velmar::uiView;

// Units (millimetres on the screen).
constexpr float kMinWidth = 60;
constexpr float kMaxWidth = 160;
constexpr float kTitleHeight = 8;
constexpr float kTextSide = 4;
constexpr float kTextTop = 3;  // below the title
constexpr float kMinTextHeight = 9;
constexpr float kButtonWidth = 11.5f;
constexpr float kButtonHeight = 6;
constexpr float kButtonGap = 3;  // above and below the button
constexpr float kFontMm = 3.2f;
constexpr float kWheelLines = 3;
constexpr Velmar::Color kTextColor = ColorFromWord(0xFFFFFFFF);
constexpr Velmar::Color kMask = ColorFromWord(0x50000000);

// Everything of the form but its text band.
constexpr float FixedHeight() { return kTitleHeight + kTextTop + kButtonGap + kButtonHeight + kButtonGap; }

void SetTextFont(Canvas& canvas, float fontPx, bool centred) {
  canvas.SetFont(u"Consolas", fontPx, false, false);
  canvas.SetTextAlign(centred ? Canvas::kAlignCentre : Canvas::kAlignLeft);
  canvas.SetTextVAlign(Canvas::kAlignTop);
  canvas.SetTextEllipsis(false);
}

// A text that fits one line of the box is centred; a longer one starts each
// line at the left.
bool Centred(Canvas& canvas, std::u16string_view text, float fontPx, float boxPx) {
  // A line break rules out centring, even when each line would fit the box.
  if (text.find(u'\n') != std::u16string_view::npos) return false;
  canvas.SetFont(u"Consolas", fontPx, false, false);
  const RectF m = canvas.MeasureText(0, 0, text);
  return m.right - m.left <= boxPx;
}

// The height of the text wrapped in a box boxPx wide.
float WrappedHeightPx(Canvas& canvas, std::u16string_view text, float fontPx, float boxPx) {
  // Centred sets the font itself, but it runs first as an argument, so the settings of SetTextFont
  // are the ones in force for the measuring.
  SetTextFont(canvas, fontPx, Centred(canvas, text, fontPx, boxPx));
  const RectF m = canvas.MeasureTextInRect(0, 0, boxPx, 1e6f, text, false);
  return m.bottom - m.top;
}

// The newest wrapper has the id just below nextFormId, and the form is its first child. With
// another kind of form on top the cast gives null, so a message lying beneath does not take the
// keys.
MessageForm* TopMessage(Velmar::uiRoot& root) {
  uiView* wrapper = root.FindView(root.nextFormId() - 1);
  return wrapper ? dynamic_cast<MessageForm*>(wrapper->ChildAt(0)) : nullptr;
}

// The root's key hook while messages open on it: Return and Escape close the
// message on top; other keys, and every key while no message is on top, go
// to the hook the root had before.
struct MessageKeys {
  Velmar::uiRoot* root;
  std::function<bool(unsigned)> previous;

  bool operator()(unsigned key) const {
    if ((key == Velmar::VirtualKey::kReturn || key == Velmar::VirtualKey::kEscape) && TopMessage(*root)) {
      root->CloseTopForm();
      return true;
    }
    // With no earlier hook the key counts as not handled.
    return previous && previous(key);
  }
};

void CloseTop(uiView* v) {
  if (Velmar::uiRoot* r = v->root()) r->CloseTopForm();
}

}  // namespace

// Measures the unwrapped text for the width, then wraps it at that width for the height. At scale
// 0.25 a text 100 pixels wide needs 25 + 8 = 33 units, raised to 60; the box is then 52 units or
// 208 pixels, and one short line gives a height of 9 + 23 = 32.
MessageForm::Size MessageForm::SizeFor(std::u16string_view text, float areaWidthPx, float areaHeightPx, float scale) {
  Canvas& canvas = Velmar::GetMeasureCanvas().canvas;
  const float fontPx = kFontMm / scale;
  canvas.SetFont(u"Consolas", fontPx, false, false);
  const RectF natural = canvas.MeasureText(0, 0, text);
  const float areaWidth = areaWidthPx * scale - 2 * MessageForm::kAreaMargin;
  const float areaHeight = areaHeightPx * scale - 2 * MessageForm::kAreaMargin;
  Size size;
  size.width = std::clamp((natural.right - natural.left) * scale + 2 * kTextSide, kMinWidth, kMaxWidth);
  // The lower bound of 9 units leaves a text box 1 unit wide when the area is tiny or empty, so
  // the wrapping width stays positive.
  size.width = std::max(std::min(size.width, areaWidth), 2 * kTextSide + 1);
  const float boxPx = (size.width - 2 * kTextSide) / scale;
  const float textHeight = std::max(WrappedHeightPx(canvas, text, fontPx, boxPx) * scale, kMinTextHeight);
  // Likewise at least 1 unit of text band remains, even if the form then exceeds its area.
  size.height = std::min(textHeight + FixedHeight(), std::max(areaHeight, FixedHeight() + 1));
  return size;
}

MessageForm::MessageForm(std::u16string title, std::u16string text, float areaWidthPx, float areaHeightPx, float scale)
    : text_(std::move(text)) {
  id = kFormId;
  const Size size = SizeFor(text_, areaWidthPx, areaHeightPx, scale);
  SetLeftAnchor(MmAt(0.5f, RootEdge(0.5f)));
  SetWidth(MmSize(size.width));
  SetTopAnchor(MmAt(0.5f, RootEdge(0.5f)));
  SetHeight(MmSize(size.height));
  Velmar::uiPack& inner = innerPack();
  inner.rootGroup().OnDraw = &ConfirmForm::PaintBackground;

  titleView = new FormTitle();
  titleView->title = std::move(title);
  titleView->showClose = true;
  inner.AddView(titleView);
  titleView->UpdateButtons();
  titleView->OnClose = [this] { CloseTop(titleView); };

  auto* band = new uiView();
  band->id = kTextId;
  band->SetLeftAnchor(MmAt(0, RootEdge(0), kTextSide));
  band->SetRightAnchor(MmAt(1, RootEdge(1), -kTextSide));
  band->SetTopAnchor(MmAt(0, uiEdgeRef::Of(FormTitle::kDefaultId, 1), kTextTop));
  // Ends the band 12 units above the form's lower edge, clear of the button and its gaps. A form
  // 32 units high thus keeps 32 - 8 - 3 - 12 = 9 for text, which is kMinTextHeight; FixedHeight
  // must change along with these anchors.
  band->SetBottomAnchor(MmAt(1, RootEdge(1), -(kButtonGap + kButtonHeight + kButtonGap)));
  band->OnDraw = [this](uiView* v, Canvas* c) { PaintText(v, c); };
  band->OnMouseWheel = [this](uiView* v, float, float, int16_t delta) {
    // A delta of 120 moves three lines, 9.6 units, towards the start of the text; a negative delta
    // moves towards its end.
    Scroll(-float(delta) / 120 * kWheelLines * kFontMm / v->RootScale());
  };
  // The text follows the pointer: dragging up by 10 pixels scrolls 10 further down.
  band->OnDrag = [this](uiView*, unsigned, const Velmar::uiDragData& d) { Scroll(d.previous.y - d.current.y); };
  inner.AddView(band);

  TextView* ok = ConfirmForm::MakeButton(kOkId, u"确定");
  ok->SetLeftAnchor(MmAt(0.5f, RootEdge(0.5f)));
  ok->SetWidth(MmSize(kButtonWidth));
  ok->SetTopAnchor(MmAt(1, RootEdge(1), -kButtonGap));
  ok->SetHeight(MmSize(kButtonHeight));
  ok->OnClick = [](uiView* v, float, float) { CloseTop(v); };
  inner.AddView(ok);
}

MessageForm::~MessageForm() {
  if (OnClosed) {
    // Moved out and cleared before the call, so the callback runs at most once and no longer
    // depends on the member.
    auto closed = std::move(OnClosed);
    OnClosed = nullptr;
    closed();
  }
}

void MessageForm::PaintText(uiView* view, Canvas* canvas) {
  const RectF& f = view->frame;
  const float width = f.right - f.left;
  const float height = f.bottom - f.top;
  if (width <= 0 || height <= 0) return;
  const float fontPx = kFontMm / view->RootScale();
  const bool centred = Centred(*canvas, text_, fontPx, width);
  SetTextFont(*canvas, fontPx, centred);
  const RectF m = canvas->MeasureTextInRect(0, 0, width, 1e6f, text_, false);
  const float textHeight = m.bottom - m.top;
  // The scroll range depends on the frame and is worked out here, so Scroll cannot move the text
  // before the first paint. Text 500 pixels high in a band of 200 gives 300; the clamp below pulls
  // the position back when the range has shrunk.
  maxScrollPx_ = std::max(0.0f, textHeight - height);
  scrollPx_ = std::clamp(scrollPx_, 0.0f, maxScrollPx_);
  // A short text stands in the middle of its band; a long one starts at the
  // top and scrolls.
  const float top = textHeight < height ? f.top + (height - textHeight) / 2 : f.top - scrollPx_;
  canvas->Save();
  // Keeps scrolled text off the title and the button, since the text is drawn at its full height.
  canvas->ClipRect(f);
  canvas->SetTextColor(kTextColor);
  canvas->DrawTextInRect(f.left, top, width, std::max(textHeight, height), text_);
  canvas->Restore();
}

void MessageForm::Scroll(float byPx) {
  const float before = scrollPx_;
  scrollPx_ = std::clamp(scrollPx_ + byPx, 0.0f, maxScrollPx_);
  if (scrollPx_ != before) {
    if (Velmar::uiRoot* r = root()) r->redraw = true;
  }
}

MessageForm* ShowMessage(Velmar::uiRoot& root, std::string_view titleUtf8, std::string_view textUtf8,
                         std::function<void()> onClosed) {
  if (Velmar::uiEditField* field = Velmar::GetNativeEdit(&root, false, false); field && field->visible()) {
    field->KillFocus();
  }
  // Wraps the root's hook only if it is not already a MessageKeys; otherwise each message would
  // add another layer. The hook stays in place after the message closes and then passes keys on to
  // the previous one.
  if (!root.keyHook.target<MessageKeys>()) root.keyHook = MessageKeys{&root, std::move(root.keyHook)};
  const RectF& area = root.rootGroup().frame;
  auto* form = new MessageForm(Velmar::ToWide(titleUtf8), Velmar::ToWide(textUtf8), area.right - area.left,
                               area.bottom - area.top, root.scale);
  // A refused form still belongs to this function. OnClosed is set only after success, so deleting
  // the form here runs no callback.
  if (!root.OpenForm(form, kMask, false)) {
    delete form;
    return nullptr;
  }
  form->OnClosed = std::move(onClosed);
  return form;
}

// Looks through every wrapper id handed out so far, not just the top one, because another form may
// lie over the message.
bool MessageOpen(Velmar::uiRoot& root) {
  for (uint32_t id = Velmar::kUiFirstFormWrapperId; id < root.nextFormId(); ++id) {
    uiView* wrapper = root.FindView(id);
    if (wrapper && dynamic_cast<MessageForm*>(wrapper->ChildAt(0))) return true;
  }
  return false;
}

}  // namespace UI
