// Two threads open and walk cells while thirty cells cycle through the
// twenty places of the store; run under the address and thread checkers.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chart/cell_feature.h"
#include "chart/chart_catalog.h"
#include "chart/vec_file.h"
#include "s52/pres_lib.h"
#include "tests/chart/chart_files_support.h"
#include "tests/support/cell_samples.h"
#include "tests/support/preslib_samples.h"

namespace Velmar {
namespace {

using testdata::ChartFilesFixture;
using testdata::Entry;

constexpr int kCells = 30;
constexpr int kRounds = 400;

std::string Name(int i) { return "s" + std::to_string(i); }

// Walks every feature of every group, reading the point records; returns
// how many were read.
int WalkCell(const VECFile& cell, CellFeature& feature) {
  int read = 0;
  for (const ObjectGroup& group : cell.groups()) {
    VECFile::Iterator it;
    it.Init(cell, group);
    while (it.Next()) {
      if (group.primitive == 1 && cell.ReadFeature(it.FeatureOffset(), feature)) ++read;
    }
  }
  return read;
}

class CellStoreStressTest : public ChartFilesFixture {};

TEST_F(CellStoreStressTest, TwoThreadsWalkCellsWhileThirtyCycle) {
  PresLib lib;
  ASSERT_TRUE(testdata::LoadSamplePresLib(lib));
  const std::vector<uint8_t> sample = testdata::SampleCellBytes(&lib);
  std::vector<CellEntry> entries;
  for (int i = 0; i < kCells; ++i) {
    entries.push_back(Entry(Name(i), RectD(0, 0, 50, 40)));
    Put(Name(i) + ".vec", sample);
  }
  PutCatalog(entries);
  ASSERT_TRUE(catalog_.LoadCatalog());
  CellFeature probe;
  const std::shared_ptr<VECFile> first = catalog_.OpenVecCell(*catalog_.Find(Name(0)));
  ASSERT_NE(first, nullptr);
  const int points = WalkCell(*first, probe);
  ASSERT_GT(points, 0);

  std::atomic<int> misses{0};
  std::atomic<int> shortWalks{0};
  auto worker = [&](int stride, int offset) {
    CellFeature feature;
    std::shared_ptr<VECFile> kept;  // one cell held across rounds, often evicted meanwhile
    for (int round = 0; round < kRounds; ++round) {
      const int i = (round * stride + offset) % kCells;
      std::shared_ptr<VECFile> cell = catalog_.OpenVecCell(*catalog_.Find(Name(i)));
      if (!cell) {
        ++misses;
        continue;
      }
      // Both threads may build the lookups of the same cell at once.
      if (!cell->LoadLookups(&lib) || cell->Lookup(1) == nullptr) ++shortWalks;
      if (WalkCell(*cell, feature) != points) ++shortWalks;
      if (round % 37 == 0) kept = cell;
      if (kept && WalkCell(*kept, feature) != points) ++shortWalks;
      // A file event for another cell drops it while the other thread may hold it.
      if (round % 50 == 0) catalog_.HandleFileEvent(2, Name((i + 3) % kCells));
    }
  };
  std::thread a(worker, 7, 0);
  std::thread b(worker, 11, 5);
  a.join();
  b.join();
  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(shortWalks.load(), 0);
  EXPECT_TRUE(catalog_.StoresHoldCells());
}

}  // namespace
}  // namespace Velmar
