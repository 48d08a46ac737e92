/*
 * Builds the main chart's layers from a fixed table and sets the chart up for its first paint.
 * CreateLayers walks the table through CreateLayerRange, which finds a maker by class name, hides
 * the tide layer, records what each layer was made as and hands it to one of the chart's two layer
 * lists. SetLayerMaker changes the makers, so a change counts only for layers created after it.
 * The makers, the made layers, the pending view and the first-paint flag are function-level
 * statics without a lock; PendingView must hold the wanted view before CreateLayers reads it.
 */
#include "app/layer_factory.h"

#include <map>

#include "app/app_settings.h"
#include "app/chart_ui_state.h"
#include "chart/chart_catalog.h"
#include "cloud/focused_ships.h"
#include "core/chart_view_params.h"
#include "core/kv_table.h"
#include "core/mercator.h"
#include "layers/aton_layer.h"
#include "layers/chart_ui_services.h"
#include "layers/correction_layer.h"
#include "layers/cpa_layer.h"
#include "layers/ebl_layer.h"
#include "layers/edit_object_layer.h"
#include "layers/layer_conventions.h"
#include "layers/map_tips_layer.h"
#include "layers/meeting_layer.h"
#include "layers/notice_layer.h"
#include "layers/own_ship_layer.h"
#include "layers/pre_ship_layer.h"
#include "layers/range_ring_layer.h"
#include "layers/route_layer.h"
#include "layers/ruler_layer.h"
#include "layers/select_layers.h"
#include "layers/ship_layer.h"
#include "layers/symbol_table.h"
#include "layers/tide_layer.h"
#include "layers/user_mark_layer.h"
#include "nav/ship_meeting.h"
#include "nav/ship_search_task.h"
#include "nav/target_registry.h"
#include "s52/s52_painter.h"
#include "ui/color_scheme.h"
#include "ui/glyphs.h"
#include "view/chart.h"
#include "view/layer_visibility.h"
#include "view/render_thread.h"
#include "view/web_map.h"

namespace Velmar {
namespace {

// The static is set up at the first call, so it is ready whichever file asks first. CreateLayers
// does not clear the flag; that is left to ClearFirstPaintPending.
bool& FirstPaintFlag() {
  static bool pending = true;
  return pending;
}

// Each call of the returned maker constructs a fresh Layer, so a second creation shares no object
// with the first. Layer must be default-constructible; a class that wants inputs or set-up gets a
// function of its own, as MakeMeetingLayer.
template <class Layer>
LayerMaker MakerOf() {
  return [] { return std::make_shared<Layer>(); };
}

// The meeting layer draws while "MeetingPoint" is on; a label known only by
// its MMSI starts the online ship search, and a click on one of its labels
// shows that ship's map tip and stops following the own ship.
std::shared_ptr<TrackingLayer> MakeMeetingLayer() {
  MeetingLayer::Inputs inputs;
  // The inputs are functions, so the layer gets the switch, the encounters and the trial state as
  // they are when it asks, not as they stood at creation.
  inputs.meetingOn = [] { return MeetingPoint.load(); };
  inputs.snapshot = [] { return ShipMeeting::TheEncounters().GetSnapshot(); };
  inputs.trial = [] { return ShipMeeting::TheEncounters().trialManoeuvre.load() != 0; };
  inputs.preparePainter = PrepareSymbolPainter;
  inputs.startShipSearch = [](uint32_t mmsi) { ShipSearchTask::Start(mmsi); };
  auto layer = std::make_shared<MeetingLayer>(std::move(inputs), g_targetRegistry);
  layer->onTargetClicked = [](uint32_t mmsi, float x, float y) {
    // Asked for at each click, because the chart window fills the shower when it is built and
    // empties it when it is destroyed; calling an empty std::function throws.
    if (MapTipShower()) MapTipShower()(mmsi, x, y);
    TheChartUiState().followOwnShip = false;
  };
  return layer;
}

// The ship layer copies the focused ships on the render thread; the set
// registers with the cloud manager when made, which belongs here on the UI
// thread.
std::shared_ptr<TrackingLayer> MakeShipLayer() {
  FocusedShips::Instance();
  return std::make_shared<ShipLayer>();
}

// The layer classes that exist; the rest get their placeholders until they
// are registered.
std::map<std::string, LayerMaker, std::less<>>& Makers() {
  // std::less<> lets find take a const char* or string_view without building a std::string. The
  // map is filled once, at the first call, so a built-in maker that was replaced or erased does
  // not come back by itself.
  static std::map<std::string, LayerMaker, std::less<>> makers = {
      {"Velmar::CORLyr", MakerOf<CORLyr>()},
      {"Velmar::RouteLayer", MakerOf<RouteLayer>()},
      {"Velmar::NoticeLayer", MakerOf<NoticeLayer>()},
      {"Velmar::UserMarkLayer", MakerOf<UserMarkLayer>()},
      {"Velmar::TideLayer", MakerOf<TideLayer>()},
      {"Velmar::OwnShipLayer", MakerOf<OwnShipLayer>()},
      {"Velmar::PreShipLayer", MakerOf<PreShipLayer>()},
      {"Velmar::RulerLayer", MakerOf<RulerLayer>()},
      {"PPU::MapTipsLayer", MakerOf<PPU::MapTipsLayer>()},
      {"Velmar::MeetingLayer", MakeMeetingLayer},
      {"Velmar::ShipLayer", MakeShipLayer},
      {"Velmar::AtoNLayer", MakerOf<AtoNLayer>()},
      {"Velmar::CPALyr", MakerOf<CPALyr>()},
      {"PPU::CObjLyr", MakerOf<PPU::CObjLyr>()},
      {"PPU::SelectObjectLyr", MakerOf<PPU::SelectObjectLyr>()},
      {"Velmar::EBLLyer", MakerOf<EBLLyer>()},
      {"Velmar::FRMLyer", MakerOf<FRMLyer>()},
      {"PPU::SelectEBLLyr", MakerOf<PPU::SelectEBLLyr>()},
      {"PPU::SelectFRMLyr", MakerOf<PPU::SelectFRMLyr>()},
      {"PPU::SnapPointLyr", MakerOf<PPU::SnapPointLyr>()},
  };
  return makers;
}

// The class each layer of the last creation was made as.
std::vector<std::pair<std::weak_ptr<TrackingLayer>, const char*>>& MadeLayers() {
  // Weak references, so this list keeps no removed layer alive. The names point at the table's
  // string literals, which last as long as the program.
  static std::vector<std::pair<std::weak_ptr<TrackingLayer>, const char*>> made;
  return made;
}

// Returns null when the class has no maker, the maker is empty or it makes nothing;
// CreateLayerRange then skips the row.
std::shared_ptr<TrackingLayer> MakeLayer(const LayerSpec& spec) {
  auto it = Makers().find(spec.className);
  if (it != Makers().end() && it->second) {
    if (std::shared_ptr<TrackingLayer> layer = it->second()) return layer;
  }
  return nullptr;
}

// The tide row (overlay true) goes to overlayLayers, the route row (false) to renderLayers.
void AddLayer(const LayerSpec& spec, std::shared_ptr<TrackingLayer> layer) {
  Chart& chart = MainChart();
  (spec.overlay ? chart.overlayLayers : chart.renderLayers).Add(std::move(layer));
}

// The tide layer starts hidden; the stored layer configuration shows the
// hidable overlay layers it lists, and the tide switch keeps it in step.
void ApplyStoredShownLayers() {
  // Cleared first, so that ids from an earlier creation do not carry over. Without an open store
  // nothing is loaded and the tide layer stays hidden.
  ShownLayerIds().clear();
  if (SettingsStore().IsOpen()) LoadLayerVisibility();
}

void CreateLayerRange(size_t first, size_t end) {
  const std::vector<LayerSpec>& table = MainChartLayerTable();
  for (size_t i = first; i < end; ++i) {
    std::shared_ptr<TrackingLayer> layer = MakeLayer(table[i]);
    if (!layer) continue;
    if (table[i].typeId == kTideLayerTypeId) {
      // A registered maker may return a layer that is not a HidableLayer; the cast then gives null
      // and the layer is added as it is.
      if (auto* hidable = dynamic_cast<HidableLayer*>(layer.get())) hidable->SetVisible(false);
    }
    // string_view compares the characters, where two const char* would compare addresses. These
    // copies and the weak reference below must be taken before the move into AddLayer, which
    // leaves layer empty.
    if (std::string_view(table[i].className) == "Velmar::CPALyr") GlobalCpaLayer() = layer;
    if (std::string_view(table[i].className) == "Velmar::MeetingLayer") GlobalMeetingLayer() = layer;
    MadeLayers().emplace_back(layer, table[i].className);
    AddLayer(table[i], std::move(layer));
  }
}

void LoadCompiledInPalettes() { LoadDefaultSymbolTables(); }

}  // namespace

void SetMainChartBorders(bool show) {
  Chart& chart = MainChart();
  // The result says whether the chart was active, so an inactive chart stays inactive. The lock
  // covers only the two flags and is released before the chart is activated again.
  const bool wasActive = chart.SetActive(false);
  {
    MutexLock lock(ChartLock());
    chart.showCoverage = show;
    chart.labelCoverage = false;
  }
  if (wasActive) chart.SetActive(true);
}

PendingChartView& PendingView() {
  static PendingChartView view;
  return view;
}

bool FirstPaintPending() { return FirstPaintFlag(); }
void ResetFirstPaint() { FirstPaintFlag() = true; }
void ClearFirstPaintPending() { FirstPaintFlag() = false; }

const std::vector<LayerSpec>& MainChartLayerTable() {
  static const std::vector<LayerSpec> table = {
      {"Velmar::CORLyr", false, false, 0},        {"Velmar::ShipLayer", false, true, 100007},
      {"Velmar::AtoNLayer", false, true, 100008}, {"Velmar::RouteLayer", false, false, 0},
      {"Velmar::NoticeLayer", false, false, 0},   {"Velmar::UserMarkLayer", false, false, 0},
      {"PPU::CObjLyr", true, false, 0},           {"Velmar::TideLayer", true, true, kTideLayerTypeId},
      {"Velmar::OwnShipLayer", true, false, 0},   {"Velmar::PreShipLayer", true, false, 0},
      {"Velmar::RulerLayer", true, false, 0},     {"PPU::SelectObjectLyr", false, false, 0},
      {"Velmar::EBLLyer", true, false, 0},        {"Velmar::FRMLyer", true, false, 0},
      {"PPU::SelectEBLLyr", true, false, 0},      {"PPU::SelectFRMLyr", true, false, 0},
      {"PPU::SnapPointLyr", false, false, 0},     {"Velmar::CPALyr", false, false, 0},
      {"PPU::MapTipsLayer", true, false, 20001},  {"Velmar::MeetingLayer", true, false, 0},
  };
  return table;
}

// The name comes from the table row, not from the object's type: a replacement maker registered
// for "Velmar::RouteLayer" still yields that name. An entry whose layer is gone locks to null and
// matches nothing, even if a new layer reuses the address.
std::string LayerClassName(const TrackingLayer& layer) {
  for (const auto& [made, name] : MadeLayers()) {
    if (made.lock().get() == &layer) return name;
  }
  return std::string();
}

std::function<void(uint32_t mmsi, float x, float y)>& MapTipShower() {
  static std::function<void(uint32_t, float, float)> shower;
  return shower;
}

// The pointer is borrowed from GlobalCpaLayer, so it must not be kept beyond the layer's life. The
// cast gives null for an empty global and for a layer of another class.
CPALyr* GlobalCpaRequests() { return dynamic_cast<CPALyr*>(GlobalCpaLayer().get()); }

// A name that is in no table row can be registered but is never asked for. Removing a name that
// has no maker does nothing.
void SetLayerMaker(std::string_view className, LayerMaker maker) {
  if (maker) {
    Makers()[std::string(className)] = std::move(maker);
  } else if (auto it = Makers().find(className); it != Makers().end()) {
    Makers().erase(it);
  }
}

std::shared_ptr<TrackingLayer>& GlobalCpaLayer() {
  static std::shared_ptr<TrackingLayer> layer;
  return layer;
}

std::shared_ptr<TrackingLayer>& GlobalMeetingLayer() {
  static std::shared_ptr<TrackingLayer> layer;
  return layer;
}

// Layers are only added here, so the chart's lists must be empty before a repeated call, or the
// old layers stay beside the new ones.
void CreateLayers(int32_t width, int32_t height, const LayerCreationOptions& options) {
  MadeLayers().clear();
  LoadCompiledInPalettes();
  // The delete buttons draw the toolkit's cross; the rings take the scheme's alpha.
  SetCrossGlyph([](Canvas* canvas, float x, float y) { DrawCrossAt(canvas, x, y); });
  SetLayerColourScheme(UI::CurrentColorScheme().id);
  SetMainChartSize(width, height);
  SetWorldLimits(RectD{-kWorldHalfM, -kWorldHalfM, kWorldHalfM, kWorldHalfM});
  // Rows 0 to 7 end with the tide layer and hold all the hidable ones (1, 2 and 7), so the stored
  // configuration finds them made. A hidable layer moved to row 8 or later would be created only
  // after it was applied.
  CreateLayerRange(0, 8);
  ApplyStoredShownLayers();
  CreateLayerRange(8, MainChartLayerTable().size());
  // The pending view is in degrees, longitude first, while the chart is centred in world
  // coordinates.
  const PointD centreM = GeoToWorld(PendingView().centerLonDeg, PendingView().centerLatDeg);
  MainChart().CenterOnWorld(centreM.x, centreM.y);
  SetMainChartScale(PendingView().scaleDenominator);
  MainChart().SetActive(true);
  SelectWebMapBase();
  SetMainChartBorders(options.showBorder);
  // Last, so that the thread starts on a chart whose layers, size, view and borders are already
  // set.
  StartRenderThread();
}

}  // namespace Velmar
