#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "view/tracking_layer.h"

namespace Velmar {

class CPALyr;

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

// The class name a layer was made as by the last CreateLayers; empty for a
// layer it did not make.
std::string LayerClassName(const TrackingLayer& layer);

// Makers of the layer classes, each built in from the start. A registered
// maker replaces the built-in one; empty removes it, and a class without a
// maker (or whose maker makes nothing) is left out of the chart.
using LayerMaker = std::function<std::shared_ptr<TrackingLayer>()>;
void SetLayerMaker(std::string_view className, LayerMaker maker);

// The two layers other code reaches directly, published by CreateLayers.
std::shared_ptr<TrackingLayer>& GlobalCpaLayer();
// The CPA layer through which the ship card sets its requests and reads its
// values; null before the layers exist (or when a maker replaced it).
CPALyr* GlobalCpaRequests();
std::shared_ptr<TrackingLayer>& GlobalMeetingLayer();

// Shows the map tip of a ship at a window point (the chart window's map
// tips fill it); the meeting layer's label clicks call it before they stop
// following the own ship.
std::function<void(uint32_t mmsi, float x, float y)>& MapTipShower();

// Shows or hides the cell borders of the main chart, deactivating an active
// chart around the change.
void SetMainChartBorders(bool show);

struct LayerCreationOptions {
  bool showBorder = false;  // the setting "ShowBorder"
};

// The first real paint's work on the main chart: loads the symbol palettes,
// sizes the chart to width x height, opens the whole world, creates the
// twenty layers (the tide layer hidden unless the stored layer configuration
// lists it as shown), centres and scales the chart from the pending view,
// activates it, selects the base web map, sets its borders and starts the
// render thread.
void CreateLayers(int32_t width, int32_t height, const LayerCreationOptions& options);

}  // namespace Velmar
