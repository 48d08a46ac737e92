#include "chart/catalog_repair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "chart/cell_writer.h"
#include "core/data_source.h"
#include "tests/chart/chart_files_support.h"
#include "tests/support/feature_store_fixture.h"

namespace Velmar {
namespace {

using testdata::ChartFilesFixture;
using testdata::Entry;

constexpr int32_t kCoverageClass = 302;  // M_COVR

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A cell whose header box is larger than its two coverage areas: the
// catalogue places it by the coverage.
std::vector<uint8_t> CoveredCellBytes() {
  CellWriter::Options o;
  o.cellBoxM = RectD(-1000, -1000, 9000, 9000);
  CellWriter w(o);
  const int32_t coverage = w.AddGroup(kCoverageClass, 3);
  const std::vector<std::vector<IntPoint>> rings = {
      {{0, 0}, {300000, 0}, {300000, 200000}, {0, 200000}, {0, 0}},
      {{250000, 150000}, {500000, 150000}, {500000, 400000}, {250000, 150000}},
  };
  for (const std::vector<IntPoint>& ring : rings) {
    CellWriter::Feature area;
    area.edges = {{w.AddEdge(ring), 0}};
    w.AddFeature(coverage, std::move(area));
  }
  const int32_t lights = w.AddGroup(testdata::kLightClass, 1);
  CellWriter::Feature light;
  light.position = {-100000, 800000};  // outside the coverage, inside the header box
  w.AddFeature(lights, std::move(light));
  std::vector<uint8_t> bytes;
  std::string why;
  EXPECT_TRUE(w.Build(bytes, why)) << why;
  return bytes;
}

class CatalogRepairTest : public ChartFilesFixture {
 protected:
  // Two ENC-named cells, one of another name and one placed by coverage,
  // with their catalogue as the storage space delivers it.
  void SetUp() override {
    ChartFilesFixture::SetUp();
    PutCell("US4AB01M", RectD(-4000, -4000, 4000, 4000));
    PutCell("US5AB02M", RectD(-1000, -1000, 1000, 1000));
    PutCell("harbour", RectD(100, 200, 300, 400));
    Put("GB3COVER.vec", CoveredCellBytes());
    PutCatalog({Entry("US4AB01M", RectD(-4000, -4000, 4000, 4000), 80000, 4),
                Entry("US5AB02M", RectD(-1000, -1000, 1000, 1000), 12000, 5),
                Entry("harbour", RectD(100, 200, 300, 400), 5000, 6),
                Entry("GB3COVER", RectD(0, 0, 5000, 4000), 200000, 3)});
  }

  std::vector<std::string> SetAside() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_.path())) {
      const std::string name = e.path().filename().string();
      if (name.find(".damaged-") != std::string::npos) names.push_back(name);
    }
    return names;
  }
};

TEST_F(CatalogRepairTest, AWholeCatalogueLoadsAsItIs) {
  const std::string before = FileText(folder_.File("cells.cat"));
  ASSERT_TRUE(CatalogRepair::Load(catalog_));
  EXPECT_EQ(catalog_.loadNote(), "");
  ASSERT_EQ(catalog_.cells().size(), 4u);
  EXPECT_EQ(catalog_.Find("US5AB02M")->compilationScale, 12000u);
  EXPECT_TRUE(SetAside().empty());
  EXPECT_EQ(FileText(folder_.File("cells.cat")), before);
}

// Cut short, emptied, overwritten at its start or with a record size out of
// range: the catalogue is set aside as it was, rebuilt from the cells and
// written in its place, and the note and the log say so.
TEST_F(CatalogRepairTest, ADamagedCatalogueIsSetAsideAndRebuiltFromTheCells) {
  const std::string path = folder_.File("cells.cat");
  const std::string good = FileText(path);
  struct Case {
    const char* name;
    std::string bytes;
    const char* damage;
  };
  const Case cases[] = {
      {"cut in half", good.substr(0, good.size() / 2), "cells.cat ends inside a record"},
      {"zero bytes", "", "cells.cat is shorter than its header"},
      {"garbage at the start", "garbage!" + good.substr(8), "cells.cat does not start with CAT"},
      {"record size 257", good.substr(0, 12) + std::string("\x01\x01\0\0", 4) + good.substr(16),
       "a cells.cat record size is not 1 to 256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : SetAside()) std::filesystem::remove(folder_.File(name));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(CatalogRepair::Load(catalog_));
    const std::string log = testing::internal::GetCapturedStderr();

    const std::vector<std::string> aside = SetAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].rfind("cells.cat.damaged-", 0), 0u) << aside[0];
    EXPECT_EQ(FileText(folder_.File(aside[0])), c.bytes) << "kept as it was";
    const std::string note = catalog_.loadNote();
    EXPECT_EQ(note.rfind("the catalogue " + path + " was damaged (" + c.damage + "); it was moved aside to " +
                             folder_.File(aside[0]) + " and rebuilt with 4 cells from ",
                         0),
              0u)
        << note;
    EXPECT_NE(log.find(note), std::string::npos) << log;

    struct Expected {
      const char* name;
      RectD boxM;
      uint8_t band;
      uint32_t scale;
    };
    const Expected expected[] = {
        {"GB3COVER", RectD(0, 0, 5000, 4000), 3, 350000},
        {"US4AB01M", RectD(-4000, -4000, 4000, 4000), 4, 90000},
        {"US5AB02M", RectD(-1000, -1000, 1000, 1000), 5, 22000},
        {"harbour", RectD(100, 200, 300, 400), 0, 0},
    };
    ASSERT_EQ(catalog_.cells().size(), std::size(expected));
    for (const Expected& e : expected) {
      const CellEntry* cell = catalog_.Find(e.name);
      ASSERT_NE(cell, nullptr) << e.name;
      EXPECT_EQ(cell->dataKind, 0) << e.name;
      EXPECT_FALSE(cell->boxM.NotEqual(e.boxM)) << e.name;
      EXPECT_EQ(cell->usageBand, e.band) << e.name;
      EXPECT_EQ(cell->compilationScale, e.scale) << e.name;
      EXPECT_EQ(cell->drawOrder, -1) << e.name;
    }
    ChartCatalog reread;
    reread.SetDataFolder(folder_.path());
    ASSERT_TRUE(reread.LoadCatalog()) << "the rebuilt catalogue was written";
    EXPECT_EQ(reread.cells().size(), std::size(expected));
  }
}

// A catalogue that cannot be read (a folder in its place, none at all, or,
// below, one without permission) is no proof of damage: nothing is set aside
// or written, and the chart is drawn from the cells of the folder, read as a
// rebuild reads them, for this run; the note and the log say so.
TEST_F(CatalogRepairTest, ACatalogueThatCannotBeReadIsLeftAsItIsAndTheCellsStillDraw) {
  const std::string path = folder_.File("cells.cat");
  const std::string good = FileText(path);
  enum Kind { kMissing, kFolder, kPipe };
  struct Case {
    const char* name;
    Kind kind;
    const char* reason;
  };
  const Case cases[] = {{"missing", kMissing, "No such file or directory"},
                        {"a folder", kFolder, "Is a directory"},
                        {"a pipe", kPipe, "not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << good;
    ASSERT_TRUE(CatalogRepair::Load(catalog_));
    ASSERT_EQ(catalog_.cells().size(), 4u);
    EXPECT_EQ(catalog_.Find("US5AB02M")->compilationScale, 12000u);
    std::filesystem::remove(path);
    if (c.kind == kFolder) std::filesystem::create_directory(path);
    if (c.kind == kPipe) {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CatalogRepair::Load(catalog_));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(catalog_.cells().size(), 4u);
    EXPECT_EQ(catalog_.Find("US5AB02M")->compilationScale, 22000u) << "assumed from its band";
    EXPECT_NE(catalog_.OpenVecCell(*catalog_.Find("US5AB02M")), nullptr);
    EXPECT_EQ(catalog_.loadNote(), "the catalogue " + path + " cannot be read (" + c.reason +
                                       "); it is left as it is, and the chart is drawn from a catalogue built with "
                                       "4 cells from " +
                                       folder_.path() +
                                       "/ for this run only, compilation scales assumed from the usage bands");
    EXPECT_NE(log.find(catalog_.loadNote()), std::string::npos) << log;
    EXPECT_TRUE(SetAside().empty());
    EXPECT_EQ(std::filesystem::is_directory(path), c.kind == kFolder);
    EXPECT_EQ(std::filesystem::is_fifo(path), c.kind == kPipe);
    EXPECT_EQ(std::filesystem::exists(path), c.kind != kMissing) << "nothing written in its place";
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    std::filesystem::remove(path);
  }
}

// A catalogue larger than any real one (4 GiB of holes, as a failed copy
// leaves it) is damaged: it is set aside without being read, and the
// catalogue is rebuilt from the cells and written in its place.
TEST_F(CatalogRepairTest, ACatalogueLargerThanAnyIsSetAsideUnreadAndRebuilt) {
  const std::string path = folder_.File("cells.cat");
  ASSERT_EQ(truncate(path.c_str(), int64_t{4} << 30), 0);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(CatalogRepair::Load(catalog_));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(catalog_.cells().size(), 4u);
  const std::vector<std::string> aside = SetAside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(folder_.File(aside[0])), uint64_t{4} << 30) << "kept as it was";
  const std::string note = catalog_.loadNote();
  EXPECT_EQ(note.rfind("the catalogue " + path + " was damaged (4294967296 bytes, larger than 16 MiB); it was moved " +
                           "aside to " + folder_.File(aside[0]) + " and rebuilt with 4 cells from ",
                       0),
            0u)
      << note;
  EXPECT_NE(log.find(note), std::string::npos) << log;
  ChartCatalog reread;
  reread.SetDataFolder(folder_.path());
  ASSERT_TRUE(reread.LoadCatalog()) << "the rebuilt catalogue was written";
  EXPECT_EQ(reread.cells().size(), 4u);
}

TEST_F(CatalogRepairTest, ACatalogueWithoutPermissionIsLeftAsItIsAndTheCellsStillDraw) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its permissions";
  const std::string path = folder_.File("cells.cat");
  const std::string good = FileText(path);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  EXPECT_FALSE(CatalogRepair::Load(catalog_));
  EXPECT_EQ(catalog_.cells().size(), 4u);
  EXPECT_EQ(catalog_.loadNote().rfind("the catalogue " + path + " cannot be read (Permission denied); it is left", 0),
            0u)
      << catalog_.loadNote();
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(FileText(path), good);
}

// A folder that holds no cell has nothing to draw without its catalogue.
TEST_F(CatalogRepairTest, WithoutCatalogueAndCellsNothingIsDrawnAndItIsSaid) {
  for (const char* name : {"US4AB01M.vec", "US5AB02M.vec", "harbour.vec", "GB3COVER.vec", "cells.cat"}) {
    std::filesystem::remove(folder_.File(name));
  }
  std::filesystem::create_directory(folder_.File("cells.cat"));
  EXPECT_FALSE(CatalogRepair::Load(catalog_));
  EXPECT_TRUE(catalog_.cells().empty());
  EXPECT_EQ(catalog_.loadNote(), "the catalogue " + folder_.File("cells.cat") +
                                     " cannot be read (Is a directory); it is left as it is, and " + folder_.path() +
                                     "/ holds no cell to draw without it");
}

// A rebuilt catalogue that cannot be written (a folder where its temporary
// file goes, or a pipe, never waited on) still draws the cells in this run;
// the damaged one stays in its place for the next run to mend, and the note
// says so.
TEST_F(CatalogRepairTest, ARebuiltCatalogueThatCannotBeWrittenIsUsedForThisRun) {
  const std::string path = folder_.File("cells.cat");
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "a pipe" : "a folder");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "CAT";
    std::filesystem::remove_all(path + ".new");
    if (pipe) {
      ASSERT_EQ(mkfifo((path + ".new").c_str(), 0644), 0);
    } else {
      std::filesystem::create_directory(path + ".new");
    }
    ASSERT_TRUE(CatalogRepair::Load(catalog_));
    EXPECT_EQ(catalog_.cells().size(), 4u);
    EXPECT_EQ(catalog_.loadNote().rfind("the catalogue " + path +
                                            " was damaged (cells.cat is shorter than its header); it stays where it "
                                            "is and was rebuilt with 4 cells from " +
                                            folder_.path() + "/ for this run only (cannot create " + path + ".new: ",
                                        0),
              0u)
        << catalog_.loadNote();
    EXPECT_TRUE(SetAside().empty());
    EXPECT_EQ(FileText(path), "CAT");
    EXPECT_EQ(std::filesystem::is_directory(path + ".new"), !pipe);
    EXPECT_EQ(std::filesystem::is_fifo(path + ".new"), pipe);
  }
}

// Files that are no cell the stores would open are left out of a rebuilt
// catalogue and named in the note.
TEST_F(CatalogRepairTest, FilesThatAreNoCellAreLeftOutAndNamed) {
  Put("broken.vec", {'V', 'E', 'C', 0, 1, 2});
  Put("upper.VEC", testdata::SmallCellBytes(RectD(0, 0, 10, 10)));
  ASSERT_EQ(mkfifo(folder_.File("pipe.vec").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(folder_.File("pipe.vde").c_str(), 0644), 0);
  std::ofstream(folder_.File("cells.cat"), std::ios::trunc) << "CAT";
  ASSERT_TRUE(CatalogRepair::Load(catalog_));
  EXPECT_EQ(catalog_.cells().size(), 4u);
  const std::string note = catalog_.loadNote();
  EXPECT_NE(note.find("; left out " + folder_.File("broken.vec") + ": shorter than the cell header"), std::string::npos)
      << note;
  EXPECT_NE(note.find("; left out " + folder_.File("upper.VEC") + ": only names ending in \".vec\" or \".vde\""),
            std::string::npos)
      << note;
  // Pipes are named and never waited on (the test would hang).
  for (const char* pipe : {"pipe.vec", "pipe.vde"}) {
    EXPECT_NE(note.find("; left out " + folder_.File(pipe) + ": not a regular file"), std::string::npos) << note;
  }
}

// A feature store is placed by the boxes of its geometry tables.
TEST_F(CatalogRepairTest, AFeatureStoreIsPlacedByItsTables) {
  const std::string path = folder_.File("US5FS001.vde");
  {
    DataSource store;
    ASSERT_TRUE(store.Create(path));
    ASSERT_TRUE(feature_store_test::AddGeometryTable(store, "Marks", kTablePoints, {{"NAME", kFieldText}}));
    store.Close();
    ASSERT_TRUE(store.Open(path));
    FeatureTable* marks = store.FindTable("Marks");
    ASSERT_NE(marks, nullptr);
    for (const IntPoint& p : {IntPoint{-20000, 5000}, IntPoint{70000, -3000}}) {
      ASSERT_TRUE(marks->BeginInsert());
      marks->Pending()->geometry = FeatureGeometry{FeatureGeometry::kPoints, 1, 0, nullptr, &p};
      ASSERT_GT(marks->Commit(), 0);
    }
  }
  CellEntry entry;
  std::string why;
  ASSERT_TRUE(CatalogRepair::EntryOfVdeCell(path, entry, why)) << why;
  EXPECT_EQ(entry.dataKind, 1);
  EXPECT_EQ(entry.name, "US5FS001");
  EXPECT_FALSE(entry.boxM.NotEqual(RectD(-200, -30, 700, 50))) << entry.boxM.left << " " << entry.boxM.top;
  EXPECT_EQ(entry.usageBand, 5);

  const std::string empty = folder_.File("empty.vde");
  {
    DataSource store;
    ASSERT_TRUE(store.Create(empty));
  }
  EXPECT_FALSE(CatalogRepair::EntryOfVdeCell(empty, entry, why));
  EXPECT_EQ(why, empty + ": it holds no placed feature");
}

TEST(CatalogRepairNameTest, TheUsageBandComesFromAnEncName) {
  const std::pair<const char*, int> cases[] = {
      {"US4MD81M", 4}, {"GB61234A", 6}, {"FR1XXXXX", 1},  {"US7MD81M", 0},
      {"US0MD81M", 0}, {"US4MD81", 0},  {"US4MD81MX", 0}, {"harbour", 0},
  };
  for (const auto& [name, band] : cases) EXPECT_EQ(CatalogRepair::UsageBandOfName(name), band) << name;
}

}  // namespace
}  // namespace Velmar
