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

// The settings value that keeps the shown layers: {"shows":[id, ...]} lists
// the type ids of the hidable layers that are shown. The layer factory creates
// the tide layer hidden, so an id that is not listed keeps the visibility the
// layer was created with.
inline constexpr std::string_view kLayersConfigKey = "Pelorin.LayersConfig";

// The type ids of the shown layers, engine-wide. REQUIRES: the UI thread.
std::unordered_set<int32_t>& ShownLayerIds();

// Adds to ids every 32-bit integer element of the member "shows" of the JSON
// object in text; other elements, other documents and text that is not JSON
// add nothing.
void ReadShownLayerIds(std::string_view text, std::unordered_set<int32_t>& ids);
// Returns {"shows":[...]} with the ids in the set's order, compact.
std::string ShownLayerIdsText(const std::unordered_set<int32_t>& ids);

// Shows every hidable layer of the list whose type id is in ids; the others
// keep their visibility.
void ApplyShownLayerIds(const std::unordered_set<int32_t>& ids, LayerList& layers);

// Refills ShownLayerIds from the settings value and shows those layers of
// the main chart's overlayLayers. Run once the layer factory has added the
// tide layer; a missing or unreadable value leaves every layer as created.
void LoadLayerVisibility();
// Takes up the settings value another process wrote: the layers it no
// longer lists are hidden again, those it lists shown, and the main chart
// redrawn. False, nothing changed, when the value cannot be read now (the
// store held against readers).
bool FollowLayerVisibility();
// Stores ShownLayerIds under the settings key; false when that fails.
bool SaveLayerVisibility();

// True unless the main chart's tide layer exists, is hidable and is hidden.
bool IsTideLayerVisible();
// Shows or hides the tide layer, keeps ShownLayerIds and the setting in step
// and redraws the main chart; nothing for a missing layer or an unchanged
// value.
void SetTideLayerVisible(bool on);

}  // namespace Velmar
