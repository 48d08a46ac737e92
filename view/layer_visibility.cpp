/*
 * Keeps three things in step: the set of shown type ids, the JSON settings value and the flags of
 * the main chart's overlay layers. Loading and following run from the stored text to the set and
 * the layers, while the tide switch runs the other way and ends with a save. An id with no hidable
 * layer behind it has no effect, yet stays in the set and is written back by the next save.
 */
#include "view/layer_visibility.h"

#include <limits>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/kv_table.h"
#include "view/chart.h"
#include "view/tracking_layer.h"

namespace Velmar {

namespace {

// Returns the element as a 32-bit id when it is an integer in range.
bool AsLayerId(const nlohmann::json& element, int32_t& id) {
  // Must come before the signed test, which also accepts unsigned values: read as int64_t,
  // 18446744073709551615 would turn into -1 and pass the range check.
  if (element.is_number_unsigned()) {
    const uint64_t v = element.get<uint64_t>();
    if (v > uint64_t(std::numeric_limits<int32_t>::max())) return false;
    id = int32_t(v);
    return true;
  }
  if (element.is_number_integer()) {
    const int64_t v = element.get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    id = int32_t(v);
    return true;
  }
  return false;
}

HidableLayer* AsHidable(const std::shared_ptr<TrackingLayer>& layer) {
  return dynamic_cast<HidableLayer*>(layer.get());
}

}  // namespace

std::unordered_set<int32_t>& ShownLayerIds() {
  static std::unordered_set<int32_t> ids;
  return ids;
}

void ReadShownLayerIds(std::string_view text, std::unordered_set<int32_t>& ids) {
  // With exceptions switched off, broken text parses to a discarded value, which the object test
  // then turns away.
  const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!doc.is_object()) return;
  const auto shows = doc.find("shows");
  if (shows == doc.end() || !shows->is_array()) return;
  for (const nlohmann::json& element : *shows) {
    int32_t id = 0;
    if (AsLayerId(element, id)) ids.insert(id);
  }
}

std::string ShownLayerIdsText(const std::unordered_set<int32_t>& ids) {
  nlohmann::json shows = nlohmann::json::array();
  for (int32_t id : ids) shows.push_back(id);
  nlohmann::json doc = nlohmann::json::object();
  doc["shows"] = std::move(shows);
  return doc.dump();
}

void ApplyShownLayerIds(const std::unordered_set<int32_t>& ids, LayerList& layers) {
  for (int32_t id : ids) {
    if (HidableLayer* hidable = AsHidable(layers.Find(id))) hidable->SetVisible(true);
  }
}

void LoadLayerVisibility() {
  std::unordered_set<int32_t>& ids = ShownLayerIds();
  ids.clear();
  const std::string text = SettingsStore().Get(kLayersConfigKey);
  if (text.empty()) return;
  ReadShownLayerIds(text, ids);
  ApplyShownLayerIds(ids, MainChart().overlayLayers);
}

bool FollowLayerVisibility() {
  KvRead read = KvRead::kMissing;
  const std::string text = SettingsStore().Get(kLayersConfigKey, &read);
  // A missing value is taken up just as a found one is; after another read result the set and the
  // layers stay untouched.
  if (read != KvRead::kFound && read != KvRead::kMissing) return false;
  std::unordered_set<int32_t> stored;
  ReadShownLayerIds(text, stored);
  LayerList& layers = MainChart().overlayLayers;
  // Needs the old set, so it runs before the set is replaced: with 5 and 7 shown and 7 and 9
  // stored, 5 is hidden here, then 7 and 9 are shown.
  for (int32_t id : ShownLayerIds()) {
    if (stored.count(id) != 0) continue;
    if (HidableLayer* hidable = AsHidable(layers.Find(id))) hidable->SetVisible(false);
  }
  ApplyShownLayerIds(stored, layers);
  ShownLayerIds() = std::move(stored);
  MainChart().Invalidate(false);
  return true;
}

bool SaveLayerVisibility() { return SettingsStore().Set(kLayersConfigKey, ShownLayerIdsText(ShownLayerIds())); }

bool IsTideLayerVisible() {
  const HidableLayer* tide = AsHidable(MainChart().overlayLayers.Find(kTideLayerTypeId));
  return !tide || tide->IsVisible();
}

void SetTideLayerVisible(bool on) {
  // Held to the end of the function, so the plain pointer taken from it stays valid.
  const std::shared_ptr<TrackingLayer> layer = MainChart().overlayLayers.Find(kTideLayerTypeId);
  HidableLayer* tide = AsHidable(layer);
  if (!tide || tide->IsVisible() == on) return;
  tide->SetVisible(on);
  if (on) {
    ShownLayerIds().insert(kTideLayerTypeId);
  } else {
    ShownLayerIds().erase(kTideLayerTypeId);
  }
  SaveLayerVisibility();
  MainChart().Invalidate(false);
}

}  // namespace Velmar
