#pragma once

// The cells of a made-up district around 38.95 N 76.45 W, for measuring a
// home of many cells: 320 cells in six bands (one overview cell of 1000 km
// down to 101 berthing cells of 2 km), of different extents, spread over
// the region, the finer ones nearer its centre. At 1:500 000 most of them
// meet a 1920 x 1080 view and the 39 cells of the first three bands are in
// scale. Each cell is written with the cell writer: its box filled, a 16 x 16
// grid of areas and 16 lines across it, and its coverage area (the box).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chart/cell_layout.h"
#include "chart/cell_writer.h"
#include "chart/chart_catalog.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "s52/inst.h"
#include "s52/inst_parser.h"

namespace Velmar::District {

inline constexpr double kLat = 38.95, kLon = -76.45;
inline constexpr int kCells = 320;
// The bands drawn at 1:500 000: overview, general, coastal.
inline constexpr int kBandsInScale = 3;

// The district's entries (no coverage), overview first.
inline std::vector<CellEntry> Entries() {
  // Cells per band, box side and the half width of the region their centres
  // spread over (km; half as high), compilation scale.
  struct Band {
    int cells;
    double sideKm;
    double spreadKm;
    uint32_t compilationScale;
  };
  static constexpr Band kBands[6] = {{1, 1000, 0, 3000000}, {6, 250, 300, 1200000}, {32, 70, 160, 350000},
                                     {80, 25, 200, 90000},  {100, 8, 150, 22000},   {101, 2, 120, 5000}};
  double cx = 0, cy = 0;
  Mercator::Wgs84().Forward(kLon, kLat, cx, cy);
  // Mercator metres per ground metre at the district's latitude.
  const double stretch = 1 / std::cos(kLat * 3.14159265358979 / 180);
  std::mt19937 random(139);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<CellEntry> entries;
  for (int b = 0; b < 6; ++b) {
    const double sideM = kBands[b].sideKm * 1000 * stretch;
    const double spreadM = kBands[b].spreadKm * 1000 * stretch;
    for (int i = 0; i < kBands[b].cells; ++i) {
      const double x = cx + spreadM * unit(random), y = cy + 0.5 * spreadM * unit(random);
      CellEntry entry;
      entry.usageBand = uint8_t(b + 1);
      entry.name = "DS" + std::to_string(b + 1) + "X" + std::to_string(1000 + entries.size());
      entry.compilationScale = kBands[b].compilationScale;
      entry.boxM = RectD(x - sideM / 2, y - sideM / 2, x + sideM / 2, y + sideM / 2);
      entries.push_back(entry);
    }
  }
  return entries;
}

// Builds the cell file of an entry; false with why.
inline bool BuildCell(const CellEntry& entry, const PresLib* lib, std::vector<uint8_t>& out, std::string& why) {
  CellWriter::Options options;
  options.cellBoxM = entry.boxM;
  CellWriter writer(options);
  InstList fill, line;
  ParseS52Instructions("AC(DEPMS);LS(SOLD,1,CHGRD)", lib, fill);
  ParseS52Instructions("LS(DASH,2,CHBLK)", lib, line);
  const int32_t fillLookup = writer.AddLookup(1, 0, 1, 12010, fill, lib);
  const int32_t lineLookup = writer.AddLookup(5, 0, 1, 33020, line, lib);
  const int32_t areas = writer.AddGroup(71, 3, fillLookup, fillLookup);
  const int32_t lines = writer.AddGroup(43, 2, lineLookup, lineLookup);
  const RectI box = ToWorldIntRect(entry.boxM);
  const auto square = [&](int64_t l, int64_t t, int64_t r, int64_t b) {
    const IntPoint ring[5] = {{int32_t(l), int32_t(t)},
                              {int32_t(r), int32_t(t)},
                              {int32_t(r), int32_t(b)},
                              {int32_t(l), int32_t(b)},
                              {int32_t(l), int32_t(t)}};
    return writer.AddEdge(ring);
  };
  constexpr int kGrid = 16;
  const int64_t w = int64_t{box.right} - box.left, h = int64_t{box.bottom} - box.top;
  CellWriter::Feature whole;
  whole.edges = {{square(box.left, box.top, box.right, box.bottom), 0}};
  writer.AddFeature(areas, std::move(whole));
  for (int gx = 0; gx < kGrid; ++gx) {
    for (int gy = 0; gy < kGrid; ++gy) {
      const int64_t l = box.left + w * gx / kGrid, t = box.top + h * gy / kGrid;
      CellWriter::Feature area;
      area.edges = {{square(l + w / 80, t + h / 80, l + w / kGrid - w / 80, t + h / kGrid - h / 80), 0}};
      writer.AddFeature(areas, std::move(area));
    }
  }
  for (int gy = 0; gy < kGrid; ++gy) {
    std::vector<IntPoint> points;
    for (int k = 0; k <= 32; ++k) {
      points.push_back({int32_t(box.left + w * k / 32), int32_t(box.top + h * gy / kGrid + h / 40 * (k % 2))});
    }
    CellWriter::Feature feature;
    feature.edges = {{writer.AddEdge(points), 0}};
    writer.AddFeature(lines, std::move(feature));
  }
  CellWriter::Feature coverage;
  coverage.edges = {{square(box.left, box.top, box.right, box.bottom), 0}};
  coverage.attributes = {{CellLayout::kAttributeCatcov, "1"}};
  writer.AddFeature(writer.AddGroup(CellLayout::kClassMcovr, 3), std::move(coverage));
  return writer.Build(out, why);
}

}  // namespace Velmar::District
