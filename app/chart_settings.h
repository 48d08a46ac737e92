#pragma once

#include <cstdint>

#include "core/mercator.h"

namespace Velmar {

// The chart catalogue's side of the settings, kept apart from the navigation
// headers (both name a cell key of their own).

// The catalogue's projection, or the default ellipsoid's.
Mercator CatalogueProjection();
// The cell store's download mode (ignored when out of range or unchanged).
void SetCellDownloadMode(uint8_t mode);

}  // namespace Velmar
