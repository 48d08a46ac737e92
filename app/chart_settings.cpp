/*
 * Hands out a copy of the catalogue's projection and forwards the cell download mode.
 */
#include "app/chart_settings.h"

#include "chart/cell_downloads.h"
#include "chart/chart_catalog.h"

namespace Velmar {

Mercator CatalogueProjection() { return ChartCatalog::Instance().mercator(); }

void SetCellDownloadMode(uint8_t mode) { SetDownloadMode(mode); }

}  // namespace Velmar
