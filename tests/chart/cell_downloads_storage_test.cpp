// The download scheduler end to end: a workspace of its own fetching from
// the fake storage service into an empty data folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chart/active_charts.h"
#include "chart/cell_downloads.h"
#include "chart/chart_catalog.h"
#include "chart/chart_file_source.h"
#include "chart/chart_index_writer.h"
#include "chart/vec_file.h"
#include "core/kv_table.h"
#include "net/storage_fetch_task.h"
#include "net/storage_list_task.h"
#include "net/task_manager.h"
#include "net/workspace.h"
#include "tests/chart/chart_files_support.h"
#include "tests/support/storage_fake_service.h"

namespace Velmar {
namespace {

using storage_test::FakeFile;
using storage_test::FakeStorageService;
using storage_test::StorageEnvironment;
using testdata::Entry;
using testdata::ViewAt;

class OneChart : public ActiveCharts {
 public:
  std::vector<ActiveChartView> Snapshot() const override { return {chart}; }
  void RequestRepaint() override {}
  ActiveChartView chart{10001, ViewAt(50000)};
};

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class CellDownloadsStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.Open(env_.folder() + "/settings.cfg", "config"));
    ASSERT_TRUE(store_.Set(kWorkspaceNameKey, "harbour-pilots"));
    workspace_ = std::make_unique<Workspace>(store_, tasks_);
    source_ = std::make_unique<WorkspaceFileSource>(*workspace_, tasks_);
    SetChartFileSource(source_.get());
    SetActiveCharts(&charts_);
    downloads_.Connect(*workspace_);
    service_.SetScript([this](const storage_test::StorageRequest&) {
      while (!gateOpen_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return std::string();
    });
  }
  void TearDown() override {
    gateOpen_.store(true);
    downloads_.Disconnect();
    tasks_.Shutdown();
    SetChartFileSource(nullptr);
    SetActiveCharts(nullptr);
    catalog_.Clear();
  }

  bool Settle() {
    return http_test::WaitUntil([this] {
      tasks_.Pump();
      return !tasks_.HasTask(StorageListTask::kKind) && !tasks_.HasTask(StorageFetchTask::kKind);
    });
  }
  // The names the service was asked to download since the last call.
  std::vector<std::string> TakeDownloads() {
    std::vector<std::string> names;
    const auto requests = service_.Requests();
    for (size_t i = seen_; i < requests.size(); ++i) {
      if (requests[i].path != "/storage/2") continue;
      names.push_back(nlohmann::json::parse(requests[i].json, nullptr, false).value("name", ""));
    }
    seen_ = requests.size();
    return names;
  }

  FakeStorageService service_;
  StorageEnvironment env_{service_.port()};
  KvTable store_;
  std::unique_ptr<Workspace> workspace_;
  TaskManager tasks_;  // after the workspace: shut down before it goes
  std::unique_ptr<WorkspaceFileSource> source_;
  ChartCatalog catalog_;
  CellDownloads downloads_{catalog_};
  OneChart charts_;
  std::atomic<bool> gateOpen_{true};
  size_t seen_ = 0;
};

TEST_F(CellDownloadsStorageTest, FromAnEmptyFolderToTheCellsOfAView) {
  const RectD nearOrigin(-4000, -4000, 4000, 4000);
  const RectD east(496000, -4000, 504000, 4000);
  std::vector<CellEntry> cells;
  std::vector<FakeFile> served;
  for (int i = 1; i <= 6; ++i) cells.push_back(Entry("a" + std::to_string(i), nearOrigin, 70000 - 1000 * i));
  for (int i = 1; i <= 2; ++i) cells.push_back(Entry("b" + std::to_string(i), east, 70000 - 1000 * i));
  for (const CellEntry& c : cells) served.emplace_back(c.FileName(), AsText(testdata::SmallCellBytes(c.boxM)));
  std::vector<uint8_t> cat, smc, ftb;
  std::string why;
  ASSERT_TRUE(ChartIndexWriter::BuildCatalog(0, cells, cat, why));
  ChartIndexWriter::BuildScaminTable({{testdata::kSoundingClass, 0, 1}}, smc);
  FeatureMask mask;
  mask.points.insert(FeatureKey{1, 10, 1});
  ChartIndexWriter::BuildFeatureMask(20200101, mask, ftb);
  served.emplace_back("cells.cat", AsText(cat));
  served.emplace_back("global.smc", AsText(smc));
  served.emplace_back("global.ftb", AsText(ftb));
  service_.SetFiles(served);

  // A render thread asks for files while the workspace changes its list.
  std::atomic<bool> stop{false};
  std::atomic<int> seenPresent{0};
  std::thread reader([&] {
    while (!stop.load()) seenPresent += ChartFiles().IsFileAvailable("b1.vec") ? 1 : 0;
  });
  workspace_->Load();
  ASSERT_TRUE(Settle());
  TakeDownloads();
  const std::vector<std::string> globals = {"cells.cat", "global.smc", "global.ftb"};
  for (const std::string& name : globals) {
    downloads_.ScheduleStep();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TakeDownloads(), std::vector<std::string>{name});
    EXPECT_TRUE(workspace_->IsFileAvailable(name));
  }
  ASSERT_EQ(catalog_.cells().size(), 8u);  // loaded when cells.cat arrived

  // The view's six cells: four download at once, two wait; the view pans
  // east before any finishes.
  gateOpen_.store(false);
  downloads_.ScheduleStep();
  charts_.chart.view = ViewAt(50000, 500000, 0);
  downloads_.ScheduleStep();
  gateOpen_.store(true);
  ASSERT_TRUE(Settle());
  const std::vector<std::string> fetched = TakeDownloads();
  EXPECT_EQ(std::set<std::string>(fetched.begin(), fetched.end()),
            (std::set<std::string>{"a1.vec", "a2.vec", "a3.vec", "a4.vec", "b1.vec", "b2.vec"}));
  EXPECT_FALSE(workspace_->IsFileAvailable("a5.vec"));
  EXPECT_FALSE(workspace_->IsFileAvailable("a6.vec"));
  stop.store(true);
  reader.join();
  EXPECT_TRUE(ChartFiles().IsFileAvailable("B1.VEC"));
  EXPECT_FALSE(ChartFiles().IsFileAvailable("a6.vec"));

  // The fetched cells open with the fetched tables applied.
  const auto cell = catalog_.OpenVecCell(*catalog_.Find("b1"));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->groups()[0].scamin, 0);
  EXPECT_NE(cell->mask(), nullptr);

  // The service drops b2: the refresh removes its copy, and the store lets it
  // go before the file does.
  ASSERT_NE(catalog_.OpenVecCell(*catalog_.Find("b2")), nullptr);
  std::vector<FakeFile> remaining;
  for (const FakeFile& f : served) {
    if (f.name != "b2.vec") remaining.push_back(f);
  }
  service_.SetFiles(remaining);
  workspace_->RefreshFileList();
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(ChartFiles().IsFileAvailable("b2.vec"));
  EXPECT_EQ(catalog_.OpenVecCell(*catalog_.Find("b2")), nullptr);
  EXPECT_NE(catalog_.OpenVecCell(*catalog_.Find("b1")), nullptr);

  // A catalogue comes from outside: a cell name that would lead out of data/
  // is neither asked for nor opened, though a cell lies where it points and
  // the service lists that name.
  const CellEntry outside = Entry("../a0", nearOrigin, 71000);
  cells.push_back(outside);
  ASSERT_TRUE(ChartIndexWriter::BuildCatalog(0, cells, cat, why));
  ASSERT_TRUE(ChartIndexWriter::WriteFile(env_.folder() + "/a0.vec", testdata::SmallCellBytes(nearOrigin), why)) << why;
  remaining.emplace_back(outside.FileName(), AsText(testdata::SmallCellBytes(nearOrigin)));
  for (FakeFile& f : remaining) {
    if (f.name == "cells.cat") f.content = AsText(cat);
  }
  service_.SetFiles(remaining);
  workspace_->RefreshFileList();
  ASSERT_TRUE(Settle());
  for (int step = 0; step < 4; ++step) {
    downloads_.ScheduleStep();
    ASSERT_TRUE(Settle());
  }
  const std::vector<std::string> asked = TakeDownloads();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "cells.cat"), asked.end()) << "the new catalogue is fetched";
  EXPECT_EQ(std::find(asked.begin(), asked.end(), outside.FileName()), asked.end());
  ASSERT_NE(catalog_.Find("../a0"), nullptr);
  EXPECT_FALSE(ChartFiles().IsFileAvailable(outside.FileName()));
  EXPECT_EQ(catalog_.OpenVecCell(*catalog_.Find("../a0")), nullptr);
}

}  // namespace
}  // namespace Velmar
