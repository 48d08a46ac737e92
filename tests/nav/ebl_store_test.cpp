/*
 * Exercises the store of bearing lines and the store of range ring sets, which keep their tables
 * in one SQLite file inside a temporary folder. The line store is built on the ring store, and
 * opening it with true makes the file and opens both. Changes go in through the stores and are
 * then checked in memory, through a separate SQLite connection, or by a second store loaded from
 * the same folder. Triggers and a failing file layer make writes go wrong, to show what memory and
 * file hold afterwards. The lists are read under their store's mutex.
 */
#include "nav/ebl_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/data_source.h"
#include "core/ellipsoid.h"
#include "core/file_util.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/sql_statement.h"
#include "nav/nav_projection.h"
#include "nav/range_ring_store.h"
#include "tests/support/fail_switch_vfs.h"
#include "tests/support/list_writes_behind.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

// Rounds to whole centimetres, the unit of the stored points, so tests can compare coordinates
// exactly. The Mercator world reaches about 2,003,750,834 cm either side of zero, which still fits
// an int32_t.
IntPoint Cm(double lonDeg, double latDeg) {
  double x = 0, y = 0;
  Mercator::Wgs84().Forward(lonDeg, latDeg, x, y);
  return IntPoint{static_cast<int32_t>(std::lround(x * 100)), static_cast<int32_t>(std::lround(y * 100))};
}

// Members are built in the order declared: the folder must exist before the stores take its path,
// and the rings before the lines that refer to them. Destruction runs backwards, so the folder
// goes last. GoogleTest makes a new fixture for each test, so no test sees another's file.
class UserToolTest : public ::testing::Test {
 protected:
  std::string Path() const { return folder_.path() + "/" + kUserToolFile; }

  // Runs SQL on the tool file as another program would.
  void Sql(const std::string& sql) {
    SqliteBase db;
    // A fatal assertion leaves this helper alone: the calling test is marked failed but carries
    // on.
    ASSERT_TRUE(db.Open(Path()));
    ASSERT_TRUE(db.Exec(sql)) << sql;
  }
  int32_t Count(const std::string& table) {
    SqliteBase db;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and would not
    // compile in a function that returns one.
    EXPECT_TRUE(db.Open(Path()));
    return db.QueryInt("SELECT count(*) FROM " + table);
  }
  size_t LineCount() {
    MutexLock lock(lines_.mutex);
    return lines_.lines.size();
  }

  testdata::TempFolder folder_{"tools"};
  FRMs rings_{folder_.path() + "/"};
  EBLs lines_{folder_.path() + "/", rings_};
};

TEST_F(UserToolTest, TheFirstStartMakesBothTablesAndOpensBothStores) {
  EXPECT_FALSE(rings_.Open());  // no file: the ring store never makes one
  ASSERT_TRUE(lines_.Open(true));
  EXPECT_TRUE(lines_.open());
  // The ring store's own Open failed above; it is open now because the line store opened it
  // through its reference.
  EXPECT_TRUE(rings_.open());
  DataSource file;
  ASSERT_TRUE(file.Open(Path()));
  ASSERT_EQ(file.tables().size(), 2u);
  EXPECT_EQ(file.tables()[0]->name, "EBL");
  EXPECT_EQ(file.tables()[1]->name, "FRM");
  EXPECT_EQ(file.tables()[0]->type, 100);
  EXPECT_EQ(Count("EBL") + Count("FRM"), 0);
  // Joins the columns into one string, so a missing, renamed, retyped or reordered column fails
  // the comparison.
  SqlStatement st(file.db(), "SELECT group_concat(name || ' ' || type) FROM pragma_table_info('FRM')");
  ASSERT_EQ(st.Step(), 100);
  EXPECT_EQ(st.Text(0), "VELMAR_ID INTEGER,Radius TEXT,Center BLOB,Count INTEGER,Reserved1 TEXT,Reserved2 BLOB");
}

TEST_F(UserToolTest, AFailedTableCreationLeavesNoFile) {
  testdata::FailSwitchVfs vfs;
  vfs.FailNextDatabaseWrite(SQLITE_FULL, 8192);  // past the registry: a tool table's page
  EXPECT_FALSE(lines_.Open(true));
  // Shows that the planned failure was really hit; Open could also return false for some other
  // reason.
  EXPECT_TRUE(vfs.tripped());
  EXPECT_FALSE(FileExists(Path()));
  EXPECT_FALSE(lines_.open());
  EXPECT_FALSE(rings_.open());
}

TEST_F(UserToolTest, APlaceholderIsGoneAfterALoad) {
  ASSERT_TRUE(lines_.Open(true));
  const int32_t placed = lines_.Add();
  const int32_t placeholder = lines_.Add();
  ASSERT_GT(placed, 0);
  ASSERT_GT(placeholder, placed);
  ASSERT_TRUE(lines_.Move(placed, {Cm(1, 1), Cm(1, 1.01)}));
  // A line has its row from the moment it is added, placed or not.
  EXPECT_EQ(Count("EBL"), 2);
  EBLs again(folder_.path() + "/", rings_);
  ASSERT_TRUE(again.Open(false));
  // Counted through another connection: the load deleted the placeholder's row from the file and
  // did not merely skip it.
  EXPECT_EQ(Count("EBL"), 1);
  MutexLock lock(again.mutex);
  ASSERT_EQ(again.lines.size(), 1u);
  EXPECT_EQ(again.lines[0]->id, placed);
  EXPECT_EQ(again.lines[0]->origin, Cm(1, 1));
  EXPECT_EQ(again.lines[0]->end, Cm(1, 1.01));
}

TEST_F(UserToolTest, OneMileDueNorth) {
  ASSERT_TRUE(lines_.Open(true));
  const int32_t id = lines_.Add();
  // 1852 m north along a meridian, found with the rhumb line itself.
  double lat2 = 0, lon2 = 0;
  ASSERT_TRUE(g_wgs84.RhumbDirect(30.0, 120.0, 0, 1852, lat2, lon2));
  double x = 0, y1 = 0, y2 = 0;
  Mercator::Wgs84().Forward(120.0, 30.0, x, y1);
  Mercator::Wgs84().Forward(120.0, lat2, x, y2);
  // Both ends share one x, so the course is due north whatever the rounding. Rounding moves each y
  // by at most 0.5 cm on the map, about 0.43 cm on the ground at 30 degrees north, so both ends
  // together stay inside the 0.01 m tolerance.
  const int32_t xCm = static_cast<int32_t>(std::lround(x * 100));
  ASSERT_TRUE(lines_.Move(
      id, {{xCm, static_cast<int32_t>(std::lround(y1 * 100))}, {xCm, static_cast<int32_t>(std::lround(y2 * 100))}}));
  {
    MutexLock lock(lines_.mutex);
    EXPECT_NEAR(lines_.lines[0]->distanceM, 1852, 0.01);
    EXPECT_NEAR(lines_.lines[0]->azimuthDeg, 0, 1e-9);
  }
  SqliteBase db;
  ASSERT_TRUE(db.Open(Path()));
  SqlStatement st(db.db(), "SELECT Distance, Azi, typeof(Distance), length(GEOM) FROM EBL");
  ASSERT_EQ(st.Step(), 100);
  EXPECT_NEAR(std::stod(std::string(st.Text(0))), 1852, 0.01);
  EXPECT_EQ(st.Text(1), "0.0");
  EXPECT_EQ(st.Text(2), "text");
  // Two points of two four-byte coordinates: 2 * 2 * 4 = 16 bytes.
  EXPECT_EQ(st.Int(3), 16);
}

TEST_F(UserToolTest, MovesWithOtherThanTwoPointsOnlyMoveTheOrigin) {
  ASSERT_TRUE(lines_.Open(true));
  const int32_t id = lines_.Add();
  for (const std::vector<IntPoint>& points :
       {std::vector<IntPoint>{{5, 6}}, std::vector<IntPoint>{{7, 8}, {9, 10}, {11, 12}}}) {
    // One point or three: the call succeeds and takes the first as the origin, but the end stays
    // unset and the distance stays at -1, the value of a line not yet placed.
    EXPECT_TRUE(lines_.Move(id, points));
    MutexLock lock(lines_.mutex);
    EXPECT_EQ(lines_.lines[0]->origin, points[0]);
    EXPECT_EQ(lines_.lines[0]->end.x, kUnsetCoordinate);
    EXPECT_EQ(lines_.lines[0]->distanceM, -1.0);
  }
  EXPECT_FALSE(lines_.Move(id + 1, {{1, 2}}));
  EBLs again(folder_.path() + "/", rings_);
  again.Load();
  MutexLock lock(again.mutex);
  EXPECT_TRUE(again.lines.empty());  // still a placeholder in the file
}

// Reference rhumb lines made with GeographicLib (tests/nav/data/ebl_rhumb_table.py):
// origin and end in world centimetres, then the course and length between them.
struct RhumbReference {
  int32_t x1, y1, x2, y2;
  double courseDeg, distanceM;
};
const RhumbReference kRhumbReferences[] = {
    {-1627560712, 247650226, -1625276971, 248493308, 69.737513837475, 22601.485194051},
    {59849208, 485963199, 58975772, 487104351, 322.569611836540, 10993.847898811},
    {-1562784357, 37199308, -1562111976, 38415272, 28.940894467822, 13870.294616924},
    {-483916089, -300119576, -484290941, -298372844, 347.887923467639, 16053.914610277},
    {1878067070, 735670346, 1875335474, 739627139, 325.380506300751, 27464.332348163},
    {-842535127, -658483597, -841166212, -659954531, 137.057414165799, 12664.661674652},
    {249572907, 472712448, 250061019, 473908457, 22.201222458829, 10014.283820109},
    {106259889, -750574127, 105705270, -753991966, 189.217149114943, 19407.353801287},
    {620826214, -813206788, 617944893, -807923616, 331.392960475486, 31229.756501160},
    {-1899041284, 106747998, -1901316972, 105751221, 246.346039269954, 24501.128735310},
};

TEST_F(UserToolTest, StoredBearingsAgreeWithGeographicLib) {
  ASSERT_TRUE(lines_.Open(true));
  for (const RhumbReference& r : kRhumbReferences) {
    const int32_t id = lines_.Add();
    ASSERT_TRUE(lines_.Move(id, {{r.x1, r.y1}, {r.x2, r.y2}}));
  }
  // Checked on a reloaded store, so the results must survive the trip through the file. Rows are
  // matched by index, which relies on lines loading in the order they were added.
  EBLs again(folder_.path() + "/", rings_);
  again.Load();
  MutexLock lock(again.mutex);
  ASSERT_EQ(again.lines.size(), std::size(kRhumbReferences));
  for (size_t i = 0; i < again.lines.size(); ++i) {
    const RhumbReference& r = kRhumbReferences[i];
    EXPECT_NEAR(again.lines[i]->distanceM, r.distanceM, 0.001) << i;
    EXPECT_NEAR(again.lines[i]->azimuthDeg, r.courseDeg, 1e-6) << i;
    EXPECT_EQ(again.lines[i]->end, (IntPoint{r.x2, r.y2}));
  }
}

TEST_F(UserToolTest, AFailedSaveMakesAMoveFail) {
  ASSERT_TRUE(lines_.Open(true));
  const int32_t id = lines_.Add();
  // The trigger is part of the file's schema, so it also stops updates made on the store's own
  // connection.
  Sql("CREATE TRIGGER refuse BEFORE UPDATE ON EBL BEGIN SELECT RAISE(ABORT,'no'); END");
  EXPECT_FALSE(lines_.Move(id, {Cm(1, 1), Cm(1, 1.01)}));
  EXPECT_TRUE(lines_.Move(id, {Cm(1, 1)}));  // writes nothing
}

TEST_F(UserToolTest, RemoveDeletesTheRowFirst) {
  ASSERT_TRUE(lines_.Open(true));
  const int32_t keep = lines_.Add();
  const int32_t gone = lines_.Add();
  lines_.Move(keep, {Cm(1, 1), Cm(1, 1.01)});
  lines_.Move(gone, {Cm(2, 1), Cm(2, 1.01)});
  Sql("CREATE TRIGGER refuse BEFORE DELETE ON EBL BEGIN SELECT RAISE(ABORT,'no'); END");
  EXPECT_FALSE(lines_.Remove(gone));
  // The refused delete leaves the line in the list. Were the list changed first, the line would
  // vanish from view and return at the next load.
  EXPECT_EQ(LineCount(), 2u);
  Sql("DROP TRIGGER refuse");
  EXPECT_TRUE(lines_.Remove(gone));
  EXPECT_FALSE(lines_.Remove(gone));
  EXPECT_EQ(LineCount(), 1u);
  EXPECT_EQ(Count("EBL"), 1);

  const int32_t set = rings_.Add(0.5f, 3);
  ASSERT_GT(set, 0);
  Sql("CREATE TRIGGER refuse BEFORE DELETE ON FRM BEGIN SELECT RAISE(ABORT,'no'); END");
  EXPECT_FALSE(rings_.Remove(set));
  FRMs again(folder_.path() + "/");
  ASSERT_TRUE(again.Open());
  MutexLock lock(again.mutex);
  EXPECT_EQ(again.sets.size(), 1u);
}

TEST_F(UserToolTest, RingsAreAddedCentredAndReloaded) {
  ASSERT_TRUE(lines_.Open(true));
  const int32_t id = rings_.Add(0.25f, 4);
  ASSERT_GT(id, 0);
  EXPECT_TRUE(rings_.MoveCentre(id, Cm(121, 31)));
  EXPECT_FALSE(rings_.MoveCentre(id + 7, Cm(121, 31)));
  FRMs again(folder_.path() + "/");
  ASSERT_TRUE(again.Open());
  MutexLock lock(again.mutex);
  ASSERT_EQ(again.sets.size(), 1u);
  // 0.25 is exact in binary, so the spacing can be compared without a tolerance.
  EXPECT_EQ(again.sets[0]->spacingNm, 0.25f);
  EXPECT_EQ(again.sets[0]->count, 4u);
  EXPECT_EQ(again.sets[0]->centre, Cm(121, 31));
}

// The ring a tap grabs is the first of every ring that qualifies, found
// without walking the count (four billion from a damaged file).
TEST_F(UserToolTest, ARingHitIsTheFirstQualifyingRingWhateverTheCount) {
  struct Case {
    float spacingNm;
    uint32_t count;
    double distanceM;
    double toleranceCm;
  };
  // Rings 0.5 nm apart lie at 926, 1852 and 2778 m. A tap at 1855 m is 3 m from ring 2 and hits
  // within 5 m; one at 3704 m is past the last ring. At 926 m with a 2 km tolerance three rings
  // qualify and ring 1 wins. Zero spacing puts the rings on the centre, so ring 1 is hit; negative
  // spacing or a count of zero gives no hit.
  const Case cases[] = {
      {0.5f, 3, 1855, 500},   {0.5f, 3, 2778, 500},     {0.5f, 3, 3704, 500},        {0.5f, 3, 10, 5000},
      {0.5f, 3, 926, 200000}, {1e-6f, 600000, 1000, 1}, {1e-6f, 600000, 1000, 50},   {0.0f, 5, 0.001, 500},
      {-1.0f, 5, 1852, 500},  {1.0f, 0, 1852, 500},     {0.1f, 100000, 900000, 100}, {3.0f, 7, 0, 100},
  };
  const IntPoint centre = Cm(121, 31);
  for (const Case& c : cases) {
    double lat = 0, lon = 0;
    ASSERT_TRUE(g_wgs84.RhumbDirect(31, 121, 90, c.distanceM, lat, lon));
    const IntPoint p = Cm(lon, lat);
    // The distance as the store takes it, and the ring walk it must agree with.
    double lonA = 0, latA = 0, lonB = 0, latB = 0, course = 0, dM = 0;
    NavMercator().Inverse(centre.x / 100.0, centre.y / 100.0, lonA, latA);
    NavMercator().Inverse(p.x / 100.0, p.y / 100.0, lonB, latB);
    NavEllipsoid().RhumbInverse(latA, lonA, latB, lonB, course, dM);
    uint32_t want = 0;
    // Stops at the first ring strictly inside the tolerance, so want stays 0 on a miss.
    for (uint32_t i = 1; i <= c.count && want == 0; ++i) {
      if (c.toleranceCm > std::fabs(dM * 100.0 - i * double(c.spacingNm) * kMetresPerNm * 100.0)) want = i;
    }
    FRM set(rings_, c.spacingNm, c.count);
    set.centre = centre;
    EXPECT_EQ(set.HitRing(c.toleranceCm, p), want != 0) << c.spacingNm << " " << c.count << " " << c.distanceM;
    if (want != 0) {
      EXPECT_EQ(set.selectedRing, want) << c.spacingNm << " " << c.count << " " << c.distanceM;
    }
    EXPECT_EQ(set.ringGrabbed, want != 0);
  }
  // Kept out of the table because the walk above could not end on a miss here: no uint32_t exceeds
  // this count.
  FRM huge(rings_, 1e-6f, UINT32_MAX);
  huge.centre = centre;
  double lat = 0, lon = 0;
  ASSERT_TRUE(g_wgs84.RhumbDirect(31, 121, 90, 1000, lat, lon));
  EXPECT_TRUE(huge.HitRing(1, Cm(lon, lat)));
  // Rings are 0.1852 cm apart and the tap is 100,000 cm out, so the first within 1 cm is 99,999 /
  // 0.1852, rounded up to 539,952. Rounding the two points to centimetres can shift that by a few
  // rings, hence the margin.
  EXPECT_NEAR(huge.selectedRing, 539952.0, 20.0);
  FRM far(rings_, 1.0f, UINT32_MAX);
  far.centre = centre;
  ASSERT_TRUE(g_wgs84.RhumbDirect(31, 121, 90, 926, lat, lon));
  EXPECT_FALSE(far.HitRing(1, Cm(lon, lat)));  // half way between rings 0 and 1
}

TEST_F(UserToolTest, HitAndDragARing) {
  ASSERT_TRUE(lines_.Open(true));
  const int32_t id = rings_.Add(0.5f, 3);
  rings_.MoveCentre(id, Cm(121, 31));
  FRM* set = nullptr;
  {
    MutexLock lock(rings_.mutex);
    // Find is called with the list's mutex held. The pointer is used after the lock is released,
    // which holds here because nothing removes the set meanwhile.
    set = rings_.Find(id);
  }
  ASSERT_NE(set, nullptr);
  double lat = 0, lon = 0;
  ASSERT_TRUE(g_wgs84.RhumbDirect(31, 121, 90, 1855, lat, lon));
  const IntPoint p = Cm(lon, lat);
  EXPECT_TRUE(set->HitRing(500, p));
  EXPECT_EQ(set->selectedRing, 2u);
  EXPECT_TRUE(set->ringGrabbed);
  // About 48 km out, far beyond the last ring at 2778 m. A miss also clears an earlier grab, so
  // the ring must be hit again before the drag.
  EXPECT_FALSE(set->HitRing(100, Cm(121.5, 31)));
  EXPECT_FALSE(set->ringGrabbed);

  // Ring 2 dragged out to 2 nm: 1 nm spacing, saved once the press has ended.
  ASSERT_TRUE(set->HitRing(500, p));
  ASSERT_TRUE(g_wgs84.RhumbDirect(31, 121, 90, 3704, lat, lon));
  EXPECT_FALSE(set->DragRing(Cm(lon, lat)));  // grabbed: not saved yet
  // The grabbed ring's number divides the distance: 3704 m / 2 = 1852 m, or 1 nm.
  EXPECT_NEAR(set->spacingNm, 1.0f, 1e-4);
  set->ringGrabbed = false;
  EXPECT_TRUE(set->DragRing(Cm(lon, lat)));
  {
    FRMs again(folder_.path() + "/");
    ASSERT_TRUE(again.Open());
    MutexLock lock(again.mutex);
    EXPECT_NEAR(again.sets[0]->spacingNm, 1.0f, 1e-4);
  }
  // Out to where the outermost ring would reach the world's edge: refused.
  const float before = set->spacingNm;
  // Ring 2 would reach from 31 to 84 degrees north, a span of 53 degrees; ring 3 would need 79.5
  // and run past the pole.
  EXPECT_FALSE(set->DragRing(Cm(121, 84)));
  EXPECT_EQ(set->spacingNm, before);
}

// Behind the window, with the disk holding the first write: a bearing line
// and a set of rings are added, placed, moved and one removed without the
// window's thread waiting, each shown as kept; once the disk answers the
// file holds them in the order made. A write that fails then is said, with
// what it loses, and the changes after it are still written.
TEST_F(UserToolTest, ChangesBehindTheWindowStandAtOnceAndReachTheFileInOrder) {
  testdata::FailSwitchVfs vfs;
  ASSERT_TRUE(lines_.Open(true));
  const IntPoint a = Cm(121.5, 31.2), b = Cm(121.6, 31.3);
  testing::internal::CaptureStderr();
  {
    testdata::WindowWrites window;
    vfs.HoldNextDatabaseWrite();
    const auto began = testdata::ListClock::now();
    const int32_t line = lines_.Add();
    EXPECT_EQ(line, 1);
    // Makes sure the first write is stuck in the disk before the next changes queue up behind it.
    vfs.WaitUntilHeld();
    EXPECT_TRUE(lines_.Move(line, {a, b}));
    const int32_t first = rings_.Add(0.5f, 4);
    const int32_t second = rings_.Add(1.0f, 3);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(rings_.MoveCentre(first, a));
    // Removed while its own insert may still be waiting. Writing the two out of order would bring
    // the set back at the next load.
    EXPECT_TRUE(rings_.Remove(second));
    EXPECT_LT(testdata::MsSince(began), 500) << "the window's thread waited for the disk";
    {
      MutexLock lock(rings_.mutex);
      ASSERT_EQ(rings_.sets.size(), 1u);
      EXPECT_EQ(rings_.sets[0]->centre, a);
    }
    vfs.Release();
    // The queue must be empty before the failure is armed, so that it strikes the bearing line's
    // move and no earlier write.
    ASSERT_TRUE(testdata::WaitUntil([] { return ListWrites().Pending() == 0; }, 5000));
    vfs.FailNextDatabaseWrite(SQLITE_IOERR_WRITE);
    EXPECT_TRUE(lines_.Move(line, {b, a})) << "behind the window the move stands";
    EXPECT_TRUE(rings_.MoveCentre(first, b));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("the list file " + Path() + " could not be written ("), std::string::npos) << log;
  EXPECT_NE(log.find("): the change to it (the bearing line 1 as placed) is not stored; the chart shows it"),
            std::string::npos)
      << log;
  {
    MutexLock lock(lines_.mutex);
    // Memory and file now differ on purpose: the list holds the new origin, while the reload below
    // finds the old one.
    EXPECT_EQ(lines_.lines[0]->origin, b) << "the line shown is the line kept";
  }
  EBLs lines(folder_.path() + "/", rings_);
  ASSERT_TRUE(lines.Open(false));
  {
    MutexLock lock(lines.mutex);
    ASSERT_EQ(lines.lines.size(), 1u) << "a placed line is no placeholder";
    EXPECT_EQ(lines.lines[0]->origin, a) << "the failed move is not in the file";
    EXPECT_EQ(lines.lines[0]->end, b);
  }
  FRMs rings(folder_.path() + "/");
  ASSERT_TRUE(rings.Open());
  MutexLock lock(rings.mutex);
  ASSERT_EQ(rings.sets.size(), 1u);
  EXPECT_EQ(rings.sets[0]->id, 1);
  EXPECT_EQ(rings.sets[0]->count, 4u);
  EXPECT_EQ(rings.sets[0]->centre, b) << "the change after the failed one is written";
}

}  // namespace
}  // namespace Velmar
