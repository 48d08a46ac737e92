/*
 * Covers the chart catalogue from its bytes to the cells chosen for a view. The load tests build a
 * catalogue in memory with ChartIndexWriter, patch single bytes and load the result through a
 * MemReader; a failed load has to leave an empty catalogue and give a reason. The selection tests
 * load a few hand-made entries and compare the names that come out, by box, scale, size on screen
 * and drawing order. The file tests use a temporary data folder and follow cells through opening,
 * failing and file events, where the order of the calls matters because the catalogue remembers
 * earlier results.
 */
#include "chart/chart_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "chart/cell_layout.h"
#include "chart/chart_index_writer.h"
#include "chart/vec_file.h"
#include "core/reader.h"
#include "s52/display_settings.h"
#include "tests/chart/chart_files_support.h"

namespace Velmar {
namespace {

using testdata::ChartFilesFixture;
using testdata::Entry;

// The pixel size in millimetres that the scale and size tests pass in.
constexpr float kPixelMm = 0.2f;

// Keeps the order of the cells, so that a comparison also checks the drawing order.
std::vector<std::string> Names(const std::vector<const CellEntry*>& cells) {
  std::vector<std::string> names;
  for (const CellEntry* c : cells) names.push_back(c->name);
  return names;
}

// Uses EXPECT because ASSERT works only in functions that return void. The padding lengthens the
// records behind their fields.
std::vector<uint8_t> CatalogBytes(const std::vector<CellEntry>& cells, uint8_t kind = 0, uint32_t padding = 0) {
  std::vector<uint8_t> bytes;
  std::string why;
  EXPECT_TRUE(ChartIndexWriter::BuildCatalog(kind, cells, bytes, why, padding)) << why;
  return bytes;
}

bool LoadBytes(ChartCatalog& catalog, const std::vector<uint8_t>& bytes, std::string* why = nullptr) {
  MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  return catalog.LoadCatalogFrom(reader, why);
}

using testdata::ViewAt;

// Far larger than the boxes in these tests, so that a cell's position does not decide whether it
// is selected.
const RectD kEverywhere(-2e7, -2e7, 2e7, 2e7);

// The patches rely on this layout: the count at byte 8, the first record's size at 12 and the
// record itself at 16. A record takes 54 bytes plus its name, so the name "a" gives 55, and the
// name's length stands 36 bytes into the record.
TEST(ChartCatalogLoadTest, RecordSizesAndNamesDecideTheLoad) {
  const std::string name202(202, 'n');  // 54 + 202 = 256 bytes
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool loads;
    size_t cells;
  };
  std::vector<uint8_t> s257 = CatalogBytes({Entry("a", RectD(0, 0, 1, 1))}, 0, 256 - 55);
  // In little-endian order 256 is 0, 1, so a first byte of 1 makes it 257. The byte appended below
  // keeps the file as long as the record claims, which leaves the size limit as the only ground
  // for refusal.
  s257[12] = 1;  // the record size of 256 becomes 257 with a byte more behind it
  s257[13] = 1;
  s257.push_back(0);
  std::vector<uint8_t> nameOverruns = CatalogBytes({Entry("abcd", RectD(0, 0, 1, 1))});
  // The record really has 58 bytes. Its last byte goes too, so that the file ends where the
  // shortened record does.
  CellLayout::StoreI32(nameOverruns.data() + 12, 57);  // 54 + 4 > 57: the tail would be read past the record
  nameOverruns.pop_back();
  std::vector<uint8_t> shortRecord = CatalogBytes({Entry("a", RectD(0, 0, 1, 1))});
  CellLayout::StoreI32(shortRecord.data() + 12, 30);  // too short for the name length
  // Cut to the stated 30 bytes, so the record is complete and fails only because the name length,
  // at byte 36, lies beyond it.
  shortRecord.resize(16 + 30);
  std::vector<uint8_t> bigName = CatalogBytes({Entry("a", RectD(0, 0, 1, 1))});
  bigName[16 + 36] = 0xff;  // a name length of 65535 in a 55-byte record
  bigName[16 + 37] = 0xff;
  std::vector<uint8_t> badMagic = CatalogBytes({});
  badMagic[0] = 'X';
  std::vector<uint8_t> zeroSize = CatalogBytes({Entry("a", RectD(0, 0, 1, 1))});
  CellLayout::StoreI32(zeroSize.data() + 12, 0);
  std::vector<uint8_t> truncated = CatalogBytes({Entry("a", RectD(0, 0, 1, 1))});
  truncated.pop_back();
  const Case cases[] = {
      {"no records", CatalogBytes({}), true, 0},
      {"a record of 256 bytes", CatalogBytes({Entry(name202, RectD(0, 0, 1, 1))}), true, 1},
      {"padding after the fields", CatalogBytes({Entry("a", RectD(0, 0, 1, 1))}, 0, 20), true, 1},
      {"a record of 257 bytes", s257, false, 0},
      {"a name running past its record", nameOverruns, false, 0},
      {"a record too short for the name length", shortRecord, false, 0},
      {"a name length beyond the record", bigName, false, 0},
      {"two cells of one name", CatalogBytes({Entry("a", RectD(0, 0, 1, 1)), Entry("a", RectD(2, 2, 3, 3))}), false, 0},
      {"a bad magic", badMagic, false, 0},
      {"a record size of 0", zeroSize, false, 0},
      {"a short record", truncated, false, 0},
      {"a short header", std::vector<uint8_t>{'C', 'A', 'T'}, false, 0},
      {"no count", std::vector<uint8_t>{'C', 'A', 'T', 1, 0, 0, 0, 0}, false, 0},
  };
  for (const Case& c : cases) {
    ChartCatalog catalog;
    // Every case starts from a loaded catalogue with one cell and the sphere, so that a failed
    // load has to clear both to pass.
    LoadBytes(catalog, CatalogBytes({Entry("old", RectD(0, 0, 1, 1))}, 1));
    std::string why;
    EXPECT_EQ(LoadBytes(catalog, c.bytes, &why), c.loads) << c.what;
    EXPECT_EQ(catalog.cells().size(), c.cells) << c.what;
    EXPECT_EQ(why.empty(), c.loads) << c.what << ": " << why;
    if (!c.loads) {
      // The failed load puts the ellipsoid back to WGS 84 and does not keep the sphere of the
      // catalogue before it.
      EXPECT_EQ(catalog.mercator().e2, Mercator::Wgs84().e2) << c.what;
    }
    std::vector<const CellEntry*> out;
    // The selection has its own way to the cells, so it must not return one from the catalogue
    // loaded earlier.
    catalog.SelectCells(kPixelMm, ViewAt(1e6), kEverywhere, out);
    EXPECT_TRUE(out.empty() || c.loads) << c.what;
  }
}

TEST(ChartCatalogLoadTest, FieldsReadBackAsWritten) {
  // After the box come the compilation scale, the usage band and the drawing order. The numbers
  // differ from one another, so two swapped fields would show.
  CellEntry e = Entry("GB5X01", RectD(-10.5, -20.25, 30.75, 40), 22000, 5, 3);
  e.dataKind = 1;
  e.hidden = 1;
  e.transparent = 1;
  e.smallestDisplayScale = 90000;
  // A negative value shows that the sign survives the trip through the file.
  e.largestDisplayScale = -4;
  ChartCatalog catalog;
  ASSERT_TRUE(LoadBytes(catalog, CatalogBytes({e})));
  const CellEntry* got = catalog.Find("GB5X01");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->dataKind, 1);
  EXPECT_EQ(got->usageBand, 5);
  EXPECT_EQ(got->hidden, 1);
  EXPECT_EQ(got->transparent, 1);
  // The box values are exact in binary, so they can be compared without a tolerance.
  EXPECT_EQ(got->boxM.left, -10.5);
  EXPECT_EQ(got->boxM.top, -20.25);
  EXPECT_EQ(got->boxM.right, 30.75);
  EXPECT_EQ(got->boxM.bottom, 40);
  EXPECT_EQ(got->compilationScale, 22000u);
  EXPECT_EQ(got->smallestDisplayScale, 90000);
  EXPECT_EQ(got->largestDisplayScale, -4);
  EXPECT_EQ(got->drawOrder, 3);
  // The data kind of 1 set above decides the extension.
  EXPECT_EQ(got->FileName(), "GB5X01.vde");
}

// The coverage the converter keeps after the records: read back as written
// into the cells' entries. Without it, after other bytes, or in a section of
// a later version (named in the log), the catalogue loads as before, its
// cells' coverage left to the cells. A section cut short or malformed makes
// the catalogue damaged, as a record cut short does.
TEST(ChartCatalogLoadTest, CoverageAfterTheRecordsReadsBackOrIsLeftUnused) {
  CellOutline covered;
  covered.cellBoxM = RectD(-1.5, 2, 300, 400.25);
  covered.polygons.push_back({{{0, 0}, {100, 0}, {100, 100}, {0, 0}}, {}});
  // Six points in two parts of three; the first polygon leaves its part sizes empty, so both forms
  // are written and read.
  covered.polygons.push_back({{{0, 0}, {9, 0}, {9, 9}, {5, 5}, {6, 6}, {7, 5}}, {3, 3}});
  covered.noCoverage.push_back({{{10, 10}, {20, 10}, {20, 20}}, {}});
  std::vector<CellEntry> cells = {Entry("a", RectD(0, 0, 1, 1)), Entry("b", RectD(2, 2, 3, 3))};
  // Cell "b" gets no coverage, so its entry has to stay null even where the section is kept.
  cells[0].coverage = std::make_shared<CellOutline>(covered);
  const std::vector<uint8_t> whole = CatalogBytes(cells);
  // The records alone, as a catalogue without coverage holds them.
  const size_t section = CatalogBytes({Entry("a", RectD(0, 0, 1, 1)), Entry("b", RectD(2, 2, 3, 3))}).size();
  // The bytes without coverage are a prefix of the whole, so their length is where the section
  // starts.
  ASSERT_LT(section, whole.size());
  ASSERT_EQ(std::memcmp(whole.data() + section, kCoverageSectionMagic, 4), 0);
  const size_t record = section + 12;  // magic, count, size
  // Both helpers patch a copy, so whole stays intact for the cases that follow.
  const auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> out = whole;
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
  };
  const auto withU32 = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> out = whole;
    CellLayout::StoreI32(out.data() + at, static_cast<int32_t>(v));
    return out;
  };
  // The record claims one byte more and gets it, so it is complete in the file but has a byte left
  // after its last polygon.
  std::vector<uint8_t> leftOver = withU32(section + 8, CellLayout::LoadU32(whole.data() + section + 8) + 1);
  leftOver.push_back(0);
  std::vector<uint8_t> twice = whole;
  // Copies from the size field onwards, so the second record comes with its own size, and the
  // count is raised to match. The repeated cell is then the only thing wrong.
  twice.insert(twice.end(), whole.begin() + static_cast<std::ptrdiff_t>(section + 8), whole.end());
  CellLayout::StoreI32(twice.data() + section + 4, 2);
  std::vector<uint8_t> unknown = whole;
  unknown[record + 2] = 'z';                                 // the name "a" becomes "z"
  // The name length takes 2 bytes, the name 1 and the four doubles of the box 32.
  const size_t polygons = record + 2 + 1 + 32;               // the polygon count, after name length, name, box
  // Steps over the polygon count, the 41 bytes of the first polygon, and the second one's CATCOV
  // byte and 4-byte count. Writing 4 over the size of 3 found there makes the parts add up to 7
  // points where the polygon has 6.
  const size_t secondPartSizes = polygons + 4 + 41 + 1 + 4;  // the first polygon: 1 + 4 + 4 + 4 x 8 bytes
  std::vector<uint8_t> otherBytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(section));
  otherBytes.insert(otherBytes.end(), {'X', 'Y', 'Z', 1, 2, 3, 4, 5, 6});
  // The two middle outcomes both load the cells with null coverage and differ only in the log
  // line; kDamaged loads nothing.
  enum Outcome { kKept, kLeftToTheCells, kLaterVersion, kDamaged };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    Outcome outcome;
  } cases[] = {
      {"the section as written", whole, kKept},
      {"no section", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(section)),
       kLeftToTheCells},
      {"other bytes after the records", otherBytes, kLeftToTheCells},
      {"a later version", with(section, {'C', 'C', 'V', 2}), kLaterVersion},
      {"a section cut in its header",
       std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(section + 5)), kDamaged},
      {"more records than follow", withU32(section + 4, 2), kDamaged},
      {"a record larger than 4 MiB", withU32(section + 8, (4u << 20) + 1), kDamaged},
      {"a polygon count beyond the record", withU32(polygons, 1000), kDamaged},
      {"a CATCOV of 3", with(polygons + 4, {3}), kDamaged},
      {"part sizes not adding up to the points", withU32(secondPartSizes, 4), kDamaged},
      {"bytes after the polygons", leftOver, kDamaged},
      {"a cell the catalogue does not list", unknown, kDamaged},
      {"two records for one cell", twice, kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChartCatalog catalog;
    std::string why;
    // The log goes to standard error, and the capture has to end before the checks so that their
    // own output is not swallowed.
    testing::internal::CaptureStderr();
    const bool loaded = LoadBytes(catalog, c.bytes, &why);
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.outcome == kDamaged) {
      EXPECT_FALSE(loaded);
      EXPECT_TRUE(catalog.cells().empty());
      EXPECT_NE(why.find("coverage section"), std::string::npos) << why;
      continue;
    }
    ASSERT_TRUE(loaded) << why;
    ASSERT_EQ(catalog.cells().size(), 2u);
    EXPECT_EQ(catalog.Find("b")->coverage, nullptr);
    // Compares two truths, so the line must appear for a later version and must be absent in the
    // other cases that load.
    EXPECT_EQ(log.find("cells.cat: its coverage section is of version 2") != std::string::npos,
              c.outcome == kLaterVersion)
        << log;
    const std::shared_ptr<const CellOutline> got = catalog.Find("a")->coverage;
    if (c.outcome != kKept) {
      EXPECT_EQ(got, nullptr);
      continue;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->cellBoxM.left, -1.5);
    EXPECT_EQ(got->cellBoxM.bottom, 400.25);
    ASSERT_EQ(got->polygons.size(), 2u);
    EXPECT_EQ(got->polygons[1].points, covered.polygons[1].points);
    EXPECT_EQ(got->polygons[1].partSizes, covered.polygons[1].partSizes);
    ASSERT_EQ(got->noCoverage.size(), 1u);
    EXPECT_EQ(got->noCoverage[0].points, covered.noCoverage[0].points);
  }
}

// The ellipsoid belongs to the loaded catalogue: kinds 1 and 7 give the sphere, while kind 0 and
// Clear give WGS 84.
TEST(ChartCatalogLoadTest, TheSphereHoldsUntilTheNextClearOrLoad) {
  ChartCatalog catalog;
  ASSERT_TRUE(LoadBytes(catalog, CatalogBytes({Entry("a", RectD(0, 0, 1, 1))}, 1)));
  EXPECT_EQ(catalog.ellipsoidKind(), 1);
  EXPECT_EQ(catalog.mercator().e, 0);
  EXPECT_EQ(catalog.ellipsoid().e2, 0);
  EXPECT_EQ(catalog.ellipsoid().f, 0);
  double x = 0, y = 0;
  catalog.mercator().Forward(0, 60, x, y);
  double sx = 0, sy = 0;
  Mercator::Spherical().Forward(0, 60, sx, sy);
  // At 60 degrees the sphere and the ellipsoid give different y values, so this shows that the
  // projection itself has changed and not just its constants.
  EXPECT_DOUBLE_EQ(y, sy);
  catalog.Clear();
  EXPECT_EQ(catalog.ellipsoidKind(), 0);
  EXPECT_DOUBLE_EQ(catalog.mercator().e2, 0.006694379990141316);
  ASSERT_TRUE(LoadBytes(catalog, CatalogBytes({}, 7)));
  EXPECT_EQ(catalog.mercator().e, 0);
  ASSERT_TRUE(LoadBytes(catalog, CatalogBytes({}, 0)));
  EXPECT_DOUBLE_EQ(catalog.mercator().e, 0.08181919084262149);
}

TEST(ChartCatalogSelectTest, TouchingBoxesDoNotMeet) {
  ChartCatalog catalog;
  ASSERT_TRUE(LoadBytes(catalog,
                        CatalogBytes({Entry("left", RectD(0, 0, 100, 100)), Entry("right", RectD(200, 0, 300, 100))})));
  std::vector<const CellEntry*> out;
  // The query shares an edge with each box, at 100 and at 200, and finds neither. Half a metre
  // more on both sides finds both.
  catalog.CollectCells(nullptr, RectD(100, 0, 200, 100), out);
  EXPECT_TRUE(out.empty());
  catalog.CollectCells(nullptr, RectD(99.5, 0, 200.5, 100), out);
  EXPECT_EQ(Names(out).size(), 2u);
}

TEST(ChartCatalogSelectTest, DrawingOrder) {
  ChartCatalog catalog;
  const RectD box(0, 0, 1000, 1000);
  CellEntry vde = Entry("b-vde", box, 20000, 3);
  vde.dataKind = 1;
  ASSERT_TRUE(LoadBytes(catalog, CatalogBytes({
                                     Entry("fixed", box, 90000000, 1, 0),
                                     Entry("small", box, 10000),
                                     Entry("large", box, 50000),
                                     Entry("band2", box, 20000, 2),
                                     vde,
                                     Entry("b-vec", box, 20000, 3),
                                     Entry("a-vec", box, 20000, 3),
                                     Entry("fixed-late", box, 5, 1, 7),
                                 })));
  std::vector<const CellEntry*> out;
  catalog.CollectCells(nullptr, kEverywhere, out);
  std::sort(out.begin(), out.end(), CellEntryBefore);
  // The two cells with a drawing order of 0 and 7 come last, whatever their scale. The others go
  // from coarse to detailed, then by usage band, then by data kind, then by name: "b-vec" precedes
  // "b-vde" although its name sorts later, so the kind outranks the name.
  EXPECT_EQ(Names(out),
            (std::vector<std::string>{"large", "band2", "a-vec", "b-vec", "b-vde", "small", "fixed", "fixed-late"}));
}

// A view may pass a limit by less than one: 50000.9 is still within 50000, and 50001.5 is not. The
// lower limit of 30000 works the same way, with 29999.2 in and 29998.5 out.
TEST(ChartCatalogSelectTest, SmallestDisplayScaleKeepsWithinOne) {
  ChartCatalog catalog;
  CellEntry e = Entry("c", RectD(-50000, -50000, 50000, 50000), 20000);
  e.smallestDisplayScale = 50000;
  ASSERT_TRUE(LoadBytes(catalog, CatalogBytes({e})));
  // This reference points into the loaded catalogue, so it is not used after the second load
  // below, where the cell is looked up again.
  const CellEntry& cell = *catalog.Find("c");
  for (const auto& [denominator, out] :
       {std::pair{50000.0, false}, std::pair{50000.9, false}, std::pair{50001.5, true}, std::pair{49000.0, false}}) {
    const ChartViewParams view = ViewAt(denominator);
    const CellScaleFilter filter{catalog, view, kPixelMm};
    EXPECT_EQ(filter.IsOutOfScale(cell), out) << denominator;
  }
  // With 0 there is no limit on this side, so the view at 40000 stays in scale.
  e.smallestDisplayScale = 0;
  e.largestDisplayScale = 30000;
  ASSERT_TRUE(LoadBytes(catalog, CatalogBytes({e})));
  for (const auto& [denominator, out] :
       {std::pair{30000.0, false}, std::pair{29999.2, false}, std::pair{29998.5, true}, std::pair{40000.0, false}}) {
    const ChartViewParams view = ViewAt(denominator);
    const CellScaleFilter filter{catalog, view, kPixelMm};
    EXPECT_EQ(filter.IsOutOfScale(*catalog.Find("c")), out) << denominator;
  }
}

TEST(ChartCatalogSelectTest, SmallCellsLeaveAZoomedOutView) {
  // At 1:1 000 000 one millimetre on screen is 1000 m.
  ChartCatalog catalog;
  ASSERT_TRUE(LoadBytes(catalog, CatalogBytes({
                                     Entry("tiny", RectD(0, 0, 29000, 29000), 900000),
                                     Entry("mid", RectD(0, 0, 90000, 90000), 200000),
                                     Entry("mid-coarse", RectD(0, 0, 90000, 90000), 300000),
                                     Entry("big", RectD(0, 0, 110000, 110000), 10000),
                                 })));
  std::vector<const CellEntry*> out;
  catalog.SelectCells(kPixelMm, ViewAt(1e6), kEverywhere, out);
  // "tiny" is 29 mm on screen and goes, though its scale is close to the view's. At 90 mm the
  // scale decides: 1:200 000 goes and 1:300 000 stays. "big" is 110 mm and stays although it is a
  // hundred times more detailed than the view.
  EXPECT_EQ(Names(out), (std::vector<std::string>{"mid-coarse", "big"}));
}

TEST(ChartCatalogSelectTest, RedundantDetailedCellGoesUnlessTheCoarseOneIsTransparent) {
  const RectD outer(-50000, -50000, 50000, 50000);
  const RectD inner(0, 0, 10000, 10000);
  for (const bool transparent : {false, true}) {
    ChartCatalog catalog;
    CellEntry coarse = Entry("coarse", outer, 60000, 4);
    coarse.transparent = transparent ? 1 : 0;
    ASSERT_TRUE(LoadBytes(catalog, CatalogBytes({coarse, Entry("detail", inner, 10000, 5)})));
    std::vector<const CellEntry*> out;
    // At 1:30 000, more than twice the detailed cell's scale, 600 mm on
    // screen are 18 km: the 10 km cell is small.
    catalog.SelectCells(kPixelMm, ViewAt(30000), kEverywhere, out);
    // A transparent cell does not make the detailed one below it redundant, so both remain.
    const std::vector<std::string> expected =
        transparent ? std::vector<std::string>{"coarse", "detail"} : std::vector<std::string>{"coarse"};
    EXPECT_EQ(Names(out), expected);
    // At its own scale it stays.
    catalog.SelectCells(kPixelMm, ViewAt(20000), kEverywhere, out);
    // 20 000 is exactly twice the cell's 10 000 and not more. The 10 km cell is still short of 600
    // mm, which are 12 km here, so it is the scale that keeps it.
    EXPECT_EQ(Names(out), (std::vector<std::string>{"coarse", "detail"}));
  }
}

TEST(ChartCatalogSelectTest, ViewBoxIsClippedToTheCatalogue) {
  ChartCatalog catalog;
  // With no cells there is nothing to clip to, and the box comes out as a default RectD.
  EXPECT_FALSE(catalog.ViewBox(ViewAt(1e6)).NotEqual(RectD()));
  ASSERT_TRUE(LoadBytes(catalog, CatalogBytes({Entry("a", RectD(0, 0, 1e6, 1e6), 900000)})));
  const RectD box = catalog.ViewBox(ViewAt(1e6, 0, 0));  // the view spans +/-100 km
  // Left and top come from the catalogue's box and are met almost exactly; right and bottom come
  // from the view's size in pixels and need the wider tolerance.
  EXPECT_NEAR(box.left, 0, 1e-6);
  EXPECT_NEAR(box.top, 0, 1e-6);
  EXPECT_NEAR(box.right, 100000, 1e-2);
  EXPECT_NEAR(box.bottom, 100000, 1e-2);
  std::vector<const CellEntry*> out;
  catalog.SelectCellsForView(kPixelMm, ViewAt(1e6), out);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"a"}));
}

TEST(ChartCatalogSelectTest, TreeFindsEveryCellOfAGrid) {
  // 40 x 40 cells with a few spanning ones: a query finds exactly the cells
  // a linear scan finds.
  std::vector<CellEntry> cells;
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 40; ++j) {
      // Boxes of 1500 at a spacing of 1000 overlap their neighbours, so a query can cut several in
      // each direction.
      cells.push_back(Entry("g" + std::to_string(i) + "_" + std::to_string(j),
                            RectD(i * 1000.0, j * 1000.0, i * 1000.0 + 1500, j * 1000.0 + 1500)));
    }
  }
  cells.push_back(Entry("all", RectD(0, 0, 41000, 41000)));
  // Two equal boxes cannot be told apart by position, and the tree still has to return both.
  cells.push_back(Entry("same1", RectD(5, 5, 6, 6)));
  cells.push_back(Entry("same2", RectD(5, 5, 6, 6)));
  ChartCatalog catalog;
  ASSERT_TRUE(LoadBytes(catalog, CatalogBytes(cells)));
  // The first query meets 6 x 8 grid cells and "all", 49 in total. The second meets the corner
  // cell, "all" and the two equal boxes. The third reaches past the grid and meets 4 grid cells
  // and "all".
  for (const RectD q : {RectD(12345, 2000, 17000, 9000), RectD(-5, -5, 5.5, 5.5), RectD(39000, 39000, 50000, 50000)}) {
    std::vector<const CellEntry*> out;
    catalog.CollectCells(nullptr, q, out);
    size_t expected = 0;
    for (const CellEntry& c : cells) {
      // Adds 1 for each overlap. The comparisons are strict, as boxes that merely touch do not
      // meet.
      expected += c.boxM.left < q.right && q.left < c.boxM.right && c.boxM.top < q.bottom && q.top < c.boxM.bottom;
    }
    EXPECT_EQ(out.size(), expected);
  }
}

TEST(ChartFileKindTest, NamesAndKinds) {
  struct Case {
    const char* name;
    int kind;
    const char* cell;
  };
  // The catalogue and the two global files count only by their bare name, while a cell may follow
  // a slash, a backslash or a drive colon. The extension is matched by case, just the last one is
  // removed, and a name that is empty without it gives 0.
  const Case cases[] = {
      {"cells.cat", 1, ""},        {"global.smc", 3, ""},           {"global.ftb", 5, ""}, {"a/b/c.vec", 2, "c"},
      {"GB5X01.vde", 4, "GB5X01"}, {"C:\\charts\\d.vde", 4, "d"},   {"e:x.vec", 2, "x"},   {".vec", 0, ""},
      {"x/cells.cat", 0, ""},      {"a.b/readme", 0, ""},           {"cell.VEC", 0, ""},   {"x/global.smc", 0, ""},
      {"notes.txt", 0, ""},        {"two.dots.vec", 2, "two.dots"},
  };
  for (const Case& c : cases) {
    // A name that is not a cell's has to clear the output, not leave it as it was.
    std::string cell = "stale";
    EXPECT_EQ(ChartFileKind(c.name, cell), c.kind) << c.name;
    EXPECT_EQ(cell, c.cell) << c.name;
  }
}

TEST(ChartCatalogHiddenTest, FlagOrDisplaySettings) {
  CellEntry flagged = Entry("flagged", RectD());
  flagged.hidden = 1;
  const CellEntry listed = Entry("listed", RectD());
  // A cell without an entry counts as visible.
  EXPECT_FALSE(IsCellHidden(nullptr));
  EXPECT_TRUE(IsCellHidden(&flagged));
  EXPECT_FALSE(IsCellHidden(&listed));
  // A copy, because the display settings are shared by the whole process: the old set has to
  // outlive the change and be put back for the tests that follow.
  const std::set<std::string> before = GlobalDisplaySettings().hiddenCells;
  SetHiddenCells({"listed"});
  EXPECT_TRUE(IsCellHidden(&listed));
  SetHiddenCells(before);
}

class ChartCatalogFileTest : public ChartFilesFixture {};

TEST_F(ChartCatalogFileTest, FileEventsClearDropAndReload) {
  const RectD box(0, 0, 1000, 1000);
  PutCatalog({Entry("good", box), Entry("bad", box), Entry("absent", box)});
  ASSERT_TRUE(catalog_.LoadCatalog());
  PutCell("good", box);
  // Three bytes are no cell, so opening this file fails, whereas "absent" has no file at all; the
  // two failures are treated differently below.
  Put("bad.vec", {1, 2, 3});
  // Nothing to drop or reload before the store exists.
  EXPECT_FALSE(catalog_.HandleFileEvent(2, "good"));
  EXPECT_FALSE(catalog_.HandleFileEvent(3, "global.smc"));
  EXPECT_FALSE(catalog_.HandleFileEvent(5, "global.ftb"));
  EXPECT_FALSE(catalog_.HandleFileEvent(4, "good"));
  EXPECT_FALSE(catalog_.HandleFileEvent(9, "good"));

  // The first open creates the store, and from here on file events have something to act on.
  EXPECT_NE(catalog_.OpenVecCell(*catalog_.Find("good")), nullptr);
  EXPECT_EQ(catalog_.OpenVecCell(*catalog_.Find("bad")), nullptr);
  EXPECT_EQ(catalog_.OpenVecCell(*catalog_.Find("absent")), nullptr);
  // The failure is remembered: a repaired file is not tried ...
  PutCell("bad", box);
  EXPECT_EQ(catalog_.OpenVecCell(*catalog_.Find("bad")), nullptr);
  // ... until its file event removes the mark.
  EXPECT_TRUE(catalog_.HandleFileEvent(2, "bad"));
  EXPECT_NE(catalog_.OpenVecCell(*catalog_.Find("bad")), nullptr);
  // A missing file was never remembered.
  EXPECT_FALSE(catalog_.HandleFileEvent(2, "absent"));
  EXPECT_TRUE(catalog_.HandleFileEvent(3, "global.smc"));
  // Kinds 3 and 5 concern files that the store's cells share, so they succeed now that the store
  // exists, whichever cells are open.
  EXPECT_TRUE(catalog_.HandleFileEvent(5, "global.ftb"));

  EXPECT_TRUE(catalog_.StoresHoldCells() == false);  // the reloads closed every cell
  // The catalogue still lists the cell after the reloads, so it opens again from its file.
  EXPECT_NE(catalog_.OpenVecCell(*catalog_.Find("good")), nullptr);
  EXPECT_TRUE(catalog_.HandleFileEvent(1, "cells.cat"));
  EXPECT_TRUE(catalog_.cells().empty());
  // The first event has already emptied the catalogue, so a second one has nothing to clear and
  // reports false.
  EXPECT_FALSE(catalog_.HandleFileEvent(1, "cells.cat"));
}

TEST_F(ChartCatalogFileTest, MissingCatalogueSaysWhy) {
  std::string why;
  EXPECT_FALSE(catalog_.LoadCatalog(&why));
  // The reason names the file that could not be loaded.
  EXPECT_NE(why.find("cells.cat"), std::string::npos);
}

TEST_F(ChartCatalogFileTest, DataFolderHoldsWhileCellsAreListed) {
  PutCatalog({Entry("a", RectD(0, 0, 1, 1))});
  ASSERT_TRUE(catalog_.LoadCatalog());
  // Ignored while the catalogue lists cells, since their files are looked up in the folder it was
  // loaded from. After Clear the new folder is taken, with a slash added at its end.
  catalog_.SetDataFolder("/elsewhere");
  EXPECT_EQ(catalog_.DataFolder(), folder_.path() + "/");
  catalog_.Clear();
  catalog_.SetDataFolder("/elsewhere");
  EXPECT_EQ(catalog_.DataFolder(), "/elsewhere/");
}

}  // namespace
}  // namespace Velmar
