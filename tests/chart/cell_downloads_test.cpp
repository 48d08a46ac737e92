/*
 * Checks the download scheduler one step at a time without a network. The fixture's fake file
 * source records what is requested, withdrawn, pending and running, and the tests move those
 * downloads along by hand. ScheduleStep works from the charts shown, the catalogue and the state
 * of the files, and asks for missing index files before it asks for cells. The On... handlers are
 * called directly, and their effect is read from the catalogue, the pending display change and the
 * counters. SetUp installs process-wide hooks that TearDown must take out again.
 */
#include "chart/cell_downloads.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chart/active_charts.h"
#include "chart/chart_catalog.h"
#include "core/engine_state.h"
#include "s52/display_settings.h"
#include "tests/chart/chart_files_support.h"

namespace Velmar {
namespace {

using testdata::ChartFilesFixture;
using testdata::Entry;
using testdata::ViewAt;
using Requests = std::vector<std::pair<std::string, int32_t>>;

// Requests carry a tag: the view's id for cells fetched for that view, and kGlobal for the index
// files and for cells queued by the all-cells mode.
constexpr int32_t kView = 10001;
constexpr int32_t kGlobal = 10000;

class FakeCharts : public ActiveCharts {
 public:
  std::vector<ActiveChartView> Snapshot() const override { return charts; }
  void RequestRepaint() override { ++repaints; }

  std::vector<ActiveChartView> charts;
  int repaints = 0;
};

// Near the origin: a1 .. a3 and a hidden cell; 500 km east: b1 and b2; far
// away: z1. The views show 10 km at 1:50 000.
class CellDownloadsTest : public ChartFilesFixture {
 protected:
  void SetUp() override {
    ChartFilesFixture::SetUp();
    SetActiveCharts(&charts_);
    // Both hooks run their work at once on the calling thread, so a test can check counters and
    // results right after the call that caused them.
    SetRenderPauser([this](const std::function<void()>& work) {
      ++pauses_;
      work();
    });
    SetDisplaySettingsChanger([this](const std::function<void()>& setter, const std::function<void()>& followUp) {
      ++changes_;
      // Either half may be empty, and calling an empty std::function throws.
      if (setter) setter();
      if (followUp) followUp();
    });
    // Leaves no display change pending, so that a later DisplaySettingsChangePending() tells only
    // of what the test itself did.
    NoteDisplaySettingsChange();
    const RectD nearOrigin(-4000, -4000, 4000, 4000);
    // Centred on x = 500000, where ShowView(500000) puts the view, and far outside a 10 km view at
    // the origin.
    const RectD east(496000, -4000, 504000, 4000);
    CellEntry hidden = Entry("a0-hidden", nearOrigin, 50000);
    hidden.hidden = 1;
    CellEntry vde = Entry("a4", nearOrigin, 40000);
    vde.dataKind = 1;
    CellEntry other = Entry("a5", nearOrigin, 30000);
    // a5 shares the box of a1 to a4, yet no expected request names it. The loop below lists only
    // cells that have a file name.
    other.dataKind = 7;
    catalogCells_ = {Entry("a1", nearOrigin, 60000),
                     Entry("a2", nearOrigin, 52000),
                     Entry("a3", nearOrigin, 51000),
                     hidden,
                     vde,
                     other,
                     Entry("b1", east, 60000),
                     Entry("b2", east, 50000),
                     Entry("z1", RectD(2e6, 2e6, 2.008e6, 2.008e6), 50000)};
    for (const CellEntry& c : catalogCells_) {
      if (!c.FileName().empty()) files_.List(c.FileName(), false);
    }
  }
  void TearDown() override {
    // The hooks capture this fixture or point at its members, so they must be gone before it is.
    SetActiveCharts(nullptr);
    SetRenderPauser(nullptr);
    SetDisplaySettingsChanger(nullptr);
    ChartFilesFixture::TearDown();
  }

  // The catalogue and global files present, the catalogue loaded.
  void Ready() {
    PutCatalog(catalogCells_);
    // With the index files present, the next step has none to fetch and goes straight to the
    // cells.
    for (const char* name : {"global.smc", "global.ftb"}) files_.List(name, true);
    ASSERT_TRUE(catalog_.LoadCatalog());
  }
  void ShowView(double xM) { charts_.charts = {ActiveChartView{kView, ViewAt(50000, xM, 0)}}; }

  std::vector<CellEntry> catalogCells_;
  FakeCharts charts_;
  // Holds on to the catalogue of the base class, which is constructed before this member and
  // destroyed after it.
  CellDownloads downloads_{catalog_};
  int pauses_ = 0;
  int changes_ = 0;
};

TEST_F(CellDownloadsTest, GlobalFilesComeFirstOneAtATime) {
  for (const char* name : {"cells.cat", "global.smc", "global.ftb"}) files_.List(name, false);
  ShowView(0);
  // One request per round: a file is asked for only once the one before it has finished.
  const Requests expected[] = {{{"cells.cat", kGlobal}}, {{"global.smc", kGlobal}}, {{"global.ftb", kGlobal}}};
  for (const Requests& step : expected) {
    downloads_.ScheduleStep();
    EXPECT_EQ(files_.TakeRequests(), step);
    files_.StartAll();
    downloads_.ScheduleStep();  // a running global download holds everything back
    EXPECT_TRUE(files_.TakeRequests().empty());
    files_.FinishAll();
  }
  // Cells can be chosen only from a loaded catalogue, so it is written and loaded before the steps
  // below.
  PutCatalog(catalogCells_);
  ASSERT_TRUE(catalog_.LoadCatalog());
  // While the file list is being refreshed a step queues nothing, although four cells are missing.
  files_.refreshing = true;
  downloads_.ScheduleStep();
  EXPECT_TRUE(files_.TakeRequests().empty());
  files_.refreshing = false;
  downloads_.ScheduleStep();
  // The hidden cell and a5 are left out though they cover the same ground; b1, b2 and z1 lie
  // outside the view.
  EXPECT_EQ(files_.TakeRequests(),
            (Requests{{"a1.vec", kView}, {"a2.vec", kView}, {"a3.vec", kView}, {"a4.vde", kView}}));
}

TEST_F(CellDownloadsTest, PanningWithdrawsTheQueuedDownloadsOfTheOldBox) {
  Ready();
  ShowView(0);
  downloads_.ScheduleStep();
  EXPECT_EQ(files_.TakeRequests().size(), 4u);
  // One download runs, three wait; the view moves east.
  files_.running[kView] = {"a1.vec"};
  // a1 was first in the queue; it is taken off so that it counts as running and no longer as
  // waiting.
  files_.pending[kView].erase(files_.pending[kView].begin());
  ShowView(500000);
  downloads_.ScheduleStep();
  // The first step already withdrew once, when the view was new, so the pan is the second entry.
  ASSERT_EQ(files_.withdrawn.size(), 2u);
  EXPECT_EQ(files_.withdrawn[1].first, kView);
  EXPECT_EQ(files_.withdrawn[1].second, (std::vector<std::string>{"a2.vec", "a3.vec", "a4.vde"}));
  // A download that has started is left to finish, even though its cell is out of view.
  EXPECT_EQ(files_.running[kView], (std::vector<std::string>{"a1.vec"}));
  EXPECT_EQ(files_.TakeRequests(), (Requests{{"b1.vec", kView}, {"b2.vec", kView}}));
  EXPECT_FALSE(downloads_.lastViewBoxes().at(kView).NotEqual(catalog_.ViewBox(charts_.charts[0].view)));
}

TEST_F(CellDownloadsTest, AnUnchangedViewAsksAgainOnlyWhenItsDownloadsAreDone) {
  Ready();
  ShowView(0);
  downloads_.ScheduleStep();
  files_.TakeRequests();
  downloads_.ScheduleStep();  // still pending: nothing new, nothing withdrawn
  EXPECT_TRUE(files_.TakeRequests().empty());
  // The single entry comes from the first step; an unchanged box withdraws nothing.
  EXPECT_EQ(files_.withdrawn.size(), 1u);
  // The downloads failed: the tasks are gone, the files still missing.
  files_.pending.clear();
  downloads_.ScheduleStep();
  // The box is the same, but with no task left for the view the four missing cells are asked for
  // afresh.
  EXPECT_EQ(files_.TakeRequests().size(), 4u);
  // A view that goes away is forgotten.
  charts_.charts.clear();
  downloads_.ScheduleStep();
  EXPECT_TRUE(downloads_.lastViewBoxes().empty());
}

TEST_F(CellDownloadsTest, HiddenCellsWaitForTheSecondHalfOfTheAllCellsMode) {
  Ready();
  ShowView(0);
  // The hidden cells are global settings that outlive this test, so they are saved here and put
  // back at the end.
  const std::set<std::string> before = GlobalDisplaySettings().hiddenCells;
  SetHiddenCells({"a3"});
  EXPECT_TRUE(downloads_.SetDownloadMode(CellDownloads::kModeAll));
  // Setting the mode already in force reports false and makes no change, which is why the count
  // below is 2 and not 3.
  EXPECT_FALSE(downloads_.SetDownloadMode(CellDownloads::kModeAll));
  EXPECT_EQ(changes_, 2);  // the hidden cells and one mode change
  std::vector<std::string> order;
  // The limit of 20 steps ends the loop even if the walk never reports that it is through.
  for (int step = 0; step < 20 && !downloads_.allCellsQueued(); ++step) {
    downloads_.ScheduleStep();
    for (const auto& [name, tag] : files_.TakeRequests()) {
      EXPECT_EQ(tag, kGlobal);
      order.push_back(name);
    }
    files_.FinishAll();
  }
  // First come the view's cells that are not hidden: a1, a2, a4. Then comes the rest by name:
  // a0-hidden, hidden by its catalogue entry, a3, hidden by the setting, and the cells outside the
  // view.
  EXPECT_EQ(order, (std::vector<std::string>{"a1.vec", "a2.vec", "a4.vde", "a0-hidden.vec", "a3.vec", "b1.vec",
                                             "b2.vec", "z1.vec"}));
  EXPECT_TRUE(downloads_.allCellsQueued());
  // Only a refresh reported with true clears the mark, so that the walk can run again.
  downloads_.OnListRefreshed(false);
  EXPECT_TRUE(downloads_.allCellsQueued());
  downloads_.OnListRefreshed(true);
  EXPECT_FALSE(downloads_.allCellsQueued());
  SetHiddenCells(before);
}

// While the storage service is held off after failures nothing is queued,
// and the all-cells walk does not count the cells it could not queue as done.
TEST_F(CellDownloadsTest, NothingIsQueuedWhileTheServiceIsHeldOff) {
  Ready();
  ShowView(0);
  files_.holdingOff = true;
  downloads_.ScheduleStep();
  EXPECT_TRUE(files_.TakeRequests().empty());
  EXPECT_TRUE(downloads_.SetDownloadMode(CellDownloads::kModeAll));
  downloads_.ScheduleStep();
  EXPECT_TRUE(files_.TakeRequests().empty());
  EXPECT_FALSE(downloads_.allCellsQueued());
  files_.holdingOff = false;
  downloads_.ScheduleStep();
  // The walk starts at its first cell, so the steps taken during the hold skipped nothing. In this
  // mode one step queues one cell.
  EXPECT_EQ(files_.TakeRequests(), (Requests{{"a1.vec", kGlobal}}));
}

TEST_F(CellDownloadsTest, HiddenCellsAreNeverAskedForAView) {
  Ready();
  ShowView(0);
  downloads_.ScheduleStep();
  for (const auto& [name, tag] : files_.TakeRequests()) EXPECT_NE(name, "a0-hidden.vec");
  // Views is the mode a new scheduler starts in, so this changes nothing.
  EXPECT_FALSE(downloads_.SetDownloadMode(CellDownloads::kModeViews));
  EXPECT_TRUE(downloads_.SetDownloadMode(CellDownloads::kModeNone));
  EXPECT_TRUE(downloads_.lastViewBoxes().empty());
  // Without this, downloads still pending could be the reason that nothing is asked for, and not
  // the mode.
  files_.pending.clear();
  downloads_.ScheduleStep();
  EXPECT_TRUE(files_.TakeRequests().empty());
}

TEST_F(CellDownloadsTest, ArrivedFilesLoadReloadOrMarkForARedraw) {
  Ready();
  // Ready() loaded the catalogue; emptying it makes the check below depend on the arrival of
  // cells.cat.
  catalog_.Clear();
  ShowView(0);
  downloads_.OnFilesChanged({"cells.cat"}, true);
  EXPECT_EQ(changes_, 1);
  EXPECT_FALSE(catalog_.cells().empty());

  // Mode 1: any arrived cell asks for a redraw.
  downloads_.OnFilesChanged({"z1.vec"}, true);
  EXPECT_TRUE(DisplaySettingsChangePending());
  NoteDisplaySettingsChange();
  // Mode 2: only a cell of a view does.
  downloads_.SetDownloadMode(CellDownloads::kModeAll);
  // Clears what the mode change may have marked, so that the next check sees only the arrived
  // files.
  NoteDisplaySettingsChange();
  // z1 lies some 2000 km from the view, and readme.txt is no cell.
  downloads_.OnFilesChanged({"z1.vec", "readme.txt"}, true);
  EXPECT_FALSE(DisplaySettingsChangePending());
  downloads_.OnFilesChanged({"a2.vec"}, true);
  EXPECT_TRUE(DisplaySettingsChangePending());
  NoteDisplaySettingsChange();

  // The index files reload the store's tables with the renderer paused.
  files_.List("a1.vec", true);
  PutCell("a1", RectD(-4000, -4000, 4000, 4000));
  // The store must hold an open cell, or finding it empty after the reload would prove nothing.
  ASSERT_NE(catalog_.OpenVecCell(*catalog_.Find("a1")), nullptr);
  pauses_ = 0;
  downloads_.OnFilesChanged({"global.smc", "global.ftb"}, true);
  // One pause for each of the two index files.
  EXPECT_EQ(pauses_, 2);
  EXPECT_FALSE(catalog_.StoresHoldCells());
  EXPECT_TRUE(DisplaySettingsChangePending());
}

TEST_F(CellDownloadsTest, RemovedFilesDropCellsWithTheRendererPaused) {
  Ready();
  PutCell("a1", RectD(-4000, -4000, 4000, 4000));
  ASSERT_NE(catalog_.OpenVecCell(*catalog_.Find("a1")), nullptr);
  downloads_.OnFilesChanged({"b1.vec", "notes.txt"}, false);
  // The two names together cost one pause.
  EXPECT_EQ(pauses_, 1);
  EXPECT_FALSE(DisplaySettingsChangePending());  // b1 was never open
  downloads_.OnFilesChanged({"a1.vec"}, false);
  EXPECT_TRUE(DisplaySettingsChangePending());
  NoteDisplaySettingsChange();
  // Opened again so that removing the catalogue has a cell to drop and therefore a redraw to ask
  // for.
  ASSERT_NE(catalog_.OpenVecCell(*catalog_.Find("a1")), nullptr);
  downloads_.OnFilesChanged({"cells.cat"}, false);
  EXPECT_EQ(pauses_, 3);
  EXPECT_TRUE(catalog_.cells().empty());
  EXPECT_TRUE(DisplaySettingsChangePending());
  NoteDisplaySettingsChange();
  downloads_.OnFilesChanged({"cells.cat"}, false);  // nothing was open
  EXPECT_FALSE(DisplaySettingsChangePending());
}

TEST_F(CellDownloadsTest, WorkspaceStateListAndClear) {
  ShowView(0);
  files_.state = 0;
  downloads_.OnStateChanged();
  EXPECT_EQ(charts_.repaints, 0);
  files_.state = 2;
  downloads_.OnStateChanged();
  downloads_.OnStateChanged();
  // State 0 asks for no repaint, and the second call with state 2 brings no news, so one repaint
  // is left.
  EXPECT_EQ(charts_.repaints, 1);

  downloads_.OnFileListLoaded();  // no catalogue present
  EXPECT_EQ(changes_, 0);
  Ready();
  catalog_.Clear();
  downloads_.OnFileListLoaded();
  // Ready() loads the catalogue directly, past the settings changer, so the one change counted is
  // the handler's own load.
  EXPECT_EQ(changes_, 1);
  EXPECT_FALSE(catalog_.cells().empty());
  downloads_.OnFileListCleared();
  EXPECT_EQ(changes_, 2);
  EXPECT_TRUE(catalog_.cells().empty());
}

}  // namespace
}  // namespace Velmar
