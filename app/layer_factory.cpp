#include "app/layer_factory.h"

#include <map>
#include <unordered_set>

#include "chart/chart_catalog.h"
#include "cloud/focused_ships.h"
#include "core/chart_view_params.h"
#include "core/kv_table.h"
#include "core/mercator.h"
#include "layers/aton_layer.h"
#include "layers/cpa_layer.h"
#include "layers/ship_layer.h"
#include "layers/symbol_table.h"
#include "view/chart.h"
#include "view/layer_visibility.h"
#include "view/render_thread.h"
#include "view/web_map.h"

namespace Velmar {
namespace {

bool& FirstPaintFlag() {
  static bool pending = true;
  return pending;
}

// The layer classes built so far; the others get placeholders.
std::map<std::string, LayerMaker, std::less<>> BuiltLayers() {
  std::map<std::string, LayerMaker, std::less<>> makers;
  makers["Velmar::ShipLayer"] = [] {
    // The ship layer copies the focused ships on the render thread; the set
    // registers with the cloud manager when made, which belongs here on the
    // UI thread.
    FocusedShips::Instance();
    return std::make_shared<ShipLayer>();
  };
  makers["Velmar::AtoNLayer"] = [] { return std::make_shared<AtoNLayer>(); };
  makers["Velmar::CPALyr"] = [] { return std::make_shared<CPALyr>(); };
  return makers;
}

std::map<std::string, LayerMaker, std::less<>>& Makers() {
  static std::map<std::string, LayerMaker, std::less<>> makers = BuiltLayers();
  return makers;
}

std::shared_ptr<TrackingLayer> MakeLayer(const LayerSpec& spec) {
  auto it = Makers().find(spec.className);
  if (it != Makers().end() && it->second) {
    if (std::shared_ptr<TrackingLayer> layer = it->second()) return layer;
  }
  if (spec.hidable) return std::make_shared<PlaceholderHidableLayer>(spec.className, spec.typeId);
  return std::make_shared<PlaceholderLayer>(spec.className, spec.typeId);
}

void AddLayer(const LayerSpec& spec, std::shared_ptr<TrackingLayer> layer) {
  Chart& chart = MainChart();
  (spec.overlay ? chart.overlayLayers : chart.renderLayers).Add(std::move(layer));
}

// The tide layer starts hidden; the stored layer configuration shows the
// hidable overlay layers it lists.
void ApplyStoredShownLayers() {
  std::unordered_set<int32_t> listed;
  if (SettingsStore().IsOpen()) ReadHiddenLayerIds(SettingsStore().Get(kLayersConfigKey), listed);
  for (const auto& layer : MainChart().overlayLayers.layers) {
    auto* hidable = dynamic_cast<HidableLayer*>(layer.get());
    if (hidable && listed.count(hidable->TypeId())) hidable->SetVisible(true);
  }
}

void CreateLayerRange(size_t first, size_t end) {
  const std::vector<LayerSpec>& table = MainChartLayerTable();
  for (size_t i = first; i < end; ++i) {
    std::shared_ptr<TrackingLayer> layer = MakeLayer(table[i]);
    if (table[i].typeId == kTideLayerTypeId) {
      if (auto* hidable = dynamic_cast<HidableLayer*>(layer.get())) hidable->SetVisible(false);
    }
    if (std::string_view(table[i].className) == "Velmar::CPALyr") GlobalCpaLayer() = layer;
    if (std::string_view(table[i].className) == "Velmar::MeetingLayer") GlobalMeetingLayer() = layer;
    AddLayer(table[i], std::move(layer));
  }
}

void LoadCompiledInPalettes() {
  LoadDefaultSymbolTables();
}

void SetBorders(bool show) {
  Chart& chart = MainChart();
  const bool wasActive = chart.SetActive(false);
  {
    MutexLock lock(ChartLock());
    chart.showCoverage = show;
    chart.labelCoverage = false;
  }
  if (wasActive) chart.SetActive(true);
}

}  // namespace

PendingChartView& PendingView() {
  static PendingChartView view;
  return view;
}

bool FirstPaintPending() { return FirstPaintFlag(); }
void ResetFirstPaint() { FirstPaintFlag() = true; }
void ClearFirstPaintPending() { FirstPaintFlag() = false; }

const std::vector<LayerSpec>& MainChartLayerTable() {
  static const std::vector<LayerSpec> table = {
      {"Velmar::CORLyr", false, false, 0},
      {"Velmar::ShipLayer", false, true, 100007},
      {"Velmar::AtoNLayer", false, true, 100008},
      {"Velmar::RouteLayer", false, false, 0},
      {"Velmar::NoticeLayer", false, false, 0},
      {"Velmar::UserMarkLayer", false, false, 0},
      {"PPU::CObjLyr", true, false, 0},
      {"Velmar::TideLayer", true, true, kTideLayerTypeId},
      {"Velmar::OwnShipLayer", true, false, 0},
      {"Velmar::PreShipLayer", true, false, 0},
      {"Velmar::RulerLayer", true, false, 0},
      {"PPU::SelectObjectLyr", false, false, 0},
      {"Velmar::EBLLyer", true, false, 0},
      {"Velmar::FRMLyer", true, false, 0},
      {"PPU::SelectEBLLyr", true, false, 0},
      {"PPU::SelectFRMLyr", true, false, 0},
      {"PPU::SnapPointLyr", false, false, 0},
      {"Velmar::CPALyr", false, false, 0},
      {"PPU::MapTipsLayer", true, false, 20001},
      {"Velmar::MeetingLayer", true, false, 0},
  };
  return table;
}

std::string LayerClassName(const TrackingLayer& layer) {
  if (auto* p = dynamic_cast<const PlaceholderLayer*>(&layer)) return p->className();
  if (auto* p = dynamic_cast<const PlaceholderHidableLayer*>(&layer)) return p->className();
  if (dynamic_cast<const ShipLayer*>(&layer)) return "Velmar::ShipLayer";
  if (dynamic_cast<const AtoNLayer*>(&layer)) return "Velmar::AtoNLayer";
  if (dynamic_cast<const CPALyr*>(&layer)) return "Velmar::CPALyr";
  return std::string();
}

CPALyr* GlobalCpaRequests() { return dynamic_cast<CPALyr*>(GlobalCpaLayer().get()); }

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

void CreateLayers(int32_t width, int32_t height, const LayerCreationOptions& options) {
  LoadCompiledInPalettes();
  SetMainChartSize(width, height);
  SetWorldLimits(RectD{-kWorldHalfM, -kWorldHalfM, kWorldHalfM, kWorldHalfM});
  CreateLayerRange(0, 8);
  ApplyStoredShownLayers();
  CreateLayerRange(8, MainChartLayerTable().size());
  double xM = 0, yM = 0;
  ChartCatalog::Instance().mercator().Forward(PendingView().centerLonDeg, PendingView().centerLatDeg, xM, yM);
  MainChart().CenterOnWorld(xM, yM);
  SetMainChartScale(PendingView().scaleDenominator);
  MainChart().SetActive(true);
  SelectWebMapBase();
  SetBorders(options.showBorder);
  StartRenderThread();
}

}  // namespace Velmar
