/*
 * Typing in the field searches ships by name and refills the list; an empty field shows the stored
 * history instead. A chosen row makes its ship the picked target and clears the block's located
 * flag. The field's tick then drives the locating step, which retries about once a second until
 * the chart centres on the ship or the tries run out. Pacing and the try count are process-wide,
 * while the located flag belongs to one block. Views are wired by callbacks to the block, so the
 * block must outlive its view tree's ticks and clicks.
 */
#include "screens/info/bk_ais.h"

#include <memory>
#include <utility>
#include <vector>

#include "app/app_settings.h"
#include "app/chart_ui_state.h"
#include "app/layer_factory.h"
#include "app/main_chart_window.h"
#include "app/render_driver.h"
#include "app/search_history.h"
#include "core/clock.h"
#include "core/kv_table.h"
#include "core/mercator.h"
#include "core/text_util.h"
#include "nav/history_hooks.h"
#include "nav/nav_projection.h"
#include "nav/nav_queries.h"
#include "nav/picked_target.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/info/card_anchors.h"
#include "screens/info/map_tips.h"
#include "screens/info/search_list.h"
#include "ui/color_scheme.h"
#include "ui/edit_field.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/resource_image.h"
#include "ui/root.h"
#include "ui/view_paint.h"
#include "view/chart.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;
using Velmar::uiView;

constexpr uint32_t kBlockFill = 0xd0808080;
constexpr uint32_t kFieldFill = 0xd01ed2c8;
constexpr uint32_t kEditFill = 0xff505050;
constexpr uint32_t kEditText = 0xe8ffffff;
constexpr float kFieldUnits = 6.8f;
constexpr float kEditUnits = 6;
constexpr float kEditFontUnits = 3.5f;
constexpr int32_t kEditLimit = 20;
constexpr float kEditRightGapUnits = 10;
constexpr float kClearLeftUnits = 9.5f;
constexpr float kClearRightUnits = 0.5f;
constexpr float kNoShelfHeightUnits = 80;
constexpr uint32_t kMagnifierId = 135;
constexpr uint32_t kCheckDelayMs = 2000;
constexpr int64_t kLocateStepMs = 1000;
constexpr int32_t kTargetServerLink = 1;

// Writes the whole history as it stands in memory, so callers change the history first. With the
// store closed, the change lives on in memory only.
void StoreHistory() {
  Velmar::KvTable& store = Velmar::SettingsStore();
  if (store.IsOpen()) store.Set("SearchHistory", Velmar::SearchHistoryToJson());
}

// Copies the entries, so the rows stay unchanged when the history is edited later; a new list
// needs another call.
std::vector<SearchItem> HistoryItems() {
  std::vector<SearchItem> out;
  for (const Velmar::SearchEntry& e : Velmar::AppSettings::Instance().searchHistory.entries()) {
    out.push_back({e.mmsi, e.name});
  }
  return out;
}

// The first shown map tip that is not pinned is hidden.
void HideFirstUnpinnedTip(Velmar::uiRoot& root) {
  Velmar::uiGroup& g = root.rootGroup();
  for (uint32_t i = 0; i < g.ChildCount(); ++i) {
    auto* tip = dynamic_cast<MapTips*>(g.ChildAt(i));
    // Visibility 0 means shown. Hidden and pinned tips are passed over, and the loop ends after
    // one close.
    if (!tip || tip->pinned || tip->visibility != 0) continue;
    tip->Close();
    break;
  }
  root.redraw = true;
}

// Shows the picked ship's map tip where it stands on the main chart.
void ShowTipAt(uint32_t mmsi) {
  int32_t latE6 = 0, lonE6 = 0;
  if (!Velmar::GetTargetPosition(mmsi, latE6, lonE6)) return;
  double xM = 0, yM = 0;
  // Positions are in millionths of a degree, so 31230000 becomes 31.23. The registry call takes
  // latitude first, but the projection takes longitude first.
  Velmar::NavMercator().Forward(lonE6 / 1e6, latE6 / 1e6, xM, yM);
  const Velmar::PointD p = Velmar::ProjectToScreen(Velmar::MainChart().Snapshot(), xM, yM);
  if (Velmar::MapTipShower()) Velmar::MapTipShower()(mmsi, float(p.x), float(p.y));
}

// Called once the chart is centred on the picked ship, since following the own ship would compete
// for the chart's centre.
void FollowOff() {
  Velmar::ChartUiState& state = Velmar::TheChartUiState();
  state.followOwnShip = false;
  Velmar::UpdateOwnShipScreenPoint(state);
}

}  // namespace

// Outlives the blocks, so closing and reopening one resets neither the pacing nor the try count.
LocateState& TheLocateState() {
  static LocateState state;
  return state;
}

// Needs exactly two values but decides on the first alone: {2, 5} gives null, {3, 40} the paused
// text, {0, 0} the not-connected text, and an empty list the error text.
const char* PositionServiceToast(const std::vector<int32_t>& status) {
  if (status.size() != 2) return "获取船位服务状态出错";
  switch (status[0]) {
    case 2: return nullptr;
    case -1: return "船位服务未开启";
    case 3: return "船位服务已暂停";
    default: return "船位服务未连接";
  }
}

void CheckPositionService(Velmar::uiRoot& root) {
  if (const char* text = PositionServiceToast(Velmar::GetClientLinkStatus(kTargetServerLink))) root.ShowToast(text);
}

// ---- The search field ---------------------------------------------------------------

SearchEdit::SearchEdit() {
  id = kId;
  OnDraw = &Paint;
  // The view hook gets only the view pointer, so it casts back to reach this field's own callback.
  OnTick = [](uiView* v) {
    auto* self = static_cast<SearchEdit*>(v);
    if (self->onTick) self->onTick();
  };
}

void SearchEdit::Build() {
  if (edit) return;
  auto* field = new Velmar::uiEditView();
  field->id = kEditId;
  field->backgroundColor = ColorFromWord(kEditFill);
  field->textColor = ColorFromWord(kEditText);
  field->fontSizeMm = kEditFontUnits;
  field->textLimit = kEditLimit;
  // RootScale is layout units per pixel, so the text field starts two pixels inside the square
  // that Paint gives the magnifier.
  TieEdge(field, 0, 0, this, 0, kFieldUnits - 2 * RootScale());
  TieEdge(field, 1, 1, this, 1, -kEditRightGapUnits);
  TieEdge(field, 2, 0.5f, this, 0.5f, 0);
  FixExtent(field, 3, kEditUnits);
  field->OnDraw = &PaintEdit;
  field->OnTextChanged = [this](Velmar::uiEditView*) { TextChanged(); };
  field->OnClick = [](uiView* v, float, float) { static_cast<Velmar::uiEditView*>(v)->BeginEdit(); };
  auto* clear = new TextView();
  clear->id = kClearId;
  clear->text = u"清除";
  clear->textColor = SchemeColorOf(SchemeColor::kForeground);
  TieEdge(clear, 0, 0, this, 1, -kClearLeftUnits);
  TieEdge(clear, 1, 1, this, 1, -kClearRightUnits);
  TieEdge(clear, 2, 0.5f, this, 0.5f, 0);
  FixExtent(clear, 3, kEditUnits);
  clear->OnClick = [this](uiView*, float, float) { Clear(); };
  clear->OnDoubleClick = &Velmar::NoOperation<float, float>;
  // A refused view still belongs to the caller and is deleted here. The pointer is set only after
  // success, so a null edit makes TextChanged and Clear do nothing.
  if (!AddChild(field)) {
    delete field;
    delete clear;
    return;
  }
  edit = field;
  if (!AddChild(clear)) delete clear;
}

void SearchEdit::TextChanged() {
  if (!edit || !list) return;
  const std::string text = Velmar::ToNarrow(edit->text);
  SearchModel* model = list->searchModel;
  if (text.empty()) {
    // The matches for the empty name are dropped; the rows come from the history.
    Velmar::SearchShipsByName(std::string());
    model->SetHistory(HistoryItems());
    list->Reload();
    return;
  }
  model->SetResults(Velmar::SearchShipsByName(text));
  list->Reload();
  if (Velmar::History::PlaybackMode()) return;
  if (Velmar::uiRoot* r = root()) {
    // Each non-empty change queues its own check, so quick typing can lead to several.
    r->PostTask(kCheckDelayMs, [r] { CheckPositionService(*r); });
  }
}

void SearchEdit::Clear() {
  if (!edit || edit->text.empty()) return;
  if (edit->IsEditing()) {
    // The laid-over field reports the change, which runs the search.
    if (Velmar::uiEditField* f = Velmar::GetNativeEdit(root(), false, false)) {
      f->SetText(std::u16string());
      return;
    }
  }
  // Assigning the text directly raises no change event, so the old text is recorded and the
  // handler is called by hand; without that call the list would keep the old matches.
  edit->textAtBegin = edit->text;
  edit->text.clear();
  if (edit->OnTextChanged) edit->OnTextChanged(edit);
}

void SearchEdit::Paint(uiView* view, Canvas* canvas) {
  const RectF& f = view->frame;
  canvas->SetFillColor(ColorFromWord(kFieldFill));
  canvas->DrawRect(f, 0);
  Velmar::Image* icon = Velmar::ImageFromResource(kMagnifierId, u"PNG");
  const float side = f.bottom - f.top;
  if (icon && icon->width > 0 && icon->height > 0) {
    canvas->DrawImage(*icon, RectF{f.left, f.top, f.left + side, f.bottom},
                      Velmar::RectI{0, 0, icon->width, icon->height}, 1);
  }
}

void SearchEdit::PaintEdit(uiView* view, Canvas* canvas) {
  auto* e = static_cast<Velmar::uiEditView*>(view);
  // Drawing here as well would put the text on screen twice.
  if (e->IsEditing()) return;  // the laid-over field draws itself
  const RectF& f = e->frame;
  canvas->SetFillColor(e->backgroundColor);
  canvas->DrawRect(f, 0);
  canvas->SetFont(u"Consolas", e->fontSizeMm / e->RootScale(), false, false);
  canvas->SetTextColor(e->textColor);
  const RectF band{f.left + 1, f.top, f.right - 1, f.bottom};
  if (!e->text.empty()) {
    Velmar::DrawAlignedText(canvas, e->text, band, 0, 2, false);
    return;
  }
  // Only the empty field gets an outline and the prompt.
  canvas->SetStrokeColor(e->textColor);
  canvas->SetStrokeWidth(1);
  canvas->DrawRect(f, 1);
  Velmar::DrawAlignedText(canvas, u"请输入船名查询", band, 0, 2, false);
}

// ---- The block ------------------------------------------------------------------------

BkAIS::BkAIS() {
  Velmar::uiGroup& g = pack.rootGroup();
  g.OnDraw = [](uiView* v, Canvas* c) {
    c->SetFillColor(ColorFromWord(kBlockFill));
    c->DrawRect(v->frame, 0);
  };
  // The order matters: the field hangs from the title's lower edge and the rows from the field's,
  // down to the bottom of the group. If a view is refused, construction stops with list still
  // null, which ShowHistory and ItemChosen check for.
  auto* title = new FormTitle();
  title->Init(kTitleId);
  title->title = u"搜索船舶";
  title->showClose = true;
  title->OnClose = [this] { Close(); };
  if (!pack.AddView(title)) {
    delete title;
    return;
  }
  title->UpdateButtons();
  auto* field = new SearchEdit();
  TieEdge(field, 0, 0, &g, 0, 0);
  TieEdge(field, 1, 1, &g, 1, 0);
  TieEdge(field, 2, 0, title, 1, 0);
  FixExtent(field, 3, kFieldUnits);
  auto* rows = new SearchList();
  TieEdge(rows, 0, 0, &g, 0, 0);
  TieEdge(rows, 1, 1, &g, 1, 0);
  TieEdge(rows, 2, 0, field, 1, 0);
  TieEdge(rows, 3, 1, &g, 1, 0);
  rows->head = std::make_shared<Velmar::uiHeadTail>();
  rows->tail = std::make_shared<Velmar::uiHeadTail>();
  if (!pack.AddView(field)) {
    delete field;
    delete rows;
    return;
  }
  searchEdit = field;
  if (!pack.AddView(rows)) {
    delete rows;
    return;
  }
  list = rows;
  field->list = rows;
  // Built only now because the children's anchors use the root scale, which needs the field to be
  // in the pack.
  field->Build();
  field->onTick = [this] { Locate(); };
  rows->searchModel->onItemClick = [this](const SearchItem& item) { ItemChosen(item); };
  rows->searchModel->onClearHistory = [this] { ClearHistory(); };
  ShowHistory();
}

BkAIS::~BkAIS() = default;

float BkAIS::Width() const { return shelf ? shelf->frame.right - shelf->frame.left : 0; }

float BkAIS::Height() const {
  if (shelf) return shelf->frame.bottom - shelf->frame.top;
  // Frames are in pixels, so units are divided by the scale: at 0.25 units per pixel, 80 units
  // give 320 pixels.
  return kNoShelfHeightUnits / pack.Scale();
}

void BkAIS::ShowHistory() {
  if (!list) return;
  list->searchModel->SetHistory(HistoryItems());
  list->Reload();
}

void BkAIS::ItemChosen(const SearchItem& item) {
  Velmar::SelectTarget(static_cast<uint32_t>(item.mmsi));
  // Restarts the locating steps, also when the same ship is chosen again.
  located = false;
  // A row that came from the history is already in it, so it is neither added nor stored again.
  if (!list || list->searchModel->historyMode) return;
  Velmar::AddSearchHistory({item.mmsi, item.name});
  StoreHistory();
}

void BkAIS::ClearHistory() {
  Velmar::AppSettings::Instance().searchHistory.Clear();
  StoreHistory();
  ShowHistory();
}

void BkAIS::Locate() {
  // The first tick only sets the flag; locating can start from the second.
  if (!ticked) {
    ticked = true;
    return;
  }
  uint32_t picked = Velmar::kNoMmsi;
  {
    // The lock covers just the copy and is released before the calls below.
    Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
    picked = Velmar::g_targetRegistry.pickedMmsi;
  }
  LocateState& s = TheLocateState();
  const int64_t now = Velmar::GetClock().SteadyMs();
  // Ticks come faster than tries, so those within a second of the last stamp are skipped, as is a
  // clock reading behind it.
  if (now < s.lastLocateTickMs || now - s.lastLocateTickMs < kLocateStepMs) return;
  if (located) {
    s.lastLocateTickMs = now;
    return;
  }
  if (picked == Velmar::kNoMmsi) return;
  Velmar::uiRoot* r = pack.root();
  // The tip is placed after centring, because its screen point is taken from the chart as it then
  // stands.
  if (Velmar::CentreOnPickedTarget()) {
    located = true;
    s.locateAttempts = 0;
    ShowTipAt(picked);
    FollowOff();
    s.lastLocateTickMs = now;
    return;
  }
  // Counting from zero, tries at 0, 1 and 2 seconds raise the count to 3; a failure on the next
  // one gives up. Setting located stops further tries until another row is chosen.
  if (s.lastLocateTickMs != 0 && s.locateAttempts > 2) {
    if (r) {
      HideFirstUnpinnedTip(*r);
      r->ShowToast("定位失败");
    }
    located = true;
    return;
  }
  if (s.locateAttempts == 0 && r) r->ShowToast("定位中...");
  ++s.locateAttempts;
  Velmar::UpdateOwnShipScreenPoint(Velmar::TheChartUiState());
  s.lastLocateTickMs = now;
}

void BkAIS::Close() {
  if (onClose) onClose();
  Velmar::uiShelf* s = shelf;
  Velmar::uiRoot* r = pack.root();
  if (!s || !r) return;
  // The close button is this block's own view: the block goes once its
  // click has returned.
  r->PostTask(0, [s, r, self = this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired() || !s->shelfModel()->Remove(self)) return;
    s->Reload();
    delete self;
    r->redraw = true;
  });
}

BkAIS* MakeAisSearchBlock() { return new BkAIS(); }

}  // namespace UI
