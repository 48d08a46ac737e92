/*
 * Feeds AIS and NMEA sentences to the dispatcher and checks which shared state changes: the own
 * ship in g_ownShip, or the targets and aids to navigation in g_targetRegistry. Sentences go in
 * through the fixture's Feed, or as raw bytes through a SentenceBuffer whose callback is
 * DispatchFrame. Age rules are tested by moving the clock with AdvanceS between reports, so the
 * order of feeds and advances is part of each such test. The server record tests call
 * AtoNRecord::ReadServerRecord directly on byte vectors. Both globals outlive a single feed, so a
 * test that replays input in rounds resets them first.
 */
#include "nav/input_dispatcher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nav/own_ship.h"
#include "nav/sentence_buffer.h"
#include "nav/target_registry.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/own_ship_fixture.h"

namespace Velmar {
namespace {

using test::AisPayload;
using test::AisSentence;
using test::PositionPayload;
using test::WithChecksum;

constexpr uint32_t kOwnMmsi = 211000001;
constexpr uint32_t kOther = 244000002;

// Positions in the AIS unit of 1/10000 minute: 53.5 N 9.9 E and a little east.
constexpr int32_t kLat = 32100000;
constexpr int32_t kLon = 5940000;

// With the defaults, two reports differ just in kind and MMSI, so a test can show that VDO or VDM
// alone decides where a report goes. Passing another longitude makes a move visible.
std::string Position(const char* kind, uint32_t mmsi, int32_t lon = kLon, int32_t lat = kLat) {
  return AisSentence(PositionPayload(mmsi, 0, 52, lon, lat, 900, 91), kind);
}

// 53 30.0000 N 009 54.6000 E, 8.4 kn.
std::string Rmc() { return WithChecksum('$', "GPRMC,120000,A,5330.0000,N,00954.6000,E,8.4,92.5,110624,,,A"); }
// The HDOP is passed as text and lands in the sentence unchanged, so a test can hit the accuracy
// limit exactly.
std::string Gga(const char* hdop) {
  return WithChecksum('$', std::string("GPGGA,120000,5330.0000,N,00954.6000,E,1,09,") + hdop + ",12.0,M,30.1,M,,");
}

std::string Type5(uint32_t mmsi, const char* name) { return test::StaticVoyageSentences(mmsi, name); }

// Builds the message field by field, and the widths must add up to the 272 bits of a type 21
// without name extension: 219 up to the latitude and 53 after it. The name takes 20 characters of
// 6 bits.
std::string Type21(uint32_t mmsi) {
  AisPayload p;
  p.U(21, 6).U(0, 2).U(mmsi, 30).U(14, 5).Text("FAIRWAY BUOY", 20).U(1, 1).S(kLon, 28).S(kLat, 27);
  p.U(1, 9).U(1, 9).U(1, 6).U(1, 6).U(7, 4).U(20, 6).U(0, 1).Zeros(8).U(0, 3).U(0, 1);
  return AisSentence(p);
}

using DispatcherTest = test::OwnShipTest;

// Searches without taking the registry mutex, with the compile-time lock check turned off. That
// holds just while no other thread changes the registry, and the pointer is not to be kept across
// further feeds.
Target* Registered(uint32_t mmsi) NO_THREAD_SAFETY_ANALYSIS { return g_targetRegistry.Find(mmsi); }

TEST_F(DispatcherTest, OwnVesselReportMovesTheOwnShipOnly) {
  Feed(Position("VDO", kOwnMmsi));
  EXPECT_EQ(g_ownShip.state.load(), OwnShip::kFromAis);
  const Target own = Own();
  EXPECT_EQ(own.mmsi, kOwnMmsi);
  // AIS units become microdegrees by a factor of 5/3: 32100000 / 600000 = 53.5 degrees, stored as
  // 53500000.
  EXPECT_EQ(own.lat, 53500000);
  EXPECT_EQ(own.lon, 9900000);
  EXPECT_EQ(own.origin, 0x11);
  EXPECT_EQ(own.time, Now());
  EXPECT_EQ(g_ownShip.lastOwnAisTime.load(), Now());
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_TRUE(g_targetRegistry.targets.empty());
}

// The two sources report different longitudes, 9.90 degrees from AIS and 9 54.6' = 9.91 from RMC,
// so the longitude tells which one placed the ship. RMC arrives 10, 30 and 31 s after the VDO, and
// just the last is accepted: the age must exceed 30 s.
TEST_F(DispatcherTest, GpsTakesOverThirtySecondsAfterTheLastOwnVesselReport) {
  Feed(Position("VDO", kOwnMmsi));
  AdvanceS(10);
  Feed(Rmc());
  EXPECT_EQ(g_ownShip.state.load(), OwnShip::kFromAis);
  EXPECT_EQ(Own().lon, 9900000);
  AdvanceS(20);  // 30 s: not yet
  Feed(Rmc());
  EXPECT_EQ(g_ownShip.state.load(), OwnShip::kFromAis);
  AdvanceS(1);
  Feed(Rmc());
  EXPECT_EQ(g_ownShip.state.load(), OwnShip::kFromGps);
  const Target own = Own();
  EXPECT_EQ(own.lon, 9910000);
  EXPECT_EQ(own.origin, 0x21);
  EXPECT_EQ(own.epfd, 1);
  EXPECT_EQ(std::string(g_ownShip.talker, 2), "GP");
}

TEST_F(DispatcherTest, BoardedTargetReportsMoveBothButStaticDataOnlyTheRegistry) {
  Feed(Position("VDM", kOther));
  {
    // The block releases the registry mutex before UseTargetAsOwnShip is called.
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.pickedMmsi = kOther;
  }
  ASSERT_EQ(UseTargetAsOwnShip(true, false), kBoarded);
  AdvanceS(5);
  // 6000 units are 0.6 minutes or 0.01 degrees, which takes 9900000 to 9910000 in both records.
  Feed(Position("VDM", kOther, kLon + 6000));
  const Target own = Own();
  EXPECT_EQ(own.lon, 9910000);
  EXPECT_EQ(own.mmsi, kOther);
  // A boarded target's VDM counts as an own-vessel report here, so it also restarts the wait
  // before GPS may take over.
  EXPECT_EQ(g_ownShip.lastOwnAisTime.load(), Now());
  {
    MutexLock lock(g_targetRegistry.mutex);
    EXPECT_EQ(g_targetRegistry.Find(kOther)->lon, 9910000);
  }
  Feed(Type5(kOther, "PILOT BOARDED"));
  // Static data stops at the registry: the own record's name stays empty although its MMSI matches
  // the report.
  EXPECT_STREQ(Own().name, "");
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_STREQ(g_targetRegistry.Find(kOther)->name, "PILOT BOARDED");
}

// A ship's part B gives its size; an auxiliary craft's (MMSI 98XXXYYYY)
// carries its mother ship's MMSI there and leaves the craft's size unknown.
TEST_F(DispatcherTest, AnAuxiliaryCraftsPartBGivesTheRegistryNoSize) {
  Feed("!AIVDM,1,1,,A,H42O55lti4hhhilD3nink000?050,0*40");
  Feed("!AIVDM,1,1,,A,H>WJPBU2000N`6wgg00000`IaC90,0*55");
  MutexLock lock(g_targetRegistry.mutex);
  const Target* ship = g_targetRegistry.Find(271041815);
  const Target* craft = g_targetRegistry.Find(980852810);
  ASSERT_NE(ship, nullptr);
  ASSERT_NE(craft, nullptr);
  EXPECT_EQ(std::tie(ship->length, ship->width), std::make_tuple(uint16_t{150}, uint16_t{50}));
  EXPECT_EQ(std::tie(craft->length, craft->width, craft->left, craft->trail),
            std::make_tuple(uint16_t{0}, uint16_t{0}, uint16_t{0}, uint16_t{0}));
  // The ship type comes from the same part B, so the zero sizes above mean the dimensions were
  // held back, not that the sentence was dropped.
  EXPECT_EQ(craft->shipType, 66);
}

// Three inputs are meant: a long-range position report, a heading sentence and a rate of turn
// marked invalid. The RMC goes first so that there is a placed own ship they could disturb.
TEST_F(DispatcherTest, LongRangeHeadingAndInvalidRotChangeNothing) {
  Feed(Rmc());
  const Target before = Own();
  AisPayload p;  // type 27
  p.U(27, 6).U(0, 2).U(kOther, 30).U(1, 1).U(0, 1).U(0, 4).S(5941, 18).S(3210, 17).U(10, 6).U(90, 9).U(0, 1).U(0, 1);
  Feed(AisSentence(p));
  Feed(WithChecksum('$', "HEHDT,93.1,T"));
  Feed(WithChecksum('$', "HEROT,-2.4,V"));
  const Target after = Own();
  EXPECT_EQ(std::tie(after.lat, after.lon, after.heading, after.rot, after.sog),
            std::tie(before.lat, before.lon, before.heading, before.rot, before.sog));
  {
    MutexLock lock(g_ownShip.mutex);
    // A zero time shows that the sentence with status V was not stored at all, not even as a stale
    // value.
    EXPECT_EQ(g_ownShip.rotSentenceTime, 0);
  }
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_TRUE(g_targetRegistry.targets.empty());
  EXPECT_TRUE(g_targetRegistry.atons.empty());
}

// RMC carries no HDOP, so its accuracy flag rests on the value kept from the last GGA. 12.5 clears
// the flag and 10.0 sets it, so the limit itself still counts as accurate, and so does the initial
// 0. Each GGA needs a following RMC before the flag is checked.
TEST_F(DispatcherTest, RmcAccuracyFollowsTheLastGgaHdop) {
  Feed(Rmc());
  EXPECT_EQ(Own().accuracy, 1);  // no GGA yet: HDOP 0
  Feed(Gga("12.5"));
  {
    MutexLock lock(g_ownShip.mutex);
    EXPECT_EQ(g_ownShip.satellitesInUse, 9);
    EXPECT_EQ(g_ownShip.satellitesTime, Now());
  }
  Feed(Rmc());
  EXPECT_EQ(Own().accuracy, 0);
  Feed(Gga("10.0"));
  Feed(Rmc());
  EXPECT_EQ(Own().accuracy, 1);
}

TEST_F(DispatcherTest, ValidRotSentenceIsStoredWithItsTime) {
  Feed(WithChecksum('$', "HEROT,-2.4,A"));
  MutexLock lock(g_ownShip.mutex);
  EXPECT_FLOAT_EQ(g_ownShip.rotSentenceDegPerMin, -2.4f);
  EXPECT_EQ(g_ownShip.rotSentenceTime, Now());
  // A rate of turn alone does not give the own ship a position source.
  EXPECT_EQ(g_ownShip.state.load(), OwnShip::kNoData);
}

// Bytes as a source delivers them, through a sentence buffer into the
// dispatcher, as the program runs them.
void FeedBytes(const std::string& bytes) {
  // The buffer lives for one call, so an unfinished sentence cannot join bytes of the next call.
  // Input that must meet in one buffer has to be passed as one string.
  SentenceBuffer buffer([](std::string_view f) { DispatchFrame(f); });
  buffer.Append(bytes);
}

// Positions without their hemisphere letters, with minutes of 60 or more or
// beyond 90 and 180 degrees place no own ship, and move none that has a fix;
// a cut-off sentence before a good RMC does not keep it from the own ship.
// The good fix: 38 58.2' N = 38.97, 76 28.2' W = -76.47 degrees.
TEST_F(DispatcherTest, MalformedPositionsPlaceNoOwnShip) {
  const std::string good = WithChecksum('$', "GPRMC,120000.00,A,3858.2000,N,07628.2000,W,8.5,10.0,131226,,,A");
  // Each entry fills the four position fields that RMC and GGA share, so every fault is tried in
  // both sentences. 9000.0001 is just past 90 degrees, and 3875.0000 has 75 minutes.
  const char* positions[] = {
      "3858.2000,,07628.2000,",   "3858.2000,N,07628.2000,",  "3858.2000,,07628.2000,W",
      "3858.2000,n,07628.2000,x", "3875.0000,N,07628.2000,W", "3858.2000,N,07660.0000,W",
      "9000.0001,N,07628.2000,W", "3858.2000,N,18000.0001,W", "9100.0000,S,18100.0000,E",
  };
  for (const char* position : positions) {
    const std::string bad[] = {
        WithChecksum('$', std::string("GPRMC,120000.00,A,") + position + ",8.5,10.0,131226,,,A") + "\r\n",
        WithChecksum('$', std::string("GPGGA,120000.00,") + position + ",1,08,0.9,10.0,M,-34.0,M,,") + "\r\n",
    };
    for (const std::string& s : bad) {
      // Each round ends with a GPS fix, which would hide whether the bad sentence had placed the
      // ship.
      ResetOwnShip();
      FeedBytes(s);
      EXPECT_EQ(g_ownShip.state.load(), OwnShip::kNoData) << s;
      EXPECT_EQ(Own().lat, kUnknownMicroDeg) << s;
      FeedBytes(good + "\r\n");
      // The second that passes here makes a later write visible in the record's time even if the
      // position stayed the same.
      AdvanceS(1);
      FeedBytes(s + WithChecksum('$', "GPVTG,10.0,T,,M,8.5,N,,K") + "\r\n");
      EXPECT_EQ(g_ownShip.state.load(), OwnShip::kFromGps) << s;
      const Target own = Own();
      EXPECT_EQ(own.lat, 38970000) << s;
      EXPECT_EQ(own.lon, -76470000) << s;
      EXPECT_EQ(own.time, Now() - 1) << s;  // not even the VTG moved it
    }
  }
  // The second cut has no line end, so the good sentence's '$' follows it directly and must start
  // a new frame.
  const std::string cuts[] = {"$GPRMC,120000.00,A,3858.20\r\n", "$GPRMC,120000.00,A,3858.20", "!AIVDM,\r\n"};
  for (const std::string& cut : cuts) {
    ResetOwnShip();
    FeedBytes(cut + good + "\r\n");
    EXPECT_EQ(g_ownShip.state.load(), OwnShip::kFromGps) << cut;
    EXPECT_EQ(Own().lat, 38970000) << cut;
    EXPECT_EQ(Own().lon, -76470000) << cut;
  }
}

// A full server record of an aid to navigation, optionally cut short.
std::vector<uint8_t> ServerAtoN(const std::string& name) {
  // Numbers are little-endian: after the first byte, 0500 is an age of 5 s, a0585f03 is latitude
  // 56580256 and 60f09600 is longitude 9891936. One byte holds the name's length, so a name may
  // have at most 255 characters.
  std::vector<uint8_t> b = test::Hex("01 0500 0E 01 a0585f03 60f09600 0a00 0a00 0500 0500 07 00 00 00");
  b.push_back(static_cast<uint8_t>(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  return b;
}

TEST_F(DispatcherTest, ServerAtoNRecordYieldsToFreshLocalReports) {
  Feed(Type21(992110001));
  AtoNRecord local;
  {
    MutexLock lock(g_targetRegistry.mutex);
    local = *g_targetRegistry.FindAtoN(992110001);
  }
  EXPECT_EQ(local.source, 1);
  EXPECT_EQ(local.name, "FAIRWAY BUOY");
  EXPECT_EQ(local.lat, 53500000);

  const std::vector<uint8_t> rec = ServerAtoN("SERVER BUOY");
  AdvanceS(10);
  // The record is read into a copy, so the registry's own entry stays as the type 21 report left
  // it.
  AtoNRecord a = local;
  size_t pos = 0;
  EXPECT_FALSE(a.ReadServerRecord(rec, pos, proj_));
  EXPECT_EQ(pos, rec.size());  // skipped, yet consumed
  EXPECT_EQ(a.name, "FAIRWAY BUOY");

  AdvanceS(20);
  pos = 0;
  // The same bytes refused at 10 s are accepted once the local report is 30 s old. The position
  // starts at 0 again because the first read moved it to the end.
  EXPECT_TRUE(a.ReadServerRecord(rec, pos, proj_));
  EXPECT_EQ(pos, rec.size());
  EXPECT_EQ(a.source, 2);
  EXPECT_EQ(a.name, "SERVER BUOY");
  // The record is dated by its age, 5 s before now, not by its arrival.
  EXPECT_EQ(a.time, Now() - 5);
  EXPECT_EQ(a.lat, 56580256);
  EXPECT_EQ(a.lon, 9891936);
  EXPECT_EQ(a.length, 10);
}

TEST_F(DispatcherTest, TruncatedServerAtoNRecordChangesNothing) {
  const std::vector<uint8_t> rec = ServerAtoN("SERVER BUOY");
  // The cuts leave nothing, half of the two-byte age, part of the fixed fields, and a name one
  // character short.
  for (const size_t cut : {size_t{0}, size_t{2}, size_t{20}, rec.size() - 1}) {
    AtoNRecord a;
    a.name = "KEPT";
    const std::vector<uint8_t> part(rec.begin(), rec.begin() + static_cast<long>(cut));
    size_t pos = 0;
    EXPECT_FALSE(a.ReadServerRecord(part, pos, proj_)) << cut;
    // A failed read still moves to the end of the input, so no reader picks up in the middle of a
    // broken record.
    EXPECT_EQ(pos, part.size());
    EXPECT_EQ(a.name, "KEPT");
    EXPECT_EQ(a.source, 0);
  }
  // Age-only and empty records are short and whole.
  for (const auto& bytes : {test::Hex("02 0300"), test::Hex("00")}) {
    AtoNRecord a;
    size_t pos = 0;
    EXPECT_TRUE(a.ReadServerRecord(bytes, pos, proj_));
    EXPECT_EQ(pos, bytes.size());
    EXPECT_EQ(a.source, 2);
  }
}

std::string ReadLog(const char* name) {
  // Binary mode keeps the line ends as they are in the file. A file that cannot be opened gives an
  // empty string, which the caller has to check.
  std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/tests/nav/data/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the navigation state holds, as text.
std::string Fingerprint() NO_THREAD_SAFETY_ANALYSIS {
  std::ostringstream out;
  const Target own = test::OwnShipTest::Own();
  out << "own " << int(g_ownShip.state.load()) << ' ' << own.mmsi << ' ' << own.lat << ' ' << own.lon << ' ' << own.sog
      << ' ' << own.cog << ' ' << own.name << '\n';
  // Targets and aids are written in registry order, so two states match just when their entries
  // were also added in the same order.
  MutexLock lock(g_targetRegistry.mutex);
  for (const auto& t : g_targetRegistry.targets) {
    out << "target " << t->mmsi << ' ' << t->lat << ' ' << t->lon << ' ' << t->sog << ' ' << t->cog << ' ' << t->heading
        << ' ' << t->name << ' ' << t->destination << '\n';
  }
  for (const auto& a : g_targetRegistry.atons) out << "aton " << a->mmsi << ' ' << a->lat << ' ' << a->name << '\n';
  return out.str();
}

TEST_F(DispatcherTest, RealLogGivesTheSameStateInAnyChunks) {
  const std::string log = ReadLog("ais-nmea-type6-fid55.log");
  ASSERT_FALSE(log.empty());
  auto run = [&](unsigned seed) {
    ResetOwnShip();
    Empty();
    SentenceBuffer buffer([](std::string_view f) { DispatchFrame(f); });
    std::mt19937 rng(seed);
    for (size_t i = 0; i < log.size();) {
      // Seed 0 passes the whole log at once; the others cut it into pieces of 1 to 97 bytes, the
      // same ones on each run. The last step may overshoot the end, where substr shortens the
      // piece.
      const size_t n = seed == 0 ? log.size() : 1 + rng() % 97;
      buffer.Append(std::string_view(log).substr(i, n));
      i += n;
    }
    return Fingerprint();
  };
  const std::string whole = run(0);
  // Without a target in the text, the comparisons below could pass on states that are equally
  // empty.
  EXPECT_NE(whole.find("target "), std::string::npos);
  for (const unsigned seed : {1u, 2u, 3u}) EXPECT_EQ(run(seed), whole) << seed;

  // The own vessel's VDO reports position the own ship and make no target.
  EXPECT_EQ(g_ownShip.state.load(), OwnShip::kFromAis);
  const uint32_t own = Own().mmsi;
  EXPECT_NE(own, 0u);
  EXPECT_EQ(Registered(own), nullptr);
}

}  // namespace
}  // namespace Velmar
