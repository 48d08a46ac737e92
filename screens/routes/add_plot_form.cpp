/*
 * Collects the entries for a new user mark and stores it. The constructor builds the rows and ends
 * by showing the picker for geometry 0; later choices in the geometry list arrive through
 * ShowStylePicker, which swaps pickers and clears the style. A tap in the shown picker writes the
 * style's name, and Create checks the fields, inserts the mark and sets up the global edit object
 * for appending. A view the inner pack refuses leaves a null pointer, so the methods test the kept
 * views before use.
 */
#include "screens/routes/add_plot_form.h"

#include <initializer_list>

#include "app/chart_object_editing.h"
#include "core/text_util.h"
#include "layers/edit_object.h"
#include "layers/symbol_table.h"
#include "nav/user_mark.h"
#include "s52/canvas.h"
#include "screens/routes/object_list_block.h"
#include "screens/routes/style_pickers.h"
#include "ui/anchor.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/mm_anchor.h"
#include "ui/option_list.h"
#include "ui/root.h"
#include "ui/text_view.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::Color;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::RootEdge;
using Velmar::uiEdgeRef;
using Velmar::uiView;

constexpr uint32_t kMaskWord = 0x50000000;
// Indexed by geometry, and used both to build the symbol list and to look up the tapped entry's
// name. Entry 0 serves only the lookup, as uiPointStyleList is built without a kind.
constexpr uint8_t kStyleKinds[4] = {1, 2, 3, 2};  // circles take the line styles
constexpr float kNameFontMm = 3.5f;
constexpr float kRowMm = 6;
const Color kBackground(75, 73, 59, 232);
const Color kNameError(230, 0, 0, 255);
const Color kFieldText(255, 255, 255, 232);
const Color kHint(128, 128, 128, 200);
const Color kTyping(80, 80, 80, 255);
const Color kFrame(255, 255, 255, 255);
const Color kHover(0, 162, 232, 200);
const Color kPressed(0, 120, 232, 200);

TextView* Label(uint32_t id, const char16_t* text, uint32_t belowId, float gapMm) {
  auto* label = new TextView();
  label->id = id;
  label->text = text;
  label->hAlign = 0;
  label->textColor = SchemeColorOf(SchemeColor::kSecondaryText);
  label->SetAnchor(0, MmAt(0, RootEdge(0)));
  label->SetAnchor(1, MmAt(1, RootEdge(0.3f)));
  label->SetAnchor(2, MmAt(0, uiEdgeRef::Of(belowId, 1), gapMm));
  label->SetAnchor(3, MmSize(kRowMm));
  return label;
}

// The field right of a label, up to 5 units before the form's right edge.
void BesideLabel(uiView* v, uint32_t labelId) {
  v->SetAnchor(0, MmAt(0, uiEdgeRef::Of(labelId, 1)));
  v->SetAnchor(1, MmAt(1, RootEdge(1), -5));
  v->SetAnchor(2, MmAt(0, uiEdgeRef::Of(labelId, 0)));
  v->SetAnchor(3, MmSize(kRowMm));
}

TextView* Button(uint32_t id, const char16_t* text) {
  auto* button = new TextView();
  button->id = id;
  button->text = text;
  button->textColor = kFieldText;
  button->backgroundColor = kBackground;
  button->borderColor = kFrame;
  button->hoverColor = kHover;
  button->pressedColor = kPressed;
  button->SetAnchor(3, MmSize(kRowMm));
  return button;
}

// The view serves only to reach the root; what closes is whichever form is on top.
void CloseTop(uiView* view) {
  if (Velmar::uiRoot* root = view ? view->root() : nullptr) root->CloseTopForm();
}

// Hands the view to the pack, or deletes it and returns null. A caller that keeps the pointer must
// store the result, or it would hold a deleted view after a refusal.
template <class V>
V* AddOrDrop(Velmar::uiPack& pack, V* view) {
  if (pack.AddView(view)) return view;
  delete view;
  return nullptr;
}

}  // namespace

AddObjectForm::AddObjectForm() {
  id = kFormId;
  SetAnchor(0, MmAt(0.5f, RootEdge(0.5f)));
  SetAnchor(1, MmSize(80));
  SetAnchor(2, MmAt(0, RootEdge(0.3f)));
  SetAnchor(3, MmAt(1, RootEdge(0.75f)));
  Velmar::uiPack& inner = innerPack();
  inner.rootGroup().OnDraw = [](uiView* v, Canvas* c) { Velmar::DrawViewFrame(c, v, kBackground, Color(), 0); };
  // Taps on the form's empty parts stop here instead of reaching the mask.
  OnClick = [](uiView*, float, float) {};
  auto* title = new FormTitle();
  title->Init(kTitleId);
  title->title = u"添加标绘";
  title->showClose = true;
  title->OnClose = [title] { CloseTop(title); };
  if (AddOrDrop(inner, title)) title->UpdateButtons();

  AddOrDrop(inner, Label(kNameLabelId, u"  名称", kTitleId, 1));
  name = new Velmar::uiEditView();
  name->id = kNameId;
  name->text = u"未命名";
  name->fontSizeMm = kNameFontMm;
  name->backgroundColor = kTyping;
  name->textColor = kFieldText;
  BesideLabel(name, kNameLabelId);
  name->OnDraw = [this](uiView*, Canvas* c) { PaintNameField(c); };
  name->OnTextChanged = [this](Velmar::uiEditView*) { nameError = false; };
  name = AddOrDrop(inner, name);

  typeList = AddOptions(kTypeLabelId, u"  标绘类型", kTypeId, kNameLabelId, {u"自由标绘", u"预警标绘"});
  geometryList = AddOptions(kGeometryLabelId, u"  几何类型", kGeometryId, kTypeLabelId, {u"点", u"线", u"面", u"圆"});
  if (geometryList) geometryList->OnSelect = [this](int32_t index) { ShowStylePicker(index); };

  TextView* cancel = Button(kCancelId, u"取消");
  // In the 80 mm wide form this button spans 63.5 to 74.5 mm, and the other, which hangs on it, 50
  // to 61.5 mm. Both are 6 mm high and end 3 mm above the bottom, which leaves 3 mm below the
  // pickers, whose lower edge is at 12 mm.
  cancel->SetAnchor(0, MmAt(0, RootEdge(1), -16.5f));
  cancel->SetAnchor(1, MmAt(1, RootEdge(1), -5.5f));
  cancel->SetAnchor(2, MmAt(1, RootEdge(1), -3));
  cancel->OnClick = [](uiView* v, float, float) { CloseTop(v); };
  TextView* ok = Button(kOkId, u"确定");
  ok->SetAnchor(0, MmAt(0, uiEdgeRef::Of(kCancelId, 0), -13.5f));
  ok->SetAnchor(1, MmAt(1, uiEdgeRef::Of(kCancelId, 0), -2));
  ok->SetAnchor(2, MmAt(0.5f, uiEdgeRef::Of(kCancelId, 0.5f)));
  ok->OnClick = [this](uiView*, float, float) { Create(); };
  ok->OnDoubleClick = Velmar::NoOperation<float, float>;
  AddOrDrop(inner, cancel);
  AddOrDrop(inner, ok);
  ShowStylePicker(0);
}

// Adds one row and returns its list, or null if the pack refused it. The next row hangs on this
// label, not on the list: labels are 6 mm high with 3 mm between them, so the type and geometry
// rows start 9 mm apart.
uiOptionList* AddObjectForm::AddOptions(uint32_t labelId, const char16_t* label, uint32_t listId, uint32_t belowId,
                                        std::initializer_list<const char16_t*> options) {
  Velmar::uiPack& inner = innerPack();
  AddOrDrop(inner, Label(labelId, label, belowId, belowId == kTitleId ? 1 : 3));
  auto* list = new uiOptionList();
  list->id = listId;
  list->OnLayout = &uiOptionList::LayoutToFrame;
  BesideLabel(list, labelId);
  bool first = true;
  for (const char16_t* text : options) {
    list->AddOption(text, first);
    first = false;
  }
  list->SetSelected(0);
  return AddOrDrop(inner, list);
}

void AddObjectForm::PaintNameField(Canvas* canvas) {
  if (!name || !canvas) return;
  // Painting has a side effect here: nameError is dropped during editing, so the frame is back in
  // its normal colour when editing ends.
  if (name->IsEditing()) {
    // The native control shows the text while the user types.
    nameError = false;
    return;
  }
  const Velmar::RectF& f = name->frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  canvas->SetStrokeColor(nameError ? kNameError : SchemeColorOf(SchemeColor::kForeground));
  canvas->SetStrokeWidth(1);
  canvas->DrawRect(f, 1);
  // Scale is millimetres per pixel, so dividing gives pixels: at 0.25 the 3.5 mm font becomes 14
  // pixels.
  const float scale = name->root() ? name->root()->scale : Velmar::kUiDefaultScale;
  canvas->SetFont(u"Consolas", kNameFontMm / scale, false, false);
  const bool empty = name->text.empty();
  canvas->SetTextColor(empty ? kHint : kFieldText);
  Velmar::DrawAlignedText(canvas, empty ? std::u16string(u"请输入名称") : name->text,
                          Velmar::RectF{f.left + 1 / scale, f.top, f.right, f.bottom}, 0, 2, false);
}

void AddObjectForm::ShowStylePicker(int32_t index) {
  // Keeps geometry a valid index into pickers, which Create relies on without a check of its own.
  // Choosing the same geometry again passes and still clears the style.
  if (index < 0 || index > 3) return;
  geometry = index;
  style.clear();
  // Keeps the list in step when the picker is switched from code.
  if (geometryList && geometryList->selectedId != index) geometryList->SetSelected(index);
  for (int32_t i = 0; i < 4; ++i) {
    if (i != index && pickers[size_t(i)]) pickers[size_t(i)]->Hide();
  }
  Velmar::uiPack& inner = innerPack();
  // A reference into the array, so a new picker, or null after a refusal, is stored there; after a
  // null the next call tries again.
  StylePicker*& picker = pickers[size_t(index)];
  if (!picker) {
    if (index == 0) {
      picker = new uiPointStyleList();
    } else {
      picker = new uiSymbolList(kStyleKinds[index]);
    }
    picker->id = kPickerIds[size_t(index)];
    picker->SetAnchor(0, MmAt(0, RootEdge(0), 2));
    picker->SetAnchor(1, MmAt(1, RootEdge(1), -2));
    picker->SetAnchor(2, MmAt(0, uiEdgeRef::Of(kGeometryId, 1), 3));
    picker->SetAnchor(3, MmAt(1, RootEdge(1), -12));
    const uint8_t kind = kStyleKinds[index];
    // The table is looked up at each tap, and an index outside it gives an empty style, which
    // Create refuses.
    picker->onSelect = [this, kind](int32_t i) {
      const Velmar::SymbolTable* table = StyleTableOf(kind);
      style = table && i >= 0 && size_t(i) < table->entries.size() ? table->entries[size_t(i)]->name : "";
    };
    picker = AddOrDrop<StylePicker>(inner, picker);
    if (!picker) return;
    // The type list is raised over the newly added picker. The geometry list is raised further
    // down on each call, so it ends in front of both.
    inner.BringToFront(kTypeId);
  }
  picker->visibility = uiView::kVisible;
  inner.Layout();
  inner.BringToFront(kGeometryId);
  if (root()) root()->redraw = true;
}

bool AddObjectForm::Create() {
  if (!name) return false;
  if (name->text.empty()) {
    nameError = true;
    return false;
  }
  // Only u' ' counts as blank: three spaces are refused, while a name with spaces around it is
  // stored untrimmed. nameError is set after SetText because that call runs OnTextChanged, which
  // clears the flag.
  if (name->text.find_first_not_of(u' ') == std::u16string::npos) {
    name->SetText(u"");
    nameError = true;
    return false;
  }
  if (style.empty()) {
    if (StylePicker* picker = pickers[size_t(geometry)]) picker->error = true;
    if (root()) root()->redraw = true;
    return false;
  }
  Velmar::TheChartEditTarget().kind = Velmar::ChartEditTarget::kUserMark;
  Velmar::UserMark mark;
  // Stored kinds count from 1, so the circle, index 3, becomes 4. Below, name takes the style's
  // name and markName the typed one.
  mark.kind = uint8_t((geometryList ? geometryList->selectedId : geometry) + 1);
  mark.name = style;
  mark.markName = Velmar::ToNarrow(name->text);
  mark.markType = typeList ? typeList->selectedId : 0;
  mark.toDistance = 500.0;
  int32_t newId = -1;
  Velmar::UserMarkStore& store = Velmar::UserMarks();
  // newId keeps -1 when the store does not open, so the one test below covers that case and an
  // insert that gives no id.
  if (store.Open(false)) store.Insert(mark, style, newId);
  Velmar::uiRoot* hostRoot = root();
  if (newId < 0) {
    ShowFailure();
    return false;
  }
  PPU::EditObject& edit = PPU::g_editObject;
  // Clear has to come before the fields are filled. The object is complete before onCreated and
  // the list reload run; closing the form comes last, and no member is used after it.
  edit.Clear();
  edit.kind = mark.kind;
  edit.enabled = true;
  edit.id = newId;
  edit.mode = PPU::kEditModeAppend;
  if (onCreated) onCreated(newId);
  if (BkObjectList* list = PlotListIn(hostRoot)) list->ReloadList();
  if (hostRoot) hostRoot->CloseTopForm();
  return true;
}

void AddObjectForm::ShowFailure() {
  if (Velmar::uiRoot* hostRoot = root()) OpenPlotConfirm(*hostRoot, u"添加标绘", u"添加标绘失败", nullptr);
}

void AddObjectForm::Open(Velmar::uiRoot& root) {
  auto* form = new AddObjectForm();
  if (!root.OpenForm(form, ColorFromWord(kMaskWord), false)) delete form;
}

}  // namespace UI
