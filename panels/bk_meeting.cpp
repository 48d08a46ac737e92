/*
 * Drives the encounter prediction from a panel and lists the ships it reports. Build creates the
 * views once, and later changes come from three sides: clicks and typing, settings taken over from
 * another process, and painting, which polls the prediction's snapshot. The on/off state and the
 * safe distance live in the globals MeetingPoint and MeetingRad, which the views mirror. Build
 * must run before the block paints with the prediction on, since the paint handler refreshes the
 * list view that Build creates.
 */
#include "panels/bk_meeting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app_settings.h"
#include "app/chart_ui_state.h"
#include "app/layer_factory.h"
#include "app/settings_follow.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "core/geodesy.h"
#include "core/kv_table.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "nav/nav_queries.h"
#include "nav/quantity_format.h"
#include "nav/route_snapshot.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "net/async_task.h"
#include "net/task_manager.h"
#include "panels/bk_meeting_item.h"
#include "panels/block_layout.h"
#include "panels/info_block.h"
#include "s52/canvas.h"
#include "ui/closable_title.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/label_text.h"
#include "ui/root.h"
#include "ui/slider_view.h"
#include "ui/switch_view.h"
#include "ui/trans_shelf.h"
#include "view/chart.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::ShipMeeting::ShipInfo;
using Velmar::ShipMeeting::Snapshot;

constexpr Velmar::Color kBackground{75, 73, 59, 232};
constexpr Velmar::Color kButtonFill{80, 73, 119, 232};
constexpr Velmar::Color kButtonHover{0, 162, 232, 200};
constexpr Velmar::Color kButtonPressed{0, 120, 232, 200};
constexpr Velmar::Color kHeaderFill{48, 32, 56, 208};
constexpr double kMinLegM = 100;
constexpr float kMaxSimulatedKn = 25;
// A refresh needs more than this many milliseconds since the last one; exactly 2000 still waits.
constexpr int64_t kRefreshMs = 2000;

// Held in a function-local static, so it is constructed on first use and shared by every meeting
// block.
std::function<Snapshot()>& SnapshotSource() {
  static std::function<Snapshot()> source;
  return source;
}

Snapshot CurrentSnapshot() {
  return SnapshotSource() ? SnapshotSource()() : Velmar::ShipMeeting::TheEncounters().GetSnapshot();
}

// A ship is listed when it meets the own ship or has an event at the
// waypoint of interest.
bool Listed(const ShipInfo& s) { return s.hasMeeting || s.waypointEvent != 0; }

int64_t& LastRefreshMs() {
  static int64_t last = 0;
  return last;
}

// The speed over ground in mm/s, -1 when unknown.
int32_t OwnSogMmPerS() {
  // The speed is the fourth status value. A shorter list, a negative value or one above the
  // largest accepted speed counts as unknown, so callers need to test only for a negative result.
  const std::vector<int32_t> status = Velmar::GetOwnShipStatus();
  if (status.size() < 4 || status[3] < 0 || status[3] > Velmar::kLargestSogMmPerS) return -1;
  return status[3];
}

std::u16string OwnSpeedText() {
  const int32_t sog = OwnSogMmPerS();
  return sog < 0 ? u"---" : Velmar::FormatSpeed(sog / 1000.0);
}

std::u16string WaypointText() {
  // The waypoint is the fourth of exactly six monitor texts. Any other count is treated like the
  // text "-1", and both show as dashes.
  const std::vector<std::string> texts = Velmar::GetRouteMonitorTexts();
  const std::string text = texts.size() == 6 ? texts[3] : "-1";
  return text == "-1" ? u"---" : Velmar::ToWide(text);
}

std::string OneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// MeetingRad and the prediction's range are one value.
void SetMeetingRadius(double nm) {
  // Both copies are written here so that the distance shown and stored cannot drift from the one
  // the prediction uses.
  Velmar::MeetingRad = nm;
  Velmar::ShipMeeting::TheEncounters().meetingRangeNm = nm;
}

// A step run at the task manager's next completion pump.
class DeferredStep : public Velmar::AsyncTask {
 public:
  explicit DeferredStep(std::function<void()> step) : step_(std::move(step)) {}
  void Complete() override { step_(); }

 private:
  std::function<void()> step_;
};

Velmar::uiSwitch* MakeSwitch(uint32_t id, uint32_t below) {
  auto* s = new Velmar::uiSwitch();
  s->id = id;
  PlaceView(s, EdgeOf(0, 1, 1, -5), FixedMm(10), EdgeOf(below, 1, 0, 1), FixedMm(6));
  s->OnDoubleClick = &Velmar::NoOperation<float, float>;
  // The colours are set again at each paint, so a change of colour scheme shows without rebuilding
  // the switch.
  HookPaint(s, [](Velmar::uiView* v, Canvas*) {
    auto* sw = static_cast<Velmar::uiSwitch*>(v);
    sw->knobColor = SchemeColorOf(SchemeColor::kForeground);
    sw->onColor = SchemeColorOf(SchemeColor::kAccent);
  });
  return s;
}

// The paint handler keeps the bare pointer, so text must outlive the view; the callers pass string
// literals. The label takes its top and bottom from the switch, which it names by id.
Velmar::uiView* MakeSwitchLabel(uint32_t id, uint32_t switchId, const char16_t* text) {
  auto* v = new Velmar::uiView();
  v->id = id;
  PlaceView(v, EdgeOf(0, 0, 0, 2.5f), EdgeOf(switchId, 0, 1, -0.5f), EdgeOf(switchId, 0), EdgeOf(switchId, 1, 1));
  v->OnDraw = [text](Velmar::uiView* view, Canvas* c) {
    const Velmar::RectF& f = view->frame;
    if (f.bottom <= f.top) return;
    c->SetFont(u"Consolas", 0.68f * (f.bottom - f.top), false, false);
    c->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
    DrawTextLeft(c, text, f.left, f.top, f.bottom);
  };
  return v;
}

}  // namespace

void SetMeetingSnapshotSource(std::function<Snapshot()> source) { SnapshotSource() = std::move(source); }
void ResetMeetingRefreshTime() { LastRefreshMs() = 0; }

bool MeetingRouteQualifies(const Velmar::ShipMeeting::RouteInfo& route) {
  if (route.points.size() < 2) return false;
  for (size_t i = 0; i + 1 < route.points.size(); ++i) {
    // Each leg's length is stored with its starting point, so the last point's value is not looked
    // at. Legs of 500 m and 100 m fail, as 100 is not above the limit, and the negated comparison
    // also refuses a NaN length.
    if (!(route.points[i].legDistance > kMinLegM)) return false;
  }
  return true;
}

BkMeeting::BkMeeting() {
  pack.rootGroup().OnDraw = [this](Velmar::uiView* v, Canvas* c) {
    const Velmar::RectF& f = v->frame;
    if (f.right > f.left && f.bottom > f.top) {
      c->SetFillColor(kBackground);
      c->DrawRect(f, 0);
    }
    if (Velmar::MeetingPoint) RefreshList();
  };
  // The handler captures this, so the connection is kept and must be cut in the destructor. Other
  // settings keys are ignored.
  settingsListener_ =
      Velmar::SettingsFollower::Instance().taken.Connect([this](const std::set<std::string, std::less<>>& keys) {
        if (keys.count(Velmar::Key::kMeetingPoint) != 0 || keys.count(Velmar::Key::kMeetingRad) != 0) {
          ShowStoredSettings();
        }
      });
}

BkMeeting::~BkMeeting() {
  // Disconnecting comes first, so no settings change can call into a block that is being torn
  // down. The views can still be reached below, because the pack is destroyed after this body has
  // run.
  Velmar::SettingsFollower::Instance().taken.Disconnect(settingsListener_);
  *alive_ = false;
  EnableSimulationControls(false);
  Velmar::ShipMeeting::Encounters& e = Velmar::ShipMeeting::TheEncounters();
  e.trialManoeuvre = 0;
  e.simulatedSpeedKn = 0.0;
  onClose = nullptr;
}

float BkMeeting::Height() const { return shelf ? shelf->frame.bottom - shelf->frame.top : 0; }

// Each builder places its views below ones from the step before by id, so the order here follows
// the layout from top to bottom. The last two calls need the switches, slider, buttons and list to
// exist.
void BkMeeting::Build() {
  AddBlockTitle(pack, u"会遇", [this] { Close(); });
  BuildSwitches();
  BuildRows();
  BuildButtons();
  EnableSimulationControls(Velmar::MeetingPoint);
  ReloadList();
}

void BkMeeting::BuildSwitches() {
  switch_ = MakeSwitch(kSwitchId, FormTitle::kDefaultId);
  switch_->on = Velmar::MeetingPoint;
  switch_->OnClick = [this](Velmar::uiView*, float, float) { OnPredictionClick(); };
  pack.AddView(switch_);
  pack.AddView(MakeSwitchLabel(kSwitchLabelId, kSwitchId, u"开启"));
}

void BkMeeting::BuildRows() {
  struct RowSpec {
    uint32_t id, below;
    float gapMm;
    const char16_t *label, *unit;
    bool readOnly;
  };
  // Each row hangs below the view named in its second column, so moving a row means relinking the
  // one after it.
  const RowSpec rows[] = {{kSpeedRowId, kSwitchId, 1, u"本船速度:", u"kn", true},
                          {kWaypointRowId, kSpeedRowId, 0.5f, u"转向点:", u"", true},
                          {kSafeRowId, kWaypointRowId, 0.5f, u"安全距离:", u"nm", false}};
  for (const RowSpec& r : rows) {
    auto* row = new Velmar::LabelText(r.readOnly);
    row->id = r.id;
    row->firstChildId = r.id;
    row->label = r.label;
    row->unit = r.unit;
    row->labelAlign = 0;
    PlaceView(row, EdgeOf(0, 0, 0, 0.5f), EdgeOf(0, 1, 1), EdgeOf(r.below, 1, 0, r.gapMm), FixedMm(8));
    if (r.id == kSpeedRowId) {
      row->value = OwnSpeedText();
      // The speed is read again at every paint. The waypoint text has no such hook and changes
      // through SetWaypointRow.
      HookPaint(row, [](Velmar::uiView* v, Canvas*) { static_cast<Velmar::LabelText*>(v)->value = OwnSpeedText(); });
    } else if (r.id == kWaypointRowId) {
      row->value = Velmar::MeetingPoint ? WaypointText() : u"---";
    } else {
      row->value = Velmar::ToWide(OneDecimal(Velmar::MeetingRad));
      row->OnValueChanged = [this](std::u16string text) { SetSafeDistance(text); };
    }
    pack.AddView(row);
    row->BuildChildren();
  }
  SetSafeFieldEnabled(Velmar::MeetingPoint);

  simSwitch_ = MakeSwitch(kSimSwitchId, kSafeRowId);
  simSwitch_->OnClick = [this](Velmar::uiView*, float, float) { ToggleSimulation(); };
  pack.AddView(simSwitch_);
  pack.AddView(MakeSwitchLabel(kSimLabelId, kSimSwitchId, u"模拟操船"));

  slider_ = new Velmar::uiSliderView();
  slider_->id = kSliderId;
  slider_->min = 0;
  slider_->max = kMaxSimulatedKn;
  slider_->value = 0;
  slider_->enabled = false;
  PlaceView(slider_, EdgeOf(0, 0, 0, 0.5f), EdgeOf(0, 1, 1, -0.5f), EdgeOf(kSimLabelId, 1, 0, 1), FixedMm(16));
  slider_->OnChanging = [this](float v) { OnSpeedSlider(v); };
  slider_->OnStep = [this](float v) { OnSpeedSlider(v); };
  slider_->OnDragEnd = [this](float v) { OnSpeedSlider(v); };
  pack.AddView(slider_);
}

void BkMeeting::BuildButtons() {
  const Velmar::Color fg = SchemeColorOf(SchemeColor::kForeground);
  TextView* next = MakeTextView(kNextId, 0.5f, false, kAlignCentre);
  TextView* reset = MakeTextView(kResetId, 0.5f, false, kAlignCentre);
  next->text = u"下一个转向点";
  reset->text = u"重置转向点";
  for (TextView* b : {next, reset}) {
    b->textColor = fg;
    b->backgroundColor = kButtonFill;
    b->hoverColor = kButtonHover;
    b->pressedColor = kButtonPressed;
  }
  PlaceView(next, EdgeOf(0, 0), EdgeOf(0, 0.5f, 1), EdgeOf(kSliderId, 1, 0, 0.5f), FixedMm(8));
  PlaceView(reset, EdgeOf(kNextId, 1, 0, 0.5f), EdgeOf(0, 1, 1), EdgeOf(kSliderId, 1, 0, 0.5f), FixedMm(8));
  next->OnClick = [this](Velmar::uiView*, float, float) { NextWaypoint(); };
  reset->OnClick = [this](Velmar::uiView*, float, float) { ResetWaypoint(); };
  pack.AddView(next);
  pack.AddView(reset);
  // A selected index of -1 means that no waypoint has been chosen by hand, and the reset button
  // then starts out grey.
  int32_t current = -1, selected = -1;
  Velmar::ShipMeeting::TheEncounters().WaypointIndices(current, selected);
  ShowResetSelected(selected != -1);

  auto* header = new Velmar::uiView();
  header->id = kHeaderId;
  PlaceView(header, EdgeOf(0, 0), EdgeOf(0, 1, 1), EdgeOf(kNextId, 1, 0, 1), FixedMm(6));
  header->OnDraw = [](Velmar::uiView* v, Canvas* c) {
    const Velmar::RectF& f = v->frame;
    if (f.right <= f.left || f.bottom <= f.top) return;
    c->SetFillColor(kHeaderFill);
    c->DrawRect(f, 0);
    c->SetFont(u"Consolas", 0.7f * (f.bottom - f.top), false, false);
    c->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
    DrawTextCentred(c, u"会遇列表", f.left, f.right, f.top, f.bottom);
  };
  pack.AddView(header);

  list_ = new TransShelf();
  list_->id = kListId;
  // The list's line (its scroll bar while it moves): opaque grey.
  list_->barColor = Velmar::Color(128, 128, 128, 255);
  // The bottom edge is tied to the pack's own, so the list takes whatever height the rows above
  // leave.
  PlaceView(list_, EdgeOf(0, 0), EdgeOf(0, 1, 1), EdgeOf(kHeaderId, 1, 0, 0.5f), EdgeOf(0, 1, 1));
  pack.AddView(list_);
}

// Changes the colour alone; whether the button reacts to clicks is set separately by the callers.
void BkMeeting::ShowResetSelected(bool selected) {
  auto* reset = static_cast<TextView*>(pack.FindView(kResetId));
  if (!reset) return;
  reset->backgroundColor = selected ? kButtonFill : SchemeColorOf(SchemeColor::kGrey);
}

void BkMeeting::EnableSimulationControls(bool on) {
  // The destructor calls this too, possibly on a block that was never built, where simSwitch_ and
  // slider_ are still null.
  if (!pack.FindView(kSimSwitchId)) return;
  simSwitch_->enabled = on;
  slider_->enabled = on;
  slider_->value = 0;
  for (uint32_t id : {kNextId, kResetId}) {
    if (Velmar::uiView* v = pack.FindView(id)) v->enabled = on;
  }
}

void BkMeeting::SetSafeFieldEnabled(bool on) {
  // The row's edit field is looked up as the row id plus 2, that is 1204. Changing the row's id or
  // its child numbering affects every such lookup.
  if (Velmar::uiView* field = pack.FindView(kSafeRowId + 2)) field->enabled = on;
}

// Copies the globals into the views and does not start or stop the prediction itself. Switching
// off also ends a running simulation, as its switch would otherwise stay on while disabled.
void BkMeeting::ShowStoredSettings() {
  if (switch_ == nullptr) return;  // not built yet: Build shows them
  const bool on = Velmar::MeetingPoint;
  switch_->on = on;
  if (!on && simSwitch_ != nullptr) {
    simSwitch_->on = false;
    Velmar::ShipMeeting::TheEncounters().trialManoeuvre = 0;
  }
  EnableSimulationControls(on);
  SetSafeFieldEnabled(on);
  SetWaypointRow(on ? WaypointText() : u"---");
  if (auto* field = dynamic_cast<Velmar::uiEditView*>(pack.FindView(kSafeRowId + 2))) {
    // The flag makes SetSafeDistance ignore the change notice that setting the text can raise.
    // Without it a distance of 0.27, shown as "0.3", would be taken as typed and stored as 0.3.
    restoringSafeText_ = true;
    field->SetText(Velmar::ToWide(OneDecimal(Velmar::MeetingRad)));
    restoringSafeText_ = false;
  }
  if (on) {
    ReloadList();
  } else {
    ClearList();
  }
  if (Velmar::uiRoot* root = pack.root()) root->redraw = true;
}

void BkMeeting::SetWaypointRow(const std::u16string& text) {
  if (auto* row = dynamic_cast<Velmar::LabelText*>(pack.FindView(kWaypointRowId))) row->value = text;
}

void BkMeeting::OnPredictionClick() {
  switch_->on = !switch_->on;
  std::weak_ptr<bool> alive = alive_;
  // The step reads the switch when it runs, not when it was posted: two quick clicks queue two
  // steps, and both apply the final position. The weak token keeps a step from touching a
  // destroyed block.
  Velmar::TaskManager::Instance().Post(std::make_unique<DeferredStep>([this, alive] {
    const std::shared_ptr<bool> token = alive.lock();
    if (token && *token) ApplyPrediction();
  }));
}

void BkMeeting::ApplyPrediction() {
  Velmar::ShipMeeting::Encounters& e = Velmar::ShipMeeting::TheEncounters();
  const bool on = switch_->on;
  if (!on) {
    simSwitch_->on = false;
    e.trialManoeuvre = 0;
    EnableSimulationControls(false);
    e.Stop();
  } else {
    // A route that does not qualify puts the switch back and leaves at once, so Start is not
    // called and nothing is written to the settings store.
    if (!MeetingRouteQualifies(Velmar::ShipMeeting::ActiveRouteSnapshot())) {
      if (Velmar::uiRoot* root = pack.root()) root->ShowToast("没有本船航线");
      Velmar::MeetingPoint = false;
      switch_->on = false;
      return;
    }
    e.Start();
    Velmar::ShipMeeting::PrepareRoute();
  }
  Velmar::KvTable& store = Velmar::SettingsStore();
  // With the store closed the choice still takes effect, but it is not saved.
  if (store.IsOpen()) {
    store.Set("MeetingPoint", on ? "1" : "0");
    store.SetDouble("MeetingRad", Velmar::MeetingRad);
  }
  // Has to be set before ReloadList, which adds rows only while this is true.
  Velmar::MeetingPoint = on;
  if (on) {
    ReloadList();
  } else {
    ClearList();
  }
  EnableSimulationControls(on);
  SetSafeFieldEnabled(on);
  SetWaypointRow(on ? WaypointText() : u"---");
  if (Velmar::uiRoot* root = pack.root()) root->redraw = true;
}

void BkMeeting::SetSafeDistance(const std::u16string& text) {
  const std::string narrow = Velmar::ToNarrow(text);
  // Every keystroke lands here: an emptied field, or a lone point, is still
  // being typed and takes nothing yet.
  if (restoringSafeText_ || narrow.empty() || narrow == ".") return;
  const std::optional<double> nm = Velmar::DecimalText(narrow);
  // Text that is no number and a number outside the range take the same way out: a toast, then the
  // old distance back in the field. An accepted value goes to both copies and, if the store is
  // open, to the settings.
  if (nm && Velmar::Ranges::kSafeDistanceNm.Holds(*nm)) {
    SetMeetingRadius(*nm);
    Velmar::KvTable& store = Velmar::SettingsStore();
    if (store.IsOpen()) store.SetDouble("MeetingRad", *nm);
    return;
  }
  // The distance in force stays, and the field shows it again.
  if (Velmar::uiRoot* root = pack.root()) root->ShowToast(Velmar::Ranges::kSafeDistanceNm.refusal);
  if (auto* field = dynamic_cast<Velmar::uiEditView*>(pack.FindView(kSafeRowId + 2))) {
    restoringSafeText_ = true;
    field->SetText(Velmar::ToWide(OneDecimal(Velmar::MeetingRad)));
    restoringSafeText_ = false;
  }
}

void BkMeeting::ToggleSimulation() {
  Velmar::ShipMeeting::Encounters& e = Velmar::ShipMeeting::TheEncounters();
  simSwitch_->on = !simSwitch_->on;
  const bool on = simSwitch_->on;
  e.trialManoeuvre = on ? 1 : 0;
  slider_->enabled = on;
  slider_->value = 0;
  // Switching off zeroes the simulated speed and drops the results computed with it, so the list
  // does not keep showing simulated meetings.
  if (!on) {
    e.simulatedSpeedKn = 0.0;
    e.ClearResults();
    return;
  }
  const int32_t sog = OwnSogMmPerS();
  // From mm/s to knots: 5144 mm/s is 5.144 m/s, or about 10 kn. An unknown speed starts the slider
  // at 0, and 15000 mm/s, about 29 kn, is capped at the slider's 25.
  const double kn = sog < 0 ? 0 : sog / 1000.0 * 3600 / Velmar::kMetresPerNm;
  slider_->value = float(std::min<double>(kn, kMaxSimulatedKn));
}

void BkMeeting::OnSpeedSlider(float knots) {
  Velmar::ShipMeeting::Encounters& e = Velmar::ShipMeeting::TheEncounters();
  // Results for the previous speed no longer apply, so they are dropped whenever the slider
  // reports a value.
  e.ClearResults();
  e.simulatedSpeedKn = double(knots);
}

void BkMeeting::NextWaypoint() {
  Velmar::ShipMeeting::Encounters& e = Velmar::ShipMeeting::TheEncounters();
  int32_t current = -1, selected = -1;
  e.WaypointIndices(current, selected);
  // The first press starts from the current waypoint and later ones from the selected one: with
  // current 3 and nothing selected, two presses give 4 and then 5. If the index is refused, the
  // selection and the reset button stay as they were.
  if (!e.SetSelectedWaypoint(selected == -1 ? current + 1 : selected + 1)) {
    if (Velmar::uiRoot* root = pack.root()) root->ShowToast("切换转向点失败");
    return;
  }
  if (Velmar::uiView* reset = pack.FindView(kResetId)) reset->enabled = true;
  ShowResetSelected(true);
}

void BkMeeting::ResetWaypoint() {
  // Passing -1 drops the manual choice, so the next press of the other button counts from the
  // current waypoint again.
  Velmar::ShipMeeting::TheEncounters().SetSelectedWaypoint(-1);
  if (Velmar::uiView* reset = pack.FindView(kResetId)) reset->enabled = false;
  ShowResetSelected(false);
}

void BkMeeting::Close() { CloseShelfBlock(*this, onClose); }

// Rows belong to this block's code, not to the model: each is taken out of the model and the shelf
// reloaded before the row is deleted, so the shelf does not keep a pointer to freed memory.
void BkMeeting::ClearList() {
  Velmar::uiShelfModel& model = *list_->shelfModel();
  while (!model.blocks.empty()) {
    Velmar::uiBlock* row = model.blocks.back();
    model.Remove(row);
    list_->Reload();
    delete row;
  }
  list_->Reload();
}

// Rebuilds from nothing, without the time limit of RefreshList. An invalid snapshot leaves the
// list empty.
void BkMeeting::ReloadList() {
  ClearList();
  const Snapshot snapshot = CurrentSnapshot();
  if (snapshot.valid && Velmar::MeetingPoint) {
    for (const ShipInfo& s : snapshot.ships) {
      if (Listed(s)) AddRow(s);
    }
  }
  list_->Reload();
}

void BkMeeting::RefreshList() {
  const int64_t now = Velmar::GetClock().SteadyMs();
  if (now - LastRefreshMs() <= kRefreshMs) return;
  // Stamped before the snapshot is looked at, so an invalid one also waits out the full interval
  // before the next try.
  LastRefreshMs() = now;
  const Snapshot snapshot = CurrentSnapshot();
  if (!snapshot.valid || !Velmar::MeetingPoint) {
    ClearList();
    return;
  }
  Velmar::uiShelfModel& model = *list_->shelfModel();
  std::vector<Velmar::uiBlock*> gone;
  // Walks backwards because Remove shrinks the vector; the indices still to be visited stay valid.
  // Removed rows are collected and not yet deleted.
  for (size_t i = model.blocks.size(); i-- > 0;) {
    auto* row = static_cast<BkMeetingItem*>(model.blocks[i]);
    const bool listed = std::any_of(snapshot.ships.begin(), snapshot.ships.end(),
                                    [row](const ShipInfo& s) { return s.mmsi == row->record.mmsi; });
    if (!listed) {
      model.Remove(row);
      gone.push_back(row);
    }
  }
  bool changed = !gone.empty();
  for (const ShipInfo& s : snapshot.ships) {
    if (!Listed(s)) continue;
    BkMeetingItem* found = nullptr;
    for (size_t i = model.blocks.size(); i-- > 0 && !found;) {
      auto* row = static_cast<BkMeetingItem*>(model.blocks[i]);
      if (row->record.mmsi == s.mmsi) found = row;
    }
    if (found) {
      // Replacing the record is enough for a known ship, as its card copies the record at each
      // paint; no reload is needed.
      found->record = s;
    } else {
      AddRow(s);
      changed = true;
    }
  }
  if (changed) list_->Reload();
  // Deleted only after the reload, when the shelf has let go of the removed rows.
  for (Velmar::uiBlock* row : gone) delete row;
}

void BkMeeting::AddRow(const ShipInfo& record) {
  auto* row = new BkMeetingItem();
  // A row that the model refuses is still owned here and must be deleted.
  if (!list_->shelfModel()->Append(row)) {
    delete row;
    return;
  }
  // Set before Build, which copies the record into the card.
  row->record = record;
  row->Build();
  row->onSelect = [this](ShipInfo r) { FocusShip(r); };
}

void BkMeeting::FocusShip(const ShipInfo& record) {
  bool known = false;
  double x = 0, y = 0;
  {
    // The lock covers the pick and the lookup. The position is copied out because the target
    // pointer must not be used once the lock is released, and the chart calls below run without
    // it.
    Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
    Velmar::g_targetRegistry.pickedMmsi = record.mmsi;
    if (const Velmar::Target* t = Velmar::g_targetRegistry.Find(record.mmsi)) {
      known = true;
      x = t->x;
      y = t->y;
    }
  }
  Velmar::Chart& chart = Velmar::MainChart();
  // Kinds 3 and 4 centre on the target's own position, the others on the predicted meeting
  // position. Without a known target or a meeting the chart stays where it is.
  if (record.kind == 3 || record.kind == 4) {
    if (known) chart.CenterOnWorld(x, y);
  } else if (record.hasMeeting) {
    chart.CenterOnWorld(record.meetX, record.meetY);
  }
  chart.Invalidate(false);
  if (known && Velmar::MapTipShower()) {
    // The snapshot is taken after the centring, so the tip opens at the target's new place on the
    // screen.
    const Velmar::IntPoint p = chart.Snapshot().WorldToScreen(x, y);
    Velmar::MapTipShower()(record.mmsi, float(p.x), float(p.y));
  }
  Velmar::TheChartUiState().followOwnShip = false;
}

}  // namespace UI
