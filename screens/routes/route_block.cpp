/*
 * Runs the route block in the side-panel shelf: choosing, adding, editing, deleting, cancelling
 * and reversing routes. The actions go through the local and shared route stores, then update the
 * application settings in memory, copy those to the settings store and reload the list. Adding and
 * editing fill the edit object that the mark editor also uses, so both stop while that editor is
 * open. They end by swapping the block for the route editor, which deletes the block, so nothing
 * may touch its members afterwards.
 */
#include "screens/routes/route_block.h"

#include <nlohmann/json.hpp>

#include <set>
#include <utility>

#include "app/app_settings.h"
#include "app/chart_object_editing.h"
#include "app/chart_screens.h"
#include "app/chart_ui_state.h"
#include "app/shell_ui_root.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "layers/edit_object.h"
#include "nav/nav_queries.h"
#include "nav/route.h"
#include "nav/route_snapshot.h"
#include "nav/route_store.h"
#include "panels/coord_editor_parts.h"
#include "panels/info_block.h"
#include "s52/canvas.h"
#include "screens/routes/input_form.h"
#include "screens/routes/route_list.h"
#include "screens/routes/tool_bar.h"
#include "ui/anchor.h"
#include "ui/closable_title.h"
#include "ui/color_scheme.h"
#include "ui/confirm_form.h"
#include "ui/form_title.h"
#include "ui/mm_anchor.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::Color;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::uiEdgeRef;
using Velmar::uiView;

constexpr float kDetachedHeightMm = 120;
// Also the distance between the two button rows, and doubled it is the strip the list leaves free.
constexpr float kButtonMm = 8;
const Color kBackground(128, 128, 128, 208);
const Color kHover(0, 162, 232, 200);
const Color kPressed(0, 120, 232, 200);
constexpr uint32_t kMaskWord = 0x50000000;

uiEdgeRef Block(float fraction) { return uiEdgeRef::Of(Velmar::kUiRootGroupId, fraction); }

// Left and right are fractions of the block's width. bottomMm lifts the button off the bottom
// edge: 0 gives the lowest row, one button height the row above it.
TextView* Button(uint32_t id, const char16_t* text, float left, float right, float bottomMm, float textFactor) {
  auto* button = new TextView();
  button->id = id;
  button->text = text;
  button->fontSizeFactor = textFactor;
  button->hoverColor = kHover;
  button->pressedColor = kPressed;
  button->SetAnchor(0, MmAt(0, Block(left)));
  button->SetAnchor(1, MmAt(1, Block(right)));
  button->SetAnchor(2, MmAt(1, Block(1), -bottomMm));
  button->SetAnchor(3, MmSize(kButtonMm));
  // The buttons follow the colour scheme in force.
  button->OnDraw = [](uiView* v, Canvas* c) {
    auto* t = static_cast<TextView*>(v);
    t->textColor = SchemeColorOf(SchemeColor::kForeground);
    t->backgroundColor = SchemeColorOf(SchemeColor::kSlatePanel);
    TextView::Paint(v, c);
  };
  return button;
}

// Null for a missing view and for one that is in no pack, so callers need a single test.
Velmar::uiRoot* RootOfView(uiView* view) { return view && view->pack() ? view->pack()->root() : nullptr; }

// Sets no OK action, so the form just informs. The root owns the form once it opens; a refused one
// is deleted here.
void Confirm(uiView* pressed, const char16_t* title, const char16_t* message) {
  Velmar::uiRoot* root = RootOfView(pressed);
  if (!root) return;
  auto* form = new ConfirmForm();
  form->title = title;
  form->message = message;
  if (form->titleView) form->titleView->title = title;
  if (form->messageView) form->messageView->text = std::u16string(message) + u" ";
  if (!root->OpenForm(form, ColorFromWord(kMaskWord), false)) delete form;
}

// Stores the active route's three keys in memory and, when open, the store.
void StoreRouteKeys(bool name, bool reverse, bool location) {
  // The values are read from the settings in memory, so callers assign them first. The flags pick
  // which keys are written.
  const Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  Velmar::KvTable& store = Velmar::SettingsStore();
  if (!store.IsOpen()) return;
  if (name) store.Set("RouteName", s.routeName);
  if (reverse) store.SetBool("RouteReverse", s.routeReverse);
  if (location) store.SetBool("RouteLocation", s.routeLocation);
}

// A block outside a shelf counts as having no mark editor beside it.
bool MarkEditorOpen(const Velmar::uiBlock& block) {
  return block.shelf && block.shelf->shelfModel()->IndexOf(Velmar::kMarkEditorPanel) >= 0;
}

// Route names are compared as their UTF-8 bytes.
bool NameTaken(const std::string& name) {
  // Both stores are searched, so a new local route cannot take the name of a shared one either.
  for (const Velmar::RouteStore* store : {&Velmar::LocalRouteStore(), &Velmar::SharedRouteStore()}) {
    for (const std::string& existing : store->GetNames()) {
      if (existing == name) return true;
    }
  }
  return false;
}

// Both callers run this before the editor is made by ReplaceByEditor.
void StartRouteEdit(const std::string& name) {
  Velmar::TheChartEditTarget().kind = 1;
  Velmar::TheChartEditTarget().routeName = name;
}

}  // namespace

std::atomic<int32_t>& RootStateWord() {
  // A function-local static is created at the first call, so it is ready whatever the start order.
  // Being atomic, it can be read and written from several threads without a lock.
  static std::atomic<int32_t> word{0};
  return word;
}

// Builds title, list and two rows of buttons. The handlers capture this, which holds because the
// views belong to the pack and the pack is a member.
BkNewRoute::BkNewRoute() {
  pack.rootGroup().OnDraw = [](uiView* v, Canvas* c) { Velmar::DrawViewFrame(c, v, kBackground, Color(), 0); };
  UI::AddClosableTitle(pack, u"航线", [this](FormTitle*) { Close(); });
  list_ = new RouteList();
  list_->id = kListId;
  list_->SetAnchor(0, MmAt(0, Block(0)));
  list_->SetAnchor(1, MmAt(1, Block(1)));
  list_->SetAnchor(2, MmAt(0, uiEdgeRef::Of(FormTitle::kDefaultId, 1)));
  // Ends two button heights above the bottom, where the two rows of buttons sit.
  list_->SetAnchor(3, MmAt(1, Block(1), -2 * kButtonMm));
  list_->onRouteChosen = [this](const std::string& name, bool shared) { SelectRoute(name, shared); };
  if (!pack.AddView(list_)) {
    delete list_;
    // The other methods test this pointer, so a refused list leaves the buttons working without
    // rows.
    list_ = nullptr;
  }
  TextView* add = Button(kAddId, u"添加", 0, 0.3f, kButtonMm, 0.5f);
  add->OnClick = [this](uiView* v, float, float) { AddRoute(v); };
  TextView* del = Button(kDeleteId, u"删除", 0.3f, 0.7f, kButtonMm, 0.5f);
  del->OnClick = [this](uiView* v, float, float) { DeleteRoute(v); };
  TextView* edit = Button(kEditId, u"编辑", 0.7f, 1, kButtonMm, 0.5f);
  edit->OnClick = [this](uiView* v, float, float) { EditRoute(v); };
  // The lower row has two halves at the bottom edge, with smaller text than the row above.
  TextView* cancel = Button(kCancelId, u"取消航线", 0, 0.5f, 0, 0.38f);
  cancel->OnClick = [this](uiView*, float, float) { CancelRoute(); };
  cancel->OnDoubleClick = Velmar::NoOperation<float, float>;
  TextView* reverse = Button(kReverseId, u"反转航线", 0.5f, 1, 0, 0.38f);
  reverse->OnClick = [this](uiView*, float, float) { ReverseRoute(); };
  reverse->OnDoubleClick = Velmar::NoOperation<float, float>;
  for (uiView* v : {static_cast<uiView*>(add), static_cast<uiView*>(del), static_cast<uiView*>(edit),
                    static_cast<uiView*>(cancel), static_cast<uiView*>(reverse)}) {
    if (!pack.AddView(v)) delete v;
  }
}

int32_t BkNewRoute::Key() const { return Velmar::kRoutePanel; }

float BkNewRoute::Width() const { return shelf ? shelf->frame.right - shelf->frame.left : 0; }

float BkNewRoute::Height() const {
  // In a shelf the block fills the shelf's frame; detached it falls back to a fixed height at the
  // default scale.
  if (shelf) return shelf->frame.bottom - shelf->frame.top;
  return kDetachedHeightMm / Velmar::kUiDefaultScale;
}

void BkNewRoute::ReloadRoutes() {
  if (list_) list_->ReloadRoutes();
}

void BkNewRoute::Toast(const char* utf8) const {
  // The shell's root is preferred, then the pack's own. With neither the message is dropped.
  Velmar::uiRoot* root = Velmar::ShellUiRoot();
  if (!root) root = pack.root();
  if (root) root->ShowToast(utf8);
}

// Compares in wide text, since the rows hold that form while the selected name is narrow. The
// first matching row decides, and no match gives false.
bool BkNewRoute::SelectedIsLocal() const {
  if (!list_) return false;
  const RouteModel& model = *list_->routeModel();
  const std::u16string selected = Velmar::ToWide(model.selectedName);
  for (const RouteModel::Row& row : model.rows) {
    if (!row.isHeader && row.text == selected) return !row.isShared;
  }
  return false;
}

void BkNewRoute::SelectRoute(const std::string& name, bool shared) {
  // The two kinds of route are selected through different functions, so the row's shared flag has
  // to come along with the name.
  const bool found = shared ? Velmar::SelectRoute(name) : Velmar::SelectLocalRoute(name);
  if (!found) {
    Toast("选择航线失败");
  } else {
    RootStateWord().store(2);
    Velmar::AppSettings& s = Velmar::AppSettings::Instance();
    s.routeName = name;
    // Asked after the selection, because the answer belongs to the route just selected.
    s.routeReverse = Velmar::IsSelectedReversed();
    s.routeLocation = !shared;
    Velmar::MonitoredRouteIsLocal = !shared;
    // All three keys change together, and the settings were filled just above.
    StoreRouteKeys(true, true, true);
    (shared ? Velmar::SharedRouteStore() : Velmar::LocalRouteStore()).ShowSelected();
    Velmar::TheChartUiState().followOwnShip = false;
    // Comes after the route is selected and shown. A failure here is reported, but the selection
    // stays.
    if (!Velmar::ShipMeeting::PrepareRoute()) Toast("设置航线失败");
  }
  // Runs after a failed selection too, so the list is rebuilt from the state that really holds.
  ReloadRoutes();
}

void BkNewRoute::AddRoute(uiView* pressed) {
  // A new route would clear the edit object that the open mark editor is working in.
  if (MarkEditorOpen(*this)) {
    Confirm(pressed, u"已有可编辑项", u"已打开标绘");
    return;
  }
  Velmar::uiRoot* root = RootOfView(pressed);
  if (!root) return;
  auto* form = new InputForm();
  if (form->title) form->title->title = u"添加航线";
  if (form->label) form->label->text = u"航线名称";
  form->placeholder = u"请输入航线名...";
  // The placeholder goes in by reference, so a refused name can change the form's hint. An
  // accepted name deletes this block, so nothing here may use it after the call.
  form->onAccept = [this, form](std::u16string text) { return AcceptNewName(text, form->placeholder); };
  InputForm::Open(*root, form);
}

// Checks the name, creates the route and opens the editor on it. True means that all this was done
// and the block is gone; false means that no route was created.
bool BkNewRoute::AcceptNewName(const std::u16string& text, std::u16string& placeholder) {
  // Reset first, so the hint about a name already in use does not outlast the attempt it belongs
  // to.
  placeholder = u"请输入航线名...";
  // Refuses empty text and text of spaces only. Spaces around a name are kept: " A" passes as it
  // is.
  if (text.find_first_not_of(u' ') == std::u16string::npos) return false;
  const std::string name = Velmar::ToNarrow(text);
  if (NameTaken(name)) {
    placeholder = u"航线名已存在...";
    return false;
  }
  // A negative result means that the store made no route, so no edit is started.
  if (Velmar::LocalRouteStore().CreateRoute(name) < 0) return false;
  StartRouteEdit(name);
  PPU::EditObject& edit = PPU::g_editObject;
  // Clear comes before the fields, since it would wipe them. The new route has no points yet, so
  // the edit starts in append mode.
  edit.Clear();
  edit.enabled = true;
  edit.mode = PPU::kEditModeAppend;
  edit.kind = PPU::kEditKindLine;
  ReloadRoutes();
  // Deletes this block; the return below touches no member.
  ReplaceByEditor();
  return true;
}

void BkNewRoute::EditRoute(uiView* pressed) {
  if (!SelectedIsLocal()) Confirm(pressed, u"编辑航线", u"共享航线不能编辑");
  // Checked before anything changes: the mark being edited keeps its points.
  if (MarkEditorOpen(*this)) {
    Confirm(pressed, u"已有可编辑项", u"已打开标绘");
    return;
  }
  // The name comes from the local store alone, so a selected shared route gives an empty name and
  // the edit stops here.
  const std::string name = Velmar::LocalRouteStore().GetSelectedName();
  if (name.empty()) {
    Toast("请选择航线");
    return;
  }
  std::vector<Velmar::PointD> points;
  nlohmann::json props;
  {
    Velmar::RouteStore& store = Velmar::LocalRouteStore();
    // Points and properties are copied under the lock, and the edit object is filled after its
    // release. The editor thus works on its own copy, not on the stored route.
    Velmar::MutexLock lock(store.mutex);
    const auto it = store.byName.find(name);
    if (it == store.byName.end()) return;
    for (const Velmar::RoutePoint& p : it->second->points) points.push_back({p.x, p.y});
    // The properties are optional; without them the json value stays null.
    if (it->second->props) props = *it->second->props;
  }
  StartRouteEdit(name);
  PPU::EditObject& edit = PPU::g_editObject;
  edit.Clear();
  // The route already has its points, so the edit does not start in append mode as a new one does.
  edit.mode = PPU::kEditModeNone;
  edit.enabled = true;
  edit.kind = PPU::kEditKindLine;
  edit.pointAttributes() = std::move(props);
  edit.points = std::move(points);
  // Must stay the last statement, because it deletes this block.
  ReplaceByEditor();
}

void BkNewRoute::ReplaceByEditor() {
  // Read before the swap, while the block still has its place; the redraw below uses this local.
  Velmar::uiRoot* root = pack.root();
  Velmar::uiBlock* editor = ReplaceEditorInShelf(*this, Velmar::kRouteEditorPanel, [] {
    return Velmar::TheChartScreens().makeRouteEditor ? Velmar::TheChartScreens().makeRouteEditor() : nullptr;
  });
  // The cast skips a null editor as well as one of another type.
  if (auto* coordinates = dynamic_cast<Velmar::CoordinateEditorPanel*>(editor)) coordinates->ResetSelection();
  if (root) root->redraw = true;
  // Callers must not use the block after ReplaceByEditor returns.
  delete this;
}

void BkNewRoute::DeleteRoute(uiView* pressed) {
  if (!SelectedIsLocal()) Confirm(pressed, u"删除航线", u"共享航线不能删除");
  // The name is taken at the press and captured by the OK action, so a later change of selection
  // does not change which route is deleted.
  const std::string name = Velmar::LocalRouteStore().GetSelectedName();
  if (name.empty()) {
    Toast("请选择航线");
    return;
  }
  Velmar::uiRoot* root = RootOfView(pressed);
  if (!root) return;
  auto* form = new ConfirmForm();
  form->title = u"删除操作";
  form->message = u"确定要删除吗？";
  if (form->titleView) form->titleView->title = form->title;
  if (form->messageView) form->messageView->text = form->message + u" ";
  form->OnOK = [this, name] {
    // Deselected before the deletion, so the selection does not outlive the route it names.
    Velmar::DeselectRoutes();
    if (Velmar::LocalRouteStore().DeleteRoute(std::set<std::string>{name})) {
      Velmar::AppSettings& s = Velmar::AppSettings::Instance();
      s.routeName.clear();
      s.routeLocation = false;
      // Name and location are written after a successful deletion; the reverse key keeps its
      // value.
      StoreRouteKeys(true, false, true);
    }
    // Reloads whether or not the deletion worked, since the selection has been dropped in either
    // case.
    ReloadRoutes();
  };
  if (!root->OpenForm(form, ColorFromWord(kMaskWord), false)) delete form;
}

void BkNewRoute::CancelRoute() {
  Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  // Settings and list are touched only when a route is active. The message is shown either way, so
  // the press always gets an answer.
  if (!s.routeName.empty()) {
    Velmar::DeselectRoutes();
    s.routeName.clear();
    s.routeReverse = false;
    // The location key is left as it was; without a name there is no active route for it to
    // describe.
    StoreRouteKeys(true, true, false);
    Toast("当前航线已取消");
    ReloadRoutes();
    return;
  }
  Toast("当前航线已取消");
}

void BkNewRoute::ReverseRoute() {
  Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  if (s.routeName.empty()) {
    Toast("还没有选择航线");
    return;
  }
  // Assumes success and is taken back in the branch where neither store has a selected route.
  bool reversed = true;
  // The local store is asked first, so its selected route is the one reversed if both should have
  // one.
  if (!Velmar::LocalRouteStore().GetSelectedName().empty()) {
    Velmar::ReverseLocalRoute();
    Velmar::LocalRouteStore().ShowSelected();
  } else if (!Velmar::SharedRouteStore().GetSelectedName().empty()) {
    Velmar::ReverseRoute();
    Velmar::SharedRouteStore().ShowSelected();
  } else {
    reversed = false;
  }
  if (reversed) {
    if (Velmar::SettingsStore().IsOpen()) {
      // Read back instead of toggled, so the setting agrees with the route's real direction.
      s.routeReverse = Velmar::IsSelectedReversed();
      StoreRouteKeys(false, true, false);
    }
    Toast("航线已经反转");
  }
  // Runs after the reversal, so it works with the new direction. It is also reached when no store
  // had a selected route.
  Velmar::ShipMeeting::PrepareRoute();
}

void BkNewRoute::Close() { CloseShelfBlock(*this, onClose); }

void RegisterRouteBlock() {
  // Gives the tool bar a maker and a reload action. The cast in the action lets it ignore a block
  // of another type.
  PanelBlockMakers()[Velmar::kRoutePanel] = PanelBlockMaker{[] { return new BkNewRoute(); },
                                                            [](Velmar::SidePanelBlock& block) {
                                                              if (auto* routes = dynamic_cast<BkNewRoute*>(&block))
                                                                routes->ReloadRoutes();
                                                            }};
  Velmar::ChartScreens& screens = Velmar::TheChartScreens();
  screens.makeRoutePanel = [] { return new BkNewRoute(); };
  // The same reload for callers that hold the panel just as a general block.
  screens.reloadRouteList = [](Velmar::uiBlock& panel) {
    if (auto* routes = dynamic_cast<BkNewRoute*>(&panel)) routes->ReloadRoutes();
  };
}

}  // namespace UI
