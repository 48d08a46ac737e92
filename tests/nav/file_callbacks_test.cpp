/*
 * Checks how a workspace's change signal reaches the callbacks registered by file name, and how
 * chart cells are counted as present on disk. Each name has a pair of callbacks: the first runs
 * when the signal carries false, the second when it carries true. A default callback receives
 * progress counts. The registrations are static state shared between tests, so the fixture clears
 * them before connecting and again after disconnecting.
 */
#include "nav/file_callbacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart/cell_downloads.h"
#include "chart/chart_catalog.h"
#include "tests/support/workspace_fixture.h"

namespace Velmar {
namespace {

using storage_test::FakeFile;
using storage_test::Hash64;

// The callbacks write to log_, so a test reads both which ones ran and in what order. The download
// mode belongs to a singleton, so it is put back after each test in case one changed it.
class FileCallbacksTest : public storage_test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    Callbacks::Reset();
    connection_ = Callbacks::Connect(*workspace_);
  }
  void TearDown() override {
    Callbacks::Disconnect(*workspace_, connection_);
    Callbacks::Reset();
    CellDownloads::Instance().SetDownloadMode(CellDownloads::kModeViews);
    WorkspaceFixture::TearDown();
  }

  void RegisterLogging(const std::string& name) {
    Callbacks::Register(
        name, [this, name] { log_.push_back("-" + name); }, [this, name] { log_.push_back("+" + name); });
  }
  void ListenToProgress() {
    Callbacks::SetDefault([this](int available, int total) {
      log_.push_back("progress " + std::to_string(available) + "/" + std::to_string(total));
    });
  }

  int32_t connection_ = 0;
  std::vector<std::string> log_;
};

TEST_F(FileCallbacksTest, TheSignalRunsTheRegisteredPairInNameOrder) {
  RegisterLogging("route.lst");
  RegisterLogging("announce.lst");
  Callbacks::Register("correct.lst", nullptr, [this] { log_.push_back("+correct.lst"); });
  // Names are sent out of order to show that the callbacks sort them. One name has no registration
  // and another a null first callback; both are passed over.
  workspace_->filesChanged.Emit({"route.lst", "other.lst", "announce.lst", "correct.lst"}, false);
  EXPECT_EQ(log_, (std::vector<std::string>{"-announce.lst", "-route.lst"}));
  log_.clear();
  workspace_->filesChanged.Emit({"route.lst", "correct.lst"}, true);
  EXPECT_EQ(log_, (std::vector<std::string>{"+correct.lst", "+route.lst"}));
}

TEST_F(FileCallbacksTest, ASecondRegistrationReplacesTheFirst) {
  RegisterLogging("route.lst");
  Callbacks::Register(
      "route.lst", [this] { log_.push_back("second-"); }, [this] { log_.push_back("second+"); });
  workspace_->filesChanged.Emit({"route.lst"}, true);
  EXPECT_EQ(log_, (std::vector<std::string>{"second+"}));
}

TEST_F(FileCallbacksTest, ProgressOnlyForArrivalsInDownloadModeTwo) {
  ListenToProgress();
  workspace_->filesChanged.Emit({"x.vec"}, true);
  EXPECT_TRUE(log_.empty());  // mode 1
  // Progress needs this mode and an arrival together: the same signal was silent before the
  // change, and one carrying false stays silent after it. An arrival with no names still reports.
  ASSERT_TRUE(CellDownloads::Instance().SetDownloadMode(CellDownloads::kModeAll));
  workspace_->filesChanged.Emit({"x.vec"}, false);
  EXPECT_TRUE(log_.empty());
  workspace_->filesChanged.Emit({"x.vec"}, true);
  workspace_->filesChanged.Emit({}, true);
  // No catalogue is loaded: nothing to count.
  EXPECT_EQ(log_, (std::vector<std::string>{"progress 0/0", "progress 0/0"}));
  Callbacks::SetDefault(nullptr);
  workspace_->filesChanged.Emit({"x.vec"}, true);  // counted, reported to no one
  EXPECT_EQ(log_.size(), 2u);
}

TEST_F(FileCallbacksTest, ADownloadedFileRunsItsArrivalCallback) {
  UseSpace({{"route.lst", Hash64("rows"), 1, 0, "", StorageFile::kNotLocal}}, {FakeFile("route.lst", "rows")});
  RegisterLogging("route.lst");
  // Here the signal comes from the workspace itself, once the download has settled, rather than
  // from the test.
  ASSERT_TRUE(workspace_->Download("route.lst", 0));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(log_, (std::vector<std::string>{"+route.lst"}));
}

TEST_F(FileCallbacksTest, CellsCountWhenTheirFileIsOnDisk) {
  UseSpace({{"A.vec", Hash64("a"), 1, 0, "", StorageFile::kCurrent},
            {"B.vde", Hash64("b"), 1, 0, "", StorageFile::kNotLocal},
            {"E.vde", Hash64("e"), 1, 0, "", StorageFile::kKeptChanged},
            {"D.vec", Hash64("d"), 1, 0, "", StorageFile::kCurrent}},
           {FakeFile("A.vec", "a"), FakeFile("B.vde", "b"), FakeFile("E.vde", "e"), FakeFile("D.vec", "d")});
  std::map<std::string, std::unique_ptr<CellEntry>> cells;
  auto add = [&](const std::string& name, int kind) {
    if (kind < 0) {
      // A cell known by name alone: the map holds a null entry, which the count must cope with.
      cells[name] = nullptr;
      return;
    }
    auto e = std::make_unique<CellEntry>();
    e->name = name;
    e->dataKind = static_cast<uint8_t>(kind);
    cells[name] = std::move(e);
  };
  add("A", 0);   // on disk
  add("B", 1);   // listed, not on disk
  add("C", -1);  // no record
  add("D", 2);   // a kind never tested, though D.vec is on disk
  add("E", 1);   // kept local copy
  add("F", 0);   // not listed
  // A and E are on disk, so two are present. The total is the size of the map, six, and includes
  // the cell without a record and the one of an untested kind.
  EXPECT_EQ(Callbacks::CountCellsOnDisk(cells, *workspace_), (std::pair<int, int>{2, 6}));
}

}  // namespace
}  // namespace Velmar
