// Any bytes read as the catalogue "cells.cat": the load must refuse or accept
// cleanly, and an accepted catalogue must build its tree and answer a few
// view selections without reading past a record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chart/chart_catalog.h"
#include "core/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Velmar::ChartCatalog catalog;
  Velmar::MemReader reader(data, static_cast<int32_t>(size));
  if (!catalog.LoadCatalogFrom(reader)) return 0;
  std::vector<const Velmar::CellEntry*> cells;
  for (const double scale : {1e-6, 1e-3, 1.0}) {
    Velmar::ChartViewParams view;
    view.snapToWebMapZoom = false;
    view.scalePxPerM = scale;
    view.viewportWidth = 1000;
    view.viewportHeight = 800;
    catalog.SelectCellsForView(0.2f, view, cells);
  }
  catalog.CollectCells(nullptr, Velmar::RectD(-2e7, -2e7, 2e7, 2e7), cells);
  return 0;
}
