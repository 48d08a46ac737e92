/*
 * Ties edit views to the one text field that a root can have. A click on a view that is not
 * read-only runs BeginEdit, which ends another view's editing, gets or makes the root's field,
 * copies the view's text and options into it, and then attaches and shows it. A view counts as
 * being edited while its root's field points back at it, so there is no separate flag to keep in
 * step. The field map is shared by all roots and owns its fields through shared pointers.
 */
#include "ui/edit_view.h"

#include <unordered_map>

#include "core/rounding.h"
#include "ui/edit_field.h"
#include "ui/edit_host.h"
#include "ui/pack.h"
#include "ui/root.h"

namespace Velmar {
namespace {

// A root's entry in the edit map: its field and which kind it is.
struct EditOverlay {
  std::shared_ptr<uiEditField> control;
  bool multiLine = false;
};

std::unordered_map<const uiRoot*, EditOverlay>& EditMap() {
  static std::unordered_map<const uiRoot*, EditOverlay> map;
  return map;
}

// The root's field when it edits this view.
uiEditField* FieldOf(const uiEditView* view) {
  uiRoot* root = view->root();
  if (!root) return nullptr;
  // With create false this only looks: it never makes or replaces a field, and the multiLine
  // argument has no effect.
  uiEditField* field = GetNativeEdit(root, false, false);
  return field && field->view() == view ? field : nullptr;
}

}  // namespace

uiEditField* GetNativeEdit(uiRoot* root, bool create, bool multiLine) {
  auto& map = EditMap();
  auto it = map.find(root);
  if (it != map.end()) {
    EditOverlay& overlay = it->second;
    if (!create || overlay.multiLine == multiLine) return overlay.control.get();
    overlay.control->Detach();
    overlay.control->Hide();
    // The map gives up its share of the old field here, so raw pointers handed out earlier must
    // not be used afterwards.
    map.erase(it);
  }
  if (!create || !FindHostWindow(root)) return nullptr;
  auto field = std::make_shared<uiEditField>(root, multiLine);
  uiEditField* raw = field.get();
  map.emplace(root, EditOverlay{std::move(field), multiLine});
  return raw;
}

void DestroyNativeEdit(uiRoot* root) { EditMap().erase(root); }

uiEditView::uiEditView() {
  OnClick = [](uiView* view, float, float) {
    auto* edit = static_cast<uiEditView*>(view);
    if (!edit->readOnly) edit->BeginEdit();
  };
  OnLayout = [](uiView* view) {
    auto* edit = static_cast<uiEditView*>(view);
    if (uiEditField* field = FieldOf(edit)) edit->PlaceField(*field);
  };
}

uiEditView::~uiEditView() {
  // Searches by view pointer instead of going through root(), so the field is found even if the
  // view has already lost its root.
  for (auto& [root, overlay] : EditMap()) {
    if (overlay.control->view() != this) continue;
    overlay.control->Detach();
    overlay.control->Hide();
  }
}

bool uiEditView::IsEditing() const { return FieldOf(this) != nullptr; }

int32_t uiEditView::FieldFontHeight() const {
  uiRoot* host = root();
  // In single precision, as the scales are kept: 3.8 / 0.2 is exactly 19.
  float height = fontSizeMm / RootScale();
  // At a root scale of 0.2 and a display scale of 1.5, 3.8 mm gives 19 * 1.5 = 28.5, rounded to
  // 29.
  if (uiEditHost* window = FindHostWindow(host)) height *= window->HostDisplayScale();
  return RoundHalfAwayI32(double(height));
}

void uiEditView::PlaceField(uiEditField& field) const {
  uiEditHost* host = FindHostWindow(root());
  const float scale = host ? host->HostDisplayScale() : 1.0f;
  const float originX = pack() ? pack()->originX : 0;
  const float originY = pack() ? pack()->originY : 0;
  const float left = (originX + frame.left) * scale;
  const float top = (originY + frame.top) * scale;
  const float right = (originX + frame.right) * scale;
  const float bottom = (originY + frame.bottom) * scale;
  const int l = int(left), t = int(top);
  // Truncates the origin and the size separately, then adds one pixel: left 10.6 and right 50.2
  // give l = 10 and a width of 39 + 1 = 40, so the field ends at 50.
  field.rect = RectF{float(l), float(t), float(l + int(right - left) + 1), float(t + int(bottom - top) + 1)};
  field.ScrollCaretIntoView();
}

void uiEditView::BeginEdit() {
  uiRoot* host = root();
  if (!host || !FindHostWindow(host)) return;
  // Another view still being edited ends first, so that the text put into
  // the field below never flows into it.
  if (uiEditField* current = GetNativeEdit(host, false, multiLine); current && current->view() != this) {
    current->KillFocus();
  }
  uiEditField* field = GetNativeEdit(host, true, multiLine);
  if (!field) return;
  // The callback may destroy this view; the local copy of the token outlives it and tells whether
  // members may still be touched.
  const std::shared_ptr<bool> alive = aliveToken();
  textAtBegin = text;
  if (OnBeginEdit) {
    auto callback = OnBeginEdit;
    callback(this);
    if (!*alive) return;
  }
  field->background = backgroundColor;
  field->textColor = textColor;
  field->SetFont(fontFamily, FieldFontHeight());
  field->rightAligned = rightAligned;
  field->readOnly = readOnly;
  field->digitsOnly = digitsOnly;
  field->password = password;
  field->limitUnits = textLimit;
  field->verticalScrollBar = multiLine && verticalScrollBar;
  PlaceField(*field);
  if (field->view() != this) field->Detach();
  field->SetText(text);
  // A value of -1 becomes the range 0 to -1, the whole text; 3 becomes 3 to 3, a bare caret.
  field->SetSelection(selectionOnBegin < 0 ? 0 : selectionOnBegin, selectionOnBegin < 0 ? -1 : selectionOnBegin);
  field->ScrollCaretIntoView();
  if (multiLine) field->ScrollToEnd();
  field->Attach(this);
  field->Show();
  host->redraw = true;
}

void uiEditView::SetText(const std::u16string& newText) {
  if (newText == text) return;
  text = newText;
  if (uiEditField* field = FieldOf(this)) {
    field->SetText(newText);
    return;
  }
  // Outside editing the starting text moves along with the text; during editing the branch above
  // returns first and leaves it as it was.
  textAtBegin = text;
  if (OnTextChanged) {
    auto callback = OnTextChanged;
    callback(this);
  }
}

}  // namespace Velmar
