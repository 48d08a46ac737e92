/*
 * Builds and runs the draggable tip that appears beside a ship or a point on the chart. ShowShip
 * and ShowPoint create the title bar and the card inside the tip's inner pack, then pass through
 * the same update methods that re-target an open tip. Those methods compare the old mmsi with the
 * new kind of target to decide whether the card must change its groups, so mmsi is assigned late
 * in them. Rows for pilot plans hang below the tip but live in the root pack, so the tip tracks
 * them in pilotRows and has to remove them itself.
 */
#include "screens/info/map_tips.h"

#include <algorithm>
#include <string>

#include "app/chart_ui_state.h"
#include "core/clock.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "core/time_util.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "nav/picked_target.h"
#include "nav/plan_store.h"
#include "nav/ship_search_task.h"
#include "nav/target_registry.h"
#include "panels/block_glyphs.h"
#include "s52/canvas.h"
#include "screens/info/card_anchors.h"
#include "screens/info/item_view.h"
#include "screens/info/pilot_view.h"
#include "ui/color_scheme.h"
#include "ui/glyphs.h"
#include "ui/root.h"
#include "ui/view_paint.h"
#include "view/chart.h"

namespace UI {

using Velmar::Canvas;
using Velmar::RectF;
using Velmar::uiView;

// Shared by all tips, so two of them cannot start a centring within the same second.
int64_t MapTips::lastCentreAttempt = 0;

namespace {

constexpr uint32_t kBackgroundWord = 0xe83b494b;
constexpr uint32_t kTitleBandWord = 0xd0382030;
constexpr uint32_t kButtonHoverWord = 0x800000ff;
constexpr uint32_t kShelfId = 111;
constexpr float kBarUnits = 5.5f;
constexpr float kShipWidthUnits = 52.8f;
constexpr float kShipHeightUnits = 30;
constexpr float kPointWidthUnits = 40;
constexpr float kPointHeightUnits = 22;
constexpr float kTitleFontUnits = 2.9f;
constexpr float kRowHeightUnits = 15;
constexpr float kRowGapUnits = 0.3f;
constexpr int64_t kCentreRetryMs = 1000;

// The root keeps a single target view, so at most one button is highlighted at a time; a view
// outside a root never is.
bool HoveredOrPressed(const uiView* v) {
  const Velmar::uiRoot* r = v->root();
  return r && r->target == v && (r->targetState == 1 || r->targetState == 2);
}

}  // namespace

MapTips::MapTips() {
  // The window tells tips apart by id; the tip takes its creation time.
  id = uint32_t(Velmar::MsSinceStart());
  beforePaint = [](uiView* v, Canvas* c) {
    const RectF& f = v->frame;
    c->SetFillColor(ColorFromWord(kBackgroundWord));
    c->DrawRect(f, 0);
    c->SetFillColor(ColorFromWord(kTitleBandWord));
    // The band stops at the lower edge of the frame, so it cannot reach below a tip that is less
    // than a title bar high.
    c->DrawRect(RectF{f.left, f.top, f.right, std::min(f.bottom, f.top + kBarUnits / v->RootScale())}, 0);
  };
  // Every drag phase except 2 counts as dragging; the map-tips layer reads the flag through
  // Fields.
  OnDrag = [this](uiView*, unsigned phase, const Velmar::uiDragData&) { fields_.dragging = phase != 2; };
}

MapTips::~MapTips() {
  // The rows are not children of the tip, so they would stay on screen after it. Each is checked
  // first, because the root may already have deleted it.
  for (const auto& [rowId, row] : pilotRows) {
    if (RowStillOurs(rowId, row)) row.view->pack()->RemoveView(rowId, true);
  }
}

// ---- Fields for the map-tips layer ----------------------------------------------------

Velmar::MapTipFields& MapTips::Fields() {
  // A tip that was closed stays in its pack with visibility 1, so both conditions are needed.
  fields_.shown = visibility == 0 && pack() != nullptr;
  // The mask clears the top bit, so the signed value cannot be negative; kNone has that bit clear
  // and passes unchanged.
  fields_.mmsi = int32_t(mmsi & 0x7fffffff);
  fields_.pointM = Velmar::PointD{pointX, pointY};
  // Taken afresh from the view each time, so the pack's origin is added once and does not build up
  // over repeated calls.
  fields_.frame = frame;
  if (pack()) {
    fields_.frame.left += pack()->originX;
    fields_.frame.right += pack()->originX;
    fields_.frame.top += pack()->originY;
    fields_.frame.bottom += pack()->originY;
  }
  return fields_;
}

void MapTips::PinLeft(float xPx) {
  Velmar::uiAnchor a;
  // A share of 0 with a pixel offset gives a fixed distance from the left edge of the root group,
  // independent of the unit size.
  Velmar::uiAnchor::MakeWithOffset(a, 0, Velmar::uiEdgeRef::Of(Velmar::kUiRootGroupId, 0), Velmar::uiLength{0, xPx});
  SetLeftAnchor(a);
}

void MapTips::PinTop(float yPx) {
  Velmar::uiAnchor a;
  Velmar::uiAnchor::MakeWithOffset(a, 0, Velmar::uiEdgeRef::Of(Velmar::kUiRootGroupId, 0), Velmar::uiLength{0, yPx});
  SetTopAnchor(a);
}

void MapTips::PlaceAt(float leftPx, float topPx) {
  PinLeft(leftPx);
  PinTop(topPx);
}

void MapTips::SetSizeUnits(float widthUnits, float heightUnits) { SetSize(widthUnits, heightUnits, 1); }

void MapTips::LayoutRoot() {
  Velmar::uiRoot* r = root();
  if (!r) return;
  // The root is laid out first because this sets the tip's frame, on which the inner pack's layout
  // depends.
  r->Layout();
  innerPack().Layout();
  r->redraw = true;
}

// ---- Title bar ----------------------------------------------------------------------------

uiView* MapTips::AddButton(uint32_t buttonId, uiView* rightOf) {
  auto* b = new uiView();
  b->id = buttonId;
  // Buttons are chained from right to left: each right edge meets the left edge of the one before,
  // and the first meets the tip's right edge. On a ship tip of 52.8 units close starts at 47.3,
  // pin at 41.8 and collapse at 36.3.
  uiView* reference = rightOf ? rightOf : &innerPack().rootGroup();
  TieEdge(b, 0, 1, reference, rightOf ? 0.0f : 1.0f, 0);
  FixExtent(b, 1, kBarUnits);
  TieEdge(b, 2, 0, &innerPack().rootGroup(), 0, 0);
  FixExtent(b, 3, kBarUnits);
  b->OnDoubleClick = &Velmar::NoOperation<float, float>;
  if (innerPack().AddView(b)) return b;
  delete b;
  return nullptr;
}

void MapTips::BuildTitleBar(bool forShip) {
  // A bar that already exists is kept, so a tip can be shown again without doubling its views.
  if (innerPack().FindView(kTitleId)) return;
  auto* titleView = new uiView();
  titleView->id = kTitleId;
  TieEdge(titleView, 0, 0, &innerPack().rootGroup(), 0, 0);
  TieEdge(titleView, 2, 0, &innerPack().rootGroup(), 0, 0);
  FixExtent(titleView, 3, kBarUnits);
  titleView->OnDraw = [this](uiView* v, Canvas* c) {
    // The name is looked up at each draw only while the title is empty or still the MMSI text. A
    // name that becomes known later replaces it, and the lookups then stop.
    if (mmsi != kNone && (title.empty() || title.find(u"MMSI：") != std::u16string::npos)) {
      const std::string name = Velmar::GetTargetName(mmsi);
      if (!name.empty()) title = Velmar::ToWide(name, Velmar::kCodePageSystem);
    }
    const float u = 1 / v->RootScale();
    c->SetFont(Velmar::Str::kFontArialNarrow, kTitleFontUnits * u, false, false);
    c->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
    const RectF& f = v->frame;
    Velmar::DrawAlignedText(c, title, RectF{f.left + 1.5f * u, f.top, f.right, f.bottom}, 0, 2, false);
  };
  titleView->OnClick = [this](uiView*, float, float) { TitleClicked(); };
  titleView->OnTick = [this](uiView*) { TitleTick(); };

  // The title is made first, so the buttons draw over a long title.
  if (!innerPack().AddView(titleView)) {
    delete titleView;
    return;
  }
  uiView* close = AddButton(kCloseId, nullptr);
  // Each button needs its right-hand neighbour as reference, so a failed one ends the chain.
  uiView* pin = close ? AddButton(kPinId, close) : nullptr;
  uiView* collapse = pin ? AddButton(kCollapseId, pin) : nullptr;
  if (!collapse) return;
  close->OnDraw = [](uiView* v, Canvas* c) {
    // The highlight is drawn before the glyph, which would otherwise be covered.
    if (HoveredOrPressed(v)) {
      c->SetFillColor(ColorFromWord(kButtonHoverWord));
      c->DrawRect(v->frame, 0);
    }
    Velmar::DrawCrossInRect(c, v->frame.left, v->frame.top, v->frame.right, v->frame.bottom);
  };
  close->OnClick = [this](uiView*, float, float) { Close(); };
  pin->OnDraw = [this](uiView* v, Canvas* c) {
    if (HoveredOrPressed(v)) {
      c->SetFillColor(ColorFromWord(kButtonHoverWord));
      c->DrawRect(v->frame, 0);
    }
    DrawPinGlyph(c, pinned, v->frame.left, v->frame.top, v->frame.right, v->frame.bottom);
  };
  pin->OnClick = [this](uiView*, float, float) {
    pinned = !pinned;
    if (Velmar::uiRoot* r = root()) r->redraw = true;
  };
  collapse->OnDraw = [this](uiView* v, Canvas* c) {
    if (HoveredOrPressed(v)) {
      c->SetFillColor(ColorFromWord(kButtonHoverWord));
      c->DrawRect(v->frame, 0);
    }
    // A plus while collapsed (it opens), a minus while open.
    DrawExpandGlyph(c, collapsed, v->frame.left, v->frame.top, v->frame.right, v->frame.bottom);
  };
  collapse->OnClick = [this](uiView*, float, float) { ToggleCollapsed(); };
  collapse->visibility = forShip ? 0 : 2;
  // Set last, since the buttons must exist first. A ship tip's title ends at 36.3 units; on a
  // point tip of 40 units, with collapse gone, it ends at the pin, at 29.
  TieEdge(titleView, 1, 1, forShip ? collapse : pin, 0, 0);
}

void MapTips::ShowCollapseButton(bool show) {
  Velmar::uiPack& inner = innerPack();
  uiView* collapse = inner.FindView(kCollapseId);
  uiView* titleView = inner.FindView(kTitleId);
  if (collapse && titleView) {
    // State 2 takes the button out of the layout, where state 1 would only hide it.
    inner.SetVisibility(kCollapseId, show ? 0 : 2);
    if (show) inner.BringToFront(kCollapseId);
    // A gone view has no place, so the title ends at the pin then.
    TieEdge(titleView, 1, 1, show ? collapse : inner.FindView(kPinId), 0, 0);
  }
  // Runs even when the views are missing: the update methods rely on it to apply the position and
  // size they have just set.
  LayoutRoot();
}

void MapTips::ToggleCollapsed() {
  collapsed = !collapsed;
  uiView* titleView = innerPack().FindView(kTitleId);
  Velmar::uiGroup* inner = &innerPack().rootGroup();
  // The width follows the current mmsi, so a caller that is changing the kind of tip must toggle
  // before it assigns the new one.
  const float width = mmsi == kNone ? kPointWidthUnits : kShipWidthUnits;
  if (collapsed) {
    SetSizeUnits(width, kBarUnits);
    // The tip is now exactly one bar high, and the title follows its lower edge instead of keeping
    // a height of its own.
    if (titleView) TieEdge(titleView, 3, 1, inner, 1, 0);
    // The card's top lies 5.5 units down, where the collapsed tip ends, so no height is left for
    // it.
    if (card) FixExtent(card, 3, 0);
  } else {
    if (titleView) FixExtent(titleView, 3, kBarUnits);
    SetSizeUnits(width, mmsi == kNone ? kPointHeightUnits : kShipHeightUnits);
    if (card) TieEdge(card, 3, 1, inner, 1, 0);
  }
  LayoutRoot();
}

void MapTips::Close() {
  if (!root()) return;
  ClearPilotViews();
  // The tip is hidden but stays in its pack with its card.
  visibility = 1;
  // A closed tip's CPA and bow-crossing lines must leave the chart with it.
  if (card && mmsi != kNone) card->DropCpaRequest(mmsi);
  LayoutRoot();
}

void MapTips::TitleClicked() {
  // Only a collapsed ship tip reacts, since an open one offers the row group's click for the same
  // purpose.
  if (!collapsed || mmsi == kNone) return;
  Velmar::ChartUiState& state = Velmar::TheChartUiState();
  // Must be read before followOwnShip is cleared below. The own ship's place on screen is saved
  // while the chart still stands where it was.
  if (state.followOwnShip) {
    double xM = 0;
    double yM = 0;
    {
      // Both coordinates are copied under one lock, so they belong to the same position.
      Velmar::MutexLock lock(Velmar::g_ownShip.mutex);
      xM = Velmar::g_ownShip.record.x;
      yM = Velmar::g_ownShip.record.y;
    }
    const Velmar::IntPoint s = Velmar::MainChart().Snapshot().WorldToScreen(xM, yM);
    state.ownShipScreenX = s.x;
    state.ownShipScreenY = s.y;
  }
  // Arms TitleTick, which does the centring on a later timer step.
  centreDone = false;
  Velmar::SelectTarget(mmsi);
  state.followOwnShip = false;
}

void MapTips::TitleTick() {
  if (centreDone) return;
  uint32_t picked = Velmar::kNoMmsi;
  {
    Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
    picked = Velmar::g_targetRegistry.pickedMmsi;
  }
  const int64_t now = Velmar::GetClock().SteadyMs();
  // Returning here leaves centreDone false, so the next tick checks again until a pick is present
  // and more than a second has passed.
  if (picked == Velmar::kNoMmsi || now - lastCentreAttempt <= kCentreRetryMs) return;
  const bool centred = Velmar::CentreOnPickedTarget();
  // One attempt for each click, successful or not; a failure is only reported.
  centreDone = true;
  if (!centred && root()) root()->ShowToast("定位失败");
  lastCentreAttempt = now;
}

// ---- Showing and re-targeting ------------------------------------------------------------

void MapTips::MakeCard(bool ship) {
  auto* made = new ItemView();
  made->id = kCardId;
  Velmar::uiGroup* inner = &innerPack().rootGroup();
  TieEdge(made, 0, 0, inner, 0, 0);
  TieEdge(made, 1, 1, inner, 1, 0);
  TieEdge(made, 2, 0, inner, 0, kBarUnits);
  TieEdge(made, 3, 1, inner, 1, 0);
  // The card joins the pack before SetShip or SetPoint, because both require it to be in one. If
  // the pack refuses it, card keeps its old value and no groups are built.
  if (!innerPack().AddView(made)) {
    delete made;
    return;
  }
  card = made;
  if (ship) {
    card->SetShip(mmsi);
  } else {
    card->SetPoint();
  }
}

void MapTips::ShowShip(float x, float y, uint32_t shipMmsi) {
  // Assigned first for two reasons: MakeCard passes it to the card, and UpdateShipTip then sees a
  // ship and does not build the groups a second time.
  mmsi = shipMmsi;
  ClearPilotViews();
  MakeDraggable(this, kShipWidthUnits, kShipHeightUnits, Velmar::PointF{x, y}, 1);
  BuildTitleBar(true);
  MakeCard(true);
  UpdateShipTip(x, y, shipMmsi);
  // Set once the tip has its place, title and card.
  fields_.justShown = 1;
}

void MapTips::ShowPoint(float x, float y) {
  // Set before the update, so UpdatePointTip does not take the tip for a ship's and swap the
  // groups just made.
  mmsi = kNone;
  ClearPilotViews();
  MakeDraggable(this, kPointWidthUnits, kPointHeightUnits, Velmar::PointF{x, y}, 1);
  BuildTitleBar(false);
  MakeCard(false);
  UpdatePointTip(x, y);
  fields_.justShown = 1;
}

float MapTips::TipLeftPx(float x, float widthUnits) {
  const float u = 1 / RootScale();
  float left = x + 5 * u;
  Velmar::uiRoot* r = root();
  if (const uiView* shelf = r ? r->FindView(kShelfId) : nullptr) {
    const float e = shelf->frame.left;
    // A shelf in the way moves the tip to its left with a gap of 5 units. At 4 pixels per unit, x
    // = 800 and width 40 put the tip at 820 to 980; a shelf starting at 900 moves it to 720,
    // ending at 880.
    if (e > 0 && e < x + 5 * u + widthUnits * u) left = e - (widthUnits + 5) * u;
  }
  return left;
}

void MapTips::UpdateShipTip(float x, float y, uint32_t shipMmsi) {
  ClearPilotViews();
  const float u = 1 / RootScale();
  const float left = TipLeftPx(x, kShipWidthUnits);
  const Velmar::ChartViewParams view = Velmar::MainChart().Snapshot();
  // A ship tip is 30 units high, so its lower edge comes 5 units above the clicked point. At 4
  // pixels per unit, y = 500 gives a top of 360; y = 100 gives -40, which is replaced by 120.
  float top = std::min(y, float(view.viewportY + view.viewportHeight)) - 35 * u;
  if (top < 0) top = kShipHeightUnits * u;
  PlaceAt(left, top);
  // Here mmsi is still the old value, so this is true only for a tip that showed a point. Its
  // group must go before SetShip, since both kinds use view 500.
  if (mmsi == kNone && card) {
    SetSizeUnits(kShipWidthUnits, kShipHeightUnits);
    card->RemoveGroups();
    card->SetShip(shipMmsi);
  }
  ShowCollapseButton(true);
  mmsi = shipMmsi;
  const std::string name = Velmar::GetTargetName(shipMmsi);
  if (name.empty()) {
    // A stand-by title; the drawing code of the title bar swaps it for the name once GetTargetName
    // returns one.
    title = u"MMSI：" + Velmar::ToWide(std::to_string(shipMmsi));
    Velmar::ShipSearchTask::Start(shipMmsi);
  } else {
    title = Velmar::ToWide(name, Velmar::kCodePageSystem);
  }
  if (card) card->SetMmsi(shipMmsi);
  // Comes after the tip has been placed, because the rows take their position and width from it.
  ShowPilotPlans(shipMmsi);
}

void MapTips::UpdatePointTip(float x, float y) {
  ClearPilotViews();
  const float u = 1 / RootScale();
  const float left = TipLeftPx(x, kPointWidthUnits);
  // Works like the ship tip with a height of 22 units: at 4 pixels per unit, y = 300 gives a top
  // of 192 and a lower edge at 280.
  float top = y - 27 * u;
  if (top < 0) top = kPointHeightUnits * u;
  PlaceAt(left, top);
  if (mmsi != kNone && card) {
    // A collapsed ship tip opens up: a point tip has no button to do it.
    if (collapsed) ToggleCollapsed();
    SetSizeUnits(kPointWidthUnits, kPointHeightUnits);
    card->RemoveGroups();
    card->SetPoint();
  }
  ShowCollapseButton(false);
  title = u"目标点";
  mmsi = kNone;
  // The chart position under the click is fixed here in world coordinates, so it stays the same
  // when the chart is moved later.
  const Velmar::PointD world = Velmar::MainChart().Snapshot().ScreenToWorld(x, y);
  pointX = world.x;
  pointY = world.y;
  if (!card) return;
  card->pointX = pointX;
  card->pointY = pointY;
  card->showCpa = false;
  // The request is found by the card's MMSI, so it is dropped before that is cleared. The card's
  // destructor would not do it any more, as it returns early in point mode.
  if (card->mmsi != kNone) card->DropCpaRequest(card->mmsi);
  card->mmsi = kNone;
}

// ---- Plan rows -----------------------------------------------------------------------------

bool MapTips::RowStillOurs(uint32_t rowId, const PlanRow& row) const {
  // The order of the tests matters: the token tells whether the view still exists, and only then
  // may its pointer be followed. The last test makes sure that the id still leads to this very
  // view.
  return row.alive && *row.alive && row.view->pack() && row.view->pack()->FindView(rowId) == row.view;
}

void MapTips::ClearPilotViews() {
  Velmar::uiRoot* r = root();
  for (const auto& [rowId, row] : pilotRows) {
    // Rows that have left this root are not touched, but the map is emptied in every case.
    if (r && RowStillOurs(rowId, row) && row.view->pack() == r) r->RemoveView(rowId, true);
  }
  pilotRows.clear();
}

void MapTips::ShowPilotPlans(uint32_t shipMmsi) {
  Velmar::uiRoot* r = root();
  if (!r) return;
  const Velmar::PlanDocument doc = Velmar::GetSpaceDocument();
  // The first row hangs under the tip, and each new row under the one before it.
  uiView* above = this;
  for (const Velmar::ShipPlan& plan : doc.items) {
    if (plan.mmsi != shipMmsi) continue;
    // The row id: the MMSI plus the plan time, summed without sign so that
    // it wraps instead of overflowing.
    const uint32_t rowId = shipMmsi + uint32_t(uint64_t(plan.planTime));
    // These two ids have a fixed meaning in the view tree, so a plan whose sum hits one of them
    // gets no row.
    if (rowId == Velmar::kUiRootGroupId || rowId == Velmar::kUiNoId) continue;
    const auto mine = pilotRows.find(rowId);
    if (mine != pilotRows.end() && RowStillOurs(rowId, mine->second)) {
      // Two plans of the ship with the same id share one row, which then shows the later of them
      // in the list.
      mine->second.view->plan = plan;
      continue;
    }
    // Another view holds the id: it is not a row of this tip.
    if (r->FindView(rowId)) continue;
    auto* row = new PilotView(plan);
    row->id = rowId;
    TieEdge(row, 0, 0, this, 0, 0);
    TieEdge(row, 1, 1, this, 1, 0);
    // The first row starts 0.3 units below the tip and the second 15.3 units after that.
    TieEdge(row, 2, 0, above, 1, kRowGapUnits);
    FixExtent(row, 3, kRowHeightUnits);
    if (!r->AddView(row)) {
      delete row;
      continue;
    }
    r->Layout();
    // The token is kept beside the pointer so that RowStillOurs can notice a row deleted by
    // someone else.
    pilotRows[rowId] = PlanRow{row, row->aliveToken()};
    above = row;
  }
  if (!pilotRows.empty()) r->Layout();
}

}  // namespace UI
