/*
 * Runs the plot list block in the side-panel shelf, from its views to the actions behind them. A
 * row tap changes the list model's selection first, then the select callback publishes that set
 * and moves the chart to the chosen plots. Deleting and editing look the block up in the shelf
 * again and work on what they find there. The rows point into the user-mark store, so a change to
 * the store has to be followed by ReloadList, which also empties the selection. Starting an edit
 * or closing destroys a block, so those steps come last in their methods.
 */
#include "screens/routes/object_list_block.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/chart_object_editing.h"
#include "app/chart_ui_state.h"
#include "app/shell_ui_root.h"
#include "core/geo_types.h"
#include "layers/edit_object.h"
#include "layers/plot_selection.h"
#include "nav/user_mark.h"
#include "panels/coord_editor_parts.h"
#include "s52/canvas.h"
#include "screens/routes/add_plot_form.h"
#include "screens/routes/plot_list.h"
#include "screens/routes/tool_bar.h"
#include "ui/anchor.h"
#include "ui/color_scheme.h"
#include "ui/confirm_form.h"
#include "ui/form_title.h"
#include "ui/mm_anchor.h"
#include "ui/root.h"
#include "ui/text_view.h"
#include "ui/view_paint.h"
#include "view/chart.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::Color;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::RootEdge;
using Velmar::uiEdgeRef;
using Velmar::uiView;

constexpr float kDetachedHeightMm = 100;
// Used for the button height and for the strip the list leaves free at the bottom, so the two stay
// equal.
constexpr float kButtonMm = 8;
constexpr float kEmptyFontMm = 3.8f;
constexpr uint32_t kEditShelfId = 119;
const Color kBackground(75, 73, 59, 232);
const Color kHover(0, 162, 232, 200);
const Color kPressed(0, 120, 232, 200);
constexpr uint32_t kMaskWord = 0x50000000;

// Left and right are fractions of the block's width. The lower edge sits on the block's bottom and
// the height is fixed, so the button keeps its place when the shelf changes height.
TextView* Button(uint32_t id, const char16_t* text, float left, float right) {
  auto* button = new TextView();
  button->id = id;
  button->text = text;
  button->fontSizeFactor = 0.5f;
  button->hoverColor = kHover;
  button->pressedColor = kPressed;
  button->SetAnchor(0, MmAt(0, RootEdge(left)));
  button->SetAnchor(1, MmAt(1, RootEdge(right)));
  button->SetAnchor(2, MmAt(1, RootEdge(1)));
  button->SetAnchor(3, MmSize(kButtonMm));
  button->OnDoubleClick = Velmar::NoOperation<float, float>;
  // The buttons follow the colour scheme in force.
  button->OnDraw = [](uiView* v, Canvas* c) {
    // The cast holds because this handler is set just on the TextView made above.
    auto* t = static_cast<TextView*>(v);
    t->textColor = SchemeColorOf(SchemeColor::kForeground);
    t->backgroundColor = SchemeColorOf(SchemeColor::kSlatePanel);
    TextView::Paint(v, c);
  };
  return button;
}

// Prefers the shelf's root and falls back to the pack's. The result is null while the block hangs
// in neither, so callers test it.
Velmar::uiRoot* RootOf(const Velmar::uiBlock& block) {
  if (block.shelf && block.shelf->root()) return block.shelf->root();
  return block.pack.root();
}

Velmar::uiShelf* EditShelf(Velmar::uiRoot* root) {
  // The cast also gives null when the view with this id is not a shelf.
  return root ? dynamic_cast<Velmar::uiShelf*>(root->FindView(kEditShelfId)) : nullptr;
}

// The plot list block in the shelf, or null.
BkObjectList* ListIn(Velmar::uiShelf* shelf) {
  if (!shelf) return nullptr;
  const int32_t i = shelf->shelfModel()->IndexOf(Velmar::kObjectListPanel);
  if (i < 0) return nullptr;
  return dynamic_cast<BkObjectList*>(shelf->shelfModel()->blocks[size_t(i)]);
}

}  // namespace

// The texts go both into the form and into its views, which exist by now. The root takes the form
// over when OpenForm succeeds; a refused form still belongs to this function and is deleted.
void OpenPlotConfirm(Velmar::uiRoot& root, const char16_t* title, const char16_t* message, std::function<void()> ok) {
  auto* form = new ConfirmForm();
  form->title = title;
  form->message = message;
  if (form->titleView) form->titleView->title = title;
  if (form->messageView) form->messageView->text = std::u16string(message) + u" ";
  form->OnOK = std::move(ok);
  if (!root.OpenForm(form, ColorFromWord(kMaskWord), false)) delete form;
}

BkObjectList* PlotListIn(Velmar::uiRoot* root) { return ListIn(EditShelf(root)); }

namespace {

// An edit that ends puts a plot list back when none is in the shelf.
void RestoreListAfterEdit(Velmar::uiRoot* root) {
  // The shelf is looked up again from the root, since the block that started the edit was deleted
  // when the editor took its place.
  Velmar::uiShelf* shelf = EditShelf(root);
  if (!shelf || shelf->shelfModel()->IndexOf(Velmar::kObjectListPanel) >= 0) return;
  auto* block = new BkObjectList();
  shelf->shelfModel()->Append(block);
  shelf->Reload();
}

}  // namespace

BkObjectList::BkObjectList() {
  pack.rootGroup().OnDraw = [](uiView* v, Canvas* c) { Velmar::DrawViewFrame(c, v, kBackground, Color(), 0); };
  auto* title = new FormTitle();
  title->Init(FormTitle::kDefaultId);
  title->title = u"标绘列表";
  title->showClose = true;
  title->OnClose = [this] { Close(); };
  // The pack owns the title once AddView succeeds. A refused view stays with the caller and must
  // be deleted here.
  if (pack.AddView(title)) {
    title->UpdateButtons();
  } else {
    delete title;
  }
  list_ = new uiGroupList();
  list_->id = kListId;
  list_->SetAnchor(0, MmAt(0, RootEdge(0)));
  list_->SetAnchor(1, MmAt(1, RootEdge(1)));
  // The list hangs from the title's lower edge by the title's id, so it follows the title's
  // height.
  list_->SetAnchor(2, MmAt(0, uiEdgeRef::Of(FormTitle::kDefaultId, 1)));
  list_->SetAnchor(3, MmAt(1, RootEdge(1), -kButtonMm));
  // TapRow has already updated the selection when this runs. The id is ignored because the set can
  // hold several plots, and header taps arrive here too.
  list_->onSelect = [this](int32_t) {
    Velmar::PlotListSelection().Publish(list_->groupModel()->selection);
    ZoomToSelection();
  };
  list_->OnPreDraw = [](uiView* v, Canvas* c) {
    auto* self = static_cast<uiGroupList*>(v);
    if (!self->groupModel()->rows.empty()) return;
    // Dividing by the root's scale turns millimetres into view units: at 0.2 mm per unit, 3.8 mm
    // gives a font 19 units high.
    c->SetFont(u"Consolas", kEmptyFontMm / v->RootScale(), false, false);
    c->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
    Velmar::DrawAlignedText(c, u"没有数据", v->frame, 1, 2, false);
  };
  if (!pack.AddView(list_)) {
    delete list_;
    // The other methods test this pointer, so a refused list leaves a block without rows rather
    // than a dangling pointer.
    list_ = nullptr;
  }
  // The three buttons share one row and split its width at 0.3 and 0.7 without gaps.
  TextView* add = Button(kAddId, u"添加", 0, 0.3f);
  add->OnClick = [this](uiView*, float, float) { OpenAddForm(); };
  TextView* del = Button(kDeleteId, u"删除", 0.3f, 0.7f);
  del->OnClick = [this](uiView*, float, float) { DeleteSelected(); };
  TextView* edit = Button(kEditId, u"编辑", 0.7f, 1);
  edit->OnClick = [this](uiView*, float, float) { EditSelected(); };
  for (uiView* v : {static_cast<uiView*>(add), static_cast<uiView*>(del), static_cast<uiView*>(edit)}) {
    if (!pack.AddView(v)) delete v;
  }
  ReloadList();
}

BkObjectList::~BkObjectList() { Velmar::PlotListSelection().Withdraw(); }

float BkObjectList::Width() const { return shelf ? shelf->frame.right - shelf->frame.left : 0; }

float BkObjectList::Height() const {
  if (shelf) return shelf->frame.bottom - shelf->frame.top;
  return kDetachedHeightMm / Velmar::kUiDefaultScale;
}

// Returns the model's live set, not a copy, so a reload empties it under the caller's hands.
std::set<int32_t>& BkObjectList::SelectedMarkIds() {
  static std::set<int32_t> none;
  return list_ ? list_->groupModel()->selection : none;
}

void BkObjectList::ReloadList() {
  if (!list_) return;
  // The model goes first because the view asks it for row count and sizes. Publishing comes last,
  // when the selection has been cleared.
  list_->groupModel()->Reload();
  list_->Reload();
  Velmar::PlotListSelection().Publish(list_->groupModel()->selection);
}

void BkObjectList::Toast(const char* utf8) const {
  Velmar::uiRoot* root = Velmar::ShellUiRoot();
  if (!root) root = RootOf(*this);
  if (root) root->ShowToast(utf8);
}

// Joins the bounds of the selected plots and shows the result. Ids no longer in the store are
// skipped. The lock covers just the reading of the store and is released before the chart is
// moved.
void BkObjectList::ZoomToSelection() {
  if (!list_) return;
  bool any = false;
  Velmar::RectD box;
  {
    Velmar::UserMarkStore& store = Velmar::UserMarks();
    Velmar::MutexLock lock(store.mutex);
    for (int32_t id : list_->groupModel()->selection) {
      const auto it = store.byId.find(id);
      // A plot without points has no place yet; widening by its zero box
      // would pull the view to 0°N 0°E.
      if (it == store.byId.end() || it->second->points.empty()) continue;
      const Velmar::RectI& b = it->second->bounds;
      // Bounds are whole hundredths and their edges may come in either order, so they are sorted:
      // left 1200 and right 800 become 8.0 and 12.0.
      const double left = std::min(b.left, b.right) / 100.0, right = std::max(b.left, b.right) / 100.0;
      const double top = std::min(b.top, b.bottom) / 100.0, bottom = std::max(b.top, b.bottom) / 100.0;
      if (!any) {
        // The first plot sets the box outright. Widening the initial box instead would draw its
        // own coordinates into the result.
        box.left = left, box.right = right, box.top = top, box.bottom = bottom;
        any = true;
      } else {
        box.left = std::min(box.left, left), box.right = std::max(box.right, right);
        box.top = std::min(box.top, top), box.bottom = std::max(box.bottom, bottom);
      }
    }
  }
  // A plot with one point has a box without extent, so there is nothing to fit and the chart is
  // centred on it instead.
  if (any && std::fabs(box.right - box.left) <= 1e-6 && std::fabs(box.bottom - box.top) <= 1e-6) {
    Velmar::MainChart().CenterOnWorld(box.left, box.top);
  } else if (any) {
    Velmar::FitMainChartTo(box, 0.5);
  }
  // Reached with an empty selection as well, for instance after a Ctrl tap has removed the last
  // plot from it.
  Velmar::TheChartUiState().followOwnShip = false;
  Velmar::MainChart().Invalidate(false);
}

void BkObjectList::OpenAddForm() {
  // The edit target is set before the checks, so it changes even when no form opens. The callback
  // is empty until RegisterObjectListBlock has run.
  Velmar::TheChartEditTarget().kind = Velmar::ChartEditTarget::kUserMark;
  Velmar::uiRoot* root = RootOf(*this);
  if (root && pack.root() && openAddForm) openAddForm(*root);
}

void BkObjectList::DeleteSelected() {
  Velmar::uiRoot* root = RootOf(*this);
  if (!root) return;
  BkObjectList* block = ListIn(EditShelf(root));
  if (!block || !block->list_ || block->list_->groupModel()->selection.empty()) {
    Toast("请选择标绘");
    return;
  }
  OpenPlotConfirm(*root, u"删除操作", u"确定要删除吗？", [block] {
    // Copied because DeleteIds ends in a reload that clears the live set. The ids are read at the
    // press of OK, not when the form opens.
    const std::set<int32_t> ids = block->SelectedMarkIds();
    block->DeleteIds(ids);
  });
}

void BkObjectList::DeleteIds(const std::set<int32_t>& ids) {
  Velmar::UserMarkStore& store = Velmar::UserMarks();
  // A closed store gets one attempt to load. If it stays closed nothing is deleted, but the list
  // and chart are still refreshed.
  if (!store.open()) store.Load();
  if (store.open()) store.Delete(ids);
  // The rows may still point at deleted records, so they are rebuilt before the next paint.
  ReloadList();
  Velmar::MainChart().Invalidate(false);
}

void BkObjectList::ShowMessage(const char16_t* title, const char16_t* text) {
  if (Velmar::uiRoot* root = RootOf(*this)) OpenPlotConfirm(*root, title, text, nullptr);
}

// Loads the one selected plot into the shared edit object and swaps the block for the mark editor.
// Both chart tools are switched off before the checks, so they stay off when the edit is refused.
void BkObjectList::EditSelected() {
  Velmar::ChartUiState& state = Velmar::TheChartUiState();
  state.eblTool = false;
  state.rangeRingTool = false;
  Velmar::uiRoot* root = RootOf(*this);
  Velmar::uiShelf* shelf = EditShelf(root);
  BkObjectList* block = ListIn(shelf);
  if (!block || !block->list_) return;
  const std::set<int32_t>& selection = block->list_->groupModel()->selection;
  if (selection.size() != 1) {
    ShowMessage(u"编辑标绘", u"请选择要编辑的一个标绘");
    return;
  }
  const int32_t id = *selection.begin();
  PPU::EditObject& edit = PPU::g_editObject;
  uint8_t kind = 0;
  double radius = 0;
  std::vector<Velmar::PointD> points;
  {
    // Everything the edit needs is copied under the lock, so it does not depend on the store's
    // record afterwards. Points turn from hundredths into units: 12345 becomes 123.45.
    Velmar::UserMarkStore& store = Velmar::UserMarks();
    Velmar::MutexLock lock(store.mutex);
    const auto it = store.byId.find(id);
    if (it == store.byId.end()) return;
    kind = it->second->kind;
    radius = it->second->radius;
    for (const Velmar::IntPoint& p : it->second->points) points.push_back({p.x / 100.0, p.y / 100.0});
  }
  // This plot is already being edited; going on would clear the edit object and lose its changes.
  if (edit.enabled && edit.id == id) return;
  // The route editor works in the same edit object, so this test has to come before Clear.
  if (shelf->shelfModel()->IndexOf(Velmar::kRouteEditorPanel) >= 0) {
    ShowMessage(u"已有可编辑项", u"已打开新航线");
    return;
  }
  Velmar::TheChartEditTarget().kind = Velmar::ChartEditTarget::kUserMark;
  edit.Clear();
  edit.enabled = true;
  edit.id = id;
  edit.kind = kind;
  edit.points = std::move(points);
  // A circle without a radius is not finished yet, so it opens ready to take points. Other plots
  // keep the mode that Clear left.
  if (kind == PPU::kEditKindCircle && radius == 0) edit.mode = PPU::kEditModeAppend;
  Velmar::uiBlock* editor = ReplaceEditorInShelf(*block, Velmar::kMarkEditorPanel, [] {
    return Velmar::TheChartScreens().makeMarkEditor ? Velmar::TheChartScreens().makeMarkEditor() : nullptr;
  });
  if (auto* coordinates = dynamic_cast<Velmar::CoordinateEditorPanel*>(editor)) {
    // Captures the root and not the block, which is gone by the time the editor closes.
    coordinates->onClose = [root] { RestoreListAfterEdit(root); };
  }
  if (root) root->redraw = true;
  // The block found in the shelf can be this very object, so no member may be used after this
  // line. Its destructor withdraws the published selection.
  delete block;
}

void BkObjectList::Close() {
  if (!shelf) return;
  if (onClose) {
    // Runs from a copy, so the function stays alive even if the callback replaces onClose.
    auto callback = onClose;
    callback();
  }
  // Shelf and root are kept in locals for the steps after the block has left the model.
  Velmar::uiShelf* owner = shelf;
  Velmar::uiRoot* root = owner->root();
  owner->shelfModel()->Remove(this);
  owner->Reload();
  // The pack is a member, so it has to leave the root before the block is deleted.
  Velmar::DetachPackFromRoot(&pack);
  if (root) root->redraw = true;
  delete this;
}

void RegisterObjectListBlock() {
  PanelBlockMakers()[Velmar::kObjectListPanel] = PanelBlockMaker{[] { return new BkObjectList(); }, nullptr};
  Velmar::TheChartScreens().makeObjectListPanel = [] { return new BkObjectList(); };
  // Connects the add button to its form; without this the button changes the edit target and opens
  // nothing.
  BkObjectList::openAddForm = AddObjectForm::Open;
}

}  // namespace UI
