/*
 * Runs the history playback bar and the switch between live data and playback. Playback::Open
 * creates the bar and enters playback mode, and the bar's destructor returns to live data, so the
 * mode lasts as long as the bar does. The buttons drive the history player, while the chosen file
 * and start time sit in a session state shared with the mode functions. Painting the time text is
 * what keeps the bar current: it refreshes the clock, file name and slider, and notices the end of
 * the replay.
 */
#include "screens/info/playback.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "app/app_settings.h"
#include "app/settings_targets.h"
#include "app/shell_settings_targets.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "core/time_util.h"
#include "nav/history_hooks.h"
#include "nav/history_playback.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "nav/ship_meeting.h"
#include "nav/source_suspension.h"
#include "s52/canvas.h"
#include "screens/info/card_anchors.h"
#include "screens/info/his_db_form.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "ui/selection_form.h"
#include "ui/slider_view.h"
#include "ui/view_paint.h"
#include "view/chart.h"

namespace Velmar {

// One state for the whole process, created at first use. Entering playback mode fills it, and
// leaving sets it back to its defaults.
PlaybackSessionState& PlaybackSession() {
  static PlaybackSessionState session;
  return session;
}

void EnterPlaybackMode(SettingsTargets& targets) {
  // A second call changes nothing, so the file and start time already chosen survive it.
  if (History::PlaybackMode()) return;
  ClearCursorPoint();
  MainChart().Invalidate(false);
  // Said first: the silence that follows is the program's, not the source's.
  SayLiveSourcesSuspended("history playback");
  // The live inputs are silenced before the targets and own ship are cleared further down;
  // otherwise they could fill the cleared state again with live data.
  targets.SetClientSuspended(SettingsClient::kTargetServer, true);
  targets.SetClientSuspended(SettingsClient::kWifiNmea, true);
  // A live receiver on the serial port would move the replayed own ship.
  targets.StopSerialPort();
  History::StopPlayback();
  // Stops the recorder before anything is cleared, starts the playback
  // clock at the wall clock's second and lists the day files.
  History::EnterPlaybackMode();
  ClearTargets();
  ResetOwnShip();
  ShipMeeting::TheEncounters().ClearResults();
  PlaybackSessionState& s = PlaybackSession();
  ListHistoryFiles(s.files);
  // The last file of the list is preselected. With no files the name stays empty, which TogglePlay
  // answers by asking for a file.
  s.selectedFile = s.files.empty() ? std::string() : s.files.back();
  s.startHour = 0;
  s.startMinute = 0;
}

void LeavePlaybackModeForLive(SettingsTargets& targets) {
  // Does nothing outside playback mode, so destroying a bar that never entered it leaves the live
  // data alone.
  if (!History::PlaybackMode()) return;
  ClearCursorPoint();
  // Stops the player and the clock and starts the recorder again.
  History::LeavePlaybackMode();
  // Replayed ships and the replayed own ship go before the live inputs are applied again, so the
  // two do not mix on the chart.
  ClearTargets();
  ResetOwnShip();
  PlaybackSession() = PlaybackSessionState{};
  SayLiveSourcesResumed();
  // The live inputs are brought back from the current settings, not from a state remembered on
  // entry, so a setting changed during playback takes effect here.
  const AppSettings& settings = AppSettings::Instance();
  settings.ApplyAisEnabled(targets);
  settings.ApplyPositionDevice(targets);
}

}  // namespace Velmar

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;
using Velmar::uiView;

constexpr uint32_t kBarFillWord = 0xe83b494b;
constexpr uint32_t kToolBarId = 101;
constexpr uint32_t kChartToolPanelId = 1017;
constexpr uint32_t kSidePanelId = 119;
constexpr float kBarHeightUnits = 15;
constexpr float kTwoRowsBelowUnits = 110;
constexpr float kGlyphUnits = 2;
constexpr float kCloseHalfUnits = 1.2f;

// Null selects the shell's own targets. The object is not owned, and the bar's destructor still
// uses it, so it must outlive any open bar.
Velmar::SettingsTargets* g_targets = nullptr;

struct SpeedChoice {
  const char16_t* text;
  float value;
};
// The values are narrowed to one byte for the player, so a new entry has to be a whole number from
// 1 to 255. An entry of 256 would run at speed 1.
constexpr SpeedChoice kSpeeds[] = {{u"1x", 1},   {u"2x", 2},   {u"4x", 4},   {u"8x", 8},
                                   {u"16x", 16}, {u"32x", 32}, {u"64x", 64}, {u"128x", 128}};

Velmar::Color Scheme(SchemeColor slot) { return SchemeColorOf(slot); }

// The fill and text colours of a button at paint time.
void ButtonColours(TextView* b) {
  // Colours are looked up at each paint, so a changed colour scheme or enabled flag shows without
  // rebuilding the button.
  b->pressedColor = Scheme(SchemeColor::kSlatePanel);
  b->textColor = Scheme(SchemeColor::kForeground);
  b->backgroundColor = b->enabled ? Scheme(SchemeColor::kSlatePanel) : Scheme(SchemeColor::kGrey);
}

// The caller owns the new view until a pack accepts it.
TextView* NewText(uint32_t controlId, const char16_t* text) {
  auto* t = new TextView();
  t->id = controlId;
  t->text = text;
  t->fontSizeFactor = 0.8f;
  t->fontFamily = std::u16string(Velmar::Str::kFontArialNarrow);
  return t;
}

}  // namespace

void Playback::SetTargets(Velmar::SettingsTargets* targets) { g_targets = targets; }

Velmar::SettingsTargets& Playback::Targets() { return g_targets ? *g_targets : Velmar::ShellSettingsTargets(); }

Playback::Playback() {
  id = kBarId;
  beforePaint = [](uiView* v, Canvas* c) {
    c->SetFillColor(ColorFromWord(kBarFillWord));
    c->DrawRect(v->frame, 0);
  };
  OnDoubleClick = &Velmar::NoOperation<float, float>;
  // The layout handler already in place is kept and runs first; FollowWidth then works from the
  // frame it leaves.
  OnLayout = [previous = OnLayout](uiView* v) {
    if (previous) previous(v);
    static_cast<Playback*>(v)->FollowWidth();
  };
}

// Whichever way the bar is destroyed, including a failed Open, live data comes back here.
Playback::~Playback() { Velmar::LeavePlaybackModeForLive(Targets()); }

void Playback::Open(uiView* clicked) {
  Velmar::uiRoot* r = clicked ? clicked->root() : nullptr;
  if (!r) return;
  if (Velmar::g_ownShip.boarding()) {
    r->ShowToast("请先退出虚拟登船");
    return;
  }
  // A second bar would be refused, and destroying it would leave playback
  // mode under the bar still shown.
  if (r->FindView(kBarId)) return;
  // The bar is created before the mode is entered, so deleting it on the failure path below also
  // undoes EnterPlaybackMode.
  auto* bar = new Playback();
  Velmar::EnterPlaybackMode(Targets());
  uiView* toolBar = r->FindView(kToolBarId);
  uiView* toolPanel = r->FindView(kChartToolPanelId);
  // The bar spans from the tool bar's right edge to the tool panel's left edge. Where one of them
  // is not found, the matching edge of the root is used.
  TieEdge(bar, 0, 0, toolBar ? toolBar : &r->rootGroup(), toolBar ? 1.0f : 0.0f, 0);
  TieEdge(bar, 1, 1, toolPanel ? toolPanel : &r->rootGroup(), toolPanel ? 0.0f : 1.0f, 0);
  TieEdge(bar, 2, 1, &r->rootGroup(), 1, 0);  // the bottom edge on the root's bottom
  FixExtent(bar, 3, kBarHeightUnits);
  bar->BuildControls();
  if (!r->AddModeless(bar)) {
    delete bar;
    return;
  }
  // An open side panel replaces the tool bar as the left neighbour, so the bar starts at the
  // panel's right edge. The tie changes after the bar was added, hence the layout that follows.
  if (uiView* shelf = r->FindView(kSidePanelId)) TieEdge(bar, 0, 0, shelf, 1, 0);
  r->Layout();
}

// Two rows and no year once the bar is narrower than 110 units.
void Playback::FollowWidth() {
  // Pixels times RootScale gives units. A bar 800 pixels wide at a scale of 0.125 is 100 units,
  // under the limit of 110, and gets two rows.
  const float widthUnits = (frame.right - frame.left) * RootScale();
  // A bar without a width yet says nothing about the row count, so the current arrangement stays.
  if (widthUnits <= 0) return;
  const bool two = widthUnits < kTwoRowsBelowUnits;
  wide = !two;
  narrow = two;
  // This runs on every layout of the bar, so the controls are tied again only when the row count
  // really changes.
  if (two == twoRows) return;
  twoRows = two;
  BuildControls();
  innerPack().Layout();
}

TextView* Playback::Control(uint32_t controlId) { return dynamic_cast<TextView*>(innerPack().FindView(controlId)); }

void Playback::Enable(uint32_t controlId, bool on) {
  uiView* v = innerPack().FindView(controlId);
  if (!v) return;
  // Besides the flag, a slider also loses or gains its interaction and goes back to 0 in both
  // cases. While a replay runs, the next UpdateTimeText puts the progress back unless the user is
  // dragging.
  v->enabled = on;
  if (auto* slider = dynamic_cast<Velmar::uiSliderView*>(v)) {
    slider->interactive = on;
    slider->value = 0;
  }
  if (Velmar::uiRoot* r = root()) r->redraw = true;
}

void Playback::BuildControls() {
  Velmar::uiPack& pack = innerPack();
  uiView* parent = &pack.rootGroup();
  // Returns the control when it exists and makes it otherwise. BuildControls can therefore run
  // again to move the controls between one and two rows without losing their texts or enabled
  // state.
  auto make = [&](uint32_t controlId, const char16_t* text) {
    if (uiView* v = pack.FindView(controlId)) return v;
    TextView* t = NewText(controlId, text);
    if (pack.AddView(t)) return static_cast<uiView*>(t);
    delete t;
    return static_cast<uiView*>(nullptr);
  };
  uiView* play = make(kPlayId, u"");
  uiView* stop = make(kStopId, u"");
  uiView* label = make(kSpeedLabelId, u"倍速");
  uiView* speedView = make(kSpeedId, u"1x");
  uiView* open = make(kOpenId, u"打开");
  uiView* close = pack.FindView(kCloseId);
  if (!close) {
    close = new uiView();
    close->id = kCloseId;
    if (!pack.AddView(close)) {
      delete close;
      close = nullptr;
    }
  }
  uiView* time = make(kTimeId, u"00:00");
  auto* slider = dynamic_cast<Velmar::uiSliderView*>(pack.FindView(kSliderId));
  if (!slider) {
    slider = new Velmar::uiSliderView();
    slider->id = kSliderId;
    slider->showButtons = false;
    slider->showBubble = false;
    slider->showLabels = false;
    if (!pack.AddView(slider)) {
      delete slider;
      slider = nullptr;
    }
    // The starting state is set only when the slider is first made. Doing it on each run would
    // disable the buttons in the middle of a replay as soon as the bar changed its row count.
    if (slider) Enable(kSliderId, false);
    Enable(kPlayId, false);
    Enable(kStopId, false);
  }
  // The ties below refer to one another, so a single missing control leaves all of them untouched.
  if (!play || !stop || !label || !speedView || !open || !close || !time || !slider) return;

  TieEdge(play, 0, 0, parent, 0, 1.5f);
  FixExtent(play, 1, 10);
  TieEdge(play, 2, 0, parent, 0, 0.75f);
  FixExtent(play, 3, 4);
  TieEdge(stop, 0, 0, play, 1, 1);
  FixExtent(stop, 1, 10);
  TieEdge(stop, 2, 0, play, 0, 0);
  FixExtent(stop, 3, 4);
  // With two rows the speed label moves under the play button and the file button takes the rest
  // of the first row. Its right edge stops 6.5 units from the bar's edge, because the close button
  // needs 0.75 + 4 = 4.75 of them, which leaves a gap of 1.75.
  if (twoRows) {
    TieEdge(label, 0, 0, play, 0, 0);
    TieEdge(label, 2, 0, play, 1, 1);
    FixExtent(label, 3, 4);
    TieEdge(open, 0, 0, stop, 1, 1);
    TieEdge(open, 1, 1, parent, 1, -6.5f);
  } else {
    TieEdge(label, 0, 0, stop, 1, 1);
    TieEdge(label, 2, 0, play, 0, 0);
    TieEdge(label, 3, 1, play, 1, 0);
    TieEdge(open, 0, 0, speedView, 1, 1);
    // In one row the file button has a fixed width of 30 units after the speed field.
    FixExtent(open, 1, 30);
  }
  FixExtent(label, 1, 8);
  TieEdge(speedView, 0, 0, label, 1, 0);
  FixExtent(speedView, 1, 8);
  TieEdge(speedView, 2, 0, label, 0, 0);
  TieEdge(speedView, 3, 1, label, 1, 0);
  TieEdge(open, 2, 0, play, 0, 0);
  TieEdge(open, 3, 1, play, 1, 0);
  TieEdge(close, 0, 1, parent, 1, -0.75f);
  FixExtent(close, 1, 4);
  TieEdge(close, 2, 0, play, 0, 0);
  FixExtent(close, 3, 4);
  TieEdge(time, 0, 0, speedView, 1, 1);
  TieEdge(time, 1, 1, close, 0, 0);
  TieEdge(time, 2, 0, label, 0, 0);
  TieEdge(time, 3, 1, label, 1, 0);
  TieEdge(slider, 0, 0, parent, 0, 0);
  TieEdge(slider, 1, 1, parent, 1, 0);
  TieEdge(slider, 2, 0, play, 1, 0);
  TieEdge(slider, 3, 1, parent, 1, 1.5f);

  // Shared by play and stop. The handler casts to TextView, so it may be given only to views that
  // make() created.
  auto glyphButton = [](uiView* v, bool isPlay) {
    v->OnDraw = [isPlay](uiView* view, Canvas* c) {
      auto* b = static_cast<TextView*>(view);
      ButtonColours(b);
      TextView::Paint(view, c);
      const float s = kGlyphUnits / view->RootScale();
      const Velmar::PointF m = view->frame.Center();
      const RectF box{m.x - s / 2, m.y - s / 2, m.x + s / 2, m.y + s / 2};
      c->SetFillColor(Scheme(SchemeColor::kForeground));
      if (!isPlay) {
        c->DrawRect(box, 0);
      } else if (Velmar::History::PlaybackRunning() && !Velmar::History::PlaybackPaused()) {
        c->DrawRect(RectF{box.left, box.top, box.left + s / 3, box.bottom}, 0);
        c->DrawRect(RectF{box.right - s / 3, box.top, box.right, box.bottom}, 0);
      } else {
        c->MoveTo(box.left, box.top);
        c->LineTo(box.right, m.y);
        c->LineTo(box.left, box.bottom);
        c->DrawPath(0);
      }
    };
    v->OnDoubleClick = &Velmar::NoOperation<float, float>;
  };
  glyphButton(play, true);
  glyphButton(stop, false);
  // The click handlers capture the bar, whose inner pack holds these controls.
  play->OnClick = [this](uiView*, float, float) { PlayClicked(); };
  stop->OnClick = [this](uiView*, float, float) { StopClicked(); };

  auto* openText = static_cast<TextView*>(open);
  openText->OnDraw = [](uiView* v, Canvas* c) {
    auto* b = static_cast<TextView*>(v);
    b->backgroundColor = Scheme(SchemeColor::kSlatePanel);
    b->textColor = Scheme(SchemeColor::kForeground);
    const RectF& f = b->frame;
    // Draws its own text instead of using TextView::Paint so that a long file name is cut with an
    // ellipsis.
    c->SetFillColor(b->backgroundColor);
    c->DrawRect(f, 0);
    c->SetFont(b->fontFamily, 0.8f * (f.bottom - f.top), false, false);
    c->SetTextColor(b->textColor);
    c->SetTextAlign(1);
    c->SetTextVAlign(2);
    c->SetTextEllipsis(true);
    c->DrawTextInRect(f.left, f.top, f.right - f.left, f.bottom - f.top, b->text);
    c->SetTextEllipsis(false);
  };
  open->OnClick = [this](uiView*, float, float) { OpenClicked(); };
  open->OnDoubleClick = &Velmar::NoOperation<float, float>;

  label->OnDraw = [](uiView* v, Canvas* c) {
    auto* b = static_cast<TextView*>(v);
    b->textColor = Scheme(SchemeColor::kForeground);
    b->backgroundColor = Scheme(SchemeColor::kGrey);
    TextView::Paint(v, c);
  };
  label->OnDoubleClick = &Velmar::NoOperation<float, float>;
  speedView->OnDraw = [](uiView* v, Canvas* c) {
    auto* b = static_cast<TextView*>(v);
    b->textColor = Scheme(SchemeColor::kForeground);
    b->backgroundColor = b->pressedColor = Scheme(SchemeColor::kSlatePanel);
    TextView::Paint(v, c);
  };
  speedView->OnClick = [this](uiView*, float, float) { SpeedClicked(); };
  speedView->OnDoubleClick = &Velmar::NoOperation<float, float>;

  auto* timeText = static_cast<TextView*>(time);
  timeText->hAlign = 2;
  // This paint drives the bar. Each time the time text is drawn, UpdateTimeText also moves the
  // slider and checks for the end of the file, so both wait for a repaint.
  timeText->OnDraw = [this](uiView* v, Canvas* c) {
    UpdateTimeText();
    static_cast<TextView*>(v)->textColor = Scheme(SchemeColor::kForeground);
    TextView::Paint(v, c);
  };

  // The way out of playback mode: drawn in the foreground colour, like the
  // play and stop glyphs, since the bar is filled with the panel colour.
  close->OnDraw = [](uiView* v, Canvas* c) {
    const Velmar::PointF m = v->frame.Center();
    const float h = kCloseHalfUnits / v->RootScale();
    c->SetStrokeColor(Scheme(SchemeColor::kForeground));
    c->SetStrokeWidth(0.38f / v->RootScale());
    c->DrawLine(m.x - h, m.y - h, m.x + h, m.y + h);
    c->DrawLine(m.x - h, m.y + h, m.x + h, m.y - h);
  };
  // Goes through the root by the bar's id; the return to live data is left to the bar's
  // destructor.
  close->OnClick = [](uiView* v, float, float) {
    if (Velmar::uiRoot* r = v->root()) r->CloseModeless(kBarId);
  };
  close->OnDoubleClick = &Velmar::NoOperation<float, float>;

  // While the user drags, seeking keeps UpdateTimeText from pulling the slider back to the
  // player's progress. Seek clears it when the drag ends.
  slider->OnChanging = [this](float) { seeking = true; };
  slider->OnDragEnd = [this](float v) { Seek(v); };
}

// ---- Actions ------------------------------------------------------------------------------

void Playback::ClearLiveState() {
  // Outside playback mode this would wipe real targets and the real own ship. Inside it the player
  // stops, but the mode and the chosen file stay, so another replay can start.
  if (!Velmar::History::PlaybackMode()) return;
  Velmar::ClearCursorPoint();
  Velmar::History::StopPlayback();
  Velmar::ClearTargets();
  Velmar::ResetOwnShip();
}

bool Playback::TogglePlay() {
  Velmar::uiRoot* r = root();
  if (!r) return false;
  // A paused or finished replay still counts as running, so the finished test comes first and the
  // paused one decides between resuming and pausing.
  if (Velmar::History::PlaybackRunning()) {
    if (Velmar::History::PlaybackFinished()) {
      r->ShowToast("历史回放结束");
    } else if (Velmar::History::PlaybackPaused()) {
      Velmar::History::Resume();
    } else {
      Velmar::History::Pause();
    }
    // True means there is a replay to control, a finished one included. False tells PlayClicked to
    // leave the buttons as they are.
    return true;
  }
  const Velmar::PlaybackSessionState& s = Velmar::PlaybackSession();
  if (s.selectedFile.empty()) {
    r->ShowToast("请选择要回放的历史轨迹文件");
    return false;
  }
  // The mode is tested before Play is called, so a file is not started on top of live data.
  if (Velmar::History::PlaybackMode() && Velmar::History::Play(s.selectedFile, s.startHour, s.startMinute)) {
    return true;
  }
  r->ShowToast("打开历史回放文件失败");
  return false;
}

void Playback::PlayClicked() {
  if (!TogglePlay()) return;
  // Another file cannot be chosen while a replay is loaded; stopping it or reaching its end frees
  // the button again.
  Enable(kOpenId, false);
  Enable(kSliderId, true);
  Enable(kStopId, true);
  // Asked after the toggle, so the message appears only when this click caused the pause.
  if (Velmar::History::PlaybackPaused()) {
    if (Velmar::uiRoot* r = root()) r->ShowToast("历史回放暂停");
  }
}

void Playback::StopClicked() {
  // The session keeps its file and start time, so the next click on play starts the same file from
  // that start.
  ClearLiveState();
  Enable(kStopId, false);
  Enable(kOpenId, true);
  Enable(kSliderId, false);
  if (Velmar::uiRoot* r = root()) r->ShowToast("历史回放停止");
}

void Playback::OpenClicked() {
  Velmar::uiRoot* r = root();
  if (!r) return;
  // The replay stops before the file list is shown, so closing the list without a choice does not
  // bring it back.
  ClearLiveState();
  std::vector<std::string> names;
  Velmar::ListHistoryFiles(names);
  TextView* open = Control(kOpenId);
  const std::string shown = open ? Velmar::ToNarrow(open->text) : std::string();
  // The callback holds the bar and looks the button up again when it runs. It stores the choice in
  // the session, where TogglePlay reads it, and enables play; the start hour and minute are left
  // alone.
  HisDbForm::Open(*r, names, shown, [this](const std::string& name) {
    if (TextView* o = Control(kOpenId)) o->text = Velmar::ToWide(name);
    Velmar::PlaybackSession().selectedFile = name;
    Enable(kPlayId, true);
    Enable(kSliderId, true);
  });
}

void Playback::SpeedClicked() {
  Velmar::uiRoot* r = root();
  if (!r) return;
  auto* form = new SelectionForm();
  std::vector<PPU::SelectionItem> items;
  for (const SpeedChoice& c : kSpeeds) items.push_back(PPU::SelectionItem{c.text, c.value});
  form->SetItems(items);
  form->SelectValue(speed);
  // The item's text goes to the label, while the value is kept in speed so the form can preselect
  // it next time.
  form->OnConfirm = [this](PPU::SelectionItem item) {
    if (TextView* v = Control(kSpeedId)) v->text = item.text;
    speed = item.value;
    const int whole = int(item.value);
    // The player takes one byte: 128 passes unchanged, and anything outside 1 to 255 becomes 1
    // instead of wrapping round.
    Velmar::History::SetSpeed(uint8_t(whole <= 0 || whole > 255 ? 1 : whole));
  };
  // A refused form still belongs to this method.
  if (!r->OpenForm(form, Velmar::Color(0, 0, 0, 0), true)) delete form;
}

void Playback::Seek(float percent) {
  seeking = false;
  // Clamped first and then cut to a whole percent: 37.9 seeks to 37 and 120 to 100.
  const int whole = int(std::trunc(std::clamp(percent, 0.0f, 100.0f)));
  // Moves the playback clock to that share of the day's recorded time and the
  // progress with it.
  Velmar::History::Seek(whole);
  // Drops the own ship state from before the jump, which no longer matches the new playback time.
  Velmar::ResetOwnShip();
}

void Playback::UpdateTimeText() {
  TextView* time = Control(kTimeId);
  if (!time || !Velmar::History::PlaybackMode()) return;
  const Velmar::PlaybackSessionState& s = Velmar::PlaybackSession();
  // Before a replay starts, the field shows the chosen start, so hour 0 and minute 0 read "00:00".
  if (!Velmar::History::PlaybackRunning()) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", s.startHour, s.startMinute);
    time->text = Velmar::ToWide(text);
    return;
  }
  // ClearLiveState stops the player, so the next paint takes the branch above and the end message
  // is not repeated. It needs a root to show the message on.
  if (Velmar::History::PlaybackFinished()) {
    if (Velmar::uiRoot* r = root()) {
      r->ShowToast("历史回放结束");
      Enable(kPlayId, true);
      Enable(kOpenId, true);
      ClearLiveState();
      Enable(kSliderId, false);
      return;  // the player has stopped: nothing left to follow
    }
  }
  // The year is dropped in the two-row arrangement set by FollowWidth, where there is less room.
  const char* format = !wide && narrow ? "%m-%d %H:%M:%S" : "%Y-%m-%d %H:%M:%S";
  const std::string name = Velmar::History::PlaybackFileName();
  if (!name.empty()) {
    // Keeps the file button showing the name the player reports.
    if (TextView* open = Control(kOpenId)) open->text = Velmar::ToWide(name);
  }
  const std::string text = Velmar::FormatTime(Velmar::History::Now(), format, true);
  if (!text.empty()) time->text = Velmar::ToWide(text);
  auto* slider = dynamic_cast<Velmar::uiSliderView*>(innerPack().FindView(kSliderId));
  // The slider follows the player only while nobody is dragging it.
  if (slider && !seeking) slider->value = float(Velmar::History::PlaybackProgress());
}

}  // namespace UI
