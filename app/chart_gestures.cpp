#include "app/chart_gestures.h"

#include <cmath>
#include <sstream>
#include <string>
#include <utility>

#include "app/chart_object_editing.h"
#include "app/chart_screens.h"
#include "app/chart_ui_state.h"
#include "app/layer_factory.h"
#include "app/main_chart_window.h"
#include "app/notice_icons.h"
#include "app/render_driver.h"
#include "app/shell_operations.h"
#include "core/engine_state.h"
#include "core/mercator.h"
#include "layers/edit_object.h"
#include "layers/meeting_layer.h"
#include "layers/tide_layer.h"
#include "nav/nav_queries.h"
#include "nav/target.h"
#include "platform/window_event.h"
#include "ui/gesture_data.h"
#include "ui/group.h"
#include "ui/message_form.h"
#include "ui/root.h"
#include "ui/shelf.h"
#include "view/chart.h"

namespace Velmar {
namespace {

constexpr const char* kNoticeTitle = "通告";
constexpr float kWheelZoomIn = 1.1f;
constexpr float kWheelZoomOut = 0.9f;

double Distance(const uiPoint& a, const uiPoint& b) { return std::hypot(double(b.x) - a.x, double(b.y) - a.y); }

}  // namespace

ChartGestures::ChartGestures(uiRoot& root, ChartUiState& state, ChartScreens& screens, ChartObjectEditing& editing)
    : root_(root), state_(state), screens_(screens), editing_(editing) {}

void ChartGestures::Install() {
  uiGroup& g = root_.rootGroup();
  g.OnMouseDown = [this](uiView*, float x, float y) { editing_.OnChartPress(x, y); };
  g.OnMouseMove = [this](uiView*, float x, float y) { OnMove(x, y); };
  g.OnMouseWheel = [this](uiView*, float x, float y, int16_t delta) { OnWheel(x, y, delta); };
  g.OnRightDown = [this](uiView*, float x, float y) { OnRightPress(x, y); };
  g.OnClick = [this](uiView*, float x, float y) { HandleChartClick(x, y); };
  g.OnDoubleClick = [this](uiView*, float x, float y) { OnDoubleClick(x, y); };
  g.OnLongPress = [this](uiView*, float x, float y) { OnLongPress(x, y); };
  g.OnTwoFingerTap = [this](uiView*, uiPoint*) { OnTwoFingerTap(); };
  g.OnDrag = [this](uiView*, unsigned phase, const uiDragData& d) {
    OnDrag(phase, std::trunc(d.current.x - d.previous.x), std::trunc(d.current.y - d.previous.y));
  };
  g.OnPinch = [this](uiView*, unsigned phase, const uiPinchData& d) { OnPinch(phase, d); };
}

bool ChartGestures::FilterPointerEvent(const WindowEvent& event) {
  // A message over the chart takes the pointer: the chart's editing sees
  // nothing of it, the message's button all.
  if (UI::MessageOpen(root_)) return true;
  const auto x = int32_t(event.x), y = int32_t(event.y);
  switch (event.kind) {
    case WindowEventKind::kMouseDown: editing_.OnLButtonDown(x, y); break;
    case WindowEventKind::kMouseMove: editing_.OnMouseMove(x, y); break;
    case WindowEventKind::kMouseUp: editing_.OnLButtonUp(x, y); break;
    default: return true;
  }
  root_.redraw = true;
  return true;
}

// ---- Root-group callbacks -------------------------------------------------------------

void ChartGestures::OnMove(float x, float y) {
  if (state_.rulerMode) {
    RemoveLastRulerPoint();
    AddRulerPoint(std::trunc(x), std::trunc(y));
    MainChart().Invalidate(false);
  }
  root_.redraw = true;
}

void ChartGestures::OnWheel(float x, float y, int16_t delta) {
  const float factor = delta > 0 ? kWheelZoomIn : kWheelZoomOut;
  if (state_.followOwnShip) {
    // While the chart follows the own ship it zooms about the point where it
    // keeps the ship, which stays put: about the pointer, a zoom in at a
    // corner would carry that point off the chart with the lock still on.
    MainChart().ZoomAt(factor, state_.ownShipScreenX, state_.ownShipScreenY, true);
    return;
  }
  MainChart().ZoomAt(factor, std::trunc(x), std::trunc(y), true);
}

void ChartGestures::OnRightPress(float, float) {
  if (state_.rulerMode) {
    RemoveLastRulerPoint();
    return;
  }
  editing_.OnChartRightPress();
}

void ChartGestures::OnDoubleClick(float x, float y) {
  if (state_.rulerMode) {
    state_.rulerMode = false;
    ClearRuler();
    return;
  }
  if (editing_.ClickEbl(x, y) || editing_.ClickFrm(x, y)) return;
  if (!state_.eblTool && !state_.rangeRingTool && !PPU::g_editObject.enabled) ZoomInStep();
}

void ChartGestures::OnLongPress(float x, float y) {
  if (state_.rangeRingTool && state_.rangeRingDrag) return;
  ShowPointTips(x, y);
  SetCursorPoint(std::trunc(x), std::trunc(y));
}

void ChartGestures::OnTwoFingerTap() {
  if (state_.eblTool || state_.rangeRingTool) return;
  ZoomOutStep();
}

void ChartGestures::OnDrag(unsigned phase, float dx, float dy) {
  if (editing_.dragPointIndex() != -1 || state_.rangeRingDrag) return;
  PanMainChart(dx, dy);
  if (phase == 0) {
    state_.panning = true;
    return;
  }
  UpdateOwnShipScreenPoint(state_);
  if (phase != 1) state_.panning = false;
}

// Zooms by how much the fingers spread since the last step, about their
// midpoint, once they moved apart or together by more than 3 units.
void ChartGestures::OnPinch(unsigned phase, const uiPinchData& d) {
  if (!d.distanceChanged) return;
  const double before = phase == 0 ? Distance(d.start[0], d.start[1]) : Distance(d.previous[0], d.previous[1]);
  const double now = Distance(d.current[0], d.current[1]);
  if (before == 0 || now == 0 || now / before == 1) return;
  const int32_t midX = (int32_t(d.current[0].x) + int32_t(d.current[1].x)) / 2;
  const int32_t midY = (int32_t(d.current[0].y) + int32_t(d.current[1].y)) / 2;
  MainChart().ZoomAt(float(now / before), midX, midY, true);
}

// ---- The click dispatcher -------------------------------------------------------------

ChartClickStep ChartGestures::HandleChartClick(float x, float y) {
  state_.lastClickX = int32_t(x);
  state_.lastClickY = int32_t(y);
  ResetObjectQuery();
  if (OpenNotice(x, y)) return ChartClickStep::kNotice;
  if (OpenTideStation(x, y)) return ChartClickStep::kTideStation;
  if (state_.eblTool && editing_.ClickEbl(x, y)) return ChartClickStep::kEblTool;
  if (state_.rangeRingTool && editing_.ClickFrm(x, y)) return ChartClickStep::kRangeRingTool;
  if (state_.rulerMode) {
    AddRulerPointAndCopy(x, y);
    return ChartClickStep::kRuler;
  }
  PickShip(x, y);
  if (!PPU::g_editObject.enabled) {
    editing_.PickUserMark(x, y);
    return ChartClickStep::kMarkPick;
  }
  editing_.AddEditPoint(x, y);
  return ChartClickStep::kEditPoint;
}

// With a fix, a click clears the object query's selection.
void ChartGestures::ResetObjectQuery() {
  const std::vector<int32_t> status = GetOwnShipStatus();
  if (status.empty() || status[0] == -1) return;
  auto* shelf = dynamic_cast<uiShelf*>(root_.FindView(kEditShelfId));
  if (!shelf) return;
  const int32_t i = shelf->shelfModel()->IndexOf(kObjectQueryPanel);
  if (i < 0) return;
  uiBlock* block = shelf->shelfModel()->blocks[size_t(i)];
  auto* panel = dynamic_cast<ObjectQueryPanel*>(block);
  if (panel && block->pack.FindView(kObjectQueryListId)) panel->ResetListSelection();
}

bool ChartGestures::OpenNotice(float x, float y) {
  const std::string text = HitTestMeetingPoint(x, y);
  if (text.empty()) return false;
  root_.longPress.Clear();
  if (screens_.showNoticeBox)
    screens_.showNoticeBox(text);
  else
    UI::ShowMessage(root_, kNoticeTitle, text);
  state_.eblTool = false;
  state_.rangeRingTool = false;
  return true;
}

bool ChartGestures::OpenTideStation(float x, float y) {
  auto* tides = dynamic_cast<TideLayer*>(MainChart().overlayLayers.Find(TideLayer::kTypeId).get());
  if (!tides || tides->hidden.load() != 0) return false;
  const int32_t i = tides->StationAt(x, y, DisplayScale());
  if (i < 0) return false;
  if (screens_.showTidePanel) screens_.showTidePanel(root_, tides->drawnStations[size_t(i)].name, x, y);
  return true;
}

// The clicked position goes to the clipboard as "x" and "y" members, in
// degrees with six significant digits.
void ChartGestures::AddRulerPointAndCopy(float x, float y) {
  AddRulerPoint(x, y);
  const PointD w = MainChart().Snapshot().ScreenToWorld(x, y);
  double lonDeg = 0, latDeg = 0;
  Mercator::Wgs84().Inverse(w.x, w.y, lonDeg, latDeg);
  std::ostringstream text;
  text << "\"x\":\"" << lonDeg << "\",\r\n\"y\":\"" << latDeg << "\"";
  MainChartWindow::CopyTextToClipboard(text.str());
}

void ChartGestures::PickShip(float x, float y) {
  ShowMapTips(x, y, PickTargetAt(x, y));
  // The meeting layer sees every click and never takes it; a label hit
  // there tips its ship and stops following the own ship. The callback
  // lives only for the call, since the layer may outlive this window.
  auto* meeting = dynamic_cast<MeetingLayer*>(GlobalMeetingLayer().get());
  if (!meeting) return;
  auto installed = std::move(meeting->onTargetClicked);
  meeting->onTargetClicked = [this](uint32_t mmsi, float tx, float ty) {
    ShowMapTips(tx, ty, mmsi);
    state_.followOwnShip = false;
  };
  meeting->HitTest(x, y);
  meeting->onTargetClicked = std::move(installed);
}

// ---- Map tips --------------------------------------------------------------------------

void ChartGestures::ShowMapTips(float x, float y, uint32_t mmsi) {
  if (mmsi == kNoMmsi) return;
  ShowTip(x, y, mmsi, true);
}

void ChartGestures::ShowPointTips(float x, float y) { ShowTip(x, y, kNoMmsi, false); }

// Reuses the first unpinned tip among the root group's children; a pinned
// tip met before it that already shows the ship ends the call.
void ChartGestures::ShowTip(float x, float y, uint32_t mmsi, bool ship) {
  uiGroup& g = root_.rootGroup();
  for (uint32_t i = 0; i < g.ChildCount(); ++i) {
    uiView* child = g.ChildAt(i);
    if (child->userValue == 0) continue;
    auto* tip = dynamic_cast<MapTipForm*>(child);
    if (!tip) continue;
    if (tip->Pinned()) {
      if (ship && tip->ShownMmsi() == mmsi) return;
      continue;
    }
    if (ship)
      tip->UpdateShipTip(x, y, mmsi);
    else
      tip->UpdatePointTip(x, y);
    if (tip->visibility != uiView::kVisible) {
      tip->visibility = uiView::kVisible;
      root_.BringToFront(tip->id);
      root_.Layout();
      root_.redraw = true;
    }
    return;
  }
  MapTipForm* tip = screens_.makeMapTip ? screens_.makeMapTip(x, y) : nullptr;
  if (!tip) return;
  if (!root_.AddView(tip)) {
    delete tip;
    return;
  }
  if (ship)
    tip->ShowShip(x, y, mmsi);
  else
    tip->ShowPoint(x, y);
  root_.Layout();
  root_.redraw = true;
}

}  // namespace Velmar
