#pragma once

namespace UI {

// Switches off the bearing-line and range-ring tools and drops the object
// being edited; the tool buttons call it before anything else. UI thread only.
void EndChartEdits();
// Leaves ruler mode and clears the ruler when it is on. UI thread only.
void EndRuler();

}  // namespace UI
