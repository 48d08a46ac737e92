#include "app/main_chart_window.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/about_box.h"
#include "app/app_settings.h"
#include "app/chart_gestures.h"
#include "app/chart_object_editing.h"
#include "app/chart_screens.h"
#include "app/chart_ui_state.h"
#include "app/frame_screens.h"
#include "app/layer_factory.h"
#include "app/notice_icons.h"
#include "app/panel_blocks.h"
#include "app/program_version.h"
#include "app/render_driver.h"
#include "app/settings_follow.h"
#include "app/shell_operations.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/kv_table.h"
#include "core/log.h"
#include "core/rounding.h"
#include "core/store_write_watch.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "nav/notice_store.h"
#include "nav/own_ship.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "platform/host_window.h"
#include "platform/window_event.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/color_scheme.h"
#include "ui/group.h"
#include "ui/list.h"
#include "ui/message_form.h"
#include "ui/mm_anchor.h"
#include "ui/shelf.h"
#include "ui/trans_shelf.h"
#include "ui/resource_image.h"
#include "ui/root.h"
#include "ui/paint_clock.h"
#include "ui/root_window.h"
#include "ui/view_paint.h"
#include "view/chart.h"

namespace Velmar {
namespace {

constexpr int64_t kForcedRedrawMs = 1000;
constexpr float kPanStepPx = 100;
constexpr int32_t kNoticePinResource = 147;
const Color kPanelBackground(0x4b, 0x49, 0x3b, 0x78);

// Anchors in slot order: first and second horizontal, first and second
// vertical.
void Place(uiView* v, const uiAnchor& h0, const uiAnchor& h1, const uiAnchor& v0, const uiAnchor& v1) {
  v->SetAnchor(0, h0);
  v->SetAnchor(1, h1);
  v->SetAnchor(2, v0);
  v->SetAnchor(3, v1);
}

uiEdgeRef Root(float fraction) { return uiEdgeRef::Of(kUiRootGroupId, fraction); }

// An empty slot with a frame screen's id and place, where its maker is not
// registered: the shelves anchor to it all the same.
uiView* EmptySlot(uint32_t id) {
  auto* v = new uiView();
  v->id = id;
  return v;
}

// The information column over the panel shelf.
class PanelShelfColumn : public PanelColumn {
 public:
  PanelShelfColumn(uiRoot& root, uiShelf& shelf) : root_(root), shelf_(shelf) {}

  void AppendBlock(int32_t type) override {
    // A type without a registered maker has no block.
    uiBlock* block = MakePanelBlock(type);
    if (!block) return;
    if (!shelf_.shelfModel()->Append(block)) {
      delete block;
      return;
    }
    shelf_.Reload();
    root_.redraw = true;
  }
  void RemoveAllBlocks() override {
    // The shelf gives the shown blocks' packs back as it reloads, so the
    // blocks go only after that.
    uiShelfModel* model = shelf_.shelfModel();
    std::vector<std::unique_ptr<uiBlock>> removed;
    while (!model->blocks.empty()) {
      uiBlock* block = model->blocks.back();
      model->Remove(block);
      removed.emplace_back(block);
    }
    shelf_.Reload();
  }
  std::vector<int32_t> BlockTypes() const override {
    std::vector<int32_t> types;
    for (uiBlock* block : shelf_.shelfModel()->blocks) types.push_back(block->Key());
    return types;
  }

 private:
  uiRoot& root_;
  uiShelf& shelf_;
};

// True when the store's file was renamed or deleted under the connection
// (another tool put its own store in its place): a start opens what stands
// at the path, not what this connection holds.
bool StoreFileMoved(const SqliteBase& db) {
  int moved = 0;
  return db.db() != nullptr && sqlite3_file_control(db.db(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

double StoredDouble(KvTable* store, std::string_view key, double fallback) {
  if (!store || !store->IsOpen()) return fallback;
  KvRead read = KvRead::kMissing;
  const double value = store->GetDouble(key, &read);
  return read == KvRead::kFound ? value : fallback;
}

}  // namespace

std::function<void(uiRoot&, ChartUiState&)>& MainChartWindow::ChartGestureInstaller() {
  static std::function<void(uiRoot&, ChartUiState&)> installer;
  return installer;
}

std::unique_ptr<MainChartWindow> MainChartWindow::Open(int width, int height, KvTable* store) {
  std::unique_ptr<uiRootWindow> host = uiRootWindow::Open(ToNarrow(Str::kProductName), width, height);
  if (!host) return nullptr;
  std::unique_ptr<MainChartWindow> window(new MainChartWindow());
  window->window_ = std::move(host);
  window->store_ = store;
  window->BuildUi();
  return window;
}

MainChartWindow::~MainChartWindow() {
  SettingsFollower::Instance().taken.Disconnect(settingsListener_);
  MapTipShower() = nullptr;
  if (window_) RegisterPanelColumn(&window_->root(), nullptr);
  StoreView();
}

uiRoot& MainChartWindow::root() { return window_->root(); }
ChartUiState& MainChartWindow::state() { return TheChartUiState(); }

void MainChartWindow::BuildUi() {
  uiRoot& r = root();
  MainChart().scaleBarX = 12;
  MainChart().scaleBarY = 3;
  MainChart().northArrowX = 15;
  MainChart().northArrowY = 9;
  if (ChartGestureInstaller()) ChartGestureInstaller()(r, state());
  editing_ = std::make_unique<ChartObjectEditing>(r, state(), TheChartScreens());
  gestures_ = std::make_unique<ChartGestures>(r, state(), TheChartScreens(), *editing_);
  gestures_->Install();
  // The meeting layer's labels and the meeting list open tips through it.
  MapTipShower() = [g = gestures_.get()](uint32_t mmsi, float x, float y) { g->ShowMapTips(x, y, mmsi); };
  window_->pointerFilter = [this](const WindowEvent& event) { return gestures_->FilterPointerEvent(event); };
  AddFrameScreens();
  AddShelves();
  UI::SetColorScheme(0);  // day
  window_->paintOnRedrawFlag = false;
  window_->timerStep = [this] { OnTimer(); };
  window_->onKeyDown = [this](uint32_t key) { OnKeyDown(key); };
  window_->drawBelowTree = [this](Canvas& canvas, int32_t w, int32_t h) { DrawBelowTree(canvas, w, h); };
  const float pixelMm = store_ && store_->IsOpen() ? float(StoredDouble(store_, "PixelSize", 0.2)) : 0.2f;
  r.scale = pixelMm > 0 ? pixelMm : kUiDefaultScale;
  // The setting as loaded: a home that never stored it has the borders on.
  layerOptions_.showBorder = AppSettings::Instance().showBorder;
  // The stored view waits for the first paint.
  storedLon_ = StoredDouble(store_, "ChartCenterX", PendingView().centerLonDeg);
  storedLat_ = StoredDouble(store_, "ChartCenterY", PendingView().centerLatDeg);
  storedScale_ = StoredDouble(store_, "ChartScale", PendingView().scaleDenominator);
  if (FirstPaintPending()) PendingView() = PendingChartView{storedLon_, storedLat_, storedScale_};
  lastForcedRedrawMs_ = GetClock().SteadyMs();
  r.Layout();
  if (TheChartScreens().onUiBuilt) TheChartScreens().onUiBuilt(r, store_);
}

void MainChartWindow::AddFrameScreens() {
  uiRoot& r = root();
  const FrameScreens& screens = TheFrameScreens();
  // Each screen from its maker when one is installed and makes it.
  const auto made = [&r](const std::function<uiView*(uiRoot&)>& maker) { return maker && maker(r); };
  if (!made(screens.makeAppTitle)) {
    uiView* title = EmptySlot(kAppTitleId);
    Place(title, MmAt(1, Root(1)), MmSize(50), MmAt(0, Root(0)), MmSize(8));
    r.AddView(title);
  }
  if (!made(screens.makeToolBar)) {
    uiView* toolBar = EmptySlot(kToolBarId);
    Place(toolBar, MmAt(0, Root(0)), MmSize(10), MmAt(0, Root(0)), MmAt(1, Root(1)));
    r.AddView(toolBar);
  }
  if (!made(screens.makeOtherTools)) {
    uiView* others = EmptySlot(kOtherToolsId);
    Place(others, MmAt(0, uiEdgeRef::Of(kToolBarId, 1)), MmSize(40), MmAt(1, Root(1)), MmSize(12));
    r.AddView(others);
  }
  if (!made(screens.makeChartTools)) {
    uiView* tools = EmptySlot(kChartToolsId);
    Place(tools, MmAt(1, Root(1)), MmSize(50), MmAt(1, Root(1)), MmSize(20));
    r.AddView(tools);
  }
}

void MainChartWindow::AddShelves() {
  uiRoot& r = root();
  uiView* title = r.FindView(kAppTitleId);
  uiView* tools = r.FindView(kChartToolsId);
  auto* info = new UI::TransShelf();
  info->id = kInfoShelfId;
  Place(info, MmAt(0, uiEdgeRef::Of(title, 0)), MmAt(1, uiEdgeRef::Of(title, 1)), MmAt(0, uiEdgeRef::Of(title, 1)),
        MmAt(1, uiEdgeRef::Of(tools, 0), -0.5f));
  info->head = std::make_shared<uiHeadTail>();
  info->tail = std::make_shared<uiHeadTail>();
  r.AddView(info);
  info->ToggleDragView(&r);
  // The column's own background, the same in every colour scheme, beneath
  // the shelf's drawing.
  info->OnDraw = [draw = info->OnDraw](uiView* self, Canvas* c) {
    DrawViewFrame(c, self, kPanelBackground, Color(), 0);
    if (draw) draw(self, c);
  };
  info->OnBlockMoved = [this](uiBlock*) { SavePanelOrder(*panels_, store_); };
  info->OnBlockRemoved = [this](uiBlock* block) {
    const int32_t type = block->Key();
    delete block;
    HidePanel(type, store_);
  };

  auto* edit = new UI::TransShelf();
  edit->id = kEditShelfId;
  Place(edit, MmAt(0, uiEdgeRef::Of(r.FindView(kToolBarId), 1)), MmSize(60), MmAt(0, Root(0)), MmAt(1, Root(1)));
  r.AddView(edit);
  edit->ToggleDragView(&r);
  edit->OnBlockRemoved = [](uiBlock* block) { delete block; };
  r.Layout();

  panels_ = std::make_unique<PanelShelfColumn>(r, *info);
  RegisterPanelColumn(&r, panels_.get());
  LoadPanels(*panels_, store_);
  r.Layout();
  settingsListener_ = SettingsFollower::Instance().taken.Connect(
      [this](const std::set<std::string, std::less<>>& keys) { TakeUpSettings(keys); });
}

void MainChartWindow::TakeUpSettings(const std::set<std::string, std::less<>>& keys) {
  uiRoot& r = root();
  if (keys.count(Key::kScreenSize) != 0) {
    const float pixelMm = AppSettings::Instance().pixelSizeMm;
    r.scale = pixelMm > 0 ? pixelMm : kUiDefaultScale;
  }
  if (keys.count(kPanelSettingKey) != 0) {
    panels_->RemoveAllBlocks();
    LoadPanels(*panels_, store_);
  }
  r.Layout();
  r.redraw = true;
}

// ---- Timer, paint and keys ------------------------------------------------------------

void MainChartWindow::OnTimer() {
  ChartUiState& s = state();
  uiRoot& r = root();
  bool redraw = r.redraw;
  r.redraw = false;
  if (r.scale != DisplayScale()) {
    r.scale = DisplayScale() > 0 ? DisplayScale() : kUiDefaultScale;
    r.Layout();
    redraw = true;
  }
  if (!s.aboutOpen) {
    if (MainChart().active.load() && MainChart().repaint.exchange(false)) redraw = true;
    const int64_t now = GetClock().SteadyMs();
    if (now - lastForcedRedrawMs_ > kForcedRedrawMs) {
      lastForcedRedrawMs_ = now;
      redraw = true;
    }
    // A drawing that changes with time (the connection icon's blink) asked
    // for the frame it changes in.
    if (PaintClock::FrameDue(now)) redraw = true;
  }
  FollowOffWhenPannedOut();
  if (redraw) window_->Invalidate();
  r.OnTimer();
  r.OnTimer();
}

// A pan that pushes the own ship out of the part of the chart the panels
// leave free ends following it; the ship's own motion never does.
void MainChartWindow::FollowOffWhenPannedOut() {
  if (state().panning) FollowOffWhenShipOutOfView();
}

// Following ends when the own ship, with a valid position, lies outside the
// part of the chart the panels leave free.
void MainChartWindow::FollowOffWhenShipOutOfView() {
  ChartUiState& s = state();
  if (FirstPaintPending()) return;
  double xM = 0, yM = 0;
  {
    MutexLock lock(g_ownShip.mutex);
    if (!IsValidPosition(g_ownShip.record.lat, g_ownShip.record.lon)) return;
    xM = g_ownShip.record.x;
    yM = g_ownShip.record.y;
  }
  const ChartViewParams view = MainChart().Snapshot();
  const PointD p = ProjectToScreen(view, xM, yM);
  double left = view.viewportX;
  double right = view.viewportX + view.viewportWidth;
  if (uiView* toolBar = root().FindView(kToolBarId)) left += toolBar->frame.right - toolBar->frame.left;
  if (uiView* info = root().FindView(kInfoShelfId); info && info->visibility == uiView::kVisible) {
    right -= info->frame.right - info->frame.left;
  }
  const bool outside = p.x < left || p.x > right || p.y < view.viewportY || p.y > view.viewportY + view.viewportHeight;
  if (outside) s.followOwnShip = false;
}

void MainChartWindow::DrawBelowTree(Canvas& canvas, int32_t width, int32_t height) {
  const bool first = FirstPaintPending();
  const ChartViewParams painted = DriveMainChart(&canvas, width, height, &root(), layerOptions_);
  // The stored view as the chart holds it: what the user changes is
  // measured from here.
  if (first && !FirstPaintPending() && !shown_) shown_ = ViewNow();
  if (!state().noticesHidden && !Notices().hidden.load()) DrawNotices(canvas, painted);
}

// Each notice's pin stands on its point, 8 millimetres high, in the view
// the chart under it was painted in; the chart click finds it in the same
// box.
void MainChartWindow::DrawNotices(Canvas& canvas, const ChartViewParams& painted) {
  std::vector<double> points;
  GetNoticeScreenPoints(painted, points);
  if (points.empty()) return;
  Image* pin = ImageFromResource(kNoticePinResource, u"PNG");
  if (!pin || pin->height <= 0) return;
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    canvas.DrawImage(*pin, NoticeIconBox(points[i], points[i + 1]), RectI{0, 0, pin->width, pin->height}, 1.0f);
  }
}

void MainChartWindow::OnKeyDown(uint32_t virtualKey) {
  ChartUiState& s = state();
  // A message takes the keys while it is open (Return and Escape close it).
  if (UI::MessageOpen(root())) return;
  // The About box takes the keys while it is open: Escape and Return close it.
  if (s.aboutOpen) {
    if (virtualKey == VirtualKey::kEscape || virtualKey == VirtualKey::kReturn) root().CloseTopForm();
    return;
  }
  switch (virtualKey) {
    case VirtualKey::kSpace:
      // Alt+Space opens the system menu's one item of the program's own.
      if (window_->IsKeyDown(VirtualKey::kMenu)) OpenAboutBox(root());
      return;
    case VirtualKey::kLeft: PanByKey(kPanStepPx, 0); return;
    case VirtualKey::kUp: PanByKey(0, kPanStepPx); return;
    case VirtualKey::kRight: PanByKey(-kPanStepPx, 0); return;
    case VirtualKey::kDown: PanByKey(0, -kPanStepPx); return;
    case 'Z':
    case VirtualKey::kAdd: ZoomInStep(); break;
    case 'X':
    case VirtualKey::kSubtract: ZoomOutStep(); break;
    case 'C': {
      if (!window_->IsKeyDown(VirtualKey::kControl)) return;
      uint32_t mmsi = kNoMmsi;
      {
        MutexLock lock(g_targetRegistry.mutex);
        mmsi = g_targetRegistry.pickedMmsi;
      }
      if (mmsi != kNoMmsi) CopyTextToClipboard(std::to_string(mmsi));
      return;
    }
    default: return;
  }
  UpdateOwnShipScreenPoint(s);
}

// An arrow pans as a drag does: when it pushes the own ship out of view,
// following ends, rather than holding the ship where the pilot cannot see it.
void MainChartWindow::PanByKey(float dxPx, float dyPx) {
  PanMainChart(dxPx, dyPx);
  UpdateOwnShipScreenPoint(state());
  FollowOffWhenShipOutOfView();
}

void MainChartWindow::CopyTextToClipboard(const std::string& utf8) { HostWindow::SetClipboardText(utf8); }

MainChartWindow::ShownView MainChartWindow::ViewNow() {
  ShownView view;
  GetChartCenter(view.lonDeg, view.latDeg);
  view.scale = GetChartScale();
  return view;
}

void MainChartWindow::StoreView() {
  // Not painted yet: the view is the stored one, unchanged.
  if (!shown_) return;
  const ShownView now = ViewNow();
  // Far below a pixel of any view: a resize recentres through the view's
  // offsets and may leave the centre a few ulps off, which is no change.
  constexpr double kSameDeg = 1e-9;
  constexpr double kSameScaleRatio = 1e-9;
  const struct {
    const char* key;
    double* shown;
    double value;
    bool changed;
  } values[] = {
      {"ChartCenterX", &shown_->lonDeg, now.lonDeg, std::abs(now.lonDeg - shown_->lonDeg) > kSameDeg},
      {"ChartCenterY", &shown_->latDeg, now.latDeg, std::abs(now.latDeg - shown_->latDeg) > kSameDeg},
      {"ChartScale", &shown_->scale, now.scale,
       std::abs(now.scale - shown_->scale) > kSameScaleRatio * std::max(std::abs(shown_->scale), 1.0)},
  };
  std::string unstored;
  for (const auto& value : values) {
    if (!value.changed) continue;
    *value.shown = value.value;
    if (store_ && store_->IsOpen() && !store_->SetDouble(value.key, value.value)) {
      unstored += (unstored.empty() ? "" : ", ") + std::string(value.key);
    }
  }
  // The view is stored as the program ends: a pilot who finds the chart
  // elsewhere at the next start learns why here.
  if (!unstored.empty()) {
    SqliteBase& db = store_->Database();
    LogLine("the chart view (" + unstored + ") could not be stored in " + Excerpt(db.path(), kLoggedPathBytes) + " (" +
            StoreWriteWatch::Instance().WhyNotWritten(db.db()) + "): the next start opens " +
            (StoreFileMoved(db) ? "the view of the store that stands at that place now, if any"
                                : "the view stored before"));
  }
}

void UpdateOwnShipScreenPoint(ChartUiState& state) {
  if (!state.followOwnShip) return;
  double xM = 0, yM = 0;
  {
    MutexLock lock(g_ownShip.mutex);
    xM = g_ownShip.record.x;
    yM = g_ownShip.record.y;
  }
  const PointD p = ProjectToScreen(MainChart().Snapshot(), xM, yM);
  state.ownShipScreenX = p.x;
  state.ownShipScreenY = p.y;
}

}  // namespace Velmar
