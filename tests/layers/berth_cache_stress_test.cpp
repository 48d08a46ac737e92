// The berth cache shared by the render thread (picked target) and the UI
// thread (own ship): two threads preparing, selecting and measuring over four
// cells, so sets are built twice at once, pruned while the other thread looks
// them up, and read outside the lock. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "layers/berth_cache.h"
#include "layers/docking_state.h"
#include "tests/layers/docking_fixture.h"

namespace Velmar {
namespace {

using testdata::BerthLine;
using testdata::LatNorth;
using testdata::World;

class BerthCacheStressTest : public testdata::BerthCellsTest {};

TEST_F(BerthCacheStressTest, TwoShipsOverFourCells) {
  std::vector<CellEntry> entries;
  for (int i = 0; i < 4; ++i) {
    const RectD box(-20000 + 10000 * i, -20000, -10000 + 10000 * i, 20000);
    const std::string name = "CELL" + std::to_string(i);
    const double lon = (-15000 + 10000 * i) / 111319.49;
    Put(name + ".vec", testdata::BerthCellBytes(box, {BerthLine{122, LatNorth(0, lon, 300), lon - 0.02, lon + 0.02},
                                                      BerthLine{71, LatNorth(0, lon, -400), lon - 0.02, lon + 0.02}}));
    entries.push_back(testdata::Entry(name, box));
  }
  LoadCatalog(entries);

  std::atomic<int> measured{0};
  auto ship = [&measured](int32_t owner, int offset) {
    DockingState state;
    for (int round = 0; round < 60; ++round) {
      const int cell = (round + offset) % 4;
      const double lon = (-15000 + 10000 * cell) / 111319.49;
      const PointD w = World(lon, 0);
      PrepareBerthData(FindChartCellAt(w.x, w.y));
      state.SelectBerths(lon, 0, w.x, w.y, owner);
      state.corners = ShipOutlineToMap(lon, 0, 100, 20, 10, 50, 0);
      state.speedMmPerS = 1000;
      state.Measure();
      if (!state.results.empty()) measured.fetch_add(1);
    }
  };
  std::thread other(ship, 123456789, 1);
  ship(0, 0);
  other.join();
  EXPECT_GT(measured.load(), 0);
  EXPECT_LE(g_berthCache.Size(), 4u);
}

}  // namespace
}  // namespace Velmar
