#include "screens/settings/circle_form.h"

#include <cstdlib>
#include <limits>
#include <string>

#include "app/shell_ui_root.h"
#include "s52/canvas.h"
#include "screens/settings/form_parts.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::Color;
using Velmar::uiView;

constexpr uint32_t kCountLabelId = 1;
constexpr uint32_t kSpacingLabelId = 2;
constexpr uint32_t kUnitId = 3;
constexpr uint32_t kRoot = Velmar::kUiRootGroupId;
constexpr Color kBackground(0x4B, 0x49, 0x3B, 0xE8);
constexpr Color kFieldFill(255, 255, 255, 0xE8);
constexpr Color kRejected(230, 0, 0, 255);
constexpr Color kFieldText(0, 0, 0, 255);
constexpr Color kHintText(128, 128, 128, 200);
constexpr Color kLabelText = ColorFromWord(0xe8ffffff);
constexpr int32_t kFieldLimit = 20;
constexpr float kFieldFontMm = 3.5f;
constexpr int32_t kRejectedCount = 1;
constexpr int32_t kRejectedSpacing = 2;
constexpr int kSpacingDecimals = 2;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

TextView* Line(uint32_t id, const char16_t* text, float fontShare) {
  TextView* view = MakeFormLabel(id, text);
  view->fontSizeFactor = fontShare;
  return view;
}

Velmar::uiEditView* Field(uint32_t id, const char16_t* text, const char16_t* hint, bool& valid) {
  auto* field = new Velmar::uiEditView();
  field->id = id;
  field->text = text;
  field->fontSizeMm = kFieldFontMm;
  field->textLimit = kFieldLimit;
  field->backgroundColor = kFieldFill;
  field->textColor = kFieldText;
  field->OnBeginEdit = [&valid](Velmar::uiEditView*) { valid = true; };
  field->OnDraw = [hint, &valid](uiView* v, Canvas* c) {
    FieldLook look;
    look.fill = valid ? kFieldFill : kRejected;
    look.frame = look.fill;
    look.text = kFieldText;
    look.hint = kHintText;
    PaintFormField(static_cast<Velmar::uiEditView*>(v), c, hint, look);
  };
  return field;
}

void Toast(uiView* form, const char* text) {
  Velmar::uiRoot* root = Velmar::ShellUiRoot();
  if (!root) root = form->root();
  if (root) root->ShowToast(text);
}

}  // namespace

bool& CircleForm::CountValid() {
  static bool valid = true;
  return valid;
}

bool& CircleForm::SpacingValid() {
  static bool valid = true;
  return valid;
}

CircleForm::CircleForm() {
  id = kFormId;
  SetLeftAnchor(FormAt(0.5f, kRoot, 0.5f));
  SetWidth(FormSize(65));
  SetTopAnchor(FormAt(0.5f, kRoot, 0.45f));
  SetHeight(FormSize(45));
  beforePaint = [](uiView* self, Canvas* c) { Velmar::DrawViewFrame(c, self, kBackground, Color(), 0); };
  Velmar::uiPack& inner = innerPack();

  auto* title = new FormTitle();
  title->Init(FormTitle::kDefaultId);
  title->title = u"距标圈设置";
  title->showClose = true;
  title->OnClose = [title] { CloseTopFormOf(title); };
  if (!inner.AddView(title)) {
    delete title;
  } else {
    title->UpdateButtons();
  }

  TextView* countLabel = Line(kCountLabelId, u"圈数", 0.5f);
  countLabel->SetLeftAnchor(FormAt(0, kRoot, 0));
  countLabel->SetRightAnchor(FormAt(1, kRoot, 0.2f));
  countLabel->SetTopAnchor(FormAt(0, FormTitle::kDefaultId, 1, 2));
  countLabel->SetHeight(FormSize(6));

  countField = Field(kCountFieldId, u"3", u"请输入距标圈圈数", CountValid());
  countField->SetLeftAnchor(FormAt(0, kCountLabelId, 1));
  countField->SetRightAnchor(FormAt(1, kRoot, 1, -10));
  countField->SetTopAnchor(FormAt(0, kCountLabelId, 0));
  countField->SetHeight(FormSize(6));

  TextView* countHint = Line(kCountHintId, u"（请输入 1 - 10 之间的整数）", 0.7f);
  countHint->SetLeftAnchor(FormAt(0, kCountFieldId, 0));
  countHint->SetRightAnchor(FormAt(1, kCountFieldId, 1));
  countHint->SetTopAnchor(FormAt(0, kCountFieldId, 1));
  countHint->SetHeight(FormSize(4));

  TextView* spacingLabel = Line(kSpacingLabelId, u"间距", 0.5f);
  spacingLabel->SetLeftAnchor(FormAt(0, kRoot, 0));
  spacingLabel->SetRightAnchor(FormAt(1, kRoot, 0.2f));
  spacingLabel->SetTopAnchor(FormAt(0, kCountLabelId, 1, 8));
  spacingLabel->SetHeight(FormSize(6));

  spacingField = Field(kSpacingFieldId, u"1", u"请输入间距", SpacingValid());
  spacingField->SetLeftAnchor(FormAt(0, kSpacingLabelId, 1));
  spacingField->SetRightAnchor(FormAt(1, kRoot, 1, -10));
  spacingField->SetTopAnchor(FormAt(0, kSpacingLabelId, 0));
  spacingField->SetHeight(FormSize(6));

  TextView* unit = Line(kUnitId, u"海里", 0.5f);
  unit->SetLeftAnchor(FormAt(0, kSpacingFieldId, 1));
  unit->SetRightAnchor(FormAt(1, kRoot, 1));
  unit->SetTopAnchor(FormAt(0, kSpacingFieldId, 0));
  unit->SetHeight(FormSize(6));

  TextView* spacingHint = Line(kSpacingHintId, u"（请输入 0.1 - 2 之间的数值）", 0.7f);
  spacingHint->SetLeftAnchor(FormAt(0, kSpacingFieldId, 0));
  spacingHint->SetRightAnchor(FormAt(1, kSpacingFieldId, 1));
  spacingHint->SetTopAnchor(FormAt(0, kSpacingFieldId, 1));
  spacingHint->SetHeight(FormSize(4));

  for (TextView* hint : {countHint, spacingHint}) {
    bool& valid = hint == countHint ? CountValid() : SpacingValid();
    hint->OnDraw = [&valid, draw = hint->OnDraw](uiView* v, Canvas* c) {
      static_cast<TextView*>(v)->textColor = valid ? kLabelText : kRejected;
      if (draw) draw(v, c);
    };
  }

  TextView* cancel = MakeFormButton(kCancelId, u"取消");
  cancel->SetLeftAnchor(FormAt(0, kRoot, 1, -16.5f));
  cancel->SetRightAnchor(FormAt(1, kRoot, 1, -5.5f));
  cancel->SetTopAnchor(FormAt(0, kSpacingFieldId, 1, 6));
  cancel->SetHeight(FormSize(6));
  cancel->OnClick = [](uiView* v, float, float) { CloseTopFormOf(v); };

  TextView* ok = MakeFormButton(kOkId, u"确定");
  ok->SetLeftAnchor(FormAt(0, kCancelId, 0, -13.5f));
  ok->SetRightAnchor(FormAt(1, kCancelId, 0, -2));
  ok->SetTopAnchor(FormAt(0, kCancelId, 0));
  ok->SetHeight(FormSize(6));
  ok->OnClick = [this](uiView*, float, float) { Confirm(); };

  for (uiView* v : std::initializer_list<uiView*>{countLabel, countField, countHint, spacingLabel, spacingField, unit,
                                                  spacingHint, cancel, ok}) {
    if (!inner.AddView(v)) delete v;
  }
}

CircleForm::~CircleForm() { onResult = nullptr; }

int32_t CircleForm::ParseRingCount(std::u16string_view text) {
  int64_t value = 0;
  for (const char16_t c : text) {
    if (!IsDigit(c)) break;
    value = value * 10 + (c - u'0');
    // Beyond 32 bits the count stays at the largest one.
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  }
  return int32_t(value);
}

float CircleForm::ParseSpacing(std::u16string_view text) {
  if (text.empty()) return 0;
  if (text.front() == u'.' || text.back() == u'.') return -1;
  std::string kept;
  int decimals = -1;  // digits after the point; -1 before it
  for (const char16_t c : text) {
    if (c == u'.') {
      if (decimals >= 0) return -1;
      decimals = 0;
    } else if (!IsDigit(c)) {
      return -1;
    } else if (decimals >= kSpacingDecimals) {
      continue;  // cut, not rounded
    } else if (decimals >= 0) {
      ++decimals;
    }
    kept.push_back(char(c));
  }
  return std::strtof(kept.c_str(), nullptr);
}

void CircleForm::Confirm() {
  ringCount = ParseRingCount(countField ? std::u16string_view(countField->text) : std::u16string_view());
  spacingNm = ParseSpacing(spacingField ? std::u16string_view(spacingField->text) : std::u16string_view());
  if (!onResult) return;
  const int32_t answer = onResult(uint32_t(ringCount), spacingNm);
  if (answer == kRejectedCount) {
    Toast(this, "圈数应为 1-10 之间的整数");
    CountValid() = false;
  } else if (answer == kRejectedSpacing) {
    Toast(this, "半径应在 0.1- 2 海里之间");
    SpacingValid() = false;
  } else {
    CloseTopFormOf(this);
  }
}

}  // namespace UI
