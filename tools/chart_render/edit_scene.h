#pragma once

// The editing and measuring part of a render scene: the edit state, the
// pointer, the chart window's flags, the plot list's selection, the UI
// scheme, and EBLs and range rings added to those of the home; the layers
// that draw them; and their report lines.

#include <limits>
#include <string>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

namespace scene {

// True when a scene's number converts to T (a whole type cuts a fraction);
// beyond T the conversion has no defined result.
template <class T>
bool FitsNumber(double value) {
  if constexpr (std::is_floating_point_v<T>) {
    return value >= double(std::numeric_limits<T>::lowest()) && value <= double(std::numeric_limits<T>::max());
  } else {
    // The bounds one past either end are exact in a double; the ends
    // themselves may not be.
    return value > double(std::numeric_limits<T>::lowest()) - 1.0 &&
           value < double(std::numeric_limits<T>::max()) + 1.0;
  }
}

// The keys --help lists.
extern const char kEditSceneHelp[];

// True for a key of this part of the scene.
bool IsEditSceneKey(const std::string& key);
// Loads the home's EBLs and range rings (never making their file).
void OpenToolStores();
// Applies this part of the scene; false with the reason in why.
bool ApplyEditScene(const nlohmann::json& root, std::string& why);
// Registers the editing layer, painted before the own ship.
void RegisterEditLayersBeforeOwnShip();
// Registers the mark selection and snap layers (chart image) and the EBL,
// range-ring and selection layers (painted after the ruler).
void RegisterEditLayersAfterRuler();
// Prints the labels the layers draw and both delete buttons.
void PrintEditReport();

}  // namespace scene
