#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace Velmar {

class LayerList;

// The type id of the tide layer, the one layer whose visibility the user
// switches.
inline constexpr int32_t kTideLayerTypeId = 2020001;

// The settings value that keeps the hidden layers: {"shows":[id, ...]} lists
// the type ids of the hidden layers (despite the member's name); an id that is
// not listed is visible.
inline constexpr std::string_view kLayersConfigKey = "Pelorin.LayersConfig";

// The type ids of the hidden layers, engine-wide. REQUIRES: the UI thread.
std::unordered_set<int32_t>& HiddenLayerIds();

// Adds to ids every 32-bit integer element of the member "shows" of the JSON
// object in text; other elements, other documents and text that is not JSON
// add nothing.
void ReadHiddenLayerIds(std::string_view text, std::unordered_set<int32_t>& ids);
// Returns {"shows":[...]} with the ids in the set's order, compact.
std::string HiddenLayerIdsText(const std::unordered_set<int32_t>& ids);

// Hides every hidable layer of the list whose type id is in ids.
void ApplyHiddenLayerIds(const std::unordered_set<int32_t>& ids, LayerList& layers);

// Refills HiddenLayerIds from the settings value and hides those layers of
// the main chart's overlayLayers. Run once the layer factory has filled the
// list; a missing or unreadable value leaves every layer visible.
void LoadLayerVisibility();
// Stores HiddenLayerIds under the settings key; false when that fails.
bool SaveLayerVisibility();

// True unless the main chart's tide layer exists, is hidable and is hidden.
bool IsTideLayerVisible();
// Shows or hides the tide layer, keeps HiddenLayerIds and the setting in step
// and redraws the main chart; nothing for a missing layer or an unchanged
// value.
void SetTideLayerVisible(bool on);

}  // namespace Velmar
