/*
 * Ends chart tool modes by resetting their flags in the shared chart state together with the edit
 * object or ruler behind them.
 */
#include "screens/routes/tool_modes.h"

#include "app/chart_ui_state.h"
#include "app/shell_operations.h"
#include "layers/edit_object.h"

namespace UI {

void EndChartEdits() {
  Velmar::ChartUiState& s = Velmar::TheChartUiState();
  s.rangeRingTool = false;
  s.eblTool = false;
  PPU::g_editObject.Clear();
}

void EndRuler() {
  Velmar::ChartUiState& s = Velmar::TheChartUiState();
  if (!s.rulerMode) return;
  s.rulerMode = false;
  Velmar::ClearRuler();
}

}  // namespace UI
