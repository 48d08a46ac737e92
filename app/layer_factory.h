#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "view/tracking_layer.h"

namespace Velmar {

// The view the main chart takes at its first real paint. Until then the
// settings apply writes the stored view here and the map operations read it.
// UI thread only.
struct PendingChartView {
  double centerLonDeg = 122.0;
  double centerLatDeg = 31.0;
  double scaleDenominator = 30000000;
};
PendingChartView& PendingView();
// True until the render driver's first real paint has created the layers.
bool FirstPaintPending();
// Makes the next real paint create the layers again (tests, after clearing
// the main chart).
void ResetFirstPaint();
void ClearFirstPaintPending();

// One layer of the factory's table, in creation order.
struct LayerSpec {
  const char* className;
  bool overlay;  // drawn at paint time; else into the chart image
  bool hidable;
  int32_t typeId;
};
// The twenty layers of the main chart in creation order.
const std::vector<LayerSpec>& MainChartLayerTable();

// Where a layer class has not been built yet, a stand-in with its class name
// and type id takes its place; it draws nothing.
class PlaceholderLayer : public TrackingLayer {
 public:
  PlaceholderLayer(std::string className, int32_t typeId) : className_(std::move(className)), typeId_(typeId) {}
  int32_t TypeId() const override { return typeId_; }
  const std::string& className() const { return className_; }

 private:
  std::string className_;
  int32_t typeId_;
};
class PlaceholderHidableLayer : public HidableLayer {
 public:
  PlaceholderHidableLayer(std::string className, int32_t typeId)
      : className_(std::move(className)), typeId_(typeId) {}
  int32_t TypeId() const override { return typeId_; }
  const std::string& className() const { return className_; }

 private:
  std::string className_;
  int32_t typeId_;
};

// The class name a layer was made as: a placeholder's own or a built layer
// class's, else empty (a layer from a registered maker).
std::string LayerClassName(const TrackingLayer& layer);

// Makers of layer classes registered at start-up; they take the place of the
// classes the factory makes itself (the editing, EBL, range-ring, selection
// and snap layers), and a class with neither gets its placeholder. Empty
// removes one.
using LayerMaker = std::function<std::shared_ptr<TrackingLayer>()>;
void SetLayerMaker(std::string_view className, LayerMaker maker);

// The two layers other code reaches directly, published by CreateLayers.
std::shared_ptr<TrackingLayer>& GlobalCpaLayer();
std::shared_ptr<TrackingLayer>& GlobalMeetingLayer();

struct LayerCreationOptions {
  bool showBorder = false;  // the stored "ShowBorder"
};

// The first real paint's work on the main chart: loads the symbol palettes,
// sizes the chart to width x height, opens the whole world, creates the
// twenty layers (the tide layer hidden unless the stored layer configuration
// lists it as shown), centres and scales the chart from the pending view,
// activates it, selects the base web map, sets its borders and starts the
// render thread.
void CreateLayers(int32_t width, int32_t height, const LayerCreationOptions& options);

}  // namespace Velmar
