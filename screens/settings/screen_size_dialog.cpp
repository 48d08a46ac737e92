#include "screens/settings/screen_size_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main_dialog.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "s52/canvas.h"
#include "screens/settings/form_parts.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/message_form.h"
#include "ui/root.h"
#include "ui/root_window.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::uiView;

constexpr uint32_t kRoot = Velmar::kUiRootGroupId;
constexpr uint32_t kLabelId = 1;
constexpr uint32_t kFieldId = 1011;
constexpr uint32_t kUnitId = 2;
constexpr uint32_t kOkId = 3;
constexpr uint32_t kCancelId = 4;
constexpr uint32_t kBackgroundWord = 0xe83b494b;
constexpr uint32_t kFieldWord = 0xff505050;
constexpr uint32_t kTextWord = 0xe8ffffff;
constexpr uint32_t kHintWord = 0xc8808080;
constexpr float kFieldFontMm = 3.5f;
constexpr int32_t kFieldLimit = 20;

// One or more characters, each a digit or a point: what the question takes
// for a number. Anything outside ASCII fails as well.
bool LooksLikeNumber(std::u16string_view text) {
  if (text.empty()) return false;
  for (const char16_t c : text) {
    if (!(c == u'.' || (c >= u'0' && c <= u'9'))) return false;
  }
  return true;
}

void Place(uiView* v, float left, float top, float width, float height) {
  v->SetLeftAnchor(FormAt(0, kRoot, 0, left));
  v->SetTopAnchor(FormAt(0, kRoot, 0, top));
  v->SetWidth(FormSize(width));
  v->SetHeight(FormSize(height));
}

}  // namespace

ScreenSizeAnswer AcceptScreenSize(Velmar::KvTable& store, std::u16string_view text, float* inches) {
  if (!LooksLikeNumber(text)) return ScreenSizeAnswer::kRefused;
  // strtod reads the leading number, so "1.2.3" is 1.2.
  const float value = float(std::strtod(Velmar::ToNarrow(text).c_str(), nullptr));
  if (inches) *inches = value;
  // The same sizes the display page takes: 0 would only ask again at the
  // next start, and thousands of inches make every symbol vanish.
  if (!Velmar::Ranges::kScreenSizeInches.Holds(value)) return ScreenSizeAnswer::kOutOfRange;
  if (store.IsOpen() && !store.SetFloat("ScreenSize", value)) return ScreenSizeAnswer::kStoreFailed;
  return ScreenSizeAnswer::kStored;
}

bool CancelScreenSize(Velmar::KvTable& store) {
  return !store.IsOpen() || store.SetFloat("ScreenSize", kCancelledScreenSizeInches);
}

std::unique_ptr<ScreenSizeDialog> ScreenSizeDialog::Open(Velmar::KvTable& store) {
  std::unique_ptr<ScreenSizeDialog> dialog(new ScreenSizeDialog(store));
  dialog->window_ = Velmar::uiRootWindow::Open(kScreenSizeTitle, kWidthPx, kHeightPx);
  if (!dialog->window_) return nullptr;
  dialog->Build();
  return dialog;
}

ScreenSizeDialog::ScreenSizeDialog(Velmar::KvTable& store) : store_(store) {}

// The window goes first: a message still open reports its close to this
// question while it is whole.
ScreenSizeDialog::~ScreenSizeDialog() { window_.reset(); }

void ScreenSizeDialog::Build() {
  window_->background = ColorFromWord(kBackgroundWord | 0xff000000u);
  field_ = AddViews(
      window_->root(), [this] { Confirm(); }, [this] { Cancel(); });
}

Velmar::uiEditView* ScreenSizeDialog::AddViews(Velmar::uiRoot& root, std::function<void()> onOk,
                                               std::function<void()> onCancel) {
  root.rootGroup().OnDraw = [](uiView* v, Velmar::Canvas* c) {
    Velmar::DrawViewFrame(c, v, ColorFromWord(kBackgroundWord), Velmar::Color(), 0);
  };
  TextView* label = MakeFormLabel(kLabelId, u"您的屏幕尺寸");
  Place(label, 3, 6, 26, 7);
  auto* field = new Velmar::uiEditView();
  field->id = kFieldId;
  field->text = u"15";
  field->backgroundColor = ColorFromWord(kFieldWord);
  field->textColor = ColorFromWord(kTextWord);
  field->fontSizeMm = kFieldFontMm;
  field->textLimit = kFieldLimit;
  Place(field, 30, 6, 33, 7);
  field->OnDraw = [](uiView* v, Velmar::Canvas* c) {
    FieldLook look;
    look.fill = ColorFromWord(kFieldWord);
    look.frame = ColorFromWord(kTextWord);
    look.text = ColorFromWord(kTextWord);
    look.hint = ColorFromWord(kHintWord);
    PaintFormField(static_cast<Velmar::uiEditView*>(v), c, u"", look);
  };
  field->OnEnter = [onOk](Velmar::uiEditView*) { onOk(); };
  TextView* unit = MakeFormLabel(kUnitId, u"英寸");
  Place(unit, 64, 6, 13, 7);
  TextView* ok = MakeFormButton(kOkId, u"确定");
  Place(ok, 24, 21, 15, 7);
  ok->OnClick = [onOk](uiView*, float, float) { onOk(); };
  TextView* cancel = MakeFormButton(kCancelId, u"退出");
  Place(cancel, 42, 21, 15, 7);
  cancel->OnClick = [onCancel](uiView*, float, float) { onCancel(); };
  for (uiView* v : std::initializer_list<uiView*>{label, field, unit, ok, cancel}) {
    if (!root.AddView(v)) {
      if (v == field) field = nullptr;
      delete v;
    }
  }
  root.Layout();
  return field;
}

void ScreenSizeDialog::Confirm() {
  switch (AcceptScreenSize(store_, field_ ? std::u16string_view(field_->text) : std::u16string_view())) {
    case ScreenSizeAnswer::kRefused: Tell(kScreenSizeRefusedText); return;
    case ScreenSizeAnswer::kOutOfRange: Tell(Velmar::Ranges::kScreenSizeInches.refusal); return;
    case ScreenSizeAnswer::kStoreFailed: Tell(kScreenSizeFailedText, [this] { End(true); }); return;
    case ScreenSizeAnswer::kStored: End(true); return;
  }
}

void ScreenSizeDialog::Cancel() {
  if (CancelScreenSize(store_)) {
    End(false);
  } else {
    Tell(kScreenSizeFailedText, [this] { End(false); });
  }
}

void ScreenSizeDialog::Tell(std::string_view textUtf8, const std::function<void()>& then) {
  if (!ShowMessage(window_->root(), kScreenSizeTitle, textUtf8, then) && then) then();
}

void ScreenSizeDialog::End(bool accepted) {
  ended_ = true;
  accepted_ = accepted;
}

bool ScreenSizeDialog::PumpOnce() {
  if (ended_) return false;
  if (!window_->PumpOnce()) {
    // The window is going: a failed write can only be told on the console.
    if (!CancelScreenSize(store_)) std::fprintf(stderr, "%s: %s\n", kScreenSizeTitle, kScreenSizeFailedText);
    End(false);
  }
  return !ended_;
}

bool RunScreenSizeDialog(Velmar::KvTable& store) {
  std::unique_ptr<ScreenSizeDialog> dialog = ScreenSizeDialog::Open(store);
  // Without a display the program goes on and reports that no window opens.
  if (!dialog) return true;
  std::printf("screen size question: asked\n");
  std::fflush(stdout);
  while (dialog->PumpOnce()) {
    // A quit signal ends the program here, storing nothing: the question
    // comes again at the next start.
    if (Velmar::QuitSignalled() || Velmar::QuitRequested()) return false;
  }
  return dialog->accepted();
}

}  // namespace UI
