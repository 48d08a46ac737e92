#include "nav/nmea_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/support/nav_sentences.h"

namespace Velmar {
namespace {

using test::WithChecksum;

auto Fields(const NmeaState& s) {
  return std::make_tuple(s.fixStatus, s.latMicroDeg, s.lonMicroDeg, s.sogMmPerS, s.cogCentiDeg, s.satellitesInUse,
                         s.fixQuality, s.hdopTenths, std::string(s.talker), s.rotStatus, s.rotDegPerMin);
}

const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";

// Real sentences; the expected values were worked out by hand from the fields
// (degrees + minutes / 60 in millionths, knots x 1852 / 3600 in mm/s).
TEST(NmeaParserTest, GoldenSentences) {
  struct Case {
    std::string sentence;
    int result;
    NmeaState want;
  } cases[] = {
      {kRmc, NmeaParser::kRmc, {'A', 48117300, 11516667, 11524, 8440, 0, 0, 0, "GP", 0, 0}},
      {"$GPRMC,093808.00,A,2741.6724,S,15309.1364,E,0.05,,121218,,,A*52",
       NmeaParser::kRmc,
       {'A', -27694540, 153152273, 26, kNmeaNotGiven, 0, 0, 0, "GP", 0, 0}},  // the empty course
      {"$GPRMC,092750.000,A,5321.6802,N,00630.3372,W,0.02,31.66,280511,,,A*43",
       NmeaParser::kRmc,
       {'A', 53361337, -6505620, 10, 3166, 0, 0, 0, "GP", 0, 0}},
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
       NmeaParser::kGga,
       {'A', 48117300, 11516667, kNmeaNotGiven, kNmeaNotGiven, 8, 1, 9, "GP", 0, 0}},
      {"$GPGGA,034225.077,3356.4650,S,15124.5567,E,1,03,9.7,-25.0,M,21.0,M,,0000*51",
       NmeaParser::kGga,
       {'A', -33941083, 151409278, kNmeaNotGiven, kNmeaNotGiven, 3, 1, 97, "GP", 0, 0}},
      {"$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76",
       NmeaParser::kGga,
       {'A', 53361337, -6505620, kNmeaNotGiven, kNmeaNotGiven, 8, 1, 10, "GP", 0, 0}},
      {"$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48", NmeaParser::kVtg, {0, 0, 0, 2829, 5470, 0, 0, 0, "GP", 0, 0}},
      {"$HEHDT,199.1,T*2F", NmeaParser::kHdt, {}},
      {"$HEROT,-15.5,A*37", NmeaParser::kRot, {0, 0, 0, kNmeaNotGiven, kNmeaNotGiven, 0, 0, 0, "", 'A', -15.5f}},
      {"$HEROT,000.1,A*2A", NmeaParser::kRot, {0, 0, 0, kNmeaNotGiven, kNmeaNotGiven, 0, 0, 0, "", 'A', 0.1f}},
      // Lower-case checksum digits, CR LF and a lower-case hemisphere.
      {WithChecksum('$', "GNRMC,1,a,0100.0,s,00100.0,w,1,2,010101,,") + "\r\n",
       NmeaParser::kRmc,
       {'A', -1000000, -1000000, 514, 200, 0, 0, 0, "GN", 0, 0}},
  };
  for (const Case& c : cases) {
    NmeaParser parser;
    EXPECT_EQ(parser.Parse(c.sentence), c.result) << c.sentence;
    EXPECT_EQ(Fields(parser.state()), Fields(c.want)) << c.sentence;
  }
  std::string lower = kRmc;
  lower.back() = 'a';
  NmeaParser p;
  EXPECT_EQ(p.Parse(lower), NmeaParser::kRmc);
}

TEST(NmeaParserTest, FixedPointConventions) {
  struct Case {
    const char* lat;
    const char* speed;
    const char* course;
    int32_t latMicroDeg;
    uint16_t sogMmPerS;
    uint16_t cogCentiDeg;
  } cases[] = {
      // 15500000 millionths of a minute: / 60 leaves 20, not rounded up.
      // Empty speed and course fields are not known: not 0.
      {"3015.5", "", "", 30258333, kNmeaNotGiven, kNmeaNotGiven},
      {"3015.5", "0.0", "", 30258333, 0, kNmeaNotGiven},
      // Six decimals of minutes count and the seventh rounds: 250001 / 60.
      {"0000.2500005", "0", "0", 4167, 0, 0},
      {"0000.2500004", "0", "0", 4167, 0, 0},  // 250000 / 60 leaves 40: rounded up
      {"0000.000029", "0", "0", 0, 0, 0},      // 29 millionths / 60 leave 29
      {"0000.0000295", "0", "0", 1, 0, 0},     // 30 millionths / 60 leave 30
      {"9000", "25.555", "359.995", 90000000, 13149, 36000},
      {"4807.", "127.38", "0.004", 48116667, 65530, 0},
      {"4807.038", "127.39", "0.005", 48117300, 65535, 1},
      {"4807.038", "999999999999999999999", "99999", 48117300, 65535, 65535},
  };
  for (const Case& c : cases) {
    NmeaParser parser;
    const std::string s =
        WithChecksum('$', std::string("GPRMC,0,A,") + c.lat + ",N,00000.0,E," + c.speed + "," + c.course + ",010101,,");
    ASSERT_EQ(parser.Parse(s), NmeaParser::kRmc) << s;
    EXPECT_EQ(parser.state().latMicroDeg, c.latMicroDeg) << s;
    EXPECT_EQ(parser.state().sogMmPerS, c.sogMmPerS) << s;
    EXPECT_EQ(parser.state().cogCentiDeg, c.cogCentiDeg) << s;
  }
  // HDOP in tenths: the second decimal rounds.
  const std::pair<const char*, uint16_t> hdops[] = {{"12.5", 125}, {"0.95", 10}, {"0.94", 9}, {"", 0}, {"7", 70}};
  for (const auto& [text, tenths] : hdops) {
    NmeaParser parser;
    ASSERT_EQ(parser.Parse(WithChecksum('$', std::string("GPGGA,1,0000,N,00000,E,2,,") + text + ",0,M")),
              NmeaParser::kGga);
    EXPECT_EQ(parser.state().hdopTenths, tenths) << text;
    EXPECT_EQ(parser.state().satellitesInUse, 0);
    EXPECT_EQ(parser.state().fixQuality, 2);
  }
}

TEST(NmeaParserTest, SentencesBuildOnEachOther) {
  NmeaParser p;
  ASSERT_EQ(p.Parse(kRmc), NmeaParser::kRmc);
  // GGA keeps the speed and course of the last RMC.
  ASSERT_EQ(p.Parse("$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76"), NmeaParser::kGga);
  EXPECT_EQ(Fields(p.state()), Fields({'A', 53361337, -6505620, 11524, 8440, 8, 1, 10, "GP", 0, 0}));
  // VTG replaces speed and course only.
  ASSERT_EQ(p.Parse(WithChecksum('$', "IIVTG,10.0,T,,M,1.0,N,,K")), NmeaParser::kVtg);
  EXPECT_EQ(Fields(p.state()), Fields({'A', 53361337, -6505620, 514, 1000, 8, 1, 10, "II", 0, 0}));
  // A GGA without a fix stores its position but leaves the status 'V'.
  EXPECT_EQ(p.Parse(WithChecksum('$', "GPGGA,1,3015.5,S,12000.0,E,0,00,99.9,,M")), NmeaParser::kNone);
  EXPECT_EQ(Fields(p.state()), Fields({'V', -30258333, 120000000, 514, 1000, 0, 0, 0, "II", 0, 0}));
  // VTG after it does not make the position valid again.
  ASSERT_EQ(p.Parse(WithChecksum('$', "GPVTG,20.0,T,,M,2.0,N,,K")), NmeaParser::kVtg);
  EXPECT_EQ(p.state().fixStatus, 'V');
  EXPECT_EQ(p.state().cogCentiDeg, 2000);
  // An RMC with status 'V' leaves the fix status 'V'; the next good one clears it.
  ASSERT_EQ(p.Parse(kRmc), NmeaParser::kRmc);
  EXPECT_EQ(p.Parse(WithChecksum('$', "GPRMC,1,V,4807.038,N,01131.000,E,1,1,1,,")), NmeaParser::kNone);
  EXPECT_EQ(p.state().fixStatus, 'V');
  EXPECT_EQ(p.state().latMicroDeg, 48117300);
  // ROT keeps its own status; HDT changes nothing.
  ASSERT_EQ(p.Parse("$HEROT,-15.5,A*37"), NmeaParser::kRot);
  EXPECT_EQ(p.Parse(WithChecksum('$', "HEROT,3.0,V")), NmeaParser::kNone);
  EXPECT_EQ(p.state().rotStatus, 'V');
  EXPECT_EQ(p.state().rotDegPerMin, -15.5f);
  const auto before = Fields(p.state());
  ASSERT_EQ(p.Parse("$HEHDT,199.1,T*2F"), NmeaParser::kHdt);
  EXPECT_EQ(Fields(p.state()), before);
}

// Receivers send VTG with empty fields while they do not know the course; the
// last good speed and course stay.
TEST(NmeaParserTest, VtgWithoutCourseOrSpeedKeepsTheLastOnes) {
  const char* cases[] = {
      "$GPVTG,,T,,M,,N,,K,N*2C",
      "$GNVTG,,T,,M,0.039,N,0.072,K,D*37",
      "GPVTG,054.7,T,034.4,M,,N,,K,A",
      "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,N",
      "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,n",
  };
  for (const char* c : cases) {
    const std::string s = c[0] == '$' ? std::string(c) : WithChecksum('$', c);
    NmeaParser p;
    ASSERT_EQ(p.Parse(kRmc), NmeaParser::kRmc);
    const auto before = Fields(p.state());
    EXPECT_EQ(p.Parse(s), NmeaParser::kNone) << s;
    EXPECT_EQ(Fields(p.state()), before) << s;
  }
  NmeaParser p;
  ASSERT_EQ(p.Parse(WithChecksum('$', "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A")), NmeaParser::kVtg);
  EXPECT_EQ(p.state().cogCentiDeg, 5470);
}

// Sentences that fail the common checks change nothing at all.
TEST(NmeaParserTest, RejectedSentencesChangeNothing) {
  std::string withNul = kRmc;
  withNul[20] = '\0';
  const std::string cases[] = {
      kRmc.substr(0, kRmc.size() - 1) + "B",                            // wrong checksum
      kRmc.substr(0, kRmc.size() - 1) + "G",                            // not a hex digit: counts as 0
      kRmc + "0",                                                       // '*' not third from the end
      kRmc.substr(0, kRmc.size() - 3),                                  // no checksum
      WithChecksum('$', "GPHD"),                                        // shorter than 10
      WithChecksum('!', kRmc.substr(1, kRmc.size() - 4)),               // not '$'
      WithChecksum('$', "GPRMCX,123519,A,4807.038,N,01131.000,E,1,1"),  // first ',' not at 6
      WithChecksum('$', "GPRM,123519,A,4807.038,N,01131.000,E,1,1"),
      WithChecksum('$', "GPGLL,4916.45,N,12311.12,W,225444,A"),  // not a sentence we take
      withNul,                                                   // the text ends at the NUL
      "",
  };
  for (const std::string& s : cases) {
    NmeaParser p;
    ASSERT_EQ(p.Parse(kRmc), NmeaParser::kRmc);
    ASSERT_EQ(p.Parse("$HEROT,-15.5,A*37"), NmeaParser::kRot);
    const auto before = Fields(p.state());
    EXPECT_EQ(p.Parse(s), NmeaParser::kNone) << s;
    EXPECT_EQ(Fields(p.state()), before) << s;
  }
}

// Sentences that pass the checksum but break their own rules: rejected, with
// only the status their type resets.
TEST(NmeaParserTest, MalformedFieldsAreRejected) {
  using R = NmeaParser::Rejection;
  struct Case {
    const char* body;
    char fixStatus;
    char rotStatus;
    NmeaParser::Rejection why;
  } cases[] = {
      {"GPRMC,1,A,301530.12,N,01131.000,E,1,1,1,,", 'V', 'A', R::kMalformed},  // the point at index 6
      {"GPRMC,1,A,480.038,N,01131.000,E,1,1,1,,", 'V', 'A', R::kMalformed},    // the point at index 3
      {"GPRMC,1,A,4807.038,N,0113.000,E,1,1,1,,", 'V', 'A', R::kMalformed},    // longitude point at index 4
      {"GPRMC,1,A,,N,01131.000,E,1,1,1,,", 'V', 'A', R::kMalformed},           // empty latitude
      {"GPRMC,1,A,48O7.038,N,01131.000,E,1,1,1,,", 'V', 'A', R::kMalformed},   // a letter among the digits
      {"GPRMC,1,A,4807.0-8,N,01131.000,E,1,1,1,,", 'V', 'A', R::kMalformed},
      {"GPRMC,1,A,4807.038,N,01131.000,E,-1.0,1,1,,", 'V', 'A', R::kMalformed},
      {"GPRMC,1,A,4807.038,N,01131.000,E,1.0.1,1,1,,", 'V', 'A', R::kMalformed},
      {"GPRMC,1,,4807.038,N,01131.000,E,1,1,1,,", 'V', 'A', R::kNotValid},
      {"GPRMC,1", 'V', 'A', R::kNotValid},
      {"GPRMC,1,A,,,,,,,010101,,", 'V', 'A', R::kNotValid},                    // no position at all
      {"GPGGA,1,,,,,0,00,99.9,,M", 'V', 'A', R::kNotValid},                    // no position and no fix
      {"GPGGA,1,4807.038,N,01131.000,E,,08,0.9,1,M", 'V', 'A', R::kNotValid},  // no fix quality
      {"GPGGA,1,4807.038,N,01131.000,E,1,x8,0.9,1,M", 'V', 'A', R::kMalformed},
      {"GPVTG,054.7,T,034.4,M,5 5,N,,K", 'A', 'A', R::kMalformed},
      {"HEROT,,A", 'A', 'V', R::kNotValid},
      {"HEROT,1.0,", 'A', 'V', R::kNotValid},
      {"HEROT,nan,A", 'A', 'V', R::kMalformed},  // not a finite rate of turn
      {"HEROT,inf,A", 'A', 'V', R::kMalformed},
      {"HEROT,1e39,A", 'A', 'V', R::kMalformed},  // beyond a float
      {"HEHDT,,T", 'A', 'A', R::kNotValid},
      {"HEHDT,199.1,M", 'A', 'A', R::kMalformed},
  };
  for (const Case& c : cases) {
    NmeaParser p;
    ASSERT_EQ(p.Parse(kRmc), NmeaParser::kRmc);
    ASSERT_EQ(p.Parse("$HEROT,-15.5,A*37"), NmeaParser::kRot);
    const std::string s = WithChecksum('$', c.body);
    EXPECT_EQ(p.Parse(s), NmeaParser::kNone) << s;
    EXPECT_EQ(p.rejection(), c.why) << s;
    EXPECT_EQ(p.state().fixStatus, c.fixStatus) << s;
    EXPECT_EQ(p.state().rotStatus, c.rotStatus) << s;
    EXPECT_EQ(p.state().latMicroDeg, 48117300) << s;
    EXPECT_EQ(p.state().rotDegPerMin, -15.5f) << s;
  }
}

// A position needs its hemisphere letters (N or S, E or W, either case),
// whole minutes below 60 and at most 90 degrees of latitude and 180 of
// longitude; without them the ship could be put on the other side of the
// world. The same fields in RMC and GGA; the accepted values worked out by
// hand as degrees + minutes / 60 in millionths, south and west negative.
TEST(NmeaParserTest, PositionsNeedHemispheresAndDegreesInRange) {
  struct Case {
    const char* lat;
    const char* latHemisphere;
    const char* lon;
    const char* lonHemisphere;
    bool taken;
    int32_t latMicroDeg;
    int32_t lonMicroDeg;
  } cases[] = {
      // 38 + 58.2 / 60 = 38.97; 76 + 28.2 / 60 = 76.47.
      {"3858.2000", "N", "07628.2000", "W", true, 38970000, -76470000},
      {"3858.2000", "s", "07628.2000", "e", true, -38970000, 76470000},
      // 59.9999 minutes: 59999900 millionths / 60 = 999998 leaving 20.
      {"3859.9999", "S", "07659.9999", "E", true, -38999998, 76999998},
      // The poles and the date line themselves.
      {"9000.0000", "N", "18000.0000", "W", true, 90000000, -180000000},
      {"9000.0000", "S", "18000.0000", "E", true, -90000000, 180000000},
      {"0000.0000", "N", "00000.0000", "E", true, 0, 0},
      // No hemisphere, or a letter that is not one.
      {"3858.2000", "", "07628.2000", "", false, 0, 0},
      {"3858.2000", "N", "07628.2000", "", false, 0, 0},
      {"3858.2000", "", "07628.2000", "W", false, 0, 0},
      {"3858.2000", "X", "07628.2000", "W", false, 0, 0},
      {"3858.2000", "N", "07628.2000", "Q", false, 0, 0},
      {"3858.2000", "E", "07628.2000", "N", false, 0, 0},  // swapped
      {"3858.2000", "NS", "07628.2000", "W", false, 0, 0},
      {"3858.2000", "N ", "07628.2000", "W", false, 0, 0},
      {"3858.2000", "N", "07628.2000", "1", false, 0, 0},
      // Minutes of 60 or more.
      {"3875.0000", "N", "07628.2000", "W", false, 0, 0},
      {"3860.0000", "N", "07628.2000", "W", false, 0, 0},
      {"3858.2000", "N", "07660.0000", "W", false, 0, 0},
      {"3858.2000", "N", "07699.9999", "W", false, 0, 0},
      // Beyond 90 and 180 degrees: 90 00.0001' is 90000002 millionths.
      {"9000.0001", "N", "07628.2000", "W", false, 0, 0},
      {"9100.0000", "S", "07628.2000", "W", false, 0, 0},
      {"3858.2000", "N", "18000.0001", "E", false, 0, 0},
      {"3858.2000", "N", "18100.0000", "W", false, 0, 0},
      {"3858.2000", "N", "99959.9999", "W", false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string position = std::string(c.lat) + "," + c.latHemisphere + "," + c.lon + "," + c.lonHemisphere;
    const std::string sentences[] = {
        WithChecksum('$', "GPRMC,120000.00,A," + position + ",8.5,10.0,131226,,,A"),
        WithChecksum('$', "GPGGA,120000.00," + position + ",1,08,0.9,10.0,M,-34.0,M,,"),
    };
    for (const std::string& s : sentences) {
      NmeaParser p;
      ASSERT_EQ(p.Parse(kRmc), NmeaParser::kRmc);
      const int want = !c.taken ? NmeaParser::kNone : s[5] == 'C' ? NmeaParser::kRmc : NmeaParser::kGga;
      EXPECT_EQ(p.Parse(s), want) << s;
      if (c.taken) {
        EXPECT_EQ(p.state().fixStatus, 'A') << s;
        EXPECT_EQ(p.state().latMicroDeg, c.latMicroDeg) << s;
        EXPECT_EQ(p.state().lonMicroDeg, c.lonMicroDeg) << s;
      } else {
        // Refused whole: the last good position stays, marked not valid.
        EXPECT_EQ(p.rejection(), NmeaParser::Rejection::kMalformed) << s;
        EXPECT_EQ(p.state().fixStatus, 'V') << s;
        EXPECT_EQ(p.state().latMicroDeg, 48117300) << s;
        EXPECT_EQ(p.state().lonMicroDeg, 11516667) << s;
      }
    }
  }
}

TEST(NmeaParserTest, RateOfTurnTakesTheLeadingNumber) {
  const std::pair<const char*, float> cases[] = {
      {"-2.5", -2.5f}, {" +3.5", 3.5f}, {"12abc", 12.0f}, {"abc", 0.0f}, {"1e2", 100.0f}, {"-.5", -0.5f}, {"+-1", 0.0f},
  };
  for (const auto& [text, value] : cases) {
    NmeaParser p;
    ASSERT_EQ(p.Parse(WithChecksum('$', std::string("TIROT,") + text + ",A")), NmeaParser::kRot) << text;
    EXPECT_EQ(p.state().rotDegPerMin, value) << text;
    EXPECT_EQ(p.state().rotStatus, 'A');
  }
}

}  // namespace
}  // namespace Velmar
