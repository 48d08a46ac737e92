#pragma once

// Chart cells with berths, written by the cell writer into a data folder of
// their own and loaded into the program's catalogue, for the docking and
// berth-cache tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart/cell_writer.h"
#include "chart/chart_catalog.h"
#include "chart/chart_file_source.h"
#include "chart/chart_index_writer.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "layers/berth_cache.h"
#include "tests/chart/chart_files_support.h"
#include "tests/support/temp_folder.h"

namespace Velmar::testdata {

inline constexpr int32_t kClassSlcons = 122;
inline constexpr int32_t kClassLndare = 71;
inline constexpr int32_t kClassPonton = 95;
inline constexpr int32_t kClassDepcnt = 43;

// The world metres of a position.
inline PointD World(double lonDeg, double latDeg) {
  PointD w;
  Mercator::Wgs84().Forward(lonDeg, latDeg, w.x, w.y);
  return w;
}

// The world centimetres of a position.
inline IntPoint WorldCm(double lonDeg, double latDeg) {
  const PointD w = World(lonDeg, latDeg);
  IntPoint p;
  ToWorldInt(w.x, w.y, p.x, p.y);
  return p;
}

// The latitude d metres north (negative: south) of a latitude on a meridian.
inline double LatNorth(double latDeg, double lonDeg, double d) {
  double lat = latDeg, lon = lonDeg;
  g_wgs84.RhumbDirect(latDeg, lonDeg, d >= 0 ? 0 : 180, std::fabs(d), lat, lon);
  return lat;
}

// A berth line of one class across longitudes lon1..lon2 at a latitude.
struct BerthLine {
  int32_t objectClass = kClassSlcons;
  double latDeg = 0;
  double lon1Deg = -0.05;
  double lon2Deg = 0.05;
};

// Bytes of a cell with one line feature per berth line.
inline std::vector<uint8_t> BerthCellBytes(const RectD& boxM, const std::vector<BerthLine>& lines) {
  CellWriter::Options o;
  o.cellBoxM = boxM;
  CellWriter w(o);
  for (const BerthLine& l : lines) {
    const int32_t edge = w.AddEdge(std::vector<IntPoint>{WorldCm(l.lon1Deg, l.latDeg), WorldCm(l.lon2Deg, l.latDeg)});
    const int32_t group = w.AddGroup(l.objectClass, 2);
    CellWriter::Feature f;
    f.edges = {{edge, 0}};
    w.AddFeature(group, std::move(f));
  }
  std::vector<uint8_t> bytes;
  std::string why;
  EXPECT_TRUE(w.Build(bytes, why)) << why;
  return bytes;
}

// The program's catalogue over a data folder of its own; cleared, with the
// berth cache, afterwards.
class BerthCellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    ChartCatalog::Instance().Clear();
    ChartCatalog::Instance().SetDataFolder(folder_.path());
    SetChartFileSource(&files_);
  }
  void TearDown() override {
    g_berthCache.Clear();
    ChartCatalog::Instance().Clear();
    SetChartFileSource(nullptr);
  }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string why;
    ASSERT_TRUE(ChartIndexWriter::WriteFile(folder_.File(name), bytes, why)) << why;
    files_.List(name, true);
  }
  // Writes the catalogue of the entries and loads it.
  void LoadCatalog(const std::vector<CellEntry>& cells) {
    std::vector<uint8_t> bytes;
    std::string why;
    ASSERT_TRUE(ChartIndexWriter::BuildCatalog(0, cells, bytes, why)) << why;
    Put("cells.cat", bytes);
    ASSERT_TRUE(ChartCatalog::Instance().LoadCatalog(&why)) << why;
  }
  const CellEntry* Cell(const std::string& name) { return ChartCatalog::Instance().Find(name); }

  TempFolder folder_{"pelorin-berths"};
  FakeChartFiles files_;
};

}  // namespace Velmar::testdata
