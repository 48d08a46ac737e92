/*
 * Shows a release note in a modal form and offers the update. Make checks the document and hands
 * its note to the private constructor, which copies the document and fills the framed pack with
 * the note and two buttons. The update button runs Update, which passes that copy to the function
 * held by VersionDownloadStarter and then closes the form. The note view draws through PaintNote,
 * which works out the line breaks anew at each draw.
 */
#include "screens/routes/version_form.h"

#include <nlohmann/json.hpp>

#include "app/shell_ui_root.h"
#include "core/text_util.h"
#include "s52/canvas.h"
#include "screens/routes/modal_form_parts.h"
#include "ui/anchor.h"
#include "ui/closable_title.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/mm_anchor.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::RootEdge;
using Velmar::uiEdgeRef;
using Velmar::uiView;

constexpr uint32_t kFormId = 1009;
constexpr uint32_t kUpdateId = 1;
constexpr uint32_t kCloseId = 2;
constexpr uint32_t kNoteId = 3;
constexpr uint32_t kBackgroundWord = 0xd0808080;
constexpr uint32_t kButtonTextWord = 0xe8ffffff;
constexpr uint32_t kButtonWord = 0xe8774950;
constexpr uint32_t kHoverWord = 0xc8e8a200;
constexpr uint32_t kPressedWord = 0xc8e87800;
constexpr uint32_t kNoteWord = 0xffffffff;

TextView* Button(uint32_t id, const char16_t* text, float left, float right) {
  auto* button = new TextView();
  button->id = id;
  button->text = text;
  button->textColor = ColorFromWord(kButtonTextWord);
  button->backgroundColor = ColorFromWord(kButtonWord);
  button->hoverColor = ColorFromWord(kHoverWord);
  button->pressedColor = ColorFromWord(kPressedWord);
  button->fontSizeFactor = 0.4f;
  button->SetAnchor(0, MmAt(0, RootEdge(left)));
  button->SetAnchor(1, MmAt(1, RootEdge(right)));
  button->SetAnchor(2, MmAt(1, RootEdge(1)));
  button->SetAnchor(3, MmSize(7));
  button->OnDoubleClick = Velmar::NoOperation<float, float>;
  return button;
}

}  // namespace

// A static inside the function is built on the first call, so code that fills it during start-up
// never meets an unbuilt object.
std::function<void(const nlohmann::json&, Velmar::uiRoot&)>& VersionDownloadStarter() {
  static std::function<void(const nlohmann::json&, Velmar::uiRoot&)> starter;
  return starter;
}

std::unique_ptr<VersionForm> VersionForm::Make(const nlohmann::json& version) {
  // Only an object with a string under "note" passes, so get<std::string>() below cannot throw a
  // type error: {"note": 5} gives null, {"note": ""} a form with a blank note.
  if (!version.is_object()) return nullptr;
  const auto note = version.find("note");
  if (note == version.end() || !note->is_string()) return nullptr;
  return std::unique_ptr<VersionForm>(new VersionForm(version, Velmar::ToWide(note->get<std::string>())));
}

// The header only forward-declares the json type, and version_ can be destroyed only where that
// type is complete, as here.
VersionForm::~VersionForm() = default;

VersionForm::VersionForm(const nlohmann::json& version, std::u16string noteText)
    : version_(std::make_unique<nlohmann::json>(version)) {
  Velmar::uiPack& inner = FrameModalForm(*this, kFormId, 67, 45, ColorFromWord(kBackgroundWord), u"发现新版本");
  auto* text = new TextView();
  text->id = kNoteId;
  text->text = std::move(noteText);
  text->SetAnchor(0, MmAt(0, RootEdge(0), 2));
  text->SetAnchor(1, MmAt(1, RootEdge(1), -2));
  text->SetAnchor(2, MmAt(0, uiEdgeRef::Of(FormTitle::kDefaultId, 1)));
  // The 7 left free at the bottom is the height of the two buttons.
  text->SetAnchor(3, MmAt(1, RootEdge(1), -7));
  text->OnDraw = [](uiView* v, Canvas* c) { PaintNote(static_cast<TextView*>(v)->text, v->frame, c); };
  TextView* update = Button(kUpdateId, u"更新", 0, 0.5f);
  update->OnClick = [this](uiView* v, float, float) { Update(v); };
  TextView* close = Button(kCloseId, u"关闭", 0.5f, 1);
  close->OnClick = [](uiView* v, float, float) { CloseTopFormOf(v); };
  // A view the pack refuses has no other owner and is deleted; note then stays null.
  for (uiView* v : std::initializer_list<uiView*>{text, update, close}) {
    if (!inner.AddView(v)) {
      delete v;
    } else if (v == text) {
      note = text;
    }
  }
}

void VersionForm::Update(uiView* button) {
  Velmar::uiRoot* root = button ? button->root() : nullptr;
  if (!root) return;
  // Calling an empty std::function throws, hence the test. The starter gets a reference to this
  // form's own document, so it runs before the form is closed.
  if (VersionDownloadStarter()) VersionDownloadStarter()(*version_, *root);
  Velmar::ShowShellToast("开始下载,请稍候");
  root->CloseTopForm();
}

void VersionForm::PaintNote(const std::u16string& text, const Velmar::RectF& frame, Canvas* canvas) {
  const float width = frame.right - frame.left;
  const float height = frame.bottom - frame.top;
  if (!canvas || !(width > 0) || !(height > 0) || text.empty()) return;
  canvas->SetTextColor(ColorFromWord(kNoteWord));
  canvas->SetFont(u"Consolas", 0.1f * height, false, false);
  const std::u16string_view all(text);
  size_t start = 0;
  float top = frame.top;
  const auto drawLine = [&](size_t end, float lineHeight) {
    Velmar::DrawAlignedText(canvas, all.substr(start, end - start),
                            Velmar::RectF{frame.left, top, frame.right, top + lineHeight}, 0, 2, false);
    top += lineHeight;
    start = end;
  };
  // Measures [start, i), without character i. When that is too wide, the line ends before
  // character i - 1. With characters 10 wide in a frame 25 wide, "abcd" measures 30 at i = 3, so
  // "ab" is drawn and start becomes 2.
  for (size_t i = 0; i < all.size(); ++i) {
    const Velmar::RectF upTo = canvas->MeasureText(0, 0, all.substr(start, i - start));
    // A line holds at least one character, so a character wider than the
    // frame still moves the text on.
    if (upTo.right - upTo.left > width && i > start + 1) {
      drawLine(i - 1, upTo.bottom - upTo.top);
      continue;
    }
    if (i + 1 == all.size()) {
      const Velmar::RectF last = canvas->MeasureText(0, 0, all.substr(start));
      drawLine(all.size(), last.bottom - last.top);
    }
  }
  // A break at the last index skips the end test above through continue, so the tail is drawn
  // here: "cd" in that example.
  if (start < all.size()) {
    const Velmar::RectF rest = canvas->MeasureText(0, 0, all.substr(start));
    drawLine(all.size(), rest.bottom - rest.top);
  }
}

}  // namespace UI
