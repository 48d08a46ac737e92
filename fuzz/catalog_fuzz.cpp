// Any bytes read as the catalogue "cells.cat": the load must refuse or accept
// cleanly, and an accepted catalogue must build its tree and answer a few
// view selections without reading past a record; each cell's coverage it
// took from the coverage section must write back to the record it read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chart/cell_outlines.h"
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
  for (const auto& [name, cell] : catalog.cells()) {
    if (cell->coverage == nullptr) continue;
    std::vector<uint8_t> record;
    Velmar::AppendCoverageRecord(name, *cell->coverage, record);
    std::string readName, why;
    Velmar::CellOutline again;
    if (!Velmar::ParseCoverageRecord(record.data(), record.size(), readName, again, why) || readName != name ||
        again.polygons.size() != cell->coverage->polygons.size() ||
        again.noCoverage.size() != cell->coverage->noCoverage.size()) {
      __builtin_trap();
    }
  }
  return 0;
}
