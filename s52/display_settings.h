#pragma once

#include <cstdint>

namespace Velmar {

// The global chart display settings, as far as the symbology painter reads
// them: the palette and the symbol scale. The chart-view subsystem owns the
// record and its other fields; it changes it only through the display-settings
// change (core/engine_state.h), with the render thread paused, so the painters
// read it without a lock.
struct DisplaySettings {
  uint8_t palette = 0;      // colour table id: 0 day, 1 dusk, 2 night
  float symbolScale = 1.0f;  // scale of S-52 symbols
};

// Returns the one global instance.
DisplaySettings& GlobalDisplaySettings();

}  // namespace Velmar
