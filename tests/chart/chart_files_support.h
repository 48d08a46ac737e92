#pragma once

// Helpers the catalogue, store and download tests share: a fake file source
// in place of the storage space and its download tasks, a data folder with
// writer-made files, and small cells.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chart/cell_layout.h"
#include "chart/cell_writer.h"
#include "chart/chart_catalog.h"
#include "chart/chart_file_source.h"
#include "chart/chart_index_writer.h"
#include "core/geodesy.h"
#include "core/mutex.h"
#include "tests/support/temp_folder.h"

namespace Velmar::testdata {

inline constexpr int32_t kSoundingClass = 129;
inline constexpr int32_t kLightClass = 75;

// A storage space of listed files, some present, with download tasks that
// stay pending until the test runs or finishes them. Availability may be
// asked from any thread.
class FakeChartFiles : public ChartFileSource {
 public:
  bool IsFileAvailable(std::string_view name) const override {
    MutexLock lock(mutex_);
    return present_.count(std::string(name)) != 0;
  }
  bool Download(std::string_view name, int32_t tag) override {
    const std::string n(name);
    if (!listed.count(n) || IsFileAvailable(n) || Queued(n)) return false;
    pending[tag].push_back(n);
    requests.emplace_back(n, tag);
    return true;
  }
  int32_t State() const override { return state; }
  bool ListsAnyFile() const override { return !listed.empty(); }
  bool RefreshingList() const override { return refreshing; }
  bool HoldingOff() const override { return holdingOff; }
  bool HasDownloads(int32_t tag) override { return !pending[tag].empty() || !running[tag].empty(); }
  void WithdrawQueuedDownloads(int32_t tag) override {
    withdrawn.emplace_back(tag, pending[tag]);
    pending[tag].clear();
  }

  // Lists the name; with present, its local copy is there too.
  void List(const std::string& name, bool present) {
    listed.insert(name);
    MutexLock lock(mutex_);
    if (present) present_.insert(name);
  }
  void SetPresent(const std::string& name, bool present) {
    MutexLock lock(mutex_);
    if (present) {
      present_.insert(name);
    } else {
      present_.erase(name);
    }
  }
  // Moves every pending task of every tag to running.
  void StartAll() {
    for (auto& [tag, names] : pending) {
      running[tag].insert(running[tag].end(), names.begin(), names.end());
      names.clear();
    }
  }
  // Finishes every task: the files become present.
  void FinishAll() {
    StartAll();
    for (auto& [tag, names] : running) {
      for (const std::string& n : names) SetPresent(n, true);
      names.clear();
    }
  }
  bool Queued(const std::string& name) {
    for (auto* tasks : {&pending, &running}) {
      for (const auto& [tag, names] : *tasks) {
        for (const std::string& n : names) {
          if (n == name) return true;
        }
      }
    }
    return false;
  }
  // The requested names since the last call.
  std::vector<std::pair<std::string, int32_t>> TakeRequests() { return std::exchange(requests, {}); }

  std::set<std::string> listed;
  std::map<int32_t, std::vector<std::string>> pending;
  std::map<int32_t, std::vector<std::string>> running;
  std::vector<std::pair<std::string, int32_t>> requests;
  std::vector<std::pair<int32_t, std::vector<std::string>>> withdrawn;
  int32_t state = 2;
  bool refreshing = false;
  bool holdingOff = false;

 private:
  mutable Mutex mutex_;
  std::set<std::string> present_ GUARDED_BY(mutex_);
};

// A cell entry for the catalogue writer.
inline CellEntry Entry(const std::string& name, RectD boxM, uint32_t compilationScale = 50000, uint8_t usageBand = 3,
                       int32_t drawOrder = -1) {
  CellEntry e;
  e.name = name;
  e.boxM = boxM;
  e.compilationScale = compilationScale;
  e.usageBand = usageBand;
  e.drawOrder = drawOrder;
  return e;
}

// A view of the given true scale denominator at the equator (pixel size
// 0.2 mm), 1000 pixels square, centred on the point.
inline ChartViewParams ViewAt(double denominator, double xM = 0, double yM = 0) {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = 1000;
  v.viewportHeight = 1000;
  v.scalePxPerM = 1000.0 / 0.2 / denominator;
  v.offsetXPx = 500 - v.scalePxPerM * xM;
  v.offsetYPx = 500 + v.scalePxPerM * yM;
  return v;
}

// A small cell over the box: a SOUNDG point group of three soundings with
// the given SCAMIN (keys 100..102), a LIGHTS point group of one light (key
// 1) and a second SOUNDG group of lines that the SCAMIN table must not touch.
inline std::vector<uint8_t> SmallCellBytes(const RectD& boxM, int32_t soundingScamin = 8000) {
  CellWriter::Options o;
  o.cellBoxM = boxM;
  CellWriter w(o);
  const int32_t soundings = w.AddGroup(kSoundingClass, 1, 0, 0, soundingScamin);
  for (int i = 0; i < 3; ++i) {
    CellWriter::Feature f;
    f.position = {100 * i, 100 * i};
    f.storedDepth = 500 + i;
    f.key = FeatureKey{100u + uint32_t(i), 1, 2};
    w.AddFeature(soundings, std::move(f));
  }
  const int32_t lights = w.AddGroup(kLightClass, 1, 0, 0, 12000);
  CellWriter::Feature light;
  light.position = {50, 50};
  light.key = FeatureKey{1, 10, 1};
  w.AddFeature(lights, std::move(light));
  const int32_t edge = w.AddEdge(std::vector<IntPoint>{{0, 0}, {300, 300}});
  const int32_t lines = w.AddGroup(kSoundingClass, 2, 0, 0, soundingScamin);
  CellWriter::Feature line;
  line.edges = {{edge, 0}};
  w.AddFeature(lines, std::move(line));
  std::vector<uint8_t> bytes;
  std::string why;
  EXPECT_TRUE(w.Build(bytes, why)) << why;
  return bytes;
}

// A cell of the box whose coverage area (M_COVR, CATCOV 1) is the ring of
// coverageM, in world metres.
inline std::vector<uint8_t> CoveredCellBytes(const RectD& boxM, const RectD& coverageM) {
  CellWriter::Options o;
  o.cellBoxM = boxM;
  CellWriter w(o);
  const RectI c = ToWorldIntRect(coverageM);
  const std::vector<IntPoint> ring = {
      {c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}, {c.left, c.top}};
  CellWriter::Feature coverage;
  coverage.edges = {{w.AddEdge(ring), 0}};
  coverage.attributes = {{CellLayout::kAttributeCatcov, "1"}};
  w.AddFeature(w.AddGroup(CellLayout::kClassMcovr, 3), std::move(coverage));
  std::vector<uint8_t> bytes;
  std::string why;
  EXPECT_TRUE(w.Build(bytes, why)) << why;
  return bytes;
}

// A data folder of its own with a fake file source installed and a
// catalogue reading from it.
class ChartFilesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    SetChartFileSource(&files_);
    catalog_.SetDataFolder(folder_.path());
  }
  void TearDown() override {
    catalog_.Clear();
    SetChartFileSource(nullptr);
  }

  // Writes the file into the data folder and lists it as present.
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string why;
    ASSERT_TRUE(ChartIndexWriter::WriteFile(folder_.File(name), bytes, why)) << why;
    files_.List(name, true);
  }
  void PutCatalog(const std::vector<CellEntry>& cells, uint8_t ellipsoidKind = 0) {
    std::vector<uint8_t> bytes;
    std::string why;
    ASSERT_TRUE(ChartIndexWriter::BuildCatalog(ellipsoidKind, cells, bytes, why)) << why;
    Put("cells.cat", bytes);
  }
  void PutCell(const std::string& name, const RectD& boxM, int32_t soundingScamin = 8000) {
    Put(name + ".vec", SmallCellBytes(boxM, soundingScamin));
  }

  TempFolder folder_{"pelorin-charts"};
  FakeChartFiles files_;
  ChartCatalog catalog_;
};

}  // namespace Velmar::testdata
