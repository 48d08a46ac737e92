/*
 * Turns pointer presses, moves, releases and clicks into edits of bearing lines, range-ring sets,
 * user marks and routes, all through one shared edit object. Moves keep that object's cursor point
 * up to date, snapped to a target or the own ship where one is near, and clicks and drops take
 * that point rather than the raw pixel. A press picks a point, the next move turns the pick into a
 * drag, and the release drops, saves and forgets it. Where a save goes depends on the tool flags
 * in the shared state first, and on the chart edit target after them.
 */
#include "app/chart_object_editing.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/chart_screens.h"
#include "app/chart_ui_state.h"
#include "app/main_chart_window.h"
#include "core/engine_state.h"
#include "core/geodesy.h"
#include "layers/chart_window_flags.h"
#include "layers/chart_ui_services.h"
#include "layers/edit_object.h"
#include "layers/plot_selection.h"
#include "layers/range_ring_layer.h"
#include "layers/select_layers.h"
#include "nav/ebl_store.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "nav/range_ring_store.h"
#include "nav/route_store.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "nav/user_mark.h"
#include "ui/root.h"
#include "ui/shelf.h"
#include "view/chart.h"

namespace Velmar {
namespace {

constexpr const char* kSaveFailed = "保存失败";
// Hit tolerances are in layout units, not pixels; UnitsPx converts them. At a DisplayScale() of
// 0.5 the 3 units for the own ship are 6 pixels.
constexpr float kOwnShipToleranceUnits = 3;
constexpr float kRingToleranceUnits = 1;
constexpr float kEblToleranceUnits = 1;
constexpr float kEditPointToleranceUnits = 1.5f;
constexpr float kMarkToleranceUnits = 1.5f;
constexpr float kDeleteMarkSideUnits = 3;
constexpr float kDeleteMarkGapUnits = 0.5f;

// One object serves all the tools. Its id may belong to a bearing line, a ring set or a mark, so
// it means something only together with the tool flags and the chart edit target.
PPU::EditObject& Edit() { return PPU::g_editObject; }

// Pixels of n layout units.
double UnitsPx(double n) { return n / DisplayScale(); }

PointD WindowToWorld(const ChartViewParams& view, double x, double y) { return view.ScreenToWorld(x, y); }

// Takes metres. The border itself counts as inside, and a NaN coordinate counts as outside because
// both comparisons fail.
bool InsideWorld(const PointD& p) { return std::abs(p.x) <= kWorldHalfSideM && std::abs(p.y) <= kWorldHalfSideM; }

// The stores hold whole centimetres while the edit object holds metres, so points pass through
// here on their way to a save.
IntPoint ToCm(const PointD& m) {
  IntPoint p;
  ToWorldInt(m.x, m.y, p.x, p.y);
  return p;
}

// Dividing by 100.0 keeps the fraction: 12345 cm becomes 123.45 m.
PointD CmToM(const IntPoint& p) { return PointD(p.x / 100.0, p.y / 100.0); }

std::vector<IntPoint> ToCm(const std::vector<PointD>& points) {
  std::vector<IntPoint> out;
  out.reserve(points.size());
  for (const PointD& p : points) out.push_back(ToCm(p));
  return out;
}

// A tolerance of n layout units in world centimetres for the view.
double UnitsCm(const ChartViewParams& view, double n) { return UnitsPx(n) / view.scalePxPerM * 100.0; }

// True as soon as one of the four coordinates is missing, which is how EblHit recognises a line
// that is still being placed.
bool HasUnset(const IntPoint& a, const IntPoint& b) {
  return a.x == kUnsetCoordinate || a.y == kUnsetCoordinate || b.x == kUnsetCoordinate || b.y == kUnsetCoordinate;
}

bool IsUnset(const IntPoint& p) { return p.x == kUnsetCoordinate || p.y == kUnsetCoordinate; }

// Distance from p to the segment a-b, all in the same units.
double SegmentDistance(const PointD& p, const PointD& a, const PointD& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // t is how far along a-b the foot of the perpendicular from p lies. A segment of no length gets
  // t = 0, so the result is the distance to a; EblHit relies on this for a line with one placed
  // end.
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  // Keeps the nearest point on the segment instead of its extension. For a = (0,0), b = (10,0) and
  // p = (13,4), t is 1.3 and becomes 1, giving a distance of hypot(3,4) = 5.
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The own ship's world position; false while it has no valid position (it
// is not drawn then, so nothing snaps to it).
bool OwnShipWorld(PointD& out) {
  // The lock spans both the validity check and the copy, so the position returned belongs to the
  // record that was checked.
  MutexLock lock(g_ownShip.mutex);
  if (!IsValidPosition(g_ownShip.record.lat, g_ownShip.record.lon)) return false;
  out = PointD(g_ownShip.record.x, g_ownShip.record.y);
  return true;
}

// The range-ring sets in list order. The list changes only on this thread,
// so the pointers stay good while the caller works on them.
std::vector<FRM*> RingSets() {
  FRMs& rings = RangeRings();
  MutexLock lock(rings.mutex);
  std::vector<FRM*> out;
  out.reserve(rings.sets.size());
  for (const auto& s : rings.sets) out.push_back(s.get());
  return out;
}

FRM* FindRingSet(int32_t id) {
  FRMs& rings = RangeRings();
  MutexLock lock(rings.mutex);
  return rings.Find(id);
}

// The grab is a flag on the set itself, not a member of this class. Null means no set is flagged,
// and callers then leave the rings alone.
FRM* GrabbedRingSet() {
  for (FRM* s : RingSets()) {
    if (s->ringGrabbed) return s;
  }
  return nullptr;
}

void InvalidateChart() { MainChart().Invalidate(false); }

}  // namespace

// Built on the first call and shared from then on. With both tools off, its kind decides whether
// edits are saved as a user mark or as the route named in routeName.
ChartEditTarget& TheChartEditTarget() {
  static ChartEditTarget target;
  return target;
}

ChartObjectEditing::ChartObjectEditing(uiRoot& root, ChartUiState& state, ChartScreens& screens)
    : root_(root), state_(state), screens_(screens) {}

// ---- Native button and move steps ---------------------------------------------------

void ChartObjectEditing::OnLButtonDown(int32_t x, int32_t y) {
  // Kept so that ReleaseRingDrag can tell a plain click on a ring from a drag.
  pressX_ = x;
  pressY_ = y;
  GrabRingAt(x, y);
  state_.leftButtonDown = true;
  SyncLayerFlags();
}

// A grab needs the range-ring tool on (HitTestFrm returns -1 without it), the EBL tool and the
// ruler off, and objects that may be dragged. Anything else counts as a miss.
void ChartObjectEditing::GrabRingAt(int32_t x, int32_t y) {
  const int32_t id = HitTestFrm(float(x), float(y));
  FRM* set = id != -1 && !state_.eblTool && state_.objectsDraggable && !state_.rulerMode ? FindRingSet(id) : nullptr;
  if (!set) {
    state_.rangeRingDrag = false;
    // A miss also drops grab flags left on any set, so a later move cannot resize a ring that was
    // not pressed.
    for (FRM* s : RingSets()) s->ringGrabbed = false;
    return;
  }
  state_.rangeRingDrag = true;
  PPU::EditObject& edit = Edit();
  edit.Clear();
  edit.mode = PPU::kEditModeNone;
  // The set's centre becomes the one edit point, so a grabbed set is loaded in the same form as
  // one selected by ClickFrm.
  edit.points.push_back(CmToM(set->centre));
  edit.id = set->id;
  edit.kind = PPU::kEditKindPoint;
  edit.enabled = true;
  state_.rangeRingTool = true;
}

void ChartObjectEditing::OnMouseMove(int32_t x, int32_t y) {
  pointerX_ = x;
  pointerY_ = y;
  SetChartPointer(PointF{float(x), float(y)});
  if (state_.leftButtonDown && state_.rangeRingDrag) DragGrabbedRing(x, y);
  // The target has to be known before the snap point is set, because a hovered target takes
  // precedence over the own ship and the bare pointer.
  const uint32_t target = HoveredTarget(x, y);
  UpdateSnapPoint(target, x, y);
  // OnChartPress only records the index; it is this first move that makes it a drag. A press
  // released without a move therefore never reaches DropDraggedPoint from the idle mode.
  if (dragPointIndex_ != -1) Edit().mode = PPU::kEditModeDrag;
  SyncLayerFlags();
}

void ChartObjectEditing::DragGrabbedRing(int32_t x, int32_t y) {
  FRM* set = GrabbedRingSet();
  if (!set) return;
  const PointD w = WindowToWorld(MainChart().Snapshot(), x, y);
  // Off the world square the ring keeps the size the last valid move gave it.
  if (!InsideWorld(w)) return;
  set->DragRing(ToCm(w));
}

// Targets are looked up only while a point is being placed or dragged with one of the two tools.
// Otherwise the result is kNoMmsi and nothing snaps to a target.
uint32_t ChartObjectEditing::HoveredTarget(int32_t x, int32_t y) {
  const int32_t mode = Edit().mode;
  const bool placing = mode == PPU::kEditModeAppend || mode == PPU::kEditModeDrag;
  uint32_t target = kNoMmsi;
  if (state_.eblTool && placing) {
    target = HoverTargetAt(x, y);
    state_.rangeRingHover = false;
  }
  if (state_.rangeRingTool && placing) {
    target = HoverTargetAt(x, y);
  } else {
    // HitTestFrm returns -1 while the range-ring tool is off, so this branch also clears a hover
    // left over from when the tool was on.
    state_.rangeRingHover = HitTestFrm(float(x), float(y)) != -1;
  }
  return target;
}

void ChartObjectEditing::UpdateSnapPoint(uint32_t target, int32_t x, int32_t y) {
  PPU::EditObject& edit = Edit();
  if (target != kNoMmsi) {
    PointD p;
    bool known = false;
    {
      // The position is copied out under the registry's lock, and t is not used after the block
      // ends.
      MutexLock lock(g_targetRegistry.mutex);
      if (const Target* t = g_targetRegistry.Find(target); t && !IsUnsetValue(t->x) && !IsUnsetValue(t->y)) {
        p = PointD(t->x, t->y);
        known = true;
      }
    }
    // A hovered target without a known position leaves the cursor point where it was and just
    // drops the snapped flag.
    state_.snapped = known;
    if (known) edit.SetCursorPoint(p);
    return;
  }
  // The own ship's position is read again after the hit test. If it became invalid in between, the
  // condition fails and the bare pointer is used.
  if (PointD own; IsOnOwnShip(float(x), float(y)) && OwnShipWorld(own)) {
    edit.SetCursorPoint(own);
    state_.snapped = true;
    return;
  }
  edit.SetCursorPoint(WindowToWorld(MainChart().Snapshot(), x, y));
  state_.snapped = false;
}

void ChartObjectEditing::OnLButtonUp(int32_t x, int32_t y) {
  // Runs first, while the edit object still holds the selected line or ring set whose button may
  // be under the pointer.
  DeleteByButton(float(x), float(y));
  state_.leftButtonDown = false;
  if (state_.rangeRingDrag) ReleaseRingDrag();
  state_.lastClickX = 0;
  state_.lastClickY = 0;
  const int32_t mode = Edit().mode;
  const bool placing = mode == PPU::kEditModeAppend || mode == PPU::kEditModeDrag;
  // Binding has to happen while dragPointIndex_ still holds the dragged point, since that index
  // tells BindEblEnd which end to bind.
  if (state_.eblTool && placing) BindEblEnd(x, y);
  if (state_.rangeRingTool && placing) BindFrmCentre(x, y);
  if (dragPointIndex_ != -1) {
    if (Edit().mode == PPU::kEditModeDrag) DropDraggedPoint();
    // Bearing lines and ring sets have no editor to open here. A mark or route opens its editor at
    // the pressed point even when the pointer did not move.
    if (!state_.eblTool && !state_.rangeRingTool) {
      if (TheChartEditTarget().kind == ChartEditTarget::kUserMark)
        OpenMarkEditor(dragPointIndex_);
      else
        OpenRouteEditor(dragPointIndex_);
    }
    Edit().mode = PPU::kEditModeNone;
  }
  // Without this reset the next move would see an index other than -1 and switch back to drag mode
  // with no button down.
  dragPointIndex_ = -1;
  SyncLayerFlags();
}

// The delete buttons of a selected EBL or range-ring set; true when one was hit.
bool ChartObjectEditing::DeleteByButton(float x, float y) {
  PPU::EditObject& edit = Edit();
  if (PPU::SelectEBLLyr::HitsDeleteButton(x, y)) {
    // The line leaves the store while the edit object still supplies its id; Clear() has to come
    // after it.
    BearingLines().Remove(edit.id);
    edit.Clear();
    InvalidateChart();
    state_.lastClickX = state_.lastClickY = 0;
    state_.eblTool = false;
    return true;
  }
  // Unlike the bearing line above, removing a ring set leaves its tool switched on.
  if (PPU::SelectFRMLyr::HitsDeleteButton(x, y)) {
    RangeRings().Remove(edit.id);
    edit.Clear();
    InvalidateChart();
    state_.lastClickX = state_.lastClickY = 0;
    return true;
  }
  return false;
}

// A released ring takes the pointer's place, now saved.
void ChartObjectEditing::ReleaseRingDrag() {
  state_.rangeRingDrag = false;
  FRM* set = GrabbedRingSet();
  if (!set) return;
  set->ringGrabbed = false;
  // Compares the last move with the press. A press at (200,150) whose last move is also (200,150)
  // is a click, and the ring is not dragged to the pointer's place.
  if (pointerX_ == pressX_ && pointerY_ == pressY_) return;
  const PointD w = WindowToWorld(MainChart().Snapshot(), pointerX_, pointerY_);
  if (InsideWorld(w)) set->DragRing(ToCm(w));
}

void ChartObjectEditing::BindEblEnd(int32_t x, int32_t y) {
  const bool ownShip = IsOnOwnShip(float(x), float(y));
  // The own ship wins where it overlaps a target, and TakeTargetAt is then not called at all. Both
  // lookups are done before the lines' lock is taken.
  const uint32_t target = ownShip ? kNoMmsi : TakeTargetAt(x, y);
  // Point 0 of an edited line is its origin, as SelectEbl loads it.
  const bool start = dragPointIndex_ == 0;
  EBLs& lines = BearingLines();
  MutexLock lock(lines.mutex);
  for (const auto& line : lines.lines) {
    if (line->id != Edit().id) continue;
    bool& follows = start ? line->originFollowsOwnShip : line->endFollowsOwnShip;
    int32_t& bound = start ? line->originTarget : line->endTarget;
    follows = ownShip;
    // The binding is overwritten on each release, so dropping an end on open water stores
    // kNoTarget and frees it from the ship it followed before.
    bound = ownShip || target == kNoMmsi ? kNoTarget : int32_t(target);
    return;
  }
}

void ChartObjectEditing::BindFrmCentre(int32_t x, int32_t y) {
  const bool ownShip = IsOnOwnShip(float(x), float(y));
  const uint32_t target = ownShip ? kNoMmsi : TakeTargetAt(x, y);
  FRMs& rings = RangeRings();
  MutexLock lock(rings.mutex);
  if (FRM* set = rings.Find(Edit().id)) {
    set->followsOwnShip = ownShip;
    // As with a bearing line's end, a centre released on neither ship stops following whatever it
    // followed.
    set->followedTarget = ownShip || target == kNoMmsi ? kNoTarget : int32_t(target);
  }
}

// A dragged point lands on the snap point and the object is saved at once;
// a failed save puts the points back.
void ChartObjectEditing::DropDraggedPoint() {
  PPU::EditObject& edit = Edit();
  const PointD snap = edit.CursorPoint();
  // The index dates from the press, and the object may have been cleared since, for example by the
  // delete button in the same release. An out-of-range index or a snap point outside the world
  // changes nothing.
  if (!InsideWorld(snap) || dragPointIndex_ < 0 || size_t(dragPointIndex_) >= edit.points.size()) return;
  const std::vector<PointD> before = edit.points;
  edit.points[size_t(dragPointIndex_)] = snap;
  if (!SaveEditedObject(dragPointIndex_)) {
    edit.points = before;
    Toast(kSaveFailed);
  }
}

// Saves the whole edited object by what it is; opens the mark or route
// editor at index after a mark or route save. False when the save failed.
bool ChartObjectEditing::SaveEditedObject(int32_t index) {
  PPU::EditObject& edit = Edit();
  std::vector<IntPoint> points = ToCm(edit.points);
  // The tool flags are tested before the edit target, which may still name a mark or route while a
  // tool is in use.
  if (state_.eblTool) return BearingLines().Move(edit.id, points);
  if (state_.rangeRingTool) return !points.empty() && RangeRings().MoveCentre(edit.id, points.front());
  if (TheChartEditTarget().kind == ChartEditTarget::kUserMark) {
    UserMarkStore& marks = UserMarks();
    // Stays 0 for a mark that is not a circle. The stored radius has to be read back because the
    // edit object holds just the centre of a finished circle.
    double radiusCm = 0;
    bool circle = false;
    {
      MutexLock lock(marks.mutex);
      if (auto it = marks.byId.find(edit.id); it != marks.byId.end() && it->second->kind == 4) {
        circle = true;
        radiusCm = it->second->radius;
      }
    }
    // A circle keeps its radius about the new centre.
    if (circle && !points.empty()) points.resize(1);
    if (!marks.Update(radiusCm, edit.id, points)) return false;
    OpenMarkEditor(index);
    return true;
  }
  if (!SaveLocalRoute(TheChartEditTarget().routeName, points, edit.pointAttributes())) return false;
  OpenRouteEditor(index);
  return true;
}

void ChartObjectEditing::OnChartPress(float x, float y) {
  PPU::EditObject& edit = Edit();
  // While points are being appended, a press must not pick an existing point: the next move would
  // turn the append into a drag.
  if (edit.mode == PPU::kEditModeAppend) return;
  dragPointIndex_ = PickEditPoint(x, y);
  edit.selectedPoint = dragPointIndex_;
  SyncLayerFlags();
}

// One press ends one thing, in this order: the EBL tool, the range-ring tool, then the append or
// drag mode. In the last case the object stays loaded with its points.
void ChartObjectEditing::OnChartRightPress() {
  PPU::EditObject& edit = Edit();
  if (state_.eblTool) {
    edit.Clear();
    state_.eblTool = false;
  } else if (state_.rangeRingTool) {
    edit.Clear();
    state_.rangeRingTool = false;
  } else if (edit.mode != PPU::kEditModeNone) {
    edit.selectedPoint = -1;
    if (edit.enabled) edit.mode = PPU::kEditModeNone;
  }
  InvalidateChart();
  SyncLayerFlags();
}

// ---- Hit tests ------------------------------------------------------------------------

bool ChartObjectEditing::IsOnOwnShip(float x, float y) {
  const ChartViewParams view = MainChart().Snapshot();
  const PointD w = WindowToWorld(view, x, y);
  PointD own;
  if (!OwnShipWorld(own)) return false;
  // The comparison is in metres, so the pixel tolerance is divided by the scale. At a
  // DisplayScale() of 0.5 and 0.02 pixels per metre, 3 units are 6 pixels, or 300 m.
  return std::hypot(w.x - own.x, w.y - own.y) <= UnitsPx(kOwnShipToleranceUnits) / view.scalePxPerM;
}

int32_t ChartObjectEditing::HitTestFrm(float x, float y) {
  if (!state_.rangeRingTool || state_.rulerMode) return -1;
  const ChartViewParams view = MainChart().Snapshot();
  const IntPoint p = ToCm(WindowToWorld(view, x, y));
  // At a DisplayScale() of 0.5 and 0.02 pixels per metre, 1 unit is 2 pixels, 100 m, and so 10000
  // cm.
  const double tolCm = UnitsCm(view, kRingToleranceUnits);
  for (FRM* set : RingSets()) {
    if (set->HitRing(tolCm, p)) return set->id;
  }
  return -1;
}

int32_t ChartObjectEditing::PickEditPoint(float x, float y) {
  PPU::EditObject& edit = Edit();
  const ChartViewParams view = MainChart().Snapshot();
  const double tolPx = UnitsPx(kEditPointToleranceUnits);
  for (size_t i = 0; i < edit.points.size(); ++i) {
    const IntPoint s = view.WorldToScreen(edit.points[i].x, edit.points[i].y);
    // Measured on the screen, so points are equally easy to hit at any zoom. The first point
    // within reach wins, not the nearest, and only a hit drops the multiple selection.
    if (std::hypot(s.x - double(x), s.y - double(y)) < tolPx) {
      edit.selectedIndices.clear();
      return int32_t(i);
    }
  }
  return -1;
}

// ---- Clicks --------------------------------------------------------------------------

bool ChartObjectEditing::ClickEbl(float x, float y) {
  if (state_.rulerMode) return false;
  bool listEmpty = false;
  {
    // The lock ends with this block because EblHit takes the same mutex.
    EBLs& lines = BearingLines();
    MutexLock lock(lines.mutex);
    listEmpty = lines.lines.empty();
  }
  if (!listEmpty) {
    int32_t hitId = 0;
    bool placing = false;
    const bool hit = EblHit(x, y, hitId, placing);
    // EblHit has already selected the placed line, so the click is used up.
    if (hit && !placing) return true;
    if (hit) {
      state_.rangeRingTool = false;
      state_.eblTool = true;
    }
    if (!state_.eblTool) return false;
    PPU::EditObject& edit = Edit();
    // With a line selected and nothing being placed, a click that hits no line deselects it,
    // except on the delete mark. The false below lets the click go on to the dispatcher's later
    // steps.
    if (!edit.points.empty() && edit.mode == PPU::kEditModeNone) {
      if (!OnSelectedEblDeleteMark()) {
        edit.Clear();
        state_.eblTool = false;
        SyncLayerFlags();
      }
      return false;
    }
  }
  return PlaceEblPoint();
}

// Finds the first EBL whose line passes within 1 unit of the point. A line
// still being placed is reported as placing; a placed one is selected.
bool ChartObjectEditing::EblHit(float x, float y, int32_t& hitId, bool& placing) {
  const ChartViewParams view = MainChart().Snapshot();
  const PointD p = WindowToWorld(view, x, y);
  const PointD pCm(p.x * 100.0, p.y * 100.0);
  const double tolCm = UnitsCm(view, kEblToleranceUnits);
  IntPoint origin, end;
  bool hit = false;
  {
    EBLs& lines = BearingLines();
    MutexLock lock(lines.mutex);
    for (const auto& line : lines.lines) {
      // An end not placed yet lies nowhere: a half-placed line is tested
      // as its placed end alone.
      const IntPoint& a = IsUnset(line->origin) ? line->end : line->origin;
      const IntPoint& b = IsUnset(line->end) ? a : line->end;
      // a is unset only when both ends are, since an unset origin was replaced by the end above.
      if (IsUnset(a)) continue;
      if (SegmentDistance(pCm, PointD(a.x, a.y), PointD(b.x, b.y)) > tolCm) continue;
      hit = true;
      hitId = line->id;
      placing = HasUnset(line->origin, line->end);
      // The ends are copied so that SelectEbl can run after the lock is released.
      origin = line->origin;
      end = line->end;
      break;
    }
  }
  if (hit && !placing) SelectEbl(hitId, origin, end);
  return hit;
}

void ChartObjectEditing::SelectEbl(int32_t id, IntPoint origin, IntPoint end) {
  RemoveEditingPanels();
  PPU::EditObject& edit = Edit();
  edit.Clear();
  edit.mode = PPU::kEditModeNone;
  // The order matters: index 0 is the origin and index 1 the end, which is what BindEblEnd
  // assumes.
  edit.points = {CmToM(origin), CmToM(end)};
  edit.id = id;
  edit.kind = PPU::kEditKindLine;
  edit.enabled = true;
  state_.eblTool = true;
  state_.rangeRingTool = false;
  InvalidateChart();
  SyncLayerFlags();
}

// The delete mark of the selected EBL: a square of 3 units just above and to
// the right of its upper end. True when the pointer is on it and it is where
// the click was.
bool ChartObjectEditing::OnSelectedEblDeleteMark() {
  PPU::EditObject& edit = Edit();
  if (edit.points.size() < 2) return false;
  // The pointer comes from the last move and the click from the dispatcher; when they differ, the
  // mark does not count as hit.
  if (pointerX_ != state_.lastClickX || pointerY_ != state_.lastClickY) return false;
  const ChartViewParams view = MainChart().Snapshot();
  const IntPoint a = view.WorldToScreen(edit.points[0].x, edit.points[0].y);
  const IntPoint b = view.WorldToScreen(edit.points[1].x, edit.points[1].y);
  const double s = UnitsPx(kDeleteMarkSideUnits);
  const double gap = UnitsPx(kDeleteMarkGapUnits);
  const double left = std::max(a.x, b.x);
  const double upper = std::min(a.y, b.y) - gap;
  const double px = pointerX_, py = pointerY_;
  // Screen y grows downwards. At a DisplayScale() of 0.5, s is 6 and gap 1; for ends at (100,80)
  // and (140,50), left is 140 and upper 49, so the square covers x 140 to 146 and y 37 to 43.
  return px >= left && px <= left + s && py >= upper - 2 * s && py <= upper - s;
}

bool ChartObjectEditing::PlaceEblPoint() {
  PPU::EditObject& edit = Edit();
  if (!state_.eblTool || edit.mode != PPU::kEditModeAppend) return false;
  int32_t index = -1;
  if (edit.AddPoint(edit.CursorPoint(), index)) {
    // Saved after the first point too, so a half-placed line is already in the store; EblHit
    // handles such lines.
    if (BearingLines().Move(edit.id, ToCm(edit.points))) edit.selectedIndices.clear();
  }
  // A line has two ends, so the second point finishes the placing.
  if (edit.points.size() == 2) edit.mode = PPU::kEditModeNone;
  InvalidateChart();
  SyncLayerFlags();
  // The click counts as taken even when the point was refused or the save failed.
  return true;
}

bool ChartObjectEditing::ClickFrm(float x, float y) {
  const ChartViewParams view = MainChart().Snapshot();
  const PointD w = WindowToWorld(view, x, y);
  const IntPoint p = ToCm(w);
  const double tolCm = UnitsCm(view, kRingToleranceUnits);
  PPU::EditObject& edit = Edit();
  if (!state_.rulerMode) {
    for (FRM* set : RingSets()) {
      // A set can be picked by its centre as well as by a ring. An unset centre is left out of the
      // distance test, but the rings are still tried.
      const bool centreHit =
          !IsUnset(set->centre) && std::hypot(double(set->centre.x) - p.x, double(set->centre.y) - p.y) <= tolCm;
      if (!centreHit && !set->HitRing(tolCm, p)) continue;
      RemoveEditingPanels();
      edit.Clear();
      edit.mode = PPU::kEditModeNone;
      edit.points = {CmToM(set->centre)};
      edit.id = set->id;
      edit.kind = PPU::kEditKindPoint;
      edit.enabled = true;
      edit.selectedPoint = 0;
      state_.rangeRingTool = true;
      state_.eblTool = false;
      InvalidateChart();
      SyncLayerFlags();
      return true;
    }
  }
  // Past this point the click places the centre of a set that has none loaded; with a point
  // already there, it goes on to the next step.
  if (!state_.rangeRingTool || !edit.points.empty()) return false;
  int32_t index = -1;
  if (!edit.AddPoint(edit.CursorPoint(), index)) return false;
  if (RangeRings().MoveCentre(edit.id, ToCm(edit.points.front()))) edit.selectedIndices.clear();
  // A placed set is not left selected: the edit object is emptied while the tool stays on.
  if (edit.points.size() == 1) edit.Clear();
  InvalidateChart();
  SyncLayerFlags();
  return true;
}

void ChartObjectEditing::AddEditPoint(float x, float y) {
  PPU::EditObject& edit = Edit();
  if (!InsideWorld(edit.CursorPoint())) return;
  // A full copy is needed because SaveAddedPoint may itself remove points before it fails.
  const std::vector<PointD> before = edit.points;
  int32_t index = -1;
  // When the edit object takes no point, the click is treated as a pick instead.
  if (!edit.AddPoint(edit.CursorPoint(), index)) {
    PickUserMark(x, y);
    return;
  }
  if (!SaveAddedPoint(index)) {
    edit.points = before;
    Toast(kSaveFailed);
  }
  InvalidateChart();
  SyncLayerFlags();
}

// Saves the object after a point was added at index. A circle takes its
// centre from the first point and its radius from the second; a third point
// is not saved (and not kept).
bool ChartObjectEditing::SaveAddedPoint(int32_t index) {
  PPU::EditObject& edit = Edit();
  if (TheChartEditTarget().kind != ChartEditTarget::kUserMark) {
    if (!SaveLocalRoute(TheChartEditTarget().routeName, ToCm(edit.points), edit.pointAttributes())) return false;
    OpenRouteEditor(index);
    return true;
  }
  double radiusCm = 0;
  if (edit.kind == PPU::kEditKindCircle) {
    if (edit.points.size() > 2) {
      edit.points.pop_back();
      // Reports success so that the caller shows no failure message for the dropped point.
      return true;
    }
    if (edit.points.size() == 2) {
      const PointD a = edit.points[0], b = edit.points[1];
      // Metres become centimetres: a centre at (0,0) and a second point at (30,40) give 50 m,
      // stored as 5000.
      radiusCm = std::hypot(b.x - a.x, b.y - a.y) * 100.0;
      // The second point serves only to measure the radius. Removing it leaves the centre alone to
      // be saved, and ending the append mode completes the circle.
      edit.points.pop_back();
      edit.mode = PPU::kEditModeNone;
    }
  }
  if (!UserMarks().Update(radiusCm, edit.id, ToCm(edit.points))) return false;
  OpenMarkEditor(index);
  if (screens_.startPendingMark) screens_.startPendingMark();
  return true;
}

void ChartObjectEditing::PickUserMark(float x, float y) {
  uiShelf* shelf = EditShelf();
  MarkListPanel* list = nullptr;
  bool editor = false;
  if (shelf) {
    uiShelfModel* model = shelf->shelfModel();
    if (const int32_t i = model->IndexOf(kObjectListPanel); i >= 0) {
      list = dynamic_cast<MarkListPanel*>(model->blocks[size_t(i)]);
      // The list is scrolled into view whether or not the click hits a mark.
      if (size_t(i) < shelf->itemOffsets.size()) shelf->ScrollTo(shelf->itemOffsets[size_t(i)], true);
    } else {
      editor = model->IndexOf(kMarkEditorPanel) >= 0 || model->IndexOf(kRouteEditorPanel) >= 0;
    }
  }
  PPU::EditObject& edit = Edit();
  state_.eblTool = false;
  if (state_.rangeRingTool) {
    state_.rangeRingTool = false;
    edit.Clear();
  }
  SyncLayerFlags();
  // A pick must not disturb an object that is still being edited. A ring set was cleared just
  // above.
  if (edit.enabled) return;
  const ChartViewParams view = MainChart().Snapshot();
  const IntPoint p = ToCm(WindowToWorld(view, x, y));
  const double tolCm = UnitsCm(view, kMarkToleranceUnits);
  int32_t hitId = -1;
  std::vector<PointD> hitPoints;
  {
    UserMarkStore& marks = UserMarks();
    MutexLock lock(marks.mutex);
    // Searched from the back, so where marks overlap the one later in the list wins.
    for (auto it = marks.marks.rbegin(); it != marks.marks.rend(); ++it) {
      if (!HitTestShape(**it, tolCm, p)) continue;
      hitId = (*it)->id;
      for (const IntPoint& q : (*it)->points) hitPoints.push_back(CmToM(q));
      break;
    }
  }
  if (list) {
    list->SelectedMarkIds().clear();
    if (hitId != -1) list->SelectedMarkIds().insert(hitId);
    // Published after a miss as well, so that an empty selection replaces the previous one.
    PlotListSelection().Publish(list->SelectedMarkIds());
  } else if (editor && hitId != -1) {
    edit.points = std::move(hitPoints);
  }
  InvalidateChart();
}

// ---- Editing shelf -------------------------------------------------------------------

uiShelf* ChartObjectEditing::EditShelf() { return dynamic_cast<uiShelf*>(root_.FindView(kEditShelfId)); }

void ChartObjectEditing::RemoveEditingPanels() {
  uiShelf* shelf = EditShelf();
  if (!shelf || !screens_.removePanelBlock) return;
  for (int32_t type : {kObjectListPanel, kMarkEditorPanel, kRoutePanel, kRouteEditorPanel}) {
    screens_.removePanelBlock(*shelf, type);
  }
}

void ChartObjectEditing::OpenMarkEditor(int32_t index) { OpenEditor(kMarkEditorPanel, index); }
void ChartObjectEditing::OpenRouteEditor(int32_t index) { OpenEditor(kRouteEditorPanel, index); }

// Puts the editor of that type into the editing shelf (the mark editor in the
// mark list's place), scrolls to it and selects the point.
void ChartObjectEditing::OpenEditor(int32_t type, int32_t index) {
  uiShelf* shelf = EditShelf();
  if (!shelf) return;
  uiShelfModel* model = shelf->shelfModel();
  int32_t at = model->IndexOf(type);
  // The replaced list goes only after the shelf has given back its views.
  std::unique_ptr<uiBlock> replaced;
  if (at < 0) {
    auto& make = type == kMarkEditorPanel ? screens_.makeMarkEditor : screens_.makeRouteEditor;
    CoordinateEditorPanel* made = make ? make() : nullptr;
    if (!made) return;
    const int32_t listAt = type == kMarkEditorPanel ? model->IndexOf(kObjectListPanel) : -1;
    if (listAt >= 0) {
      // Takes ownership of the old list before it leaves the model, so it survives until the reset
      // after Reload().
      replaced.reset(model->blocks[size_t(listAt)]);
      model->Remove(replaced.get());
      model->Insert(listAt, made);
    } else {
      model->Append(made);
    }
    if (type == kMarkEditorPanel) {
      // The list's index is looked up when the editor closes, since blocks may have moved by then;
      // without a list the shelf scrolls to the top. The captured shelf has to outlive the panel.
      made->onClose = [shelf] {
        const int32_t i = shelf->shelfModel()->IndexOf(kObjectListPanel);
        const bool known = i >= 0 && size_t(i) < shelf->itemOffsets.size();
        shelf->ScrollTo(known ? shelf->itemOffsets[size_t(i)] : 0, true);
      };
    }
    at = model->IndexOf(type);
  }
  shelf->Reload();
  replaced.reset();
  shelf->Rebuild();
  // The offset is read after Rebuild(), and the bound check skips the scroll when the shelf has no
  // offset for the block.
  if (size_t(at) < shelf->itemOffsets.size()) shelf->ScrollTo(shelf->itemOffsets[size_t(at)], true);
  auto* editor = dynamic_cast<CoordinateEditorPanel*>(model->blocks[size_t(at)]);
  if (editor) {
    editor->ResetSelection();
    editor->SelectPoint(index);
  }
  PPU::EditObject& edit = Edit();
  edit.selectedIndices.clear();
  // An index of -1 opens the editor with no point selected in the edit object.
  if (index != -1) edit.SelectPointIndex(index);
  root_.redraw = true;
  InvalidateChart();
}

// ---- Shared flags --------------------------------------------------------------------

// The layers read the window's flags from their own copies.
void ChartObjectEditing::SyncLayerFlags() {
  // Copies one way only. A change to the state or to dragPointIndex_ reaches the layers with the
  // next call, so methods that change them call this after their last change.
  PPU::EblSelected = state_.eblTool;
  PPU::RangeRingsSelected = state_.rangeRingTool;
  PPU::PointerOverRing = state_.rangeRingHover;
  PPU::PointerDown = state_.leftButtonDown;
  PPU::RingGrabbed = state_.rangeRingDrag;
  PPU::CoordinatePanelClosed = state_.objectsDraggable;
  PPU::CursorSnapped = state_.snapped;
  PPU::DragPointIndex = dragPointIndex_;
}

void ChartObjectEditing::Toast(const char* utf8) { root_.ShowToast(utf8); }

}  // namespace Velmar
