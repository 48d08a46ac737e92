#include "screens/routes/add_plot_form.h"

#include "app/chart_object_editing.h"
#include "app/chart_screens.h"
#include "core/text_util.h"
#include "layers/edit_object.h"
#include "layers/symbol_table.h"
#include "nav/user_mark.h"
#include "s52/canvas.h"
#include "screens/routes/object_list_block.h"
#include "screens/routes/style_pickers.h"
#include "ui/anchor.h"
#include "ui/color_scheme.h"
#include "ui/confirm_form.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "ui/text_view.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::Color;
using Velmar::uiAnchor;
using Velmar::uiEdgeRef;
using Velmar::uiLength;
using Velmar::uiView;

constexpr uint32_t kMaskWord = 0x50000000;
constexpr uint32_t kPickerIds[4] = {17, 18, 19, 30};
constexpr uint8_t kStyleKinds[4] = {1, 2, 3, 2};  // circles take the line styles
const Color kBackground(75, 73, 59, 240);
const Color kNameError(230, 0, 0, 255);
const Color kChosen(0, 120, 232, 200);
const Color kHover(0, 162, 232, 200);

uiAnchor At(float own, uiEdgeRef ref, float offsetMm = 0) {
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, own, ref, uiLength{1, offsetMm});
  return a;
}

uiAnchor Size(float mm) {
  uiAnchor a;
  uiAnchor::MakeSize(a, uiLength{1, mm});
  return a;
}

uiEdgeRef Form(float fraction) { return uiEdgeRef::Of(Velmar::kUiRootGroupId, fraction); }

TextView* Button(uint32_t id, const char16_t* text, float left, float right, float topMm) {
  auto* b = new TextView();
  b->id = id;
  b->text = text;
  b->hoverColor = kHover;
  b->textColor = SchemeColorOf(SchemeColor::kForeground);
  b->backgroundColor = SchemeColorOf(SchemeColor::kSlatePanel);
  b->SetAnchor(0, At(0, Form(left)));
  b->SetAnchor(1, At(1, Form(right)));
  b->SetAnchor(2, At(0, Form(0), topMm));
  b->SetAnchor(3, Size(7));
  b->OnDoubleClick = Velmar::NoOperation<float, float>;
  return b;
}

void Mark(std::vector<TextView*>& buttons, int32_t chosen) {
  for (size_t i = 0; i < buttons.size(); ++i) {
    buttons[i]->backgroundColor = int32_t(i) == chosen ? kChosen : SchemeColorOf(SchemeColor::kSlatePanel);
  }
}

}  // namespace

AddObjectForm::AddObjectForm() {
  SetAnchor(0, At(0.5f, Form(0.5f)));
  SetAnchor(1, Size(90));
  SetAnchor(2, At(0.5f, Form(0.5f)));
  SetAnchor(3, Size(120));
  Velmar::uiPack& inner = innerPack();
  inner.rootGroup().OnDraw = [this](uiView* v, Canvas* c) {
    Velmar::DrawViewFrame(c, v, kBackground, Color(), 0);
    if (name) {
      Velmar::DrawViewFrame(c, name, Color(), nameError ? kNameError : SchemeColorOf(SchemeColor::kForeground), 0.2f);
    }
  };
  auto* title = new FormTitle();
  title->Init(FormTitle::kDefaultId);
  title->title = u"添加标绘";
  title->showClose = true;
  title->OnClose = [title] {
    if (title->root()) title->root()->CloseTopForm();
  };
  if (inner.AddView(title)) {
    title->UpdateButtons();
  } else {
    delete title;
  }
  name = new Velmar::uiEditView();
  name->id = kNameId;
  name->text = u"未命名";
  name->fontSizeMm = 3.5f;
  name->textColor = Color(255, 255, 255, 232);
  name->SetAnchor(0, At(0, Form(0), 2));
  name->SetAnchor(1, At(1, Form(1), -2));
  name->SetAnchor(2, At(0, Form(0), 12));
  name->SetAnchor(3, Size(7));
  name->OnTextChanged = [this](Velmar::uiEditView*) { nameError = false; };
  if (!inner.AddView(name)) {
    delete name;
    name = nullptr;
  }
  const char16_t* types[2] = {u"自由标绘", u"预警标绘"};
  for (int32_t i = 0; i < 2; ++i) {
    TextView* b = Button(kTypeId * 10 + uint32_t(i), types[i], 0.5f * float(i), 0.5f * float(i + 1), 21);
    b->OnClick = [this, i](uiView*, float, float) { SelectType(i); };
    if (inner.AddView(b)) typeButtons.push_back(b);
  }
  const char16_t* kinds[4] = {u"点", u"线", u"面", u"圆"};
  for (int32_t i = 0; i < 4; ++i) {
    TextView* b = Button(kGeometryId * 10 + uint32_t(i), kinds[i], 0.25f * float(i), 0.25f * float(i + 1), 29);
    b->OnClick = [this, i](uiView*, float, float) { ShowStylePicker(i); };
    if (inner.AddView(b)) geometryButtons.push_back(b);
  }
  TextView* ok = Button(kOkId, u"确定", 0, 0.5f, 111);
  ok->OnClick = [this](uiView*, float, float) { Create(); };
  TextView* cancel = Button(kCancelId, u"取消", 0.5f, 1, 111);
  cancel->OnClick = [](uiView* v, float, float) {
    if (v->root()) v->root()->CloseTopForm();
  };
  for (TextView* b : {ok, cancel}) {
    if (!inner.AddView(b)) delete b;
  }
  Mark(typeButtons, type);
  ShowStylePicker(0);
}

void AddObjectForm::SelectType(int32_t newType) {
  type = newType;
  Mark(typeButtons, type);
}

void AddObjectForm::ShowStylePicker(int32_t index) {
  if (index < 0 || index > 3) return;
  geometry = index;
  style.clear();
  Mark(geometryButtons, geometry);
  for (int32_t i = 0; i < 4; ++i) {
    if (i != index && pickers[size_t(i)]) pickers[size_t(i)]->Hide();
  }
  StylePicker*& picker = pickers[size_t(index)];
  if (!picker) {
    if (index == 0) {
      picker = new uiPointStyleList();
    } else {
      picker = new uiSymbolList(kStyleKinds[index]);
    }
    picker->id = kPickerIds[index];
    picker->SetAnchor(0, At(0, Form(0), 2));
    picker->SetAnchor(1, At(1, Form(1), -2));
    picker->SetAnchor(2, At(0, Form(0), 39));
    picker->SetAnchor(3, At(1, Form(1), -12));
    const uint8_t kind = kStyleKinds[index];
    picker->onSelect = [this, kind](int32_t i) {
      const Velmar::SymbolTable* table = StyleTableOf(kind);
      style = table && i >= 0 && size_t(i) < table->entries.size() ? table->entries[size_t(i)]->name : "";
    };
    if (!innerPack().AddView(picker)) {
      delete picker;
      picker = nullptr;
      return;
    }
  }
  picker->visibility = uiView::kVisible;
  innerPack().Layout();
  if (root()) root()->redraw = true;
}

bool AddObjectForm::Create() {
  if (!name) return false;
  if (name->text.empty()) {
    nameError = true;
    return false;
  }
  if (name->text.find_first_not_of(u' ') == std::u16string::npos) {
    name->text.clear();
    nameError = true;
    return false;
  }
  if (style.empty()) {
    if (StylePicker* picker = pickers[size_t(geometry)]) picker->error = true;
    return false;
  }
  Velmar::TheChartEditTarget().kind = Velmar::ChartEditTarget::kUserMark;
  Velmar::UserMark mark;
  mark.kind = uint8_t(geometry + 1);
  mark.name = style;
  mark.markName = Velmar::ToNarrow(name->text);
  mark.markType = type;
  mark.toDistance = 500.0;
  int32_t id = -1;
  Velmar::UserMarkStore& store = Velmar::UserMarks();
  if (store.Open(false)) store.Insert(mark, style, id);
  Velmar::uiRoot* hostRoot = root();
  if (id < 0) {
    if (hostRoot) {
      auto* form = new ConfirmForm();
      form->title = u"添加标绘";
      form->message = u"添加标绘失败";
      if (form->titleView) form->titleView->title = form->title;
      if (form->messageView) form->messageView->text = form->message + u" ";
      if (!hostRoot->OpenForm(form, ColorFromWord(kMaskWord), false)) delete form;
    }
    return false;
  }
  PPU::EditObject& edit = PPU::g_editObject;
  edit.Clear();
  edit.kind = mark.kind;
  edit.enabled = true;
  edit.id = id;
  edit.mode = PPU::kEditModeAppend;
  if (onCreated) onCreated(id);
  if (hostRoot) {
    if (auto* shelf = dynamic_cast<Velmar::uiShelf*>(hostRoot->FindView(119))) {
      const int32_t i = shelf->shelfModel()->IndexOf(Velmar::kObjectListPanel);
      if (i >= 0) {
        if (auto* list = dynamic_cast<BkObjectList*>(shelf->shelfModel()->blocks[size_t(i)])) list->ReloadList();
      }
    }
    hostRoot->CloseTopForm();
  }
  return true;
}

void AddObjectForm::Open(Velmar::uiRoot& root) {
  auto* form = new AddObjectForm();
  if (!root.OpenForm(form, ColorFromWord(kMaskWord), false)) delete form;
}

}  // namespace UI
