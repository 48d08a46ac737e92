#include "chart/catalog_coverage.h"

#include <gtest/gtest.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "chart/cell_downloads.h"
#include "chart/cell_outlines.h"
#include "chart/chart_catalog.h"
#include "chart/chart_index_writer.h"
#include "chart/coverage_fill_task.h"
#include "chart/coverage_sources.h"
#include "chart/vec_file.h"
#include "core/file_util.h"
#include "core/sqlite_base.h"
#include "net/task_manager.h"
#include "tests/chart/chart_files_support.h"

namespace Velmar {
namespace {

using testdata::ChartFilesFixture;
using testdata::CoveredCellBytes;
using testdata::Entry;
using testdata::SmallCellBytes;
using Clock = std::chrono::steady_clock;

const RectD kBoxA(0, 0, 1000, 1000);
const RectD kCoverA(0, 0, 500, 1000);  // a covers the left half of its box
const RectD kBoxB(1000, 0, 2000, 1000);

// The world ring a coverage area of the box is written as.
std::vector<IntPoint> Ring(const RectD& m) {
  const RectI c = ToWorldIntRect(m);
  return {{c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}, {c.left, c.top}};
}

// Holds, in a process of its own, what hold takes (a lock) until the
// object goes, so that this process meets it as another program's.
class HeldElsewhere {
 public:
  explicit HeldElsewhere(const std::function<bool()>& hold) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(release[1]);
      const char held = hold() ? 1 : 0;
      (void)!write(ready[1], &held, 1);
      char byte = 0;
      (void)!read(release[0], &byte, 1);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char held = 0;
    held_ = read(ready[0], &held, 1) == 1 && held == 1;
    close(ready[0]);
  }
  ~HeldElsewhere() {
    if (release_ >= 0) close(release_);
    if (child_ > 0) waitpid(child_, nullptr, 0);
  }
  bool held() const { return held_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// A home of an earlier converter: a and b with coverage areas (each
// catalogued with the box of its coverage, as a converter records it),
// "gone" listed without its file, "bad" a file that is no cell, "f" a
// feature store; the catalogue keeps no coverage. The settings store of the
// home lies beside.
class CatalogCoverageTest : public ChartFilesFixture {
 protected:
  void SetUp() override {
    ChartFilesFixture::SetUp();
    folder = folder_.path() + "/";
    SqliteBase store;
    ASSERT_TRUE(store.Open(StorePath()));
    ASSERT_TRUE(store.Exec("CREATE TABLE config(key TEXT NOT NULL UNIQUE, val TEXT)"));
  }

  std::string StorePath() const { return home_.File(".velmar.cfg"); }

  void PutEarlierHome() {
    Put("a.vec", CoveredCellBytes(kBoxA, kCoverA));
    Put("b.vec", CoveredCellBytes(kBoxB, kBoxB));
    Put("bad.vec", {'n', 'o', ' ', 'c', 'e', 'l', 'l'});
    CellEntry a = Entry("a", kCoverA, 22000, 5, 3);
    a.smallestDisplayScale = 90000;
    CellEntry b = Entry("b", kBoxB);
    b.hidden = 1;
    b.transparent = 1;
    CellEntry f = Entry("f", kBoxB);
    f.dataKind = 1;
    PutCatalog({a, b, Entry("gone", kBoxA), Entry("bad", kBoxA), f});
  }

  // Writes the reads; the catalogue then read, expecting the write to
  // have given `gained` cells their coverage.
  std::map<std::string, CellEntry> WrittenWith(const CoverageReads& reads, size_t gained) {
    CoverageFilled filled;
    std::string why;
    EXPECT_EQ(Write(reads, filled, why), CoverageWrite::kWritten) << why;
    EXPECT_EQ(filled.added, gained);
    return Listed();
  }

  CoverageWrite Write(const CoverageReads& reads, CoverageFilled& filled, std::string& why, int waitMs = 1000) {
    return WriteCatalogCoverage(folder, StorePath(), reads, nullptr, Clock::now() + std::chrono::milliseconds(waitMs),
                                filled, why);
  }

  // The catalogue as a start reads it.
  std::map<std::string, CellEntry> Listed() {
    ChartCatalog catalog;
    catalog.SetDataFolder(folder);
    std::map<std::string, CellEntry> cells;
    std::string why;
    EXPECT_TRUE(catalog.LoadCatalog(&why)) << why;
    for (const auto& [name, cell] : catalog.cells()) cells.emplace(name, *cell);
    return cells;
  }

  std::vector<uint8_t> CatalogBytes() {
    std::vector<uint8_t> bytes;
    std::string why;
    ReadFileBytes(folder + "cells.cat", kAnySize, bytes, why);
    return bytes;
  }

  testdata::TempFolder home_{"pelorin-home"};
  std::string folder;
};

// The cells of an earlier catalogue get the coverage their files hold; a
// cell without its file, one that does not open and a feature store keep
// none; every other field stays, and the catalogue is the user's alone. A
// catalogue made whole is not written again.
TEST_F(CatalogCoverageTest, AnEarlierCatalogueIsMadeWholeAsItsCellsHoldTheirCoverage) {
  PutEarlierHome();
  EXPECT_EQ(CellsWithCoverageToReadIn(folder), (std::vector<std::string>{"a", "b", "bad", "gone"}));
  const CoverageReads reads = ReadCoverageOf(folder, CellsWithCoverageToReadIn(folder), nullptr, nullptr);
  ASSERT_EQ(reads.size(), 3u) << "the file not there is left out";
  EXPECT_EQ(reads.at("bad").outline, nullptr);
  const std::map<std::string, CellEntry> cells = WrittenWith(reads, 2);
  ASSERT_EQ(cells.size(), 5u);
  ASSERT_NE(cells.at("a").coverage, nullptr);
  ASSERT_EQ(cells.at("a").coverage->polygons.size(), 1u);
  EXPECT_EQ(cells.at("a").coverage->polygons[0].points, Ring(kCoverA));
  ASSERT_NE(cells.at("b").coverage, nullptr);
  EXPECT_EQ(cells.at("b").coverage->polygons[0].points, Ring(kBoxB));
  for (const char* none : {"gone", "bad", "f"}) EXPECT_EQ(cells.at(none).coverage, nullptr) << none;
  const CellEntry& a = cells.at("a");
  EXPECT_EQ(a.compilationScale, 22000u);
  EXPECT_EQ(a.usageBand, 5);
  EXPECT_EQ(a.drawOrder, 3);
  EXPECT_EQ(a.smallestDisplayScale, 90000);
  EXPECT_EQ(cells.at("b").hidden, 1);
  EXPECT_EQ(cells.at("b").transparent, 1);
  EXPECT_EQ(cells.at("f").dataKind, 1);
  struct stat st {};
  ASSERT_EQ(stat((folder + "cells.cat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testdata::NamesStartingWith(folder, "."), std::vector<std::string>{}) << "nothing left beside it";

  const std::vector<uint8_t> whole = CatalogBytes();
  CoverageFilled added;
  std::string why;
  EXPECT_EQ(Write(ReadCoverageOf(folder, CellsWithCoverageToReadIn(folder), nullptr, nullptr), added, why),
            CoverageWrite::kNothingToAdd);
  EXPECT_TRUE(CatalogBytes() == whole);
}

// Another writer changed the catalogue and a cell after the cells were
// read: what it wrote stays (the cell it added, with the coverage it gave),
// and the cell whose file changed gets its new file's coverage.
TEST_F(CatalogCoverageTest, ACatalogueChangedMeanwhileKeepsWhatTheOtherWriterWrote) {
  PutEarlierHome();
  const CoverageReads reads = ReadCoverageOf(folder, CellsWithCoverageToReadIn(folder), nullptr, nullptr);
  // A converter meanwhile: a converted again over the whole of its box, and
  // n added with its coverage.
  Put("a.vec", CoveredCellBytes(kBoxA, kBoxA));
  const timespec later[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (folder + "a.vec").c_str(), later, 0), 0);
  CellEntry n = Entry("n", kBoxB);
  auto nCoverage = std::make_shared<CellOutline>();
  nCoverage->cellBoxM = kBoxB;
  nCoverage->polygons.push_back({Ring(RectD(1000, 0, 1100, 100)), {}});
  n.coverage = nCoverage;
  PutCatalog({Entry("a", kBoxA), Entry("b", kBoxB), n});
  const std::map<std::string, CellEntry> cells = WrittenWith(reads, 2);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells.at("a").coverage->polygons[0].points, Ring(kBoxA)) << "the file as it is now";
  EXPECT_EQ(cells.at("b").coverage->polygons[0].points, Ring(kBoxB));
  EXPECT_EQ(cells.at("n").coverage->polygons[0].points, nCoverage->polygons[0].points);
}

// A catalogue this program cannot write back whole is left byte for byte:
// one it cannot read, one that does not parse, one with a coverage section
// of a later version or other bytes after what it reads.
TEST_F(CatalogCoverageTest, ACatalogueThatCannotBeWrittenBackWholeIsLeftAsItIs) {
  PutEarlierHome();
  const CoverageReads reads = ReadCoverageOf(folder, CellsWithCoverageToReadIn(folder), nullptr, nullptr);
  std::vector<uint8_t> earlier = CatalogBytes();
  std::vector<uint8_t> withCoverage;
  std::string why;
  CellEntry c = Entry("c", kBoxA);
  c.coverage = std::make_shared<CellOutline>();
  ASSERT_TRUE(ChartIndexWriter::BuildCatalog(0, {Entry("a", kBoxA), c}, withCoverage, why));
  std::vector<uint8_t> later = earlier;
  later.insert(later.end(), {'C', 'C', 'V', 2, 0, 0, 0, 0});
  std::vector<uint8_t> trailing = withCoverage;
  trailing.push_back(7);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool folder;
  } cases[] = {
      {"a coverage section of a later version", later, false},
      {"a byte after the coverage section", trailing, false},
      {"cut inside a record", std::vector<uint8_t>(earlier.begin(), earlier.begin() + 30), false},
      {"a folder in its place", {}, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::filesystem::remove_all(folder + "cells.cat");
    if (k.folder) {
      ASSERT_TRUE(std::filesystem::create_directory(folder + "cells.cat"));
    } else {
      Put("cells.cat", k.bytes);
    }
    CoverageFilled added;
    EXPECT_EQ(Write(reads, added, why), CoverageWrite::kLeft);
    EXPECT_NE(why.find(folder + "cells.cat"), std::string::npos) << why;
    if (!k.folder) {
      EXPECT_TRUE(CatalogBytes() == k.bytes);
    }
  }
}

// The settings store's write lock or the folder's own lock held by another
// process past the wait: nothing is written, and said as busy; once let go,
// the write goes through.
TEST_F(CatalogCoverageTest, LocksAnotherProcessHoldsAreWaitedForThenLeftToTheNextStart) {
  PutEarlierHome();
  const CoverageReads reads = ReadCoverageOf(folder, CellsWithCoverageToReadIn(folder), nullptr, nullptr);
  const std::vector<uint8_t> earlier = CatalogBytes();
  const std::string store = StorePath();
  const std::string data = folder;
  const std::function<bool()> holds[] = {
      [store] {
        static SqliteBase held;  // the child's, until it ends
        return held.Open(store) && held.Exec("begin immediate");
      },
      [data] {
        const int fd = open(data.c_str(), O_RDONLY | O_DIRECTORY);
        return fd >= 0 && flock(fd, LOCK_EX) == 0;
      },
  };
  for (const auto& hold : holds) {
    CoverageFilled added;
    std::string why;
    {
      HeldElsewhere other(hold);
      ASSERT_TRUE(other.held());
      const auto began = Clock::now();
      EXPECT_EQ(Write(reads, added, why, 200), CoverageWrite::kBusy);
      EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(200)) << "waited";
      EXPECT_FALSE(why.empty());
      EXPECT_TRUE(CatalogBytes() == earlier);
    }
    EXPECT_EQ(Write(reads, added, why), CoverageWrite::kWritten) << why;
    Put("cells.cat", earlier);
  }
}

// A cell whose file does not open while an earlier catalogue is made whole
// gets no coverage record: what it covers is not known, and an empty record
// would outline it as its box once mended. The next fill on the mended file
// reads it, and the catalogue is then byte for byte what a converter writes
// for the same cells, the cell that opens without coverage areas recorded
// empty as a converter records it. Each way the cell fails, also while its
// coverage is read.
TEST_F(CatalogCoverageTest, ACellThatDidNotOpenIsFilledOnceMendedAsAConverterWritesIt) {
  const RectD boxC(2000, 0, 3000, 1000), coverC(2000, 0, 3000, 400);
  const std::vector<uint8_t> cBytes = CoveredCellBytes(boxC, coverC);
  const std::string c = folder + "c.vec";
  // Cut after its group table: it passes the open's checks, not the records'.
  const std::vector<uint8_t> cut(cBytes.begin(), cBytes.end() - 40);
  std::string why;
  ASSERT_TRUE(ChartIndexWriter::WriteFile(c, cut, why)) << why;
  VECFile opens;
  ASSERT_TRUE(opens.Open(c, nullptr, &why)) << why;
  ASSERT_FALSE(opens.CheckRecords(nullptr));
  opens.Close();
  std::vector<uint8_t> random(cBytes.size());
  for (size_t i = 0; i < random.size(); ++i) random[i] = uint8_t(i * 2654435761u >> 13);
  const auto replaceWith = [&](const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(ChartIndexWriter::WriteFile(c + ".new", bytes, why)) << why;
    ASSERT_EQ(std::rename((c + ".new").c_str(), c.c_str()), 0);
  };

  // What a converter writes for a, c and e: each with the coverage its
  // file holds and that coverage's box (the catalogue's boxes are the
  // cells' whole boxes until then), e (no coverage area) with none but its
  // box.
  const auto covered = [](CellEntry e, const RectD& box, std::vector<std::vector<IntPoint>> rings) {
    auto outline = std::make_shared<CellOutline>();
    outline->cellBoxM = box;
    for (auto& ring : rings) outline->polygons.push_back({std::move(ring), {}});
    e.coverage = outline;
    return e;
  };
  std::vector<uint8_t> converter;
  ASSERT_TRUE(ChartIndexWriter::BuildCatalog(
      0,
      {covered(Entry("a", kCoverA), kBoxA, {Ring(kCoverA)}), covered(Entry("c", coverC), boxC, {Ring(coverC)}),
       covered(Entry("e", kBoxB), kBoxB, {})},
      converter, why))
      << why;

  const struct {
    const char* what;
    std::function<void()> before;  // the damage before the fill reads c
    std::function<void()> during;  // or while it reads c
    bool asUser;                   // root reads it all the same
  } cases[] = {
      {"cut short", [&] { Put("c.vec", cut); }, nullptr, false},
      {"random bytes", [&] { Put("c.vec", random); }, nullptr, false},
      {"unreadable", [&] { ASSERT_EQ(chmod(c.c_str(), 0), 0); }, nullptr, true},
      {"a folder in its place",
       [&] { ASSERT_TRUE(std::filesystem::remove(c) && std::filesystem::create_directory(c)); }, nullptr, false},
      {"a pipe in its place", [&] { ASSERT_TRUE(std::filesystem::remove(c) && mkfifo(c.c_str(), 0600) == 0); }, nullptr,
       false},
      {"deleted", [&] { std::filesystem::remove(c); }, nullptr, false},
      {"replaced by a cut file while read", nullptr, [&] { replaceWith(cut); }, false},
      {"cut in place while read", nullptr, [&] { ASSERT_EQ(truncate(c.c_str(), off_t(cut.size())), 0); }, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.asUser && geteuid() == 0) continue;
    std::filesystem::remove_all(c);
    Put("a.vec", CoveredCellBytes(kBoxA, kCoverA));
    Put("e.vec", SmallCellBytes(kBoxB));
    Put("c.vec", cBytes);
    if (k.before) k.before();
    PutCatalog({Entry("a", kBoxA), Entry("c", boxC), Entry("e", kBoxB)});

    CoverageReads reads = ReadCoverageOf(folder, {"a", "e"}, nullptr, nullptr);
    int asked = 0;
    // Asked once before the cell, then before each of its groups.
    const auto whileRead = [&] {
      if (++asked == 2 && k.during) k.during();
      return false;
    };
    reads.merge(ReadCoverageOf(folder, {"c"}, nullptr, whileRead));
    CoverageFilled added;
    EXPECT_EQ(Write(reads, added, why), CoverageWrite::kWritten) << why;
    EXPECT_EQ(added.added, 2u);
    std::map<std::string, CellEntry> cells = Listed();
    EXPECT_EQ(cells.at("c").coverage, nullptr) << "no coverage is known of a cell that did not open";
    ASSERT_NE(cells.at("e").coverage, nullptr) << "a cell that opens without coverage areas is recorded so";
    EXPECT_TRUE(cells.at("e").coverage->polygons.empty());
    EXPECT_EQ(CellsWithCoverageToReadIn(folder), (std::vector<std::string>{"c", "e"})) << "e is read again, alike";

    std::filesystem::remove_all(c);
    Put("c.vec", cBytes);
    reads = ReadCoverageOf(folder, CellsWithCoverageToReadIn(folder), nullptr, nullptr);
    EXPECT_EQ(Write(reads, added, why), CoverageWrite::kWritten) << why;
    EXPECT_EQ(added.added, 1u);
    EXPECT_TRUE(CatalogBytes() == converter) << CatalogBytes().size() << " bytes, a converter's " << converter.size();
  }

  // The empty record an earlier fill wrote while c was cut is mended alike.
  CellEntry wrong = covered(Entry("c", boxC), boxC, {});
  PutCatalog({Entry("a", kBoxA), wrong, Entry("e", kBoxB)});
  CoverageFilled added;
  EXPECT_EQ(Write(ReadCoverageOf(folder, CellsWithCoverageToReadIn(folder), nullptr, nullptr), added, why),
            CoverageWrite::kWritten)
      << why;
  EXPECT_EQ(added.added, 3u);
  EXPECT_TRUE(CatalogBytes() == converter);
}

// The catalogue's entry with the coverage of those rings within the box, as
// a converter records it.
CellEntry Covered(CellEntry e, const RectD& box, std::vector<std::vector<IntPoint>> rings) {
  auto outline = std::make_shared<CellOutline>();
  outline->cellBoxM = box;
  for (auto& ring : rings) outline->polygons.push_back({std::move(ring), {}});
  e.coverage = outline;
  return e;
}

// A coverage is believed only for the file it was read from. A cell file
// put back in the place of another valid version of itself (whose coverage
// a fill wrote), by a rename or written in place with its size and times
// kept: its frames outline the file in place at once, its open cell is told
// changed, the next fill reads it and the catalogue is then byte for byte
// the converter's. Without "cells.src", or with it damaged, every coverage
// is read once more and only the record is written.
TEST_F(CatalogCoverageTest, ACoverageIsBelievedOnlyForTheFileItWasReadFrom) {
  const RectD coverOther(500, 0, 1000, 1000);  // the other version covers the right half
  const std::vector<uint8_t> right = CoveredCellBytes(kBoxA, kCoverA), other = CoveredCellBytes(kBoxA, coverOther);
  ASSERT_EQ(right.size(), other.size());
  std::vector<uint8_t> converter;
  std::string why;
  ASSERT_TRUE(ChartIndexWriter::BuildCatalog(
      0, {Covered(Entry("a", kCoverA), kBoxA, {Ring(kCoverA)}), Covered(Entry("b", kBoxB), kBoxB, {Ring(kBoxB)})},
      converter, why))
      << why;
  const std::string a = folder + "a.vec";
  const auto fill = [&](size_t added, size_t replaced, CoverageWrite expected) {
    CoverageFilled filled;
    EXPECT_EQ(Write(ReadCoverageOf(folder, CellsWithCoverageToReadIn(folder), nullptr, nullptr), filled, why), expected)
        << why;
    EXPECT_EQ(filled.added, added);
    EXPECT_EQ(filled.replaced, replaced);
  };
  const auto putInPlaceKeepingTimes = [&](const std::vector<uint8_t>& bytes) {
    struct stat before {};
    ASSERT_EQ(stat(a.c_str(), &before), 0);
    const int fd = open(a.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
  };
  const struct {
    const char* what;
    std::function<void(const std::vector<uint8_t>&)> put;
  } ways[] = {
      {"renamed into place", [&](const std::vector<uint8_t>& bytes) { Put("a.vec", bytes); }},
      {"written in place, its size and times kept", putInPlaceKeepingTimes},
  };
  Put("b.vec", CoveredCellBytes(kBoxB, kBoxB));
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    std::filesystem::remove(folder + "cells.src");
    Put("a.vec", other);
    PutCatalog({Entry("a", kBoxA), Entry("b", kBoxB)});
    fill(2, 0, CoverageWrite::kWritten);
    ASSERT_TRUE(catalog_.LoadCatalog(&why)) << why;
    ASSERT_NE(catalog_.OpenVecCell(*catalog_.Find("a")), nullptr);

    way.put(right);
    EXPECT_EQ(CellsWithCoverageToReadIn(folder), std::vector<std::string>{"a"});
    const auto changed = catalog_.FailedCellsChanged(64);
    EXPECT_EQ(changed, (std::vector<std::pair<std::string, int>>{{"a", 2}})) << "the open cell is read anew";
    const std::shared_ptr<const CellOutline> outline = catalog_.VecCellOutline(*catalog_.Find("a"), nullptr);
    ASSERT_NE(outline, nullptr);
    ASSERT_EQ(outline->polygons.size(), 1u);
    EXPECT_EQ(outline->polygons[0].points, Ring(kCoverA)) << "the file in place, not the catalogue's";
    EXPECT_EQ(catalog_.CellsWithCoverageToRead(), std::vector<std::string>{"a"});
    fill(0, 1, CoverageWrite::kWritten);
    EXPECT_TRUE(CatalogBytes() == converter) << CatalogBytes().size() << " bytes, a converter's " << converter.size();
    fill(0, 0, CoverageWrite::kNothingToAdd);
  }

  // A start on the filled catalogue believes it and opens no cell.
  catalog_.Clear();
  ASSERT_TRUE(catalog_.LoadCatalog(&why)) << why;
  EXPECT_EQ(catalog_.CellsWithCoverageToRead(), std::vector<std::string>{});
  EXPECT_EQ(catalog_.VecCellOutline(*catalog_.Find("a"), nullptr), catalog_.Find("a")->coverage);
  EXPECT_EQ(catalog_.VecCellOpens(), 0u);

  std::vector<uint8_t> record;
  ASSERT_EQ(ReadFileBytes(folder + "cells.src", kAnySize, record, why), FileReadResult::kRead) << why;
  std::vector<uint8_t> torn = record;
  torn[torn.size() / 2] ^= 0x40;
  const struct {
    const char* what;
    std::function<void()> harm;
  } harms[] = {
      {"gone", [&] { std::filesystem::remove(folder + "cells.src"); }},
      {"a byte changed", [&] { Put("cells.src", torn); }},
      {"cut short", [&] { Put("cells.src", std::vector<uint8_t>(record.begin(), record.begin() + 20)); }},
  };
  for (const auto& harm : harms) {
    SCOPED_TRACE(harm.what);
    harm.harm();
    catalog_.Clear();
    ASSERT_TRUE(catalog_.LoadCatalog(&why)) << why;
    EXPECT_EQ(catalog_.CellsWithCoverageToRead(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(catalog_.VecCellOutline(*catalog_.Find("a"), nullptr), catalog_.Find("a")->coverage)
        << "believed until the fill has read the file";
    fill(0, 0, CoverageWrite::kNothingToAdd);
    EXPECT_TRUE(CatalogBytes() == converter);
    std::vector<uint8_t> again;
    ASSERT_EQ(ReadFileBytes(folder + "cells.src", kAnySize, again, why), FileReadResult::kRead) << why;
    EXPECT_TRUE(again == record);
  }
}

// A cell file replaced by a valid version of itself that covers other
// ground, wholly outside its old box: the catalogue's record of it is read
// again whole from the file, its box with its coverage, so that a frame
// chooses it where it now lies; band, scales and flags stay, as the file
// holds none. The catalogue is then byte for byte a converter's. A home an
// earlier program left, its record vouching for the coverage alone (the box
// still the old file's), is mended the same way.
TEST_F(CatalogCoverageTest, ACellReplacedByOneCoveringOtherGroundIsRecordedWhereItsFileLies) {
  const RectD north(0, 3000, 1000, 4000), northCover(0, 3000, 600, 4000);
  CellEntry a = Entry("a", kBoxA, 22000, 5, 3);
  a.smallestDisplayScale = 90000;
  a.transparent = 1;
  CellEntry movedA = a;
  movedA.boxM = northCover;
  std::vector<uint8_t> converter;
  std::string why;
  ASSERT_TRUE(ChartIndexWriter::BuildCatalog(
      0, {Covered(movedA, north, {Ring(northCover)}), Covered(Entry("b", kBoxB), kBoxB, {Ring(kBoxB)})}, converter,
      why))
      << why;
  const auto fill = [&](std::vector<std::string> bounded, CoverageWrite expected) {
    CoverageFilled filled;
    EXPECT_EQ(Write(ReadCoverageOf(folder, CellsWithCoverageToReadIn(folder), nullptr, nullptr), filled, why), expected)
        << why;
    EXPECT_EQ(filled.bounded, bounded);
  };
  // What an earlier program's record vouched for: the coverage alone.
  const auto coverageOnlyHash = [](const std::string& name, const CellOutline& outline) {
    std::vector<uint8_t> record;
    AppendCoverageRecord(name, outline, record);
    return uint64_t{XXH64(record.data(), record.size(), 0)};
  };
  const struct {
    const char* what;
    bool earlierRecord;
  } homes[] = {{"replaced since the last fill", false}, {"an earlier program's record of the coverage alone", true}};
  for (const auto& home : homes) {
    SCOPED_TRACE(home.what);
    std::filesystem::remove(folder + "cells.src");
    Put("a.vec", CoveredCellBytes(kBoxA, kBoxA));
    Put("b.vec", CoveredCellBytes(kBoxB, kBoxB));
    PutCatalog({Covered(a, kBoxA, {Ring(kBoxA)}), Covered(Entry("b", kBoxB), kBoxB, {Ring(kBoxB)})});
    fill({}, CoverageWrite::kNothingToAdd);
    Put("a.vec", CoveredCellBytes(north, northCover));
    EXPECT_EQ(CellsWithCoverageToReadIn(folder), std::vector<std::string>{"a"});
    if (home.earlierRecord) {
      // The coverage was filled and vouched for, the box left as it was.
      std::map<std::string, CellEntry> cells = Listed();
      cells.at("a").coverage = Covered(a, north, {Ring(northCover)}).coverage;
      PutCatalog({cells.at("a"), cells.at("b")});
      CoverageSources sources = ReadCoverageSources(folder);
      FileIdentity id;
      ASSERT_TRUE(FileIdentityOfPath(folder + "a.vec", id));
      sources["a"] = CoverageSource{id, coverageOnlyHash("a", *cells.at("a").coverage)};
      ASSERT_TRUE(WriteCoverageSources(folder, sources, why)) << why;
      EXPECT_EQ(CellsWithCoverageToReadIn(folder), std::vector<std::string>{"a"}) << "its box is not vouched for";
    }
    fill({"a"}, CoverageWrite::kWritten);
    EXPECT_TRUE(CatalogBytes() == converter) << CatalogBytes().size() << " bytes, a converter's " << converter.size();
    const std::map<std::string, CellEntry> cells = Listed();
    EXPECT_EQ(cells.at("a").usageBand, 5);
    EXPECT_EQ(cells.at("a").compilationScale, 22000u);
    EXPECT_EQ(cells.at("a").smallestDisplayScale, 90000);
    EXPECT_EQ(cells.at("a").transparent, 1);
    ASSERT_TRUE(catalog_.LoadCatalog(&why)) << why;
    std::vector<const CellEntry*> found;
    catalog_.CollectCells(nullptr, RectD(100, 3100, 200, 3200), found);
    ASSERT_EQ(found.size(), 1u) << "chosen where its file lies";
    EXPECT_EQ(found[0]->name, "a");
    found.clear();
    catalog_.CollectCells(nullptr, RectD(700, 100, 800, 200), found);
    EXPECT_TRUE(found.empty()) << "no longer where the old file lay";
    EXPECT_EQ(catalog_.CellsWithCoverageToRead(), std::vector<std::string>{});
    fill({}, CoverageWrite::kNothingToAdd);
  }
}

// The program, finding an earlier catalogue, reads the cells' coverage once
// on a task worker, keeps it for its frames and writes it into the
// catalogue; the same load is not looked at again.
TEST_F(CatalogCoverageTest, TheProgramMakesAnEarlierCatalogueWholeOnceInTheBackground) {
  PutEarlierHome();
  ASSERT_TRUE(catalog_.LoadCatalog());
  CellDownloads downloads(catalog_);
  TaskManager& tasks = TaskManager::Instance();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(downloads.FillCatalogCoverage());
  EXPECT_FALSE(downloads.FillCatalogCoverage());
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (tasks.HasTask(CoverageFillTask::kKind) && Clock::now() < until) {
    tasks.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  tasks.Pump();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(folder + "cells.cat lacked the coverage of 2 cells"), std::string::npos) << log;
  EXPECT_EQ(catalog_.outlines().size(), 2u) << "kept for this run's frames";
  const std::map<std::string, CellEntry> cells = Listed();
  EXPECT_NE(cells.at("a").coverage, nullptr);
  EXPECT_NE(cells.at("b").coverage, nullptr);
  EXPECT_FALSE(downloads.FillCatalogCoverage());
  // The next start finds only the cell that does not open without its
  // coverage: it is looked at again (it may have been mended), and nothing
  // is written or said.
  const std::vector<uint8_t> whole = CatalogBytes();
  ASSERT_TRUE(catalog_.LoadCatalog());
  EXPECT_EQ(catalog_.CellsWithoutCoverage(), (std::vector<std::string>{"bad", "gone"}));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(downloads.FillCatalogCoverage());
  while (tasks.HasTask(CoverageFillTask::kKind) && Clock::now() < until) {
    tasks.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(CatalogBytes() == whole);
}

// The program running on a catalogue whose cell no view opens: the cell's
// file replaced by a version of itself covering other ground is seen by the
// look at the cells' files within a step, its record is read again and
// written, said by name, and the catalogue loaded anew, so that the cell is
// chosen at its new ground. The same file is not looked at again; a file
// that does not open is looked at once, until it changes again.
TEST_F(CatalogCoverageTest, TheProgramSeesACellFileReplacedByOneCoveringOtherGround) {
  const RectD north(0, 3000, 1000, 4000);
  Put("a.vec", CoveredCellBytes(kBoxA, kBoxA));
  Put("b.vec", CoveredCellBytes(kBoxB, kBoxB));
  PutCatalog({Entry("a", kBoxA), Entry("b", kBoxB)});
  CoverageFilled filled;
  std::string why;
  ASSERT_EQ(Write(ReadCoverageOf(folder, CellsWithCoverageToReadIn(folder), nullptr, nullptr), filled, why),
            CoverageWrite::kWritten)
      << why;
  ASSERT_TRUE(catalog_.LoadCatalog(&why)) << why;
  CellDownloads downloads(catalog_);
  TaskManager& tasks = TaskManager::Instance();
  const auto runFills = [&] {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (tasks.HasTask(CoverageFillTask::kKind) && Clock::now() < until) {
      tasks.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    tasks.Pump();
  };
  EXPECT_FALSE(downloads.FillCatalogCoverage()) << "the load's record is vouched for";
  EXPECT_FALSE(downloads.LookForReplacedCellFiles());

  Put("a.vec", CoveredCellBytes(north, north));
  EXPECT_EQ(catalog_.VecCellOpens(), 0u) << "no view opens it";
  EXPECT_TRUE(downloads.LookForReplacedCellFiles());
  const uint64_t load = catalog_.loadSerial();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(downloads.FillCatalogCoverage());
  runFills();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(folder + "cells.cat held the bounds of other files for 1 cell (a): taken from the cells in place "
                              "and written into it, and the catalogue read again"),
            std::string::npos)
      << log;
  EXPECT_GT(catalog_.loadSerial(), load) << "loaded anew";
  std::vector<const CellEntry*> found;
  catalog_.CollectCells(nullptr, RectD(100, 3100, 200, 3200), found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->name, "a");
  EXPECT_EQ(found[0]->boxM.top, 3000);
  EXPECT_EQ(catalog_.CellsWithCoverageToRead(), std::vector<std::string>{});
  // The new load is looked at once more, and finds nothing to read.
  EXPECT_FALSE(downloads.FillCatalogCoverage());
  EXPECT_FALSE(downloads.LookForReplacedCellFiles());

  // A file that does not open makes one look due, not one per step.
  Put("a.vec", {'n', 'o', ' ', 'c', 'e', 'l', 'l'});
  EXPECT_TRUE(downloads.LookForReplacedCellFiles());
  testing::internal::CaptureStderr();
  downloads.FillCatalogCoverage();
  runFills();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(downloads.LookForReplacedCellFiles());
  EXPECT_FALSE(downloads.FillCatalogCoverage());
  Put("a.vec", CoveredCellBytes(kBoxA, kBoxA));
  EXPECT_TRUE(downloads.LookForReplacedCellFiles()) << "changed again";
}

}  // namespace
}  // namespace Velmar
