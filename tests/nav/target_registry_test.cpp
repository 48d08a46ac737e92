#include "nav/target_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/chart_view_params.h"
#include "tests/support/registry_fixture.h"

namespace Velmar {
namespace {

using TargetRegistryTest = test::RegistryTest;

std::vector<uint32_t> Order(const TargetRegistry& r) NO_THREAD_SAFETY_ANALYSIS {
  std::vector<uint32_t> out;
  for (const auto& t : r.targets) out.push_back(t->mmsi);
  return out;
}

TEST_F(TargetRegistryTest, RecordsByMmsiInCreationOrder) {
  MutexLock lock(g_targetRegistry.mutex);
  TargetRegistry& r = g_targetRegistry;
  EXPECT_EQ(r.GetOrCreate(kNoMmsi), nullptr);
  EXPECT_EQ(r.GetOrCreateAtoN(kNoMmsi), nullptr);
  EXPECT_EQ(r.GetOrCreateCompact(kNoMmsi), nullptr);
  EXPECT_TRUE(r.targets.empty());

  Target* zero = r.GetOrCreate(0);  // an ordinary key
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->navStatus, 15);
  r.GetOrCreate(30);
  r.GetOrCreate(20);
  EXPECT_EQ(r.GetOrCreate(0), zero);
  EXPECT_EQ(Order(r), (std::vector<uint32_t>{0, 30, 20}));

  std::strcpy(r.Find(30)->name, "ALPHA");
  r.RenameTarget("", "ALPHA", 30);
  EXPECT_TRUE(r.RemoveTarget(30));
  EXPECT_FALSE(r.RemoveTarget(30));
  EXPECT_EQ(Order(r), (std::vector<uint32_t>{0, 20}));
  EXPECT_TRUE(r.nameIndex.empty());
  EXPECT_EQ(r.Find(30), nullptr);

  AtoNRecord* aton = r.GetOrCreateAtoN(99);
  EXPECT_EQ(std::make_tuple(aton->mmsi, aton->lat, aton->x), std::make_tuple(99u, 2147483647, kUnsetValue));
  EXPECT_TRUE(r.RemoveAtoN(99));
  EXPECT_FALSE(r.RemoveAtoN(99));
  r.GetOrCreateCompact(5);
  EXPECT_TRUE(r.RemoveCompact(5));
  EXPECT_TRUE(r.compacts.empty());
}

TEST_F(TargetRegistryTest, NameIndexKeepsOneEntryPerNameAndMmsi) {
  MutexLock lock(g_targetRegistry.mutex);
  TargetRegistry& r = g_targetRegistry;
  r.RenameTarget("", "STAR", 2);
  r.RenameTarget("", "STAR", 1);  // after the older entry of the name
  r.RenameTarget("", "STAR", 1);
  r.RenameTarget("", "", 3);
  const std::vector<std::pair<const std::string, uint32_t>> expected = {{"STAR", 2}, {"STAR", 1}};
  EXPECT_EQ(std::vector(r.nameIndex.begin(), r.nameIndex.end()), expected);
  r.RenameTarget("STAR", "MOON", 2);
  EXPECT_EQ(r.nameIndex.count("STAR"), 1u);
  EXPECT_EQ(r.nameIndex.count("MOON"), 1u);
  r.RemoveName("", 1);
  r.RemoveName("STAR", 1);
  EXPECT_EQ(r.nameIndex.size(), 1u);
}

TEST_F(TargetRegistryTest, ClearKeepsTheNameIndexAndTheExcludedSet) {
  {
    MutexLock lock(g_targetRegistry.mutex);
    TargetRegistry& r = g_targetRegistry;
    r.GetOrCreate(1);
    r.RenameTarget("", "KNOWN", 1);
    r.GetOrCreateAtoN(2);
    r.GetOrCreateCompact(3);
    r.detailCells[CellKeyOf(0, 0)] = 7;
    r.overviewCells[CellKeyOf(0, 0)] = 8;
    r.pickedMmsi = 1;
    r.pickedCpa = 10;
    r.excludedOwnMmsi = 4;
    r.SetOwnExcluded(true);
  }
  g_targetRegistry.Clear();
  MutexLock lock(g_targetRegistry.mutex);
  TargetRegistry& r = g_targetRegistry;
  EXPECT_TRUE(r.targets.empty() && r.atons.empty() && r.compacts.empty());
  EXPECT_TRUE(r.byMmsi.empty() && r.atonsByMmsi.empty() && r.compactsByMmsi.empty());
  EXPECT_TRUE(r.detailCells.empty() && r.overviewCells.empty());
  EXPECT_EQ(std::make_tuple(r.pickedMmsi, r.pickedRange, r.pickedCpa, r.pickedTcpa),
            std::make_tuple(kNoMmsi, -1.0, -1.0, -1.0));
  EXPECT_EQ(r.nameIndex.count("KNOWN"), 1u);
  EXPECT_EQ(r.excluded.count(4), 1u);
  r.SetOwnExcluded(false);
  EXPECT_TRUE(r.excluded.empty());
}

TEST_F(TargetRegistryTest, AFullRegistryLetsTheTargetHeardLongestAgoGo) {
  MutexLock lock(g_targetRegistry.mutex);
  TargetRegistry& r = g_targetRegistry;
  for (uint32_t mmsi = 1; mmsi <= kMaxTargets; ++mmsi) r.GetOrCreate(mmsi);
  ASSERT_EQ(r.targets.size(), kMaxTargets);
  // 1 is heard again; 2 and then 3 have been silent longest.
  r.GetOrCreate(1);
  Target* named = r.Find(2);
  std::strcpy(named->name, "SILENT");
  r.RenameTarget("", "SILENT", 2);
  named->UpdatePosition(false, Now(), 121000000, 31000000, proj_);
  named->UpdatePosition(false, Now() + 10, 121001000, 31000000, proj_);
  ASSERT_NE(named->track, nullptr);

  Target* fresh = r.GetOrCreate(kMaxTargets + 1);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->navStatus, 15);
  EXPECT_EQ(r.targets.size(), kMaxTargets);
  EXPECT_EQ(r.byMmsi.size(), kMaxTargets);
  EXPECT_EQ(r.Find(2), nullptr);  // with its track and its name entry
  EXPECT_EQ(r.nameIndex.count("SILENT"), 0u);
  EXPECT_NE(r.Find(1), nullptr);
  r.GetOrCreate(kMaxTargets + 2);
  EXPECT_EQ(r.Find(3), nullptr);
  EXPECT_NE(r.Find(1), nullptr);
  // The others keep their creation order, the new ones last.
  EXPECT_EQ(r.targets.front()->mmsi, 1u);
  EXPECT_EQ(r.targets[1]->mmsi, 4u);
  EXPECT_EQ(r.targets.back()->mmsi, kMaxTargets + 2);
}

// A pilot keeps what is picked and the own ship, however many new MMSIs
// arrive: only the targets nobody looks at make room.
TEST_F(TargetRegistryTest, ThePickedTargetAndTheOwnShipStayUnderAFlood) {
  MutexLock lock(g_targetRegistry.mutex);
  TargetRegistry& r = g_targetRegistry;
  for (uint32_t mmsi = 1; mmsi <= kMaxTargets; ++mmsi) r.GetOrCreate(mmsi);
  r.pickedMmsi = 1;
  r.excludedOwnMmsi = 2;
  r.SetOwnExcluded(true);
  for (uint32_t mmsi = 500000000; mmsi < 500000000 + 2 * kMaxTargets; ++mmsi) r.GetOrCreate(mmsi);
  EXPECT_EQ(r.targets.size(), kMaxTargets);
  EXPECT_NE(r.Find(1), nullptr);
  EXPECT_NE(r.Find(2), nullptr);
  EXPECT_EQ(r.Find(3), nullptr);
  EXPECT_EQ(r.Find(500000000 + kMaxTargets), nullptr);  // heard before the last kMaxTargets - 2
  EXPECT_NE(r.Find(500000000 + kMaxTargets + 2), nullptr);
  // Once the pick moves on, the old pick is as old as its last report.
  r.pickedMmsi = 500000000 + 2 * kMaxTargets - 1;
  r.GetOrCreate(7);
  EXPECT_EQ(r.Find(1), nullptr);
  EXPECT_NE(r.Find(2), nullptr);
}

TEST_F(TargetRegistryTest, AidsAndCompactRecordsHaveBoundsOfTheirOwn) {
  MutexLock lock(g_targetRegistry.mutex);
  TargetRegistry& r = g_targetRegistry;
  for (uint32_t mmsi = 1; mmsi <= kMaxAtoNs; ++mmsi) r.GetOrCreateAtoN(mmsi);
  r.GetOrCreateAtoN(1);
  r.GetOrCreateAtoN(kMaxAtoNs + 1);
  EXPECT_EQ(r.atons.size(), kMaxAtoNs);
  EXPECT_EQ(r.atonsByMmsi.size(), kMaxAtoNs);
  EXPECT_NE(r.FindAtoN(1), nullptr);
  EXPECT_EQ(r.FindAtoN(2), nullptr);

  for (uint32_t mmsi = 1; mmsi <= kMaxCompacts; ++mmsi) r.GetOrCreateCompact(mmsi);
  r.pickedMmsi = 1;  // a compact record can be the picked one too
  r.GetOrCreateCompact(kMaxCompacts + 1);
  EXPECT_EQ(r.compacts.size(), kMaxCompacts);
  EXPECT_NE(r.FindCompact(1), nullptr);
  EXPECT_EQ(r.FindCompact(2), nullptr);
  // The kinds count apart: the targets are still empty.
  EXPECT_TRUE(r.targets.empty());
}

// The name index outlives Clear, so names stay searchable; ever new named
// MMSIs between clears still leave it bounded, with the present targets'
// names in it.
TEST_F(TargetRegistryTest, TheNameIndexStaysBoundedAcrossClears) {
  constexpr uint32_t kRounds = 4;
  for (uint32_t round = 0; round < kRounds; ++round) {
    if (round > 0) g_targetRegistry.Clear();
    MutexLock lock(g_targetRegistry.mutex);
    TargetRegistry& r = g_targetRegistry;
    for (uint32_t i = 0; i < kMaxTargets; ++i) {
      const uint32_t mmsi = 100000000 * (round + 1) + i;
      r.GetOrCreate(mmsi);
      r.RenameTarget("", "SHIP " + std::to_string(mmsi), mmsi);
    }
  }
  MutexLock lock(g_targetRegistry.mutex);
  TargetRegistry& r = g_targetRegistry;
  EXPECT_LE(r.nameIndex.size(), 3 * kMaxTargets);
  const uint32_t last = 100000000 * kRounds + kMaxTargets - 1;
  EXPECT_EQ(r.nameIndex.count("SHIP " + std::to_string(last)), 1u);
}

TEST_F(TargetRegistryTest, PositionUpdatesFollowIntoTheCompactRecord) {
  MutexLock lock(g_targetRegistry.mutex);
  Target* t = g_targetRegistry.GetOrCreate(12);
  CompactTarget* c = g_targetRegistry.GetOrCreateCompact(12);
  t->UpdatePosition(false, 1000, 121000000, 31000000, proj_);
  EXPECT_EQ(std::make_tuple(c->time, c->lat, c->lon, c->x, c->y),
            std::make_tuple(int64_t{1000}, 31000000, 121000000, t->x, t->y));
  t->MovePosition(true, 2000, 122000000, 31000000, proj_);  // a replay leaves it
  EXPECT_EQ(c->time, 1000);
  Target own(12);
  own.UpdatePosition(true, 3000, 0, 0, proj_);  // the own-ship record leaves it
  EXPECT_EQ(c->time, 1000);
}

TEST(CellKeyTest, FloorsAndClampsAtTheWorldEdges) {
  struct Case {
    int32_t lon;
    int32_t lat;
    int16_t lonDeg;
    int16_t latDeg;
    uint32_t key;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0x00000000},
      {-1, -1, -1, -1, 0xFFFFFFFF},
      {-1000000, -1000000, -1, -1, 0xFFFFFFFF},
      {-1000001, 999999, -2, 0, 0x0000FFFE},
      {180000000, 90000000, 179, 89, 0x005900B3},
      {179999999, 89999999, 179, 89, 0x005900B3},
      {-180000000, -90000000, -180, -90, 0xFFA6FF4C},
      {-180000001, -90000001, -180, -90, 0xFFA6FF4C},
      {2147483647, 2147483647, 179, 89, 0x005900B3},
  };
  for (const Case& c : cases) {
    const CellKey key = CellKeyOf(c.lon, c.lat);
    EXPECT_EQ(key, c.key) << c.lon << " " << c.lat;
    EXPECT_EQ(CellLonDeg(key), c.lonDeg);
    EXPECT_EQ(CellLatDeg(key), c.latDeg);
  }
  // Keys order as unsigned numbers: southern cells above northern ones.
  EXPECT_GT(CellKeyOf(0, -1000000), CellKeyOf(0, 89000000));
}

// A view at a given scale denominator (pixel size 0.2 mm) with the world
// origin, where the targets lie, at pixel (500, 500).
ChartViewParams ViewAtScale(double denominator) {
  ChartViewParams v;
  v.viewportWidth = 1000;
  v.viewportHeight = 1000;
  v.scalePxPerM = 1000 / 0.2 / denominator;
  v.offsetXPx = 500;
  v.offsetYPx = 500;
  return v;
}

class HitTestTest : public test::RegistryTest {
 protected:
  // A target at the origin heading north, drawn as a 2 mm triangle at small
  // scales: apex (500, 485), base corners (491, 515) and (509, 515).
  Target* AddAtOrigin(uint32_t mmsi) NO_THREAD_SAFETY_ANALYSIS {
    Target* t = g_targetRegistry.GetOrCreate(mmsi);
    t->UpdatePosition(false, Now(), 0, 0, proj_);
    return t;
  }
  uint32_t Tap(const ChartViewParams& view, double sx, double sy, bool& changed) {
    return g_targetRegistry.HitTest(view, sx, sy, 0.2f, proj_, changed);
  }
  uint32_t Picked() {
    MutexLock lock(g_targetRegistry.mutex);
    return g_targetRegistry.pickedMmsi;
  }
};

TEST_F(HitTestTest, OverlappingSymbolsArePickedInTurn) {
  {
    MutexLock lock(g_targetRegistry.mutex);
    AddAtOrigin(1);
    AddAtOrigin(2);
    AddAtOrigin(3)->x = kUnsetValue;  // never drawn, never picked
  }
  const ChartViewParams view = ViewAtScale(800000);
  bool changed = false;
  EXPECT_EQ(Tap(view, 500, 505, changed), 2u);  // the last made is on top
  EXPECT_TRUE(changed);
  EXPECT_EQ(Tap(view, 500, 505, changed), 1u);
  EXPECT_EQ(Tap(view, 500, 505, changed), 2u);
  EXPECT_EQ(Picked(), 2u);
}

TEST_F(HitTestTest, NearMissEmptyWaterAndSmallScales) {
  {
    MutexLock lock(g_targetRegistry.mutex);
    AddAtOrigin(1);
    Target* east = g_targetRegistry.GetOrCreate(2);
    east->UpdatePosition(false, Now(), 14400, 0, proj_);  // 1.6 km east: 10 px at 1:800 000
  }
  const ChartViewParams view = ViewAtScale(800000);
  bool changed = false;
  // Inside both triangles' boxes, outside both outlines: the nearer is taken.
  EXPECT_EQ(Tap(view, 503, 488, changed), 1u);
  EXPECT_TRUE(changed);
  EXPECT_EQ(Tap(view, 508, 488, changed), 2u);

  EXPECT_EQ(Tap(ViewAtScale(2000000), 560, 560, changed), 2u);  // too small a scale
  EXPECT_FALSE(changed);

  EXPECT_EQ(Tap(view, 560, 560, changed), kNoMmsi);  // empty water
  EXPECT_TRUE(changed);
  EXPECT_EQ(Tap(view, 560, 560, changed), kNoMmsi);
  EXPECT_FALSE(changed);
}

TEST_F(HitTestTest, LargeScalesHitTheTrueScaleHull) {
  {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = AddAtOrigin(7);
    t->heading = 9000;  // east
    t->length = 2000;   // 200 m: 50 px at 1:20 000
    t->width = 320;
    t->trail = 400;  // the reference point 40 m from the stern...
    t->left = 160;   // ...on the centre line: the hull spans x 490 .. 540
  }
  const ChartViewParams view = ViewAtScale(20000);
  bool changed = false;
  EXPECT_EQ(Tap(view, 538, 500, changed), 7u);       // near the bow, where no triangle reaches
  EXPECT_EQ(Tap(view, 515, 530, changed), kNoMmsi);  // beside the hull
}

TEST_F(HitTestTest, TapsAndClearsRunBesideTheInputThread) {
  std::atomic<bool> done{false};
  std::thread input([&] {
    for (int round = 0; round < 200; ++round) {
      MutexLock lock(g_targetRegistry.mutex);
      for (uint32_t mmsi = 1; mmsi <= 20; ++mmsi) {
        Target* t = g_targetRegistry.GetOrCreate(mmsi);
        t->UpdatePosition(false, Now() + round, static_cast<int32_t>(mmsi * 100), round * 10, proj_);
      }
    }
    done.store(true);
  });
  const ChartViewParams view = ViewAtScale(800000);
  int taps = 0;
  while (!done.load() || taps < 10) {
    bool changed = false;
    const uint32_t picked = Tap(view, 500, 500, changed);
    EXPECT_TRUE(picked == kNoMmsi || (picked >= 1 && picked <= 20));
    if (++taps % 50 == 0) g_targetRegistry.Clear();
  }
  input.join();
}

// New MMSIs flooding in on the input thread make room under the registry's
// mutex while the UI thread taps and reads: the tapped target stays.
TEST_F(HitTestTest, AFloodMakesRoomBesideTaps) {
  {
    MutexLock lock(g_targetRegistry.mutex);
    AddAtOrigin(1);
  }
  const ChartViewParams view = ViewAtScale(800000);
  bool changed = false;
  ASSERT_EQ(Tap(view, 500, 505, changed), 1u);
  std::atomic<bool> done{false};
  std::thread input([&] {
    for (uint32_t n = 0; n < kMaxTargets + 3000; ++n) {
      MutexLock lock(g_targetRegistry.mutex);
      Target* t = g_targetRegistry.GetOrCreate(300000000 + n);
      t->UpdatePosition(false, Now(), 1000000 + static_cast<int32_t>(n % 1000) * 100, 1000000, proj_);
    }
    done.store(true);
  });
  size_t most = 0;
  while (!done.load()) {
    EXPECT_EQ(Tap(view, 500, 505, changed), 1u);
    MutexLock lock(g_targetRegistry.mutex);
    most = std::max(most, g_targetRegistry.targets.size());
  }
  input.join();
  EXPECT_LE(most, kMaxTargets);
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_EQ(g_targetRegistry.targets.size(), kMaxTargets);
  EXPECT_NE(g_targetRegistry.Find(1), nullptr);
}

}  // namespace
}  // namespace Velmar
