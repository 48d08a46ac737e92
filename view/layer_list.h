#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Velmar {

class Chart;
class TrackingLayer;

// One of a chart's two layer lists, in drawing order. The list changes only
// while its owner chart is inactive: the render thread walks renderLayers
// while rendering and the paint walks overlayLayers without the chart lock.
class LayerList {
 public:
  explicit LayerList(Chart* owner = nullptr) : owner(owner) {}

  // Returns the first layer whose TypeId equals typeId; empty when none.
  std::shared_ptr<TrackingLayer> Find(int32_t typeId) const;

  // Appends the layer when the list has an owner, the layer is not empty and
  // the owner is not active; otherwise adds nothing. Returns true when added.
  bool Add(std::shared_ptr<TrackingLayer> layer);

  void Clear() { layers.clear(); }
  bool Empty() const { return layers.empty(); }

  Chart* owner = nullptr;  // not owned
  std::vector<std::shared_ptr<TrackingLayer>> layers;
};

}  // namespace Velmar
