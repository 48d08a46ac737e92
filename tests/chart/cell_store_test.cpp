#include "chart/cell_store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chart/cell_layout.h"
#include "chart/chart_catalog.h"
#include "chart/chart_index_writer.h"
#include "chart/vec_file.h"
#include "core/clock.h"
#include "core/data_source.h"
#include "core/geodesy.h"
#include "core/reader.h"
#include "core/rounding.h"
#include "s52/display_settings.h"
#include "tests/chart/chart_files_support.h"

namespace Velmar {
namespace {

using testdata::ChartFilesFixture;
using testdata::Entry;
using testdata::kSoundingClass;

const RectD kBox(0, 0, 1000, 1000);

std::string CellName(int i) { return "c" + std::to_string(100 + i); }

class CellStoreTest : public ChartFilesFixture {
 protected:
  // Lists count cells c100 ... and loads the catalogue.
  void PutCells(int count) {
    std::vector<CellEntry> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back(Entry(CellName(i), kBox));
      PutCell(CellName(i), kBox);
    }
    PutCatalog(entries);
    ASSERT_TRUE(catalog_.LoadCatalog());
  }
  std::shared_ptr<VECFile> Open(int i) { return catalog_.OpenVecCell(*catalog_.Find(CellName(i))); }

  VecCellStore MakeStore() {
    VecCellStore store;
    store.Init(folder_.path(), Mercator::Wgs84());
    return store;
  }
};

TEST_F(CellStoreTest, TheTwentyFirstCellClosesTheLeastRecentlyUsed) {
  PutCells(21);
  VecCellStore store = MakeStore();
  std::shared_ptr<VECFile> second;
  for (int i = 0; i < 20; ++i) {
    std::shared_ptr<VECFile> cell = store.Open(CellName(i), nullptr);
    ASSERT_NE(cell, nullptr);
    if (i == 1) second = cell;
  }
  ASSERT_NE(store.Open(CellName(20), nullptr), nullptr);
  EXPECT_EQ(store.openCount(), 20u);
  EXPECT_FALSE(store.Lists(CellName(0)));
  EXPECT_TRUE(store.Lists(CellName(1)));
  // Opening the first again reopens it and closes the second.
  ASSERT_NE(store.Open(CellName(0), nullptr), nullptr);
  EXPECT_FALSE(store.Lists(CellName(1)));
  EXPECT_EQ(store.openCount(), 20u);
  // The second, evicted while held, stays open and readable for its holder.
  ASSERT_TRUE(second->IsOpen());
  VECFile::Iterator it;
  it.Init(*second, second->groups()[0]);
  int count = 0;
  while (it.Next()) ++count;
  EXPECT_EQ(count, 3);
  std::shared_ptr<VECFile> again = store.Open(CellName(1), nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, second);
}

// A cell's records are walked once per file: a cell evicted and opened again
// while its file is unchanged is not walked again; once its file changed
// (or was said changed) it is.
TEST_F(CellStoreTest, RecordsAreCheckedOncePerCellFile) {
  PutCells(21);
  VecCellStore store = MakeStore();
  for (int i = 0; i <= 20; ++i) ASSERT_NE(store.Open(CellName(i), nullptr), nullptr);
  EXPECT_EQ(store.recordChecks(), 21u);
  ASSERT_FALSE(store.Lists(CellName(0)));
  ASSERT_NE(store.Open(CellName(0), nullptr), nullptr);  // closes c101
  EXPECT_EQ(store.opens(), 22u);
  EXPECT_EQ(store.recordChecks(), 21u);

  // c101 rewritten while closed, a later time on it: walked again.
  ASSERT_FALSE(store.Lists(CellName(1)));
  PutCell(CellName(1), kBox, 4000);
  const timespec later[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder_.File(CellName(1) + ".vec").c_str(), later, 0), 0);
  ASSERT_NE(store.Open(CellName(1), nullptr), nullptr);
  EXPECT_EQ(store.recordChecks(), 22u);
  // Dropped (its change signalled), it is walked again at its next open.
  store.Drop(CellName(1));
  ASSERT_NE(store.Open(CellName(1), nullptr), nullptr);
  EXPECT_EQ(store.recordChecks(), 23u);
}

// A cell evicted and opened again while its file is unchanged shares the
// bytes read at its first open: the 21st cell costs what the 20th does.
// A changed file is read anew, and its new bytes are what the cell shows.
TEST_F(CellStoreTest, AReopenedCellSharesTheBytesOfItsFirstOpen) {
  PutCells(22);
  VecCellStore store = MakeStore();
  std::shared_ptr<VECFile> first = store.Open(CellName(0), nullptr);
  ASSERT_NE(first, nullptr);
  uint8_t firstHeader[16];
  ASSERT_TRUE(first->ReadAt(0, firstHeader, sizeof firstHeader));
  for (int i = 1; i <= 20; ++i) ASSERT_NE(store.Open(CellName(i), nullptr), nullptr);
  ASSERT_FALSE(store.Lists(CellName(0)));
  EXPECT_EQ(store.bytes().hits(), 0u);
  EXPECT_EQ(store.bytes().size(), 21u);
  const std::shared_ptr<VECFile> again = store.Open(CellName(0), nullptr);  // closes c101
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, first);
  EXPECT_EQ(store.bytes().hits(), 1u);
  uint8_t header[16];
  ASSERT_TRUE(again->ReadAt(0, header, sizeof header));
  EXPECT_EQ(std::memcmp(header, firstHeader, sizeof header), 0);

  // c101 rewritten while closed with another box, a later time on it.
  ASSERT_FALSE(store.Lists(CellName(1)));
  PutCell(CellName(1), RectD(0, 0, 2000, 3000));
  const timespec later[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder_.File(CellName(1) + ".vec").c_str(), later, 0), 0);
  const std::shared_ptr<VECFile> changed = store.Open(CellName(1), nullptr);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(store.bytes().hits(), 1u);
  EXPECT_EQ(changed->cellBoxM().bottom, 3000);
  EXPECT_LE(store.bytes().bytesKept(), CellBytesCache::kMaxBytes);
}

TEST_F(CellStoreTest, ReopeningMovesACellToTheRecentEnd) {
  PutCells(40);
  for (int i = 0; i < 20; ++i) ASSERT_NE(Open(i), nullptr);
  const std::shared_ptr<VECFile> first = Open(0);
  for (int i = 20; i < 39; ++i) ASSERT_NE(Open(i), nullptr);
  EXPECT_EQ(Open(0), first);  // survived 19 new opens
  for (int i = 20; i < 39; ++i) Open(i);
  ASSERT_NE(Open(39), nullptr);
  EXPECT_NE(Open(0), first);  // the 20th new open closed it
}

TEST_F(CellStoreTest, ScaminTableScalesAndOverrides) {
  double x = 0, yCentre = 0;
  Mercator::Wgs84().Forward(0, 60, x, yCentre);
  const RectD north(-1000, yCentre - 1000, 1000, yCentre + 1000);
  const double s = std::sin(DegToRad(60));
  const double k = std::cos(DegToRad(60)) / std::sqrt(1 - Mercator::Wgs84().e2 * s * s);
  PutCell("equator", RectD(-1000, -1000, 1000, 1000));
  PutCell("north", north);

  struct Case {
    const char* what;
    std::vector<ChartIndexWriter::ScaminEntry> entries;
    std::map<int64_t, int32_t> overrides;
    int32_t equator;  // the SCAMIN of the sounding points of the cell on the equator
    int32_t north;    // ... of the cell at 60 degrees north
  };
  const int64_t soundingPoints = kSoundingClass | int64_t{1} << 32;
  const Case cases[] = {
      {"no table", {}, {}, 8000, 8000},
      {"removed", {{kSoundingClass, 0, 1}}, {}, 0, 0},
      {"hidden", {{kSoundingClass, -1, 1}}, {}, -1, -1},
      {"scaled", {{kSoundingClass, 20000, 1}}, {}, 20000, RoundHalfAwayI32(20000 * k)},
      {"the later entry wins",
       {{kSoundingClass, 5, 1}, {kSoundingClass, 20000, 1}},
       {},
       20000,
       RoundHalfAwayI32(20000 * k)},
      {"another class", {{kSoundingClass + 1, 0, 1}}, {}, 8000, 8000},
      {"the settings win", {{kSoundingClass, 20000, 1}}, {{soundingPoints, 7000}}, 7000, RoundHalfAwayI32(7000 * k)},
      {"settings alone", {}, {{soundingPoints, -1}}, -1, -1},
  };
  const std::map<int64_t, int32_t> before = GlobalDisplaySettings().cellIndexOverrides;
  for (const Case& c : cases) {
    std::vector<uint8_t> smc;
    ChartIndexWriter::BuildScaminTable(c.entries, smc);
    Put("global.smc", smc);
    if (c.entries.empty()) files_.SetPresent("global.smc", false);
    SetCellIndexOverrides(c.overrides);
    VecCellStore store = MakeStore();
    const auto equator = store.Open("equator", nullptr);
    const auto northCell = store.Open("north", nullptr);
    ASSERT_TRUE(equator && northCell) << c.what;
    EXPECT_EQ(equator->groups()[0].scamin, c.equator) << c.what;
    EXPECT_EQ(northCell->groups()[0].scamin, c.north) << c.what;
    // Lines of the same class and the lights keep their own values.
    EXPECT_EQ(northCell->groups()[1].scamin, 12000) << c.what;
    EXPECT_EQ(northCell->groups()[2].scamin, 8000) << c.what;
  }
  SetCellIndexOverrides(before);
}

TEST_F(CellStoreTest, ShortScaminTablesLeaveOnlyTheSettings) {
  std::vector<uint8_t> smc;
  ChartIndexWriter::BuildScaminTable({{kSoundingClass, 0, 1}, {testdata::kLightClass, 0, 1}}, smc);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool reads;
  };
  std::vector<uint8_t> badMagic = smc;
  badMagic[2] = 'X';
  const Case cases[] = {
      {"whole", smc, true},
      {"an entry cut short", std::vector<uint8_t>(smc.begin(), smc.end() - 1), false},
      {"no count", std::vector<uint8_t>(smc.begin(), smc.begin() + 10), false},
      {"bad magic", badMagic, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    MemReader reader(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    ScaminOverrides table{{{1, 1}, 1}};
    EXPECT_EQ(ReadScaminTable(reader, table), c.reads) << c.what;
    EXPECT_EQ(table.size(), c.reads ? 2u : 0u) << c.what;
  }
}

TEST_F(CellStoreTest, FeatureMaskVersionsAndSoundingRecords) {
  FeatureMask mask;
  mask.points = {FeatureKey{1, 10, 1}};
  mask.soundings[FeatureKey{100, 1, 2}] = {IntPoint{0, 0}};
  mask.lines = {FeatureKey{7, 1, 1}};
  mask.areas = {FeatureKey{8, 1, 1}};
  FeatureMask noPositions = mask;
  noPositions.soundings[FeatureKey{101, 1, 2}] = {};
  struct Case {
    const char* what;
    int32_t version;
    const FeatureMask* content;
    bool masks;
  };
  const Case cases[] = {
      {"current", FeatureMask::kMinVersion, &mask, true},
      {"a day too old", FeatureMask::kMinVersion - 1, &mask, false},
      {"a sounding record without positions", 20200101, &noPositions, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> ftb;
    ChartIndexWriter::BuildFeatureMask(c.version, *c.content, ftb);
    Put("global.ftb", ftb);
    PutCell("masked", kBox);
    VecCellStore store = MakeStore();
    EXPECT_EQ(!store.featureMask().empty(), c.masks) << c.what;
    const auto cell = store.Open("masked", nullptr);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->mask() != nullptr, c.masks) << c.what;
  }
}

TEST(FeatureMaskTest, ParseReadsBackTheWriter) {
  FeatureMask mask;
  mask.points = {FeatureKey{1, 2, 3}, FeatureKey{0xffffffffu, 0xffff, 0}};
  mask.soundings[FeatureKey{5, 0, 0}] = {IntPoint{-1, 2}, IntPoint{3, -4}};
  mask.lines = {FeatureKey{9, 9, 9}};
  std::vector<uint8_t> bytes;
  ChartIndexWriter::BuildFeatureMask(20240101, mask, bytes);
  FeatureMask read;
  ASSERT_TRUE(read.Parse(bytes.data(), bytes.size()));
  EXPECT_EQ(read.points, mask.points);
  EXPECT_EQ(read.soundings, mask.soundings);
  EXPECT_EQ(read.lines, mask.lines);
  EXPECT_TRUE(read.areas.empty());
  // Every cut of the file is short somewhere and masks nothing.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(read.Parse(bytes.data(), cut)) << cut;
    EXPECT_TRUE(read.empty()) << cut;
  }
}

TEST(FeatureMaskTest, ASoundingCountBeyondTheFileFailsBeforeAnyAllocation) {
  FeatureMask mask;
  mask.soundings[FeatureKey{5, 0, 0}] = {IntPoint{1, 2}};
  std::vector<uint8_t> bytes;
  ChartIndexWriter::BuildFeatureMask(20240101, mask, bytes);
  // n at bytes 24 + 8: half a billion positions, 4 GB, in a 40-byte file.
  for (const int32_t n : {0x20000000, 0x7fffffff, 2}) {
    bytes[32] = uint8_t(n);
    bytes[33] = uint8_t(n >> 8);
    bytes[34] = uint8_t(n >> 16);
    bytes[35] = uint8_t(n >> 24);
    FeatureMask read;
    EXPECT_FALSE(read.Parse(bytes.data(), bytes.size())) << n;
    EXPECT_TRUE(read.empty());
  }
  EXPECT_FALSE(FeatureMask().Load("/nonexistent/global.ftb"));
}

// A cell cut short anywhere, or with its header or group table changed, is
// not opened (so never drawn in part) and the log names it once.
TEST_F(CellStoreTest, DamagedCellsAreSkippedWithALogLine) {
  const std::vector<uint8_t> whole = testdata::SmallCellBytes(kBox);
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  for (int tenth = 1; tenth <= 9; ++tenth) {
    cases.push_back({"cut at " + std::to_string(tenth) + "/10",
                     std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() * size_t(tenth) / 10))});
  }
  cases.push_back({"cut by one byte", std::vector<uint8_t>(whole.begin(), whole.end() - 1)});
  cases.push_back({"magic", whole});
  cases.back().bytes[0] = 'X';
  cases.push_back({"group table", whole});
  cases.back().bytes[CellLayout::kHeaderSize + 33] ^= 0x40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("bad.vec", c.bytes);
    VecCellStore store = MakeStore();
    testing::internal::CaptureStderr();
    EXPECT_EQ(store.Open("bad", nullptr), nullptr);
    EXPECT_EQ(store.Open("bad", nullptr), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = ": chart cell skipped: " + folder_.File("bad.vec");
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "said more than once: " << log;
  }
  Put("bad.vec", whole);
  EXPECT_NE(MakeStore().Open("bad", nullptr), nullptr);
}

// What can stand in a chart file's place: a folder (a copy that failed), a
// file of garbage, a pipe, a file of 4 GiB of holes. None ends or holds the
// store's reading: the log names the file and the reason, the global indexes
// are left out and the cells still open, a cell that cannot be opened is
// skipped; a global index larger than any real one is set aside unread as
// damaged. Said once per reading.
TEST_F(CellStoreTest, ChartFilesThatCannotBeUsedAreNamedAndLeftOut) {
  enum Kind { kFolder, kGarbage, kPipe, kGiant };
  struct Case {
    const char* file;
    Kind kind;
    const char* says;  // % is the file's path
    bool setAside;
  };
  const Case cases[] = {
      {"global.ftb", kFolder, "chart index not used: %: it cannot be read: Is a directory", false},
      {"global.ftb", kGarbage, "chart index not used: %: it does not start with FTB", false},
      {"global.ftb", kPipe, "chart index not used: %: it cannot be read: not a regular file", false},
      {"global.ftb", kGiant,
       "chart index not used: %: it is 4294967296 bytes, larger than 16 MiB, more than any such index holds: set "
       "aside as %.damaged-",
       true},
      {"global.smc", kFolder, "chart index not used: %: it cannot be read: Is a directory", false},
      {"global.smc", kGarbage, "chart index not used: %: it does not start with SMC", false},
      {"global.smc", kPipe, "chart index not used: %: it cannot be read: not a regular file", false},
      {"global.smc", kGiant,
       "chart index not used: %: it is 4294967296 bytes, larger than 1 MiB, more than any such index holds: set "
       "aside as %.damaged-",
       true},
      {"bad.vec", kFolder, "chart cell skipped: %: Is a directory", false},
      {"bad.vec", kGarbage, "chart cell skipped: %: not a cell file (bad magic)", false},
      {"bad.vec", kPipe, "chart cell skipped: %: not a regular file", false},
      {"bad.vec", kGiant, "chart cell skipped: %: 4294967296 bytes, larger than 64 MiB", false},
      {"bad.vde", kFolder, "chart cell skipped: %: Is a directory", false},
      {"bad.vde", kGarbage, "chart cell skipped: %: it is no feature store", false},
      {"bad.vde", kPipe, "chart cell skipped: %: not a regular file", false},
  };
  // Longer than any header, so that every reader finds its magic wrong.
  std::vector<uint8_t> garbage = {'g', 'a', 'r', 'b', 'a', 'g', 'e', '!'};
  for (int i = 0; i < 400; ++i) garbage.push_back(uint8_t(i * 37));
  PutCell("good", kBox);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " kind " + std::to_string(c.kind));
    const std::string path = folder_.File(c.file);
    std::filesystem::remove_all(path);
    switch (c.kind) {
      case kFolder: ASSERT_TRUE(std::filesystem::create_directory(path)); break;
      case kGarbage: Put(c.file, garbage); break;
      case kPipe: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
      case kGiant:
        Put(c.file, {});
        ASSERT_EQ(truncate(path.c_str(), int64_t{4} << 30), 0);
        break;
    }
    files_.List(c.file, true);
    std::string says = c.says;
    for (size_t at; (at = says.find('%')) != std::string::npos;) says.replace(at, 1, path);
    testing::internal::CaptureStderr();
    VecCellStore store = MakeStore();
    VdeCellStore features;
    features.Init(folder_.path());
    EXPECT_TRUE(store.featureMask().empty());
    EXPECT_TRUE(store.scaminOverrides().empty());
    EXPECT_NE(store.Open("good", nullptr), nullptr);
    EXPECT_EQ(store.Open("bad", nullptr), nullptr);
    EXPECT_EQ(features.Open("bad"), nullptr);
    EXPECT_EQ(features.Open("bad"), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(says), std::string::npos) << log;
    EXPECT_EQ(log.find(path + ":"), log.rfind(path + ":")) << "said more than once: " << log;
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(folder_.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(std::string(c.file) + ".damaged-", 0) == 0) aside.push_back(e.path().string());
    }
    EXPECT_EQ(aside.size(), c.setAside ? 1u : 0u);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path)), !c.setAside);
    for (const std::string& kept : aside) std::filesystem::remove(kept);
    std::filesystem::remove_all(path);
    files_.SetPresent(c.file, false);
  }
}

// A chart file this user may not read is named with the system's reason.
TEST_F(CellStoreTest, ChartFilesWithoutPermissionAreNamed) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its permissions";
  PutCell("good", kBox);
  std::vector<uint8_t> ftb, smc;
  ChartIndexWriter::BuildFeatureMask(FeatureMask::kMinVersion, FeatureMask{}, ftb);
  ChartIndexWriter::BuildScaminTable({}, smc);
  Put("global.ftb", ftb);
  Put("global.smc", smc);
  PutCell("bad", kBox);
  {
    DataSource created;
    ASSERT_TRUE(created.Create(folder_.File("bad.vde")));
  }
  files_.List("bad.vde", true);
  for (const char* file : {"global.ftb", "global.smc", "bad.vec", "bad.vde"}) {
    ASSERT_EQ(chmod(folder_.File(file).c_str(), 0), 0) << file;
  }
  testing::internal::CaptureStderr();
  VecCellStore store = MakeStore();
  VdeCellStore features;
  features.Init(folder_.path());
  EXPECT_NE(store.Open("good", nullptr), nullptr);
  EXPECT_EQ(store.Open("bad", nullptr), nullptr);
  EXPECT_EQ(features.Open("bad"), nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  for (const std::string& line :
       {"chart index not used: " + folder_.File("global.ftb") + ": it cannot be read: Permission denied",
        "chart index not used: " + folder_.File("global.smc") + ": it cannot be read: Permission denied",
        "chart cell skipped: " + folder_.File("bad.vec") + ": Permission denied",
        "chart cell skipped: " + folder_.File("bad.vde") + ": Permission denied"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// A cell that did not open is never left out for good: the UI thread's look
// finds its file changed (mended, given back its mode, back after its
// deletion) and the file event lets it be tried again; whatever the file, it
// is tried again once a while has passed, and opening then counts as a
// recovery. A failure is said once for its reason.
TEST_F(CellStoreTest, ACellThatDidNotOpenIsTriedAgainOnceItsFileChangesOrAWhilePassed) {
  ScopedManualClock clock;
  const std::vector<uint8_t> whole = testdata::SmallCellBytes(kBox);
  const std::vector<uint8_t> half(whole.begin(), whole.begin() + long(whole.size() / 2));
  PutCatalog({Entry("c", kBox)});
  ASSERT_TRUE(catalog_.LoadCatalog());
  const CellEntry& c = *catalog_.Find("c");
  const std::string path = folder_.File("c.vec");
  const auto timeLater = [&] {
    // As a copy made a second later would.
    const timespec later[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  };
  struct Case {
    const char* what;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"cut in half", [&] { Put("c.vec", half); }},
      {"deleted while listed", [&] { std::filesystem::remove(path); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Put("c.vec", whole);
    catalog_.CloseVecCells();
    k.spoil();
    testing::internal::CaptureStderr();
    EXPECT_EQ(catalog_.OpenVecCell(c), nullptr);
    EXPECT_TRUE(catalog_.CellDoesNotOpen(c));
    EXPECT_EQ(catalog_.OpenVecCell(c), nullptr);
    EXPECT_TRUE(catalog_.FailedCellsChanged(64).empty()) << "nothing changed yet";
    Put("c.vec", whole);
    timeLater();
    const auto changed = catalog_.FailedCellsChanged(64);
    ASSERT_EQ(changed, (std::vector<std::pair<std::string, int>>{{"c", 2}}));
    EXPECT_TRUE(catalog_.HandleFileEvent(changed[0].second, changed[0].first));
    EXPECT_NE(catalog_.OpenVecCell(c), nullptr);
    EXPECT_FALSE(catalog_.CellDoesNotOpen(c));
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "chart cell skipped: " + path;
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "said more than once: " << log;
  }

  // Without the look, a failure is tried again by the open once a while
  // passed: quietly while it fails alike, and counted once it opens.
  catalog_.CloseVecCells();
  Put("c.vec", half);
  testing::internal::CaptureStderr();
  EXPECT_EQ(catalog_.OpenVecCell(c), nullptr);
  clock.AdvanceMs(CellFailures::kRetryAfterNs / 1000000);
  EXPECT_EQ(catalog_.OpenVecCell(c), nullptr);
  clock.AdvanceMs(CellFailures::kRetryAfterNs / 1000000 - 1);
  Put("c.vec", whole);
  EXPECT_EQ(catalog_.OpenVecCell(c), nullptr) << "tried again before its while";
  EXPECT_EQ(catalog_.CellRecoveries(), 0u);
  clock.AdvanceMs(1);
  EXPECT_NE(catalog_.OpenVecCell(c), nullptr);
  EXPECT_EQ(catalog_.CellRecoveries(), 1u);
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string line = "chart cell skipped: " + path;
  EXPECT_EQ(log.find(line), log.rfind(line)) << "said more than once: " << log;
}

TEST_F(CellStoreTest, MissingFilesAreNotRemembered) {
  PutCatalog({Entry("later", kBox)});
  ASSERT_TRUE(catalog_.LoadCatalog());
  EXPECT_EQ(catalog_.OpenVecCell(*catalog_.Find("later")), nullptr);
  PutCell("later", kBox);
  EXPECT_NE(catalog_.OpenVecCell(*catalog_.Find("later")), nullptr);
}

TEST_F(CellStoreTest, FeatureStoresOpenSharedAndRememberFailures) {
  std::vector<CellEntry> entries;
  for (int i = 0; i < 11; ++i) {
    CellEntry e = Entry("f" + std::to_string(10 + i), kBox);
    e.dataKind = 1;
    entries.push_back(e);
    DataSource created;
    ASSERT_TRUE(created.Create(folder_.File(e.FileName())));
    created.Close();
    files_.List(e.FileName(), true);
  }
  CellEntry broken = Entry("broken", kBox);
  broken.dataKind = 1;
  entries.push_back(broken);
  Put("broken.vde", {'n', 'o', 't'});
  PutCatalog(entries);
  ASSERT_TRUE(catalog_.LoadCatalog());
  const std::shared_ptr<DataSource> first = catalog_.OpenVdeCell(*catalog_.Find("f10"));
  ASSERT_NE(first, nullptr);
  for (int i = 1; i < 11; ++i) ASSERT_NE(catalog_.OpenVdeCell(*catalog_.Find("f" + std::to_string(10 + i))), nullptr);
  // f10 was evicted but lives on for its holder; opening it again opens anew.
  EXPECT_NE(catalog_.OpenVdeCell(*catalog_.Find("f10")), first);
  EXPECT_EQ(catalog_.OpenVdeCell(*catalog_.Find("broken")), nullptr);
  EXPECT_TRUE(catalog_.HandleFileEvent(4, "broken"));
  EXPECT_FALSE(catalog_.HandleFileEvent(4, "broken"));
}

}  // namespace
}  // namespace Velmar
