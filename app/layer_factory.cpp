#include "app/layer_factory.h"

#include <map>
#include <unordered_set>

#include "chart/chart_catalog.h"
#include "core/chart_view_params.h"
#include "core/kv_table.h"
#include "core/mercator.h"
#include "layers/chart_ui_services.h"
#include "layers/ebl_layer.h"
#include "layers/edit_object_layer.h"
#include "layers/range_ring_layer.h"
#include "layers/select_layers.h"
#include "layers/symbol_table.h"
#include "ui/color_scheme.h"
#include "ui/glyphs.h"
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

std::map<std::string, LayerMaker, std::less<>>& Makers() {
  static std::map<std::string, LayerMaker, std::less<>> makers;
  return makers;
}

// The layer classes built so far, made unless a maker was registered.
struct BuiltInLayer {
  const char* className;
  std::shared_ptr<TrackingLayer> (*make)();
  bool (*is)(const TrackingLayer&);
};

template <class T>
std::shared_ptr<TrackingLayer> Make() {
  return std::make_shared<T>();
}

template <class T>
bool Is(const TrackingLayer& layer) {
  return dynamic_cast<const T*>(&layer) != nullptr;
}

const std::vector<BuiltInLayer>& BuiltInLayers() {
  static const std::vector<BuiltInLayer> table = {
      {"PPU::CObjLyr", &Make<PPU::CObjLyr>, &Is<PPU::CObjLyr>},
      {"PPU::SelectObjectLyr", &Make<PPU::SelectObjectLyr>, &Is<PPU::SelectObjectLyr>},
      {"Velmar::EBLLyer", &Make<EBLLyer>, &Is<EBLLyer>},
      {"Velmar::FRMLyer", &Make<FRMLyer>, &Is<FRMLyer>},
      {"PPU::SelectEBLLyr", &Make<PPU::SelectEBLLyr>, &Is<PPU::SelectEBLLyr>},
      {"PPU::SelectFRMLyr", &Make<PPU::SelectFRMLyr>, &Is<PPU::SelectFRMLyr>},
      {"PPU::SnapPointLyr", &Make<PPU::SnapPointLyr>, &Is<PPU::SnapPointLyr>},
  };
  return table;
}

std::shared_ptr<TrackingLayer> MakeLayer(const LayerSpec& spec) {
  auto it = Makers().find(spec.className);
  if (it != Makers().end() && it->second) {
    if (std::shared_ptr<TrackingLayer> layer = it->second()) return layer;
  }
  for (const BuiltInLayer& built : BuiltInLayers()) {
    if (std::string_view(built.className) == spec.className) return built.make();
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
  for (const BuiltInLayer& built : BuiltInLayers()) {
    if (built.is(layer)) return built.className;
  }
  return std::string();
}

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
  // The delete buttons draw the toolkit's cross; the rings take the scheme's alpha.
  SetCrossGlyph([](Canvas* canvas, float x, float y) { DrawCrossAt(canvas, x, y); });
  SetLayerColourScheme(UI::CurrentColorScheme().id);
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
