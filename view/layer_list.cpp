/*
 * Searches and extends a layer list in list order, so with two layers of one type id, Find returns
 * the one added earlier.
 */
#include "view/layer_list.h"

#include <utility>

#include "view/chart.h"
#include "view/tracking_layer.h"

namespace Velmar {

std::shared_ptr<TrackingLayer> LayerList::Find(int32_t typeId) const {
  for (const auto& layer : layers) {
    if (layer && layer->TypeId() == typeId) return layer;
  }
  return nullptr;
}

bool LayerList::Add(std::shared_ptr<TrackingLayer> layer) {
  if (!owner || !layer || owner->active.load()) return false;
  layers.push_back(std::move(layer));
  return true;
}

}  // namespace Velmar
