/*
 * Lets the user enter the number and spacing of range rings. Two entry rows are built by
 * MakeEntryRow, each tied to a validity flag that colours its field and hint. Confirm parses both
 * texts and leaves the judgement to onResult: its answer either marks one row as rejected or
 * closes the form. Starting to edit a field clears its mark again.
 */
#include "screens/settings/circle_form.h"

#include <cstdlib>
#include <limits>
#include <string>

#include "app/shell_ui_root.h"
#include "s52/canvas.h"
#include "screens/routes/modal_form_parts.h"
#include "screens/settings/form_parts.h"
#include "ui/closable_title.h"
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
// Answers of onResult that refuse the count or the spacing; anything else closes the form.
constexpr int32_t kRejectedCount = 1;
constexpr int32_t kRejectedSpacing = 2;
constexpr int kSpacingDecimals = 2;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

TextView* Line(uint32_t id, const char16_t* text, float fontShare) {
  TextView* view = MakeFormLabel(id, text);
  view->fontSizeFactor = fontShare;
  return view;
}

// Both handlers keep a reference to valid, so the flag has to outlive the field; the static flags
// of CircleForm do. Drawing reads it each time, so a rejection shows at the next paint and goes
// once editing begins.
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
    // The frame takes the fill's colour and so turns red along with it.
    look.frame = look.fill;
    look.text = kFieldText;
    look.hint = kHintText;
    PaintFormField(static_cast<Velmar::uiEditView*>(v), c, hint, look);
  };
  return field;
}

// The texts and ids of one entry row.
struct EntryRowSpec {
  uint32_t labelId, fieldId, hintId;
  const char16_t* label;
  const char16_t* text;    // the field's first text
  const char16_t* prompt;  // shown while the field is empty
  const char16_t* hint;    // the accepted range
};

// Plain pointers to the new views; ownership passes to the pack when the form adds them.
struct EntryRow {
  TextView* label;
  Velmar::uiEditView* field;
  TextView* hint;
};

// One entry row from top: its label on the left fifth, its field beside it
// up to the form's right margin, and the range hint under the field, red
// while valid is false.
EntryRow MakeEntryRow(const EntryRowSpec& spec, const Velmar::uiAnchor& top, bool& valid) {
  EntryRow row;
  row.label = Line(spec.labelId, spec.label, 0.5f);
  row.label->SetLeftAnchor(FormAt(0, kRoot, 0));
  row.label->SetRightAnchor(FormAt(1, kRoot, 0.2f));
  row.label->SetTopAnchor(top);
  row.label->SetHeight(FormSize(6));

  row.field = Field(spec.fieldId, spec.text, spec.prompt, valid);
  row.field->SetLeftAnchor(FormAt(0, spec.labelId, 1));
  // The strip of 10 kept free on the right is where the spacing row puts its unit label.
  row.field->SetRightAnchor(FormAt(1, kRoot, 1, -10));
  row.field->SetTopAnchor(FormAt(0, spec.labelId, 0));
  row.field->SetHeight(FormSize(6));

  row.hint = Line(spec.hintId, spec.hint, 0.7f);
  row.hint->SetLeftAnchor(FormAt(0, spec.fieldId, 0));
  row.hint->SetRightAnchor(FormAt(1, spec.fieldId, 1));
  row.hint->SetTopAnchor(FormAt(0, spec.fieldId, 1));
  row.hint->SetHeight(FormSize(4));
  // The label's own drawing is saved in the capture before this handler replaces it. The colour
  // has to be set before that call, which then paints with it.
  row.hint->OnDraw = [&valid, draw = row.hint->OnDraw](uiView* v, Canvas* c) {
    static_cast<TextView*>(v)->textColor = valid ? kLabelText : kRejected;
    if (draw) draw(v, c);
  };
  return row;
}

// Prefers the shell's root and falls back on the form's own; without either the message is
// dropped.
void Toast(uiView* form, const char* text) {
  Velmar::uiRoot* root = Velmar::ShellUiRoot();
  if (!root) root = form->root();
  if (root) root->ShowToast(text);
}

}  // namespace

// Static, so the drawing handlers can hold a reference to it. It is shared by all forms of this
// class and keeps its value after one is closed.
bool& CircleForm::CountValid() {
  static bool valid = true;
  return valid;
}

bool& CircleForm::SpacingValid() {
  static bool valid = true;
  return valid;
}

CircleForm::CircleForm() {
  Velmar::uiPack& inner = FrameModalForm(*this, kFormId, 65, 45, kBackground, u"距标圈设置");
  const EntryRow count = MakeEntryRow(
      {kCountLabelId, kCountFieldId, kCountHintId, u"圈数", u"3", u"请输入距标圈圈数", u"（请输入 1 - 10 之间的整数）"},
      FormAt(0, FormTitle::kDefaultId, 1, 2), CountValid());
  // The offset of 8 starts below the count label. The count hint takes 4 of it, as it begins level
  // with the label's lower edge, which leaves a gap of 4 between the rows.
  const EntryRow spacing = MakeEntryRow({kSpacingLabelId, kSpacingFieldId, kSpacingHintId, u"间距", u"1", u"请输入间距",
                                         u"（请输入 0.1 - 2 之间的数值）"},
                                        FormAt(0, kCountLabelId, 1, 8), SpacingValid());
  countField = count.field;
  spacingField = spacing.field;

  TextView* unit = Line(kUnitId, u"海里", 0.5f);
  unit->SetLeftAnchor(FormAt(0, kSpacingFieldId, 1));
  unit->SetRightAnchor(FormAt(1, kRoot, 1));
  unit->SetTopAnchor(FormAt(0, kSpacingFieldId, 0));
  unit->SetHeight(FormSize(6));

  TextView* cancel = MakeFormButton(kCancelId, u"取消");
  TextView* ok = MakeFormButton(kOkId, u"确定");
  PlaceOkCancel(*ok, *cancel, kSpacingFieldId, 6);
  cancel->OnClick = [](uiView* v, float, float) { CloseTopFormOf(v); };
  ok->OnClick = [this](uiView*, float, float) { Confirm(); };

  for (uiView* v : std::initializer_list<uiView*>{count.label, count.field, count.hint, spacing.label, spacing.field,
                                                  unit, spacing.hint, cancel, ok}) {
    if (!inner.AddView(v)) delete v;
  }
}

CircleForm::~CircleForm() { onResult = nullptr; }

// Takes the leading digits and stops at the first other character: "12a" gives 12, "3.7" gives 3,
// and an empty text gives 0. No range is applied here. "3000000000" passes the 32-bit limit at its
// last digit and returns 2147483647.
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

// Returns 0 for an empty text and -1 for a malformed one, such as ".5", "1.", "1.2.3" or "-1".
// Otherwise at most two decimals are kept: "1.259" is read as 1.25.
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
    // Only digits and the point get this far, so narrowing to char loses nothing.
    kept.push_back(char(c));
  }
  return std::strtof(kept.c_str(), nullptr);
}

// The parsed values are stored in the form even when they are then rejected. Without a handler
// nothing more happens and the form stays open.
void CircleForm::Confirm() {
  ringCount = ParseRingCount(countField ? std::u16string_view(countField->text) : std::u16string_view());
  spacingNm = ParseSpacing(spacingField ? std::u16string_view(spacingField->text) : std::u16string_view());
  if (!onResult) return;
  // The cast cannot wrap, as ParseRingCount never returns a negative number.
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
