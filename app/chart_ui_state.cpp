/*
 * Holds the one shared interaction state, built with its defaults on the first call.
 */
#include "app/chart_ui_state.h"

namespace Velmar {

ChartUiState& TheChartUiState() {
  static ChartUiState state;
  return state;
}

}  // namespace Velmar
