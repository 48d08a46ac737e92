/*
 * Feeds complete AIS sentences to AisDecoder::Decode and checks the result code it returns
 * together with the record that the matching accessor then gives. Some inputs are fixed sentences
 * with expected values worked out apart from the decoder; others are built bit by bit with
 * AisPayload, armoured into characters and wrapped into sentences, so that a test can choose where
 * a message is cut or how many fill bits it declares. The Fields overloads turn a record into a
 * tuple, so one comparison covers many members. A decoder keeps its last records and its waiting
 * first fragments from one call to the next, so wherever a test shares one decoder, the order of
 * its Decode calls is part of the test.
 */
#include "nav/ais_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "tests/support/nav_sentences.h"

namespace Velmar {
namespace {

using test::AisPayload;
using test::AisSentence;
using test::WithChecksum;

// Leaves out rotCentiDegPerSExact, a float that needs a tolerant comparison, and rotSent; tests
// that care about those two check them separately. A field added to the record is not compared
// until it is added here as well.
auto Fields(const AisPositionReport& r) {
  return std::make_tuple(r.vdm, r.mmsi, r.navStatus, r.rotCentiDegPerS, r.sogMmPerS, r.accuracy, r.lonMicroDeg,
                         r.latMicroDeg, r.cogCentiDeg, r.headingCentiDeg, r.timeStampS);
}
// The text members are wrapped in std::string so that the tuple compares characters. Passed as
// they are, char arrays would decay to pointers in make_tuple and two equal texts at different
// addresses would differ.
auto Fields(const AisStaticVoyageReport& r) {
  return std::make_tuple(r.vdm, r.mmsi, r.imo, std::string(r.callSign), std::string(r.name), r.shipType, r.lengthDm,
                         r.beamDm, r.toPortDm, r.toSternDm, r.epfd, r.etaMonth, r.etaDay, r.etaHour, r.etaMinute,
                         r.draughtMm, std::string(r.destination), r.dte);
}
auto Fields(const AisClassBReport& r) {
  return std::make_tuple(r.vdm, r.mmsi, r.sogMmPerS, r.accuracy, r.lonMicroDeg, r.latMicroDeg, r.cogCentiDeg,
                         r.headingCentiDeg, r.timeStampS);
}
// Joins the position fields of a class B report with the static ones, in the order in which the
// expected records below are easiest to check against a type 19 layout.
auto Fields(const AisExtendedClassBReport& r) {
  return std::make_tuple(r.vdm, r.mmsi, r.sogMmPerS, r.accuracy, r.lonMicroDeg, r.latMicroDeg, r.cogCentiDeg,
                         r.headingCentiDeg, r.timeStampS, std::string(r.name), r.shipType, r.lengthDm, r.beamDm,
                         r.toPortDm, r.toSternDm, r.epfd, r.dte);
}
// Has no vdm entry, unlike the vessel reports above, so a test using this tuple says nothing about
// whether the sentence was VDM or VDO.
auto Fields(const AisAtoNReport& r) {
  return std::make_tuple(r.mmsi, r.aidType, std::string(r.name), r.accuracy, r.lonMicroDeg, r.latMicroDeg, r.lengthDm,
                         r.beamDm, r.toPortDm, r.toSternDm, r.epfd, r.timeStampS, r.offPosition, r.virtualAid,
                         r.assignedMode, std::string(r.nameExtension));
}
auto Fields(const AisLongRangeReport& r) {
  return std::make_tuple(r.mmsi, r.accuracy, r.navStatus, r.lonMicroDeg, r.latMicroDeg, r.sogMmPerS, r.cogCentiDeg,
                         r.gnssStatus);
}

// Real sentences. Expected values were worked out from the bit fields by a
// separate calculation: positions x 100 / 60, SOG x 185200 / 3600 and ROT
// r^2 / 22.401289 x 100 / 60, all rounded half away from zero.
TEST(AisDecoderTest, GoldenPositionReports) {
  // The expected record stops before rotCentiDegPerSExact and rotSent, which Fields does not read;
  // the exact rate of turn stands beside it as rotExact. Example for -127: 127 x 127 / 22.401289 =
  // 720.003 degrees per minute, x 100 / 60 = 1200.005, with the sign put back.
  struct Case {
    std::string sentence;
    AisPositionReport want;
    float rotExact;
  } cases[] = {
      // ROT -127: -1200; SOG 12.3 kn.
      {"!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A",
       {1, 371798000, 0, -1200, 6328, 1, -123395383, 48381633, 22400, 21500, 33},
       -1200.00535f},
      // ROT -128 (not available) and heading 511 (not available).
      {"!AIVDM,1,1,,A,16SteH0P00Jt63hHaa6SagvJ087r,0*42",
       {1, 440348000, 0, 0, 0, 0, -70758200, 43080150, 9340, 51100, 13},
       0.0f},
      {"!AIVDM,1,1,,B,25Cjtd0Oj;Jp7ilG7=UkKBoB0<06,0*60",
       {1, 356302000, 0, 1200, 7151, 0, -71626143, 40392358, 8770, 9100, 41},
       1200.00535f},
      {"!AIVDM,1,1,,A,38Id705000rRVJhE7cl9n;160000,0*40",
       {1, 563808000, 5, 0, 0, 1, -76327533, 36910000, 25200, 35200, 35},
       0.0f},
  };
  for (const Case& c : cases) {
    AisDecoder d;
    // The result code is asserted first because it tells which record was filled. If decoding
    // failed, the accessor would show a record this sentence did not write, and the comparisons
    // below would mislead.
    ASSERT_EQ(d.Decode(c.sentence), AisDecoder::kPosition) << c.sentence;
    EXPECT_EQ(Fields(d.positionReport()), Fields(c.want)) << c.sentence;
    EXPECT_FLOAT_EQ(d.positionReport().rotCentiDegPerSExact, c.rotExact) << c.sentence;
  }
}

TEST(AisDecoderTest, GoldenStaticAndClassBReports) {
  AisDecoder d;
  // Type 5 in two fragments: usable after the first, complete after the second.
  ASSERT_EQ(d.Decode("!AIVDM,2,1,1,A,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0*1C"),
            AisDecoder::kStaticFirstPart);
  // State after the first fragment. Its 60 characters hold 360 bits and the destination starts at
  // bit 302, so nine whole destination characters have already arrived; even so the destination is
  // expected empty and dte 1 until the message is complete.
  AisStaticVoyageReport want{1, 351759000, 9134270, "3FOF8", "EVER DIADEM", 70, 2950, 320, 10, 700, 1,
                             5, 15,        14,      0,       12200,         "", 1};
  EXPECT_EQ(Fields(d.staticVoyageReport()), Fields(want));
  EXPECT_TRUE(d.hasPendingFragment());
  ASSERT_EQ(d.Decode("!AIVDM,2,2,1,A,88888888880,2*25"), AisDecoder::kStaticVoyage);
  // The destination keeps its padding spaces, whereas the ship name goes through the stricter
  // clean-up and loses them. The 20 characters have to be written out in full here for the
  // comparison to hold.
  std::strcpy(want.destination, "NEW YORK            ");  // only cut at '@'
  want.dte = 0;
  EXPECT_EQ(Fields(d.staticVoyageReport()), Fields(want));
  EXPECT_FALSE(d.hasPendingFragment());

  ASSERT_EQ(d.Decode("!AIVDM,1,1,,A,B52K>;h00Fc>jpUlNV@ikwpUoP06,0*4C"), AisDecoder::kClassB);
  // SOG 51 is one tenth of a knot: 1 x 185200 / 3600 = 51.4, rounded to 51 mm/s. Heading 51100 is
  // the raw 511, "not available", scaled like any other heading.
  EXPECT_EQ(Fields(d.classBReport()),
            Fields(AisClassBReport{1, 338087471, 51, 0, -74072132, 40684540, 7960, 51100, 49}));
  ASSERT_EQ(d.Decode("!AIVDO,1,1,,B,B5O6hr00<veEKmUaMFdEow`UWP06,0*4D"), AisDecoder::kClassB);
  EXPECT_EQ(Fields(d.classBReport()),
            Fields(AisClassBReport{0, 368161000, 2624, 1, -72233848, 39480925, 3490, 51100, 17}));

  // Type 19 as stations send it, in one sentence; the name loses its dots.
  ASSERT_EQ(d.Decode("!AIVDM,1,1,,B,C5N3SRgPEnJGEBT>NhWAwwo862PaLELTBJ:V00000000S0D:R220,0*0B"),
            AisDecoder::kExtendedClassB);
  EXPECT_EQ(Fields(d.extendedClassBReport()),
            Fields(AisExtendedClassBReport{1, 367059850, 4476, 0, -88810392, 29543695, 33590, 51100, 46, "CAPTJRIMES",
                                           70, 260, 80, 40, 210, 1, 0}));

  ASSERT_EQ(d.Decode("!AIVDM,1,1,,A,H42O55i18tMET00000000000000,2*6D"), AisDecoder::kStaticPartA);
  EXPECT_EQ(d.staticPartA().mmsi, 271041815u);
  EXPECT_STREQ(d.staticPartA().name, "PROGUY");
  EXPECT_EQ(d.staticPartA().vdm, 1);
  ASSERT_EQ(d.Decode("!AIVDM,1,1,,A,H42O55lti4hhhilD3nink000?050,0*40"), AisDecoder::kStaticPartB);
  // Has to stay a reference to the decoder's own record. The checks after the next Decode read the
  // auxiliary craft's values through it; a copy taken here would still show MMSI 271041815.
  const AisStaticPartB& b = d.staticPartB();
  EXPECT_EQ(std::make_tuple(b.vdm, b.mmsi, b.shipType, std::string(b.callSign), b.lengthDm, b.beamDm, b.toPortDm,
                            b.toSternDm),
            std::make_tuple(uint8_t{1}, 271041815u, uint8_t{60}, std::string("TC6163"), uint16_t{150}, uint16_t{50},
                            uint16_t{0}, uint16_t{150}));
  // An auxiliary craft (MMSI 98XXXYYYY) sends its mother ship's MMSI,
  // 677811401, where the dimensions go; read as A 323, B 105, C 19, D 9 it
  // would be a 428 m ship. Its dimensions are unknown.
  ASSERT_EQ(d.Decode("!AIVDM,1,1,,A,H>WJPBU2000N`6wgg00000`IaC90,0*55"), AisDecoder::kStaticPartB);
  EXPECT_EQ(std::make_tuple(b.vdm, b.mmsi, b.shipType, std::string(b.callSign), b.lengthDm, b.beamDm, b.toPortDm,
                            b.toSternDm),
            std::make_tuple(uint8_t{1}, 980852810u, uint8_t{66}, std::string(""), uint16_t{0}, uint16_t{0}, uint16_t{0},
                            uint16_t{0}));
}

TEST(AisDecoderTest, GoldenAidsToNavigationAndLongRangeReports) {
  AisDecoder d;
  // 258 bits in the first fragment are too few to decode it alone.
  EXPECT_EQ(d.Decode("!AIVDM,2,1,5,B,E1mg=5J1T4W0h97aRh6ba84<h2d;W:Te=eLvH50```q,0*46"), AisDecoder::kNone);
  ASSERT_EQ(d.Decode("!AIVDM,2,2,5,B,:D44QDlp0C1DU00,2*36"), AisDecoder::kAtoN);
  EXPECT_EQ(Fields(d.atonReport()), Fields(AisAtoNReport{123456789, 20, "CHINA ROSE MURPHY EX", 0, -122698592, 47920618,
                                                         100, 100, 50, 50, 1, 50, 0, 0, 0, "PRESS ALERT"}));

  // Expected both after the first fragment and after the whole message: the second one adds just 8
  // zero bits, which yield no name extension. What changes between the two calls is the result
  // code, from kAtoNFirstPart to kAtoN.
  const AisAtoNReport buoy{4000003, 30, "IBC G BUOY", 1, 126572227, 37414467, 40, 40, 20, 20, 1, 31, 0, 0, 0, ""};
  ASSERT_EQ(d.Decode("!AIVDM,2,1,8,B,E03l90w4Q1h3h1:WdPOwwwwwwwwlQdn`:e55020@@@gP0000000000000000,0*47"),
            AisDecoder::kAtoNFirstPart);
  EXPECT_EQ(Fields(d.atonReport()), Fields(buoy));
  ASSERT_EQ(d.Decode("!AIVDM,2,2,8,B,00,4*19"), AisDecoder::kAtoN);
  EXPECT_EQ(Fields(d.atonReport()), Fields(buoy));

  ASSERT_EQ(d.Decode("!AIVDM,1,1,,A,KCQ9r=hrFUnH7P00,0*41"), AisDecoder::kLongRange);
  EXPECT_EQ(Fields(d.longRangeReport()), Fields(AisLongRangeReport{236091959, 0, 3, -154201667, 87065000, 0, 0, 0}));
  // Long-range reports carry whole knots and whole degrees, so the factors are ten times those of
  // a position report: 57 knots x 1852000 / 3600 = 29323 mm/s, and 167 degrees becomes 16700.
  ASSERT_EQ(d.Decode("!AIVDM,1,1,,B,KC5E2b@U19PFdLbMuc5=ROv62<7m,0*16"), AisDecoder::kLongRange);
  EXPECT_EQ(Fields(d.longRangeReport()),
            Fields(AisLongRangeReport{206914217, 0, 2, 137023333, 4840000, 29323, 16700, 0}));
}

TEST(AisDecoderTest, ConvertsNotAvailableValuesAndRoundsHalfAwayFromZero) {
  // The first members are raw field values as sent: SOG in tenths of a knot, positions in 1/10000
  // minute, COG in tenths of a degree, heading in degrees. In the expected records MMSI 7 is the
  // one passed to PositionPayload, while accuracy 1 and second 30 are not arguments and come from
  // that helper.
  struct Case {
    int rot;
    uint32_t sog;
    int32_t lon, lat;
    uint32_t cog, heading;
    AisPositionReport want;
    float rotExact;
  } cases[] = {
      {-128,
       1023,
       181 * 600000,
       91 * 600000,
       3600,
       511,
       {1, 7, 0, 0, 52628, 1, 181000000, 91000000, 36000, 51100, 30},
       0},
      {-1, 1022, -1, 1, 3599, 359, {1, 7, 0, 0, 52576, 1, -2, 2, 35990, 35900, 30}, -0.0744005f},
      {1, 1, -3, 3, 0, 0, {1, 7, 0, 0, 51, 1, -5, 5, 0, 0, 30}, 0.0744005f},
      // 46.5003 rounds away from zero.
      {25,
       100,
       -108000000,
       -54000000,
       1800,
       180,
       {1, 7, 0, 47, 5144, 1, -180000000, -90000000, 18000, 18000, 30},
       46.5003f},
      {-25, 0, 0, 0, 0, 0, {1, 7, 0, -47, 0, 1, 0, 0, 0, 0, 30}, -46.5003f},
      {-127, 0, 0, 0, 0, 0, {1, 7, 0, -1200, 0, 1, 0, 0, 0, 0, 30}, -1200.00535f},
  };
  // "Not available" values of speed, position, course and heading are converted like real ones,
  // not zeroed: longitude 181 degrees gives 181000000, and SOG 1023 gives 1023 x 185200 / 3600 =
  // 52628. Code using the records has to compare against these scaled numbers. Rate of turn
  // differs: -128 gives 0 and is told apart by rotSent.
  for (const Case& c : cases) {
    AisDecoder d;
    const std::string s = AisSentence(test::PositionPayload(7, c.rot, c.sog, c.lon, c.lat, c.cog, c.heading));
    ASSERT_EQ(d.Decode(s), AisDecoder::kPosition) << s;
    EXPECT_EQ(Fields(d.positionReport()), Fields(c.want)) << "rot " << c.rot;
    EXPECT_NEAR(d.positionReport().rotCentiDegPerSExact, c.rotExact, 1e-4) << "rot " << c.rot;
    // Its 0 stands for "not available", which the report says.
    EXPECT_EQ(d.positionReport().rotSent, c.rot != -128) << "rot " << c.rot;
  }
  // Type 27: positions in tenths of a minute, SOG in knots, COG in degrees.
  AisPayload lr;
  // Fields in order: type, repeat indicator, MMSI, accuracy, one skipped bit, navigation status,
  // longitude, latitude, SOG, COG, GNSS status and a spare bit, 96 bits in all. A wrong width
  // would shift every field after it.
  lr.U(27, 6)
      .U(0, 2)
      .U(9, 30)
      .U(1, 1)
      .U(0, 1)
      .U(15, 4)
      .S(181 * 600, 18)
      .S(91 * 600, 17)
      .U(63, 6)
      .U(511, 9)
      .U(1, 1)
      .U(0, 1);
  AisDecoder d;
  ASSERT_EQ(d.Decode(AisSentence(lr)), AisDecoder::kLongRange);
  // One tenth of a minute is 1/600 degree, so 181 x 600 comes back as 181000000 microdegrees. The
  // speed 63 becomes 63 x 1852000 / 3600 = 32410 mm/s.
  EXPECT_EQ(Fields(d.longRangeReport()), Fields(AisLongRangeReport{9, 1, 15, 181000000, 91000000, 32410, 51100, 1}));
  AisPayload lr2;
  // The smallest steps either side of zero: 1000000 / 600 = 1666.67, which rounds to 1667 and, for
  // the negative longitude, to -1667 rather than -1666.
  lr2.U(27, 6).U(0, 2).U(9, 30).U(0, 2).U(0, 4).S(-1, 18).S(1, 17).U(1, 6).U(0, 9).U(0, 2);
  ASSERT_EQ(d.Decode(AisSentence(lr2)), AisDecoder::kLongRange);
  EXPECT_EQ(Fields(d.longRangeReport()), Fields(AisLongRangeReport{9, 0, 0, -1667, 1667, 514, 0, 0}));
}

// Builds a 424-bit type 5 message. The destination begins at bit 302 and the dte bit is bit 422,
// counted from 0; tests below choose their cutting points from these two numbers. Dimensions 100,
// 20, 10 and 12 m give length 1200 dm, beam 220, toPortDm 100 and toSternDm 200; draught 255
// becomes 25500 mm.
AisPayload Type5(std::string_view callSign, std::string_view name, std::string_view destination) {
  AisPayload p;
  p.U(5, 6).U(0, 2).U(412000001, 30).U(0, 2).U(9999999, 30).Text(callSign, 7).Text(name, 20).U(80, 8);
  p.U(100, 9).U(20, 9).U(10, 6).U(12, 6).U(3, 4).U(12, 4).U(31, 5).U(23, 5).U(59, 6).U(255, 8);
  p.Text(destination, 20).U(1, 1).U(0, 1);
  return p;
}

// A class B static report, part B, of MMSI 5: type 36, vendor "VENDOR",
// call sign "CS", dimensions 1, 2, 3 and 4 m.
AisPayload Type24PartB() {
  // Comes to 168 bits, 28 characters, of which the last six bits are zero filler after the
  // dimensions. Cutting off that last character is enough to have the message refused in the
  // bit-count test.
  AisPayload p;
  p.U(24, 6).U(0, 2).U(5, 30).U(1, 2).U(36, 8).Text("VENDOR", 7).Text("CS", 7).U(1, 9).U(2, 9).U(3, 6).U(4, 6);
  p.U(0, 6);
  return p;
}

// Comes to 312 bits. The dte bit is the 307th, so a cut after 306 bits, as in the bit-count test,
// loses it while keeping the dimensions and the epfd field.
AisPayload Type19(uint32_t mmsi, std::string_view name) {
  AisPayload p;
  p.U(19, 6).U(0, 2).U(mmsi, 30).U(0, 8).U(55, 10).U(1, 1).S(-600000, 28).S(600000, 27).U(900, 12).U(90, 9).U(12, 6);
  p.U(0, 4).Text(name, 20).U(37, 8).U(4, 9).U(6, 9).U(2, 6).U(1, 6).U(3, 4).U(0, 1).U(1, 1).U(0, 1).U(0, 4);
  return p;
}

// The fixed part is 272 bits, the last of them spare, and the name extension follows without
// padding, six bits per character. An empty extension therefore gives the shortest complete
// message.
AisPayload Type21(std::string_view name, std::string_view extension) {
  AisPayload p;
  p.U(21, 6).U(0, 2).U(992000001, 30).U(13, 5).Text(name, 20).U(1, 1).S(120 * 600000, 28).S(-30 * 600000, 27);
  p.U(1, 9).U(2, 9).U(3, 6).U(4, 6).U(7, 4).U(60, 6).U(1, 1).U(0, 8).U(0, 1).U(1, 1).U(1, 1).U(0, 1);
  p.Text(extension, static_cast<int>(extension.size()));
  return p;
}

// Splits a payload into two fragment sentences; the first fragment's padding
// bits are ones, which the joined message must not keep.
std::pair<std::string, std::string> Fragments(const AisPayload& p, int firstBits, char sequenceId = '3') {
  // Armoured writes the number of padding bits into these, so both strings must be built before
  // the AisSentence calls read them. With firstBits 301 the first string has 51 characters, 306
  // bits, and fill1 becomes 5. A sequenceId of 0 leaves the sequence field empty.
  int fill1 = 0;
  int fill2 = 0;
  const std::string a = p.Slice(0, firstBits).Armoured(fill1, '1');
  const std::string b = p.Slice(firstBits, p.bitCount() - firstBits).Armoured(fill2);
  return {AisSentence(a, fill1, 2, 1, sequenceId), AisSentence(b, fill2, 2, 2, sequenceId)};
}

TEST(AisDecoderTest, JoinsTwoFragmentsBitExactly) {
  const AisPayload voyage = Type5("AB-1 C", "  MV. SEA  STAR @@", "ROTTERDAM / NL  @X");
  // Shows the two text rules side by side: call sign and name lose punctuation, surplus spaces and
  // whatever follows '@', while the destination keeps its slash and trailing spaces and is just
  // cut at '@'.
  const AisStaticVoyageReport want{1,  412000001, 9999999, "AB1 C", "MV SEA STAR",      80, 1200, 220, 100, 200, 3, 12,
                                   31, 23,        59,      25500,   "ROTTERDAM / NL  ", 1};
  // Cuts on both sides of bit 302 and, apart from 302 itself and 298, at other places where the
  // first fragment also needs padding. 301 and 302 bits both fill 51 characters, so the pair shows
  // that the declared fill bits count when a first fragment is judged: 301 must not pass as 306.
  for (int firstBits : {298, 301, 302, 355, 371}) {
    AisDecoder d;
    const auto [first, second] = Fragments(voyage, firstBits);
    EXPECT_EQ(d.Decode(first), firstBits >= 302 ? AisDecoder::kStaticFirstPart : AisDecoder::kNone) << firstBits;
    ASSERT_EQ(d.Decode(second), AisDecoder::kStaticVoyage) << firstBits;
    EXPECT_EQ(Fields(d.staticVoyageReport()), Fields(want)) << firstBits;
  }

  // Type 19 also arrives in two fragments now and then.
  AisDecoder d;
  // 200 bits end inside the name, which runs from bit 143 to bit 263, so the name itself has to be
  // put together across the join. There is no first-part result for type 19; the first fragment
  // just waits.
  const auto [first, second] = Fragments(Type19(244000111, "NORTH@WIND"), 200, 0);
  EXPECT_EQ(d.Decode(first), AisDecoder::kNone);
  ASSERT_EQ(d.Decode(second), AisDecoder::kExtendedClassB);
  EXPECT_EQ(Fields(d.extendedClassBReport()),
            Fields(AisExtendedClassBReport{1, 244000111, 2829, 1, -1000000, 1000000, 9000, 9000, 12, "NORTH", 37, 100,
                                           30, 20, 60, 3, 1}));

  // Type 21 with a name extension, whole and in one sentence.
  const AisPayload aton = Type21("OUTER", "MARK NO 7");
  const AisAtoNReport atonWant{992000001, 13, "OUTER", 1,  120000000, -30000000, 30, 70,
                               30,        20, 7,       60, 1,         1,         1,  "MARK NO 7"};
  ASSERT_EQ(d.Decode(AisSentence(aton)), AisDecoder::kAtoN);
  EXPECT_EQ(Fields(d.atonReport()), Fields(atonWant));
  // The fixed part takes 272 of the 280 bits and leaves 8: the whole letter M and two bits of the
  // next character. Those two must not show up as text, yet must be kept, or the joined extension
  // would be wrong.
  const auto [a1, a2] = Fragments(aton, 280, '9');
  ASSERT_EQ(d.Decode(a1), AisDecoder::kAtoNFirstPart);
  EXPECT_STREQ(d.atonReport().nameExtension, "M");  // one whole character in 280 bits
  ASSERT_EQ(d.Decode(a2), AisDecoder::kAtoN);
  EXPECT_EQ(Fields(d.atonReport()), Fields(atonWant));
}

TEST(AisDecoderTest, EachSequenceIdentifierKeepsItsOwnWaitingMessage) {
  const AisPayload voyage = Type5("CALL", "NAME", "DEST");
  // Both pairs carry the same content and differ in the sequence identifier alone, so a wrong
  // pairing could be noticed by the result code but not by the record.
  const auto [first2, second2] = Fragments(voyage, 360, '2');
  const auto [first3, second3] = Fragments(voyage, 360, '3');
  const std::string position = "!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A";

  AisDecoder d;
  // A second fragment of another message yields nothing and leaves the
  // waiting one in place.
  EXPECT_EQ(d.Decode(first2), AisDecoder::kStaticFirstPart);
  EXPECT_EQ(d.Decode(second3), AisDecoder::kNone);
  EXPECT_TRUE(d.hasPendingFragment());
  EXPECT_EQ(d.Decode(second2), AisDecoder::kStaticVoyage);
  EXPECT_FALSE(d.hasPendingFragment());

  // Other sentences between the fragments do not disturb the waiting one.
  EXPECT_EQ(d.Decode(first3), AisDecoder::kStaticFirstPart);
  EXPECT_EQ(d.Decode(position), AisDecoder::kPosition);
  // The same position sentence with a wrong checksum. A refused sentence, too, must leave the
  // waiting fragment alone, which the next call proves.
  EXPECT_EQ(d.Decode("!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4B"), AisDecoder::kNone);
  EXPECT_EQ(d.Decode(second3), AisDecoder::kStaticVoyage);

  // Interleaved messages with different identifiers both complete, in either
  // order; a newer first fragment replaces the waiting one of its identifier.
  EXPECT_EQ(d.Decode(first2), AisDecoder::kStaticFirstPart);
  EXPECT_EQ(d.Decode(first3), AisDecoder::kStaticFirstPart);
  EXPECT_EQ(d.Decode(second2), AisDecoder::kStaticVoyage);
  EXPECT_EQ(d.Decode(second3), AisDecoder::kStaticVoyage);
  // A different message type under a third identifier, to show that completing one message neither
  // uses up nor overwrites the bits waiting for another.
  const auto [a1, a2] = Fragments(Type21("OUTER", "MARK NO 7"), 280, '4');
  EXPECT_EQ(d.Decode(first2), AisDecoder::kStaticFirstPart);
  EXPECT_EQ(d.Decode(a1), AisDecoder::kAtoNFirstPart);
  EXPECT_EQ(d.Decode(a2), AisDecoder::kAtoN);
  EXPECT_STREQ(d.atonReport().nameExtension, "MARK NO 7");
  // Replaces the type 5 fragment still waiting under identifier 2 since before the type 21
  // message. One second fragment then completes it, and the repeated one finds nothing, so the
  // replaced fragment was not kept in reserve.
  EXPECT_EQ(d.Decode(first2), AisDecoder::kStaticFirstPart);
  EXPECT_EQ(d.Decode(second2), AisDecoder::kStaticVoyage);
  EXPECT_EQ(d.Decode(second2), AisDecoder::kNone);  // nothing waits any more

  // A second fragment on another channel belongs to another message.
  int fill1 = 0;
  int fill2 = 0;
  // Built by hand because Fragments has no channel parameter. The tail sent on channel B must not
  // use up the head waiting from channel A, or the last of the three calls would fail.
  const std::string head = voyage.Slice(0, 360).Armoured(fill1);
  const std::string tail = voyage.Slice(360, voyage.bitCount() - 360).Armoured(fill2);
  EXPECT_EQ(d.Decode(test::AisSentence(head, fill1, 2, 1, '6', "VDM", 'A')), AisDecoder::kStaticFirstPart);
  EXPECT_EQ(d.Decode(test::AisSentence(tail, fill2, 2, 2, '6', "VDM", 'B')), AisDecoder::kNone);
  EXPECT_EQ(d.Decode(test::AisSentence(tail, fill2, 2, 2, '6', "VDM", 'A')), AisDecoder::kStaticVoyage);

  // An empty sequence field and '0' are the same identifier.
  const auto [firstNone, secondNone] = Fragments(voyage, 360, 0);
  const auto [first0, second0] = Fragments(voyage, 360, '0');
  EXPECT_EQ(d.Decode(firstNone), AisDecoder::kStaticFirstPart);
  EXPECT_EQ(d.Decode(second0), AisDecoder::kStaticVoyage);

  // A second fragment that leaves the message short still ends the wait.
  const auto [shortFirst, shortSecond] = Fragments(voyage.Slice(0, 400), 360, '5');
  // The message is cut to 400 bits: 360 here, enough for the first-part result, and 40 in the
  // second fragment. The joined 400 fall short of the full 424, so the second call yields kNone
  // but still clears the wait.
  EXPECT_EQ(d.Decode(shortFirst), AisDecoder::kStaticFirstPart);
  EXPECT_EQ(d.Decode(shortSecond), AisDecoder::kNone);
  EXPECT_FALSE(d.hasPendingFragment());
}

// Some transponders declare more fill bits than the padding: a full-length
// report whose characters carry every field is decoded all the same.
TEST(AisDecoderTest, FillBitsDoNotCutAFullLengthReport) {
  const AisPayload position = test::PositionPayload(7, 0, 100, 600000, 300000, 900, 90);
  const AisPayload classB = test::PositionPayload(7, 0, 100, 600000, 300000, 900, 90, 18);
  const AisPayload partB = Type24PartB();
  struct Case {
    AisPayload payload;
    int declaredFill;
    int result;
  } cases[] = {
      {position, 5, AisDecoder::kPosition},  // 28 characters, 5 fill bits
      {position, 1, AisDecoder::kPosition},
      {classB, 5, AisDecoder::kClassB},
      {partB, 4, AisDecoder::kStaticPartB},
      {position.Slice(0, 162), 0, AisDecoder::kNone},  // the characters do not carry it
      {position.Slice(0, 162), 5, AisDecoder::kNone},
  };
  for (const Case& c : cases) {
    int fill = 0;
    // The true padding count lands in fill and is deliberately not used; the sentence declares
    // declaredFill instead. For the position report, 28 characters hold 168 bits and declaring 5
    // leaves 163, yet every field is present in the characters.
    const std::string armoured = c.payload.Armoured(fill);
    const std::string s = test::AisSentence(armoured, c.declaredFill);
    AisDecoder d;
    EXPECT_EQ(d.Decode(s), c.result) << s;
  }
  AisDecoder d;
  int fill = 0;
  ASSERT_EQ(d.Decode(test::AisSentence(position.Armoured(fill), 5)), AisDecoder::kPosition);
  EXPECT_EQ(d.positionReport().latMicroDeg, 500000);
  EXPECT_EQ(d.positionReport().timeStampS, 30);

  // The same in the second fragment of a type 5 (424 bits in 71 characters).
  const AisPayload voyage = Type5("CALL", "NAME", "DEST");
  int fill1 = 0;
  int fill2 = 0;
  const std::string head = voyage.Slice(0, 360).Armoured(fill1);
  const std::string tail = voyage.Slice(360, voyage.bitCount() - 360).Armoured(fill2);
  // Makes sure the 64 remaining bits take 11 characters with 2 padding bits. Declaring 5 below
  // then leaves 421 bits by count, which would cut the end of the destination and the dte bit; the
  // dte check at the end shows that both are still read.
  ASSERT_EQ(fill2, 2);
  EXPECT_EQ(d.Decode(test::AisSentence(head, fill1, 2, 1, '1')), AisDecoder::kStaticFirstPart);
  ASSERT_EQ(d.Decode(test::AisSentence(tail, 5, 2, 2, '1')), AisDecoder::kStaticVoyage);
  EXPECT_STREQ(d.staticVoyageReport().destination, "DEST");
  EXPECT_EQ(d.staticVoyageReport().dte, 1);
}

TEST(AisDecoderTest, NeedsEnoughBitsForEachMessageType) {
  AisPayload partA;
  partA.U(24, 6).U(0, 2).U(5, 30).U(0, 2).Text("A", 20);
  const AisPayload partB = Type24PartB();
  // A type 24 message of full length, 168 bits, with part number 2, so that it is refused for its
  // part number and not for its length.
  AisPayload part2 = partB.Slice(0, 38);
  part2.U(2, 2);
  part2.Zeros(128);
  AisPayload longRange;
  longRange.U(27, 6).Zeros(90);
  const AisPayload position = test::PositionPayload(5, 0, 0, 0, 0, 0, 0);
  const AisPayload classB = test::PositionPayload(5, 0, 0, 0, 0, 0, 0, 18);
  AisPayload unsupported = test::PositionPayload(5, 0, 0, 0, 0, 0, 0, 4);
  // Pairs a sufficient length with one that is too short, mostly a whole character less, since the
  // characters decide and not the declared fill. For type 21 one bit matters: 271 bits need a 46th
  // character, 270 fit in 45. The 372-bit type 5 exceeds the 302 bits that suffice in a first
  // fragment, which shows that this allowance does not extend to a message sent as one sentence.
  struct Case {
    AisPayload payload;
    int result;
  } cases[] = {
      {position, AisDecoder::kPosition},
      {position.Slice(0, 162), AisDecoder::kNone},  // 27 characters: too few
      {test::PositionPayload(5, 0, 0, 0, 0, 0, 0, 2), AisDecoder::kPosition},
      {test::PositionPayload(5, 0, 0, 0, 0, 0, 0, 3), AisDecoder::kPosition},
      {classB, AisDecoder::kClassB},
      {classB.Slice(0, 162), AisDecoder::kNone},
      {Type19(1, "X"), AisDecoder::kExtendedClassB},
      {Type19(1, "X").Slice(0, 306), AisDecoder::kNone},
      {Type21("X", ""), AisDecoder::kAtoN},
      {Type21("X", "").Slice(0, 271), AisDecoder::kAtoN},
      {Type21("X", "").Slice(0, 270), AisDecoder::kNone},
      {partA, AisDecoder::kStaticPartA},
      {partA.Slice(0, 156), AisDecoder::kNone},
      {partB, AisDecoder::kStaticPartB},
      {partB.Slice(0, 162), AisDecoder::kNone},
      {part2, AisDecoder::kNone},  // part numbers 2 and 3 do not exist
      {longRange, AisDecoder::kLongRange},
      {longRange.Slice(0, 90), AisDecoder::kNone},
      {Type5("C", "N", "D").Slice(0, 372), AisDecoder::kNone},  // type 5 needs two sentences
      {unsupported, AisDecoder::kNone},
      {position.Slice(0, 5), AisDecoder::kNone},
  };
  for (const Case& c : cases) {
    AisDecoder d;
    const std::string s = AisSentence(c.payload);
    EXPECT_EQ(d.Decode(s), c.result) << s << " (" << c.payload.bitCount() << " bits)";
  }
  AisDecoder d;
  ASSERT_EQ(d.Decode(AisSentence(partB)), AisDecoder::kStaticPartB);
  EXPECT_STREQ(d.staticPartB().callSign, "CS");
  EXPECT_EQ(d.staticPartB().lengthDm, 30);
}

// The sentence structure rules; each broken sentence yields nothing, leaves
// the last records as they were and keeps a waiting first fragment.
TEST(AisDecoderTest, RejectsMalformedSentencesWithoutChangingState) {
  const std::string good = "!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A";
  const std::string payload = "15RTgt0PAso;90TKcjM8h6g208CQ";
  const std::string body = "AIVDM,1,1,,A," + payload + ",0";
  std::string withNul = good;
  withNul.insert(good.size() - 3, 1, '\0');  // the text ends before its checksum
  // WithChecksum gives its rows a matching checksum, so it is the broken structure that gets them
  // refused. Without it they would fail as bad checksums and would not test their rule at all. A
  // new structure row needs it too.
  const std::string cases[] = {
      "!AIVDM",
      WithChecksum('!', "AIVDM,1,1,,,1,"),        // 18 characters
      good + std::string(85 - good.size(), ' '),  // 85 characters
      WithChecksum('$', body),                    // not '!'
      WithChecksum('!', "AIVDMX,1,1,,A," + payload + ",0"),
      WithChecksum('!', "AIVEM,1,1,,A," + payload + ",0"),
      WithChecksum('!', "AIVDX,1,1,,A," + payload + ",0"),
      WithChecksum('!', "AIVDM,3,1,,A," + payload + ",0"),
      WithChecksum('!', "AIVDM,0,1,,A," + payload + ",0"),
      WithChecksum('!', "AIVDM,11,1,,A," + payload + ",0"),
      WithChecksum('!', "AIVDM,1,2,,A," + payload + ",0"),  // fragment beyond the count
      WithChecksum('!', "AIVDM,1,0,,A," + payload + ",0"),
      WithChecksum('!', "AIVDM,1,01,,A," + payload + ",0"),
      WithChecksum('!', "AIVDM,1,1,12,A," + payload + ",0"),
      WithChecksum('!', "AIVDM,1,1,X,A," + payload + ",0"),
      WithChecksum('!', "AIVDM,1,1,,AB," + payload + ",0"),
      WithChecksum('!', "AIVDM,1,1,,A,,0"),
      WithChecksum('!', "AIVDM,1,1,,," + payload + std::string(39, '0') + ",0"),  // 67 characters
      WithChecksum('!', "AIVDM,1,1,,A,15RTgt0PAso;90TKXjM8h6g208CQ,0"),
      WithChecksum('!', "AIVDM,1,1,,A,15RTgt0PAso;90TK_jM8h6g208CQ,0"),
      WithChecksum('!', "AIVDM,1,1,,A,15RTgt0PAso;90TK jM8h6g208CQ,0"),
      WithChecksum('!', "AIVDM,1,1,,A," + payload + "0,6"),  // 168 bits if 6 were allowed
      WithChecksum('!', "AIVDM,1,1,,A," + payload + ",00"),
      WithChecksum('!', "AIVDM,1,1,,A," + payload + ",") + "0",
      "!AIVDM,1,1,,A," + payload + ",0*4",    // three characters after the ','
      "!AIVDM,1,1,,A," + payload + "*4A",     // no fill-bit field
      good.substr(0, good.size() - 1) + "B",  // wrong checksum
      withNul,
  };
  AisDecoder d;
  ASSERT_EQ(d.Decode(good), AisDecoder::kPosition);
  // Fields copies the values, text included, so this is a snapshot. A reference to the record
  // would be compared with itself in the loop and could not reveal a change.
  const auto position = Fields(d.positionReport());
  const auto [first, second] = Fragments(Type5("CALL", "NAME", "DEST"), 360);
  // Left waiting on purpose while the malformed sentences go by. The final Decode of the second
  // fragment succeeds only if none of them dropped or altered it.
  ASSERT_EQ(d.Decode(first), AisDecoder::kStaticFirstPart);
  const auto voyage = Fields(d.staticVoyageReport());
  for (const std::string& s : cases) {
    EXPECT_EQ(d.Decode(s), AisDecoder::kNone) << s;
    EXPECT_EQ(Fields(d.positionReport()), position) << s;
    EXPECT_EQ(Fields(d.staticVoyageReport()), voyage) << s;
  }
  EXPECT_EQ(d.Decode(second), AisDecoder::kStaticVoyage);
}

// Why a sentence gave nothing, as nmea_decode --stats counts it.
TEST(AisDecoderTest, SaysWhyASentenceGaveNothing) {
  using R = AisDecoder::Rejection;
  const std::string payload = "15RTgt0PAso;90TKcjM8h6g208CQ";
  const AisPayload voyage = Type5("CALL", "NAME", "DEST");
  const auto [first, second] = Fragments(voyage, 360, '4');
  AisPayload type8;
  // 168 bits, as long as a position report, so that the reason given is the unsupported type and
  // not the length.
  type8.U(8, 6).Zeros(162);
  int shortFill = 0;
  const std::string shortFirst = voyage.Slice(0, 300).Armoured(shortFill);
  // The rows run through one decoder in this order, and the last ones depend on it: first waits
  // under identifier 4, the short fragment under 5 does not disturb it, second completes it, and
  // the same second sent again finds nothing waiting. Moving or removing one of these rows changes
  // the expected reasons.
  const struct {
    std::string sentence;
    AisDecoder::Rejection why;
  } cases[] = {
      {"!AIVDM,1,1,,A," + payload + ",0*4A", R::kNone},
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", R::kNotAis},
      {test::Proprietary('D', "x"), R::kNotAis},
      {"!AIVDM,1,1,,A," + payload + ",0*4B", R::kBadChecksum},
      // Broken structure with a checksum that also fails: line noise.
      {"!AIVDM,1,1,X,A," + payload + ",0*4A", R::kBadChecksum},
      {WithChecksum('!', "AIVDM,1,1,X,A," + payload + ",0"), R::kMalformed},
      {WithChecksum('!', "AIVDM,1,1,,A,15RTgt0PAso;90TK_jM8h6g208CQ,0"), R::kMalformed},
      {WithChecksum('!', "AIVDM,1,1,,," + payload + std::string(39, '0') + ",0"), R::kMalformed},
      {AisSentence(type8), R::kUnsupportedType},
      {AisSentence(test::PositionPayload(5, 0, 0, 0, 0, 0, 0).Slice(0, 162)), R::kTooShort},
      {AisSentence(voyage.Slice(0, 372)), R::kTooShort},                   // type 5 in one sentence
      {first, R::kNone},                                                   // 360 bits: usable already
      {AisSentence(shortFirst, shortFill, 2, 1, '5'), R::kFirstFragment},  // 300 bits: too few yet
      {second, R::kNone},
      {second, R::kNoFirstFragment},
  };
  AisDecoder d;
  for (const auto& c : cases) {
    // The result code is ignored here; what counts is that each call sets the reason anew. A
    // sentence that yields a result has to reset it to kNone, as the accepted rows after refused
    // ones show.
    d.Decode(c.sentence);
    EXPECT_EQ(d.rejection(), c.why) << c.sentence;
  }
}

TEST(AisDecoderTest, AcceptsWhatTheStructureAllows) {
  const std::string payload = "15RTgt0PAso;90TKcjM8h6g208CQ";
  AisDecoder d;
  // Any talker, VDO for the own vessel, any channel character, trailing bytes.
  EXPECT_EQ(d.Decode(WithChecksum('!', "BSVDO,1,1,7,2," + payload + ",0") + "\r\n"), AisDecoder::kPosition);
  EXPECT_EQ(d.positionReport().vdm, 0);
  EXPECT_EQ(d.positionReport().mmsi, 371798000u);
  EXPECT_EQ(d.Decode("!AIVDM,1,1,,A," + payload + ",0*4a"), AisDecoder::kPosition);  // lower-case checksum
  const std::string good = "!AIVDM,1,1,,A," + payload + ",0*4A";
  EXPECT_EQ(d.Decode(good + std::string(84 - good.size(), ' ')), AisDecoder::kPosition);  // 84 characters
  // The longest payload an 84-character sentence carries: 66 characters.
  const std::string longest = WithChecksum('!', "AIVDM,1,1,,," + payload + std::string(38, '0') + ",0");
  ASSERT_EQ(longest.size(), 84u);
  EXPECT_EQ(d.Decode(longest), AisDecoder::kPosition);
  // 'w' is the largest armour character: 63.
  AisPayload ones;
  // The MMSI takes bits 8 to 37, all ones, which covers four whole characters, bits 12 to 35, and
  // so gives the run of 'w' looked for below. The zeros bring the message to 168 bits.
  ones.U(1, 6).U(0, 2).U(0x3FFFFFFF, 30).Zeros(130);
  const std::string allOnes = AisSentence(ones);
  EXPECT_NE(allOnes.find("www"), std::string::npos);
  ASSERT_EQ(d.Decode(allOnes), AisDecoder::kPosition) << allOnes;
  EXPECT_EQ(d.positionReport().mmsi, 0x3FFFFFFFu);
  // A checksum character that is not a hexadecimal digit counts as 0.
  bool tried = false;
  // Looks for a channel character whose checksum ends in '0', so that a 'Z' in its place, counted
  // as 0, still matches. The checksum is an XOR: with channel 'A' it is 4A, so with '+' it is 4A ^
  // 41 ^ 2B = 20 in hexadecimal, and "2Z" is tried.
  for (char channel = '!'; channel <= '~' && !tried; ++channel) {
    const std::string s = WithChecksum('!', std::string("AIVDM,1,1,,") + channel + "," + payload + ",0");
    // A comma as the channel would add a field and break the structure, so it is passed over.
    if (channel == ',' || s.back() != '0') continue;
    const std::string nonHex = s.substr(0, s.size() - 1) + "Z";
    EXPECT_EQ(d.Decode(nonHex), AisDecoder::kPosition) << nonHex;
    tried = true;
  }
  // Guards against a loop that finds no suitable channel and would let the test pass without
  // having tried a non-hexadecimal digit.
  EXPECT_TRUE(tried);
}

TEST(AisDecoderTest, CleanAisTextKeepsLettersDigitsAndSingleSpaces) {
  // Removing a character comes before joining spaces in effect: "A . B" loses its dot and the two
  // spaces left side by side become one. '@' ends the text, so "AB@CD" keeps nothing of what
  // follows it.
  const std::pair<const char*, const char*> cases[] = {
      {"EVER DIADEM@@@@@@@@@", "EVER DIADEM"},
      {"@@@@", ""},
      {"  AB   CD  ", "AB CD"},
      {"CAPT.J.RIMES", "CAPTJRIMES"},
      {"A . B", "A B"},
      {"AB@CD", "AB"},
      {"lower 1", "lower 1"},
      {"   ", ""},
      {"", ""},
      {"!\"#$%&'()*+,-./", ""},
  };
  for (const auto& [in, out] : cases) {
    // CleanAisText changes the text in place, so each literal is first copied into a writable
    // buffer. 32 bytes hold the longest input, 20 characters and the terminator; a longer row
    // needs a larger buffer.
    char text[32];
    std::strcpy(text, in);
    CleanAisText(text);
    EXPECT_STREQ(text, out) << in;
  }
}

}  // namespace
}  // namespace Velmar
