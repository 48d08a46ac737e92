/*
 * Checks how a Target turns into bytes and back, how position and static reports change it, and
 * which notices and registry entries follow. The expected blocks are spelled out as hex, so a
 * change of field order or width fails here even if the writer and the reader still agree. Tests
 * that need the registry hold its mutex, get a record by MMSI, feed it a report and then compare
 * what sink_ collected: P or S plus the MMSI for a position or static notice, OP or OS for the own
 * record. Take also empties the sink, so the order of updates and Take calls matters.
 */
#include "nav/target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "nav/target_registry.h"
#include "tests/support/registry_fixture.h"

namespace Velmar {
namespace {

using test::Hex;
using TargetTest = test::RegistryTest;
using Events = std::vector<std::string>;

// The 67-byte static block of OCEAN STAR: length 123.4 m, beam 20 m, 10 m from
// port, 30 m from the stern, draught 8.5 m, IMO 9123456, call sign BPAB, type
// 70, EPFD 1, bound for SHANGHAI on 31 December 23:59.
constexpr const char* kStaticHex =
    "D204 C800 6400 2C01 3421 80368B00 42504142000000 "
    "4F4345414E2053544152 00000000000000000000 46 01 "
    "5348414E47484149 000000000000000000000000 0C 1F 17 3B";

// Holds the same values as kStaticHex, in the units of the record: lengths in decimetres (123.4 m
// is 1234, bytes D2 04) and draught in millimetres (8.5 m is 8500, bytes 34 21). The truncation
// test also uses it as a non-zero background on which a partial write would show.
void FillStatic(Target& t) {
  t.length = 1234;
  t.width = 200;
  t.left = 100;
  t.trail = 300;
  t.draught = 8500;
  t.imo = 9123456;
  std::strcpy(t.callSign, "BPAB");
  std::strcpy(t.name, "OCEAN STAR");
  t.shipType = 70;
  t.epfd = 1;
  std::strcpy(t.destination, "SHANGHAI");
  t.etaMonth = 12;
  t.etaDay = 31;
  t.etaHour = 23;
  t.etaMinute = 59;
}

// The char arrays become std::string so that the tuples compare text; as plain arrays they would
// decay to pointers and two equal names would differ. The tuple holds copies, so it stays valid
// when the target changes later.
auto StaticFields(const Target& t) {
  return std::make_tuple(t.length, t.width, t.left, t.trail, t.draught, t.imo, std::string(t.callSign),
                         std::string(t.name), t.shipType, t.epfd, std::string(t.destination), t.etaMonth, t.etaDay,
                         t.etaHour, t.etaMinute);
}

// Leaves out the projected x, the day start and the track, which tests check on their own where
// they matter.
auto DynamicFields(const Target& t) {
  return std::make_tuple(t.mmsi, t.time, t.lat, t.lon, t.sog, t.cog, t.heading, t.rot, t.accuracy, t.navStatus,
                         t.origin);
}

TEST_F(TargetTest, StaticBlockRoundTripsItsBytesAndRenames) {
  Target written(413000001);
  FillStatic(written);
  std::vector<uint8_t> bytes;
  written.WriteStatic(bytes);
  EXPECT_EQ(bytes, Hex(kStaticHex));

  // Held to the end of the test, because the registry and the record it hands out are both used
  // below.
  MutexLock lock(g_targetRegistry.mutex);
  Target* read = g_targetRegistry.GetOrCreate(413000001);
  // Writing the name directly bypasses the index, so RenameTarget files the record under "OLD
  // NAME" by hand. Without that entry the later check that the old name is gone would prove
  // nothing.
  std::strcpy(read->name, "OLD NAME");
  g_targetRegistry.RenameTarget("", "OLD NAME", 413000001);
  // ReadStatic changes the name, so it runs inside ChangeNamed, which moves the index entry from
  // the old name to the new one.
  g_targetRegistry.ChangeNamed(*read, [&](Target& t) { EXPECT_TRUE(t.ReadStatic(bytes)); });
  EXPECT_EQ(StaticFields(*read), StaticFields(written));
  EXPECT_EQ(g_targetRegistry.nameIndex.count("OLD NAME"), 0u);
  EXPECT_EQ(g_targetRegistry.nameIndex.count("OCEAN STAR"), 1u);

  // With 66 of 67 bytes the block must be refused before the first field is stored: length keeps
  // the marker 1 instead of becoming 1234.
  bytes.pop_back();
  read->length = 1;
  EXPECT_FALSE(read->ReadStatic(bytes));
  EXPECT_EQ(read->length, 1);
}

// Kinds 1 and 2 share one layout of 15 bytes: kind, latitude, longitude, SOG, COG, accuracy,
// origin. Kind 3 puts the MMSI after the kind byte and adds heading, ROT and navigational status
// at the end, which makes 24. A kind outside 1 to 3 is written as the single byte 0.
TEST_F(TargetTest, OwnDynamicBlocksByKind) {
  Target own(413000001);
  own.lat = 31123456;
  own.lon = 121654321;
  own.sog = 5144;
  own.cog = 9050;
  own.accuracy = 1;
  own.origin = 0x21;
  own.heading = 9100;
  own.rot = -150;
  own.navStatus = 0;
  struct Case {
    uint8_t kind;
    const char* hex;
  };
  const Case cases[] = {
      {1, "01 00E8DA01 314C4007 1814 5A23 01 21"},
      {2, "02 00E8DA01 314C4007 1814 5A23 01 21"},
      {3, "03 41E19D18 00E8DA01 314C4007 1814 5A23 01 21 8C23 6AFF 00"},
      {0, "00"},
      {7, "00"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    own.WriteOwnDynamic(c.kind, bytes);
    // The cast makes gtest print the kind as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(bytes, Hex(c.hex)) << int(c.kind);
  }
}

// The first argument is the kind the record held before, and the first byte of the block is the
// new one. The result is the kind read, or 0 when the block gives no usable data. A reset shows in
// the name, which these blocks do not carry.
TEST_F(TargetTest, ReadOwnDynamicResetsWhenTheSourceChanges) {
  const std::vector<uint8_t> gps = Hex("01 00E8DA01 314C4007 1814 5A23 01 21");
  const std::vector<uint8_t> ais = Hex("03 41E19D18 00E8DA01 314C4007 1814 5A23 01 11 8C23 6AFF 00");

  Target t;
  std::strcpy(t.name, "KEPT");
  EXPECT_EQ(t.ReadOwnDynamic(1, 100, gps, proj_), 1);
  // A kind 1 block has no MMSI, heading, ROT or status, so those keep the values of a new Target:
  // 0, 0, 0 and 15.
  EXPECT_EQ(DynamicFields(t), std::make_tuple(0u, int64_t{100}, 31123456, 121654321, uint16_t{5144}, uint16_t{9050},
                                              uint16_t{0}, int16_t{0}, uint8_t{1}, uint8_t{15}, uint8_t{0x21}));
  EXPECT_STREQ(t.name, "KEPT");  // same kind as before: no reset
  EXPECT_NE(t.x, kUnsetValue);

  // The bytes are the same as before; passing 2 as the earlier kind is enough to cause the reset.
  EXPECT_EQ(t.ReadOwnDynamic(2, 101, gps, proj_), 1);  // the kind changed
  EXPECT_STREQ(t.name, "");

  std::strcpy(t.name, "AIS NAME");
  EXPECT_EQ(t.ReadOwnDynamic(1, 102, ais, proj_), 3);  // kind 3 after kind 1
  EXPECT_STREQ(t.name, "");
  EXPECT_EQ(DynamicFields(t),
            std::make_tuple(413000001u, int64_t{102}, 31123456, 121654321, uint16_t{5144}, uint16_t{9050},
                            uint16_t{9100}, int16_t{-150}, uint8_t{1}, uint8_t{0}, uint8_t{0x11}));
  std::strcpy(t.name, "AIS NAME");
  EXPECT_EQ(t.ReadOwnDynamic(3, 103, ais, proj_), 3);  // same MMSI: kept
  EXPECT_STREQ(t.name, "AIS NAME");
  // Between two kind 3 blocks the MMSI decides: 412000000 in the record against 413000001 in the
  // block means another ship, whose name must not be carried over.
  t.mmsi = 412000000;
  EXPECT_EQ(t.ReadOwnDynamic(3, 104, ais, proj_), 3);  // another MMSI: reset
  EXPECT_STREQ(t.name, "");
  EXPECT_EQ(t.mmsi, 413000001u);

  std::strcpy(t.name, "GONE");
  // One byte short. The result is 0 and the record is cleared as well, so a caller is not left
  // with an old position that looks current.
  const std::vector<uint8_t> shortGps(gps.begin(), gps.end() - 1);
  EXPECT_EQ(t.ReadOwnDynamic(1, 105, shortGps, proj_), 0);
  EXPECT_STREQ(t.name, "");
  EXPECT_EQ(t.lat, kUnknownMicroDeg);
  EXPECT_EQ(t.ReadOwnDynamic(1, 105, {}, proj_), 0);
  EXPECT_EQ(t.ReadOwnDynamic(0, 105, Hex("00"), proj_), 0);
}

// This block has neither kind nor MMSI and starts with the latitude. Negative coordinates check
// the sign, while COG 35000 and heading 51100 lie above 32767 and would turn negative if they were
// read as signed 16-bit values.
TEST_F(TargetTest, TargetDynamicBlockRoundTrips) {
  Target t(1);
  t.lat = -33500000;
  t.lon = -70250000;
  t.sog = 3000;
  t.cog = 35000;
  t.origin = 0x12;
  t.heading = 51100;
  t.rot = 25;
  t.navStatus = 5;
  std::vector<uint8_t> bytes;
  t.WriteDynamic(bytes);
  EXPECT_EQ(bytes, Hex("A0D400FE F011D0FB B80B B888 00 12 9CC7 1900 05"));

  MutexLock lock(g_targetRegistry.mutex);
  Target* read = g_targetRegistry.GetOrCreate(1);
  // The compact record must exist before ApplyDynamic runs, so that the test can see it being
  // updated along with the full one.
  CompactTarget* compact = g_targetRegistry.GetOrCreateCompact(1);
  EXPECT_TRUE(read->ApplyDynamic(500, bytes, proj_));
  // The time is not part of the block; the caller passes it, so it is set here by hand before the
  // comparison.
  t.time = 500;
  EXPECT_EQ(DynamicFields(*read), DynamicFields(t));
  EXPECT_EQ(compact->lat, -33500000);  // not a replay: the compact record follows
  EXPECT_EQ(compact->time, 500);
  EXPECT_TRUE(sink_.Take().empty());
  // The length must match exactly: a single extra byte is refused too, and the time stays 500
  // instead of moving to 600.
  bytes.push_back(0);
  EXPECT_FALSE(read->ApplyDynamic(600, bytes, proj_));
  EXPECT_EQ(read->time, 500);
}

// Latitude 60 degrees: one millionth of a degree of longitude is 5.6 cm.
constexpr int32_t kLat60 = 60000000;
// At this latitude 18 units of longitude make about one metre, so the offsets added below can be
// read as distances: 900 is about 50 m, 30 is about 1.7 m.
constexpr int32_t kLon = 5000000;

TEST_F(TargetTest, TrackGrowsOnRealMovesAndDropsOnJumps) {
  MutexLock lock(g_targetRegistry.mutex);
  Target* t = g_targetRegistry.GetOrCreate(7);
  t->UpdatePosition(false, 100, kLon, kLat60, proj_);
  EXPECT_EQ(t->track, nullptr);  // a first report makes no track

  t->UpdatePosition(false, 110, kLon + 900, kLat60, proj_);  // about 50 m east
  ASSERT_NE(t->track, nullptr);
  // The track begins with both ends of the first real move: the earlier position, dated 100, and
  // the new one, dated 110.
  ASSERT_EQ(t->track->size(), 2u);
  EXPECT_EQ(t->track->points()[0].time, 100);
  EXPECT_EQ(t->track->points()[1].time, 110);

  t->UpdatePosition(false, 120, kLon + 901, kLat60, proj_);  // 5.6 cm
  t->UpdatePosition(false, 130, kLon + 901, kLat60, proj_);  // the same position
  EXPECT_EQ(t->track->size(), 2u);
  // Neither the tiny step nor the repeated position touched the last point; its time is still 110,
  // not 120 or 130.
  EXPECT_EQ(t->track->points()[1].time, 110);

  // 108000 millionths of a degree of latitude are about 12 km, covered in 10 s. Such a jump
  // discards the whole track, so no line is drawn between the two places.
  t->UpdatePosition(false, 140, kLon + 901, kLat60 + 108000, proj_);  // 12 km north
  EXPECT_EQ(t->track, nullptr);
  // 500 units north are about 55 m, a real move again, so a track starts from the position the
  // jump led to.
  t->UpdatePosition(false, 150, kLon + 901, kLat60 + 108500, proj_);
  ASSERT_NE(t->track, nullptr);
  EXPECT_EQ(t->track->size(), 2u);  // a new track from the point after the jump
  EXPECT_EQ(t->track->points()[0].time, 140);
}

TEST(TrackTest, GrowsInStepsOfFourAndTrims) {
  Track track;
  track.Append(1, 0, 0);
  EXPECT_EQ(track.capacity(), 4u);
  // Each x differs, so each call adds a point. The fifth no longer fits the first four places and
  // brings the capacity to 8.
  for (int i = 2; i <= 5; ++i) track.Append(i, i, 0);
  EXPECT_EQ(track.size(), 5u);
  EXPECT_EQ(track.capacity(), 8u);
  // The y differs by 5e-7 and still counts as the same position, so positions are compared with a
  // small tolerance and not bit for bit.
  track.Append(9, 5, 5e-7);  // the last position again: only its time moves
  EXPECT_EQ(track.size(), 5u);
  EXPECT_EQ(track.points().back().time, 9);

  // At 10 with at most 6 s of age: points 1 to 3 are too old.
  track.Trim(10, 6);
  // The points are now dated 1, 2, 3, 4 and 9, with ages 9, 8, 7, 6 and 1 at time 10. The limit is
  // inclusive: age 6 stays and age 7 goes.
  ASSERT_EQ(track.size(), 2u);
  EXPECT_EQ(track.points()[0].time, 4);
  EXPECT_EQ(track.capacity(), 2u);  // 6 spare places were given back

  Track future;
  // The points are out of order on purpose: 20 lies after the trim time 10, while 5 is well within
  // the allowed age of 100.
  future.Append(20, 0, 0);
  future.Append(5, 1, 0);
  future.Trim(10, 100);  // a leading point dated after now goes too
  ASSERT_EQ(future.size(), 1u);
  EXPECT_EQ(future.points()[0].time, 5);

  // With a maximum age of 0 the ages 6 and 1 are both too old, and an emptied track keeps no
  // storage.
  track.Trim(10, 0);
  EXPECT_TRUE(track.empty());
  EXPECT_EQ(track.capacity(), 0u);
}

TEST_F(TargetTest, RecorderHearsOfRestingTargetsOnlyAfterAMinuteOrAMetre) {
  MutexLock lock(g_targetRegistry.mutex);
  Target* t = g_targetRegistry.GetOrCreate(9);
  const int64_t t0 = Now();
  t->UpdatePosition(false, t0, kLon, kLat60, proj_);
  EXPECT_EQ(sink_.Take(), (Events{"P9", "S9"}));  // the first report of the day

  // Five steps add up to 28 cm within 50 s, so neither the metre nor the minute is reached and the
  // recorder hears nothing.
  for (int i = 1; i <= 5; ++i) {
    t->UpdatePosition(false, t0 + 10 * i, kLon + i, kLat60, proj_);  // 5.6 cm steps
  }
  EXPECT_TRUE(sink_.Take().empty());
  // The 1.4 m are counted from the previous report (25 steps of 5.6 cm); from the last position
  // the recorder heard of it is 1.7 m. Either way it is more than a metre.
  t->UpdatePosition(false, t0 + 60, kLon + 30, kLat60, proj_);  // 1.4 m
  EXPECT_EQ(sink_.Take(), (Events{"P9"}));
  // The position is unchanged, so only the time since the notice at t0 + 60 can cause this one.
  t->UpdatePosition(false, t0 + 121, kLon + 30, kLat60, proj_);  // silent for 61 s
  EXPECT_EQ(sink_.Take(), (Events{"P9"}));

  // UpdatePosition takes no speed and goes by the sog already in the record, so sog must be set
  // before the call. At 2 m/s a step of 5.6 cm is reported, which was silent while the ship
  // rested.
  t->sog = 2000;  // moving: any change counts
  t->UpdatePosition(false, t0 + 131, kLon + 31, kLat60, proj_);
  EXPECT_EQ(sink_.Take(), (Events{"P9"}));
  t->UpdatePosition(false, t0 + 141, kLon + 31, kLat60, proj_);
  EXPECT_TRUE(sink_.Take().empty());
}

TEST_F(TargetTest, FirstReportAfterLocalMidnightNotifiesPositionAndStatic) {
  // In a POSIX TZ string the sign is reversed: "CST-8" means eight hours ahead of UTC.
  testdata::ScopedEnv zone("TZ", "CST-8");
  // 2023-11-16 00:00 in UTC+8.
  const int64_t midnight = 1700064000;
  MutexLock lock(g_targetRegistry.mutex);
  Target* t = g_targetRegistry.GetOrCreate(11);
  t->UpdatePosition(false, midnight - 10, kLon, kLat60, proj_);
  EXPECT_EQ(t->dayStart, midnight - 86400);
  // Discards the notices of the first report, so that the next Take shows only what the change of
  // day caused.
  sink_.Take();
  // Fifteen seconds later at the same position: neither the minute nor the metre rule applies, so
  // both notices come from the new day. The start of the day moves on by 86400 s.
  t->UpdatePosition(false, midnight + 5, kLon, kLat60, proj_);
  EXPECT_EQ(sink_.Take(), (Events{"P11", "S11"}));
  EXPECT_EQ(t->dayStart, midnight);
}

TEST_F(TargetTest, OwnRecordAlwaysNotifiesItsPosition) {
  Target own;  // MMSI 0: no static notice
  own.UpdatePosition(true, Now(), kLon, kLat60, proj_);
  EXPECT_EQ(sink_.Take(), (Events{"OP"}));
  // The same position one second later is still announced; a resting target from the registry
  // would stay silent here.
  own.UpdatePosition(true, Now() + 1, kLon, kLat60, proj_);
  EXPECT_EQ(sink_.Take(), (Events{"OP"}));
  own.mmsi = 413000001;
  // With an MMSI set, the first report of another day brings the static notice as well.
  own.UpdatePosition(true, Now() + 86400, kLon, kLat60, proj_);
  EXPECT_EQ(sink_.Take(), (Events{"OP", "OS"}));
}

TEST_F(TargetTest, StaticReportsCopyWhatChangedAndKeepTheNameIndex) {
  MutexLock lock(g_targetRegistry.mutex);
  Target* t = g_targetRegistry.GetOrCreate(5);
  // Set in advance to show that a report with IMO 0 does not erase a known number.
  t->imo = 7000000;
  AisStaticVoyageReport r;
  std::strcpy(r.callSign, "bpab");
  std::strcpy(r.name, "ocean star");
  std::strcpy(r.destination, "Ningbo");
  r.lengthDm = 1234;
  r.etaMonth = 3;
  // The report may change the name, so it is applied inside ChangeNamed, which keeps nameIndex in
  // step.
  const auto apply = [&](bool withDestination) {
    g_targetRegistry.ChangeNamed(*t, [&](Target& target) { target.ApplyStaticReport(false, r, withDestination); });
  };
  apply(false);  // IMO 0 is no IMO
  // Call sign and name are stored in upper case, and the destination stays empty because it was
  // not asked for.
  EXPECT_EQ(StaticFields(*t),
            std::make_tuple(uint16_t{1234}, uint16_t{0}, uint16_t{0}, uint16_t{0}, uint16_t{0}, 7000000u,
                            std::string("BPAB"), std::string("OCEAN STAR"), uint8_t{0}, uint8_t{0}, std::string(""),
                            uint8_t{3}, uint8_t{0}, uint8_t{0}, uint8_t{0}));
  // Several fields changed, yet there is one notice for the whole report.
  EXPECT_EQ(sink_.Take(), (Events{"S5"}));
  EXPECT_EQ(g_targetRegistry.nameIndex.count("OCEAN STAR"), 1u);
  // The same report again changes nothing and so gives no notice. With the destination included,
  // that one field differs and a notice follows.
  apply(false);
  EXPECT_TRUE(sink_.Take().empty());
  apply(true);
  EXPECT_STREQ(t->destination, "Ningbo");  // not upper-cased
  EXPECT_EQ(sink_.Take(), (Events{"S5"}));

  AisStaticPartA partA;
  std::strcpy(partA.name, "sea star");
  g_targetRegistry.ChangeNamed(*t, [&](Target& target) { target.ApplyNameReport(false, partA); });
  EXPECT_EQ(g_targetRegistry.nameIndex.count("OCEAN STAR"), 0u);
  EXPECT_EQ(g_targetRegistry.nameIndex.count("SEA STAR"), 1u);
}

// A short-age ship record with position, static and voyage parts: 12 s old at
// 121.5 E 31.25 N, SOG 6.173 m/s, COG 123.45, heading 124, ROT -0.5/s; hull
// 200 x 32 m, call sign "bq 8@x", a 34-byte name, type 79, EPFD 1; IMO 9456789,
// ETA 3-14 08:30, draught 12.5 m, destination "NINGBO@@".
constexpr const char* kShortRecordHex =
    "01 0C00 60F13D07 50D6DC01 00 1D18 3930 7030 CEFF 01 00 "
    "01 D007 4001 A000 9001 06 627120384078 "
    "22 2020504541524C202053544152203132333435363738393031323334353637383930 "
    "4F 01 01 954C9000 030E081E D430 08 4E494E47424F4040";

std::vector<uint8_t> ShortRecord() { return Hex(kShortRecordHex); }

TEST_F(TargetTest, ServerRecordShortAgeWithStaticAndVoyage) {
  const std::vector<uint8_t> bytes = ShortRecord();
  // The position part takes 22 bytes, the static part 53 and the voyage part 20. Checking the sum
  // first keeps a slip in the hex string from looking like a reader error.
  ASSERT_EQ(bytes.size(), 95u);
  MutexLock lock(g_targetRegistry.mutex);
  Target* t = g_targetRegistry.GetOrCreate(413999999);
  size_t pos = 0;
  // The last argument says that the age takes two bytes and not eight. Both forms start with the
  // same kind byte, so the caller has to know which one the data uses.
  EXPECT_TRUE(t->ReadServerRecord(bytes, pos, proj_, true));
  EXPECT_EQ(pos, bytes.size());
  // Server records hold the longitude before the latitude, unlike the blocks above. The time is
  // the current time minus the age of 12 s.
  EXPECT_EQ(DynamicFields(*t),
            std::make_tuple(413999999u, Now() - 12, 31250000, 121500000, uint16_t{6173}, uint16_t{12345},
                            uint16_t{12400}, int16_t{-50}, uint8_t{1}, uint8_t{0}, uint8_t{0x12}));
  // The name is first cut to 20 bytes, "  PEARL  STAR 123456", and then loses its leading spaces
  // and the doubled one, which leaves 17 characters. The call sign ends at the "@" and keeps its
  // lower case, while the destination is stored as it came.
  EXPECT_EQ(StaticFields(*t),
            std::make_tuple(uint16_t{2000}, uint16_t{320}, uint16_t{160}, uint16_t{400}, uint16_t{12500}, 9456789u,
                            std::string("bq 8"), std::string("PEARL STAR 123456"), uint8_t{79}, uint8_t{1},
                            std::string("NINGBO@@"), uint8_t{3}, uint8_t{14}, uint8_t{8}, uint8_t{30}));
  // The first report of the day gives P and S; the changed static part adds the second S.
  EXPECT_EQ(sink_.Take(), (Events{"P413999999", "S413999999", "S413999999"}));
  EXPECT_TRUE(g_targetRegistry.nameIndex.empty());  // this path leaves the index alone
}

TEST_F(TargetTest, ServerRecordAgesBeyondACenturyAreHeldToIt) {
  // A century counted in leap years, 3162240000 s, as the limit for the age in both directions.
  constexpr int64_t kCentury = int64_t{100} * 366 * 86400;
  // Age-only records (kind 2) with a long age, as the fuzzer found them.
  const std::pair<const char*, int64_t> cases[] = {
      {"02 0000000000000080 00", kCentury},   // INT64_MIN: now minus it overflowed
      {"02 0100000000000080 00", kCentury},   // INT64_MIN + 1
      {"02 FFFFFFFFFFFFFF7F 00", -kCentury},  // INT64_MAX
      {"02 FFFFFFFFFFFFFFFF 00", 1},          // -1 s: kept
      {"02 0A00000000000000 00", -10},        // 10 s: kept
  };
  MutexLock lock(g_targetRegistry.mutex);
  for (const auto& [hex, timeMinusNow] : cases) {
    Target* t = g_targetRegistry.GetOrCreate(3);
    // The same target serves each case, so its time is cleared first; otherwise a result left by
    // the case before could pass for a new one.
    t->time = 0;
    const std::vector<uint8_t> bytes = Hex(hex);
    size_t pos = 0;
    EXPECT_TRUE(t->ReadServerRecord(bytes, pos, proj_, false)) << hex;
    EXPECT_EQ(pos, bytes.size()) << hex;
    // The time is now minus the held age, so the sign turns round: the most negative age gives a
    // time one century ahead, and an age of 10 gives -10.
    EXPECT_EQ(t->time - Now(), timeMinusNow) << hex;
  }
}

TEST_F(TargetTest, ServerRecordLongAgeAndOtherKinds) {
  MutexLock lock(g_targetRegistry.mutex);
  Target* t = g_targetRegistry.GetOrCreate(2);
  std::strcpy(t->name, "UNTOUCHED");
  // Long age 5 s, 1 W 2 S, no static part.
  const std::vector<uint8_t> full = Hex("01 0500000000000000 C0BDF0FF 807BE1FF 07 E803 2823 8C23 0000 00 05 00");
  size_t pos = 0;
  EXPECT_TRUE(t->ReadServerRecord(full, pos, proj_, false));
  EXPECT_EQ(pos, full.size());
  // The eight-byte age moves the fields behind it but not their order. Both coordinates are
  // negative here, for west and south.
  EXPECT_EQ(std::make_tuple(t->time, t->lon, t->lat, t->sog, t->navStatus),
            std::make_tuple(Now() - 5, -1000000, -2000000, uint16_t{1000}, uint8_t{5}));
  EXPECT_STREQ(t->name, "UNTOUCHED");

  // Age only (kind 2): the time moves, the position stays.
  const std::vector<uint8_t> ageOnly = Hex("02 2C01 00");
  pos = 0;
  EXPECT_TRUE(t->ReadServerRecord(ageOnly, pos, proj_, true));
  // Kind, two bytes of age and the byte that says no static part follows make four.
  EXPECT_EQ(pos, 4u);
  EXPECT_EQ(t->time, Now() - 300);
  EXPECT_EQ(t->lon, -1000000);

  // No position, static without voyage: the voyage fields stay.
  t->imo = 1234567;
  // Kind 0 means no position. The call sign has length 0, the name is "ABC", and the last byte
  // says that no voyage part follows, so the IMO number set above must survive.
  const std::vector<uint8_t> staticOnly = Hex("00 01 0A00 0200 0100 0300 00 03 414243 1E 00 00");
  pos = 0;
  EXPECT_TRUE(t->ReadServerRecord(staticOnly, pos, proj_, true));
  EXPECT_EQ(pos, staticOnly.size());
  EXPECT_EQ(std::make_tuple(t->length, t->width, std::string(t->callSign), std::string(t->name), t->shipType, t->imo),
            std::make_tuple(uint16_t{10}, uint16_t{2}, std::string(""), std::string("ABC"), uint8_t{30}, 1234567u));
}

TEST_F(TargetTest, LocalReportsYoungerThanThirtySecondsWinOverTheServer) {
  MutexLock lock(g_targetRegistry.mutex);
  Target* t = g_targetRegistry.GetOrCreate(413999999);
  t->origin = 0x11;
  // Origin 0x11 marks the record as local, and the report is 10 s old, well inside the 30 s.
  t->UpdatePosition(false, Now() - 10, kLon, kLat60, proj_);
  const std::vector<uint8_t> bytes = ShortRecord();

  size_t pos = 0;
  // False says that the server's position was not taken, not that the record was bad: pos still
  // moves past it, so a caller can go on with the next one.
  EXPECT_FALSE(t->ReadServerRecord(bytes, pos, proj_, true));
  EXPECT_EQ(pos, bytes.size());
  EXPECT_EQ(std::make_tuple(t->lat, t->lon, t->origin), std::make_tuple(kLat60, kLon, uint8_t{0x11}));
  EXPECT_STREQ(t->name, "PEARL STAR 123456");  // the static part still counts

  // The report was 10 s old and is now exactly 30 s old, which is no longer young enough to win.
  AdvanceS(20);  // the local report is now 30 s old
  pos = 0;
  EXPECT_TRUE(t->ReadServerRecord(bytes, pos, proj_, true));
  EXPECT_EQ(std::make_tuple(t->lat, t->lon, t->origin), std::make_tuple(31250000, 121500000, uint8_t{0x12}));
  pos = 0;
  EXPECT_TRUE(t->ReadServerRecord(bytes, pos, proj_, true));  // server data: always taken

  t->origin = 0x11;  // a local report
  t->UpdatePosition(false, Now(), kLon, kLat60, proj_);
  pos = 0;
  EXPECT_FALSE(t->ReadServerRecord(bytes, pos, proj_, true));
  // A local report dated ahead of the clock also counts as young. After the 40 s below it is 35 s
  // old, and the server wins again.
  t->UpdatePosition(false, Now() + 5, kLon, kLat60, proj_);  // dated in the future
  pos = 0;
  EXPECT_FALSE(t->ReadServerRecord(bytes, pos, proj_, true));
  AdvanceS(40);
  pos = 0;
  EXPECT_TRUE(t->ReadServerRecord(bytes, pos, proj_, true));
}

TEST_F(TargetTest, TruncatedServerRecordChangesNothingAndEndsTheData) {
  const std::vector<uint8_t> bytes = ShortRecord();
  MutexLock lock(g_targetRegistry.mutex);
  Target* t = g_targetRegistry.GetOrCreate(3);
  FillStatic(*t);
  const Target before(*t);
  // Tries each cut from 0 to 94 bytes. From 22 on the position part is complete, and it still must
  // not be applied, so the whole record has to be parsed before anything is stored.
  for (size_t n = 0; n < bytes.size(); ++n) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    size_t pos = 0;
    EXPECT_FALSE(t->ReadServerRecord(cut, pos, proj_, true)) << n;
    // A failed read moves pos to the end of the data, so a loop over several records stops instead
    // of trying the same bytes again.
    EXPECT_EQ(pos, n);
    EXPECT_EQ(DynamicFields(*t), DynamicFields(before)) << n;
    EXPECT_EQ(StaticFields(*t), StaticFields(before)) << n;
  }
  EXPECT_TRUE(sink_.Take().empty());

  // Two records in a row: the second starts where the first ended.
  std::vector<uint8_t> two = bytes;
  two.insert(two.end(), bytes.begin(), bytes.end());
  size_t pos = 0;
  EXPECT_TRUE(t->ReadServerRecord(two, pos, proj_, true));
  EXPECT_EQ(pos, bytes.size());
  // The position 191 is brought back to the size, 190.
  pos = two.size() + 1;  // a position past the end reads nothing
  EXPECT_FALSE(t->ReadServerRecord(two, pos, proj_, true));
  EXPECT_EQ(pos, two.size());
}

TEST(TargetCopyTest, CopyOwnsItsTrackAndResetGivesInitialValues) {
  Target a(4);
  a.track = std::make_unique<Track>();
  a.track->Append(1, 2, 3);
  // The track is held by a unique_ptr, so a copy needs a Track of its own; the check compares both
  // the address and the content.
  Target b(a);
  ASSERT_NE(b.track, nullptr);
  EXPECT_NE(b.track.get(), a.track.get());
  EXPECT_EQ(b.track->points()[0].y, 3);
  Target c;
  c.track = std::make_unique<Track>();
  // Copying from a target without a track must also remove the one already there, or old points
  // would stay under the new ship.
  c.CopyFrom(Target(8));
  EXPECT_EQ(c.track, nullptr);
  b.Reset();
  EXPECT_EQ(std::make_tuple(b.mmsi, b.lat, b.navStatus, b.imo, b.x, b.dayStart),
            std::make_tuple(0u, kUnknownMicroDeg, uint8_t{15}, kNoMmsi, kUnsetValue, int64_t{-1}));
  EXPECT_EQ(b.track, nullptr);
}

}  // namespace
}  // namespace Velmar
