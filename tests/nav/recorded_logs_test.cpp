// Recorded receiver logs run through the decoders: every AIS sentence is
// decoded or set aside for a reason named here, and the own ship's state
// follows every RMC, GGA and VTG as read independently below.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "nav/ais_decoder.h"
#include "nav/nmea_parser.h"

namespace Velmar {
namespace {

std::vector<std::string> LogLines(const std::string& name) {
  std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/tests/nav/data/" + name);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Split(const std::string& sentence) {
  const std::string body = sentence.substr(0, sentence.find('*'));
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = body.find(',', start);
    fields.push_back(body.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

int SixBit(char c) { return c - 48 > 40 ? c - 56 : c - 48; }

// Why a sentence that decoded to nothing yielded nothing. typeById holds the
// message type of each identifier's first fragment.
std::string Outcome(int result, const std::vector<std::string>& f, std::map<std::string, int>& typeById) {
  static const char* const kNames[] = {"rejected",       "position",          "static first part", "static and voyage",
                                       "class B",        "extended class B",  "static part A",     "static part B",
                                       "aid first part", "aid to navigation", "long range"};
  const bool twoPart = f[1] == "2";
  const bool secondFragment = f[2] == "2";
  const std::string id = f[3].empty() ? "0" : f[3];
  if (twoPart && !secondFragment) typeById[id] = SixBit(f[5][0]);
  if (result != AisDecoder::kNone) return kNames[result];
  const int type = secondFragment ? typeById[id] : SixBit(f[5][0]);
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 18:
    case 19:
    case 21:
    case 24:
    case 27: return twoPart && !secondFragment ? "first fragment" : "rejected";
    default: return "type not decoded";
  }
}

TEST(RecordedLogsTest, EveryAisSentenceIsDecodedOrSetAsideForAReason) {
  struct Case {
    const char* log;
    std::map<std::string, int> want;
  } cases[] = {
      {"ais-raw-messages.log",
       {{"position", 87},
        {"class B", 4},
        {"aid to navigation", 6},
        {"static part A", 1},
        {"static part B", 1},
        {"static first part", 5},
        {"static and voyage", 5},
        {"type not decoded", 5}}},
      // Types 4, 6, 7, 8, 17, 20 and 23 are not decoded, single or in two
      // fragments; the first fragments of the aids to navigation and of three
      // type 5 messages carry too few bits to show anything yet. Eight type 5
      // messages come with first fragments of 64 characters.
      {"ais-nmea-type6-fid55.log",
       {{"position", 696},
        {"class B", 110},
        {"extended class B", 1},
        {"aid to navigation", 133},
        {"static part A", 32},
        {"static part B", 31},
        {"long range", 1},
        {"static first part", 119 + 8},
        {"static and voyage", 122 + 8},
        {"first fragment", 10 + 3},
        {"type not decoded", 178 + 2 * 14}}},
  };
  for (const Case& c : cases) {
    AisDecoder d;
    std::map<std::string, int> seen;
    std::map<std::string, int> typeById;
    for (const std::string& line : LogLines(c.log)) {
      const std::string outcome = Outcome(d.Decode(line), Split(line), typeById);
      ++seen[outcome];
      EXPECT_NE(outcome, "rejected") << c.log << ": " << line;
    }
    EXPECT_EQ(seen, c.want) << c.log;
    EXPECT_FALSE(d.hasPendingFragment()) << c.log;
  }
}

// The bits of an armoured payload as '0' and '1' characters, the fill bits
// left off; read back below field by field, apart from the decoder.
std::string PayloadBits(const std::string& payload, int fillBits) {
  std::string bits;
  for (char c : payload) {
    const int v = SixBit(c);
    for (int b = 5; b >= 0; --b) bits.push_back(((v >> b) & 1) ? '1' : '0');
  }
  bits.resize(bits.size() - static_cast<size_t>(fillBits));
  return bits;
}

uint32_t BitsValue(const std::string& bits, size_t first, size_t width) {
  return static_cast<uint32_t>(std::stoul(bits.substr(first, width), nullptr, 2));
}

// AIS 6-bit text as sent, cut at the first '@' and its trailing spaces off.
std::string BitsText(const std::string& bits, size_t first, size_t chars) {
  std::string text;
  for (size_t i = 0; i < chars; ++i) {
    const uint32_t v = BitsValue(bits, first + 6 * i, 6);
    text.push_back(static_cast<char>(v < 32 ? v + 64 : v));
  }
  text = text.substr(0, text.find('@'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Eight type 5 messages of the live feed whose first fragments carry 64
// characters (sentences of 84 characters). Each is read a second time from
// its bits by the small reader above; the names as sent, and as the decoder
// keeps them (letters, digits and single spaces only).
TEST(RecordedLogsTest, StaticReportsWithFullFirstFragmentsDecode) {
  struct Want {
    uint32_t mmsi;
    const char* nameSent;
    const char* name;
    const char* callSign;
    const char* destination;
  } wants[] = {
      {431000932, "HOURIN NO.3", "HOURIN NO3", "JD2906", "JP FNB OFF"},
      {244700402, "JOLANDA", "JOLANDA", "PB3103", "HASSELT"},
      {232006684, "GRAHAM ROBERTSON", "GRAHAM ROBERTSON", "MAQY6", "AVONMOUTH"},
      {542433110, "WIANDA", "WIANDA", "E6PW2", "YOKOHAMA"},
      {244650483, "PA1/CASTOR", "PA1CASTOR", "PA3785", "AMSTERDAM"},
      {244660797, "BASTA", "BASTA", "PD8176", "AMSTERDAM"},
      {636015776, "NAVE CASSIOPEIA", "NAVE CASSIOPEIA", "D5CT4", "FAWLEY OPL"},
      {244710413, "STERREBOS", "STERREBOS", "PD3145", "GELSENKIRCHEN"},
  };
  const std::vector<std::string> lines = LogLines("ais-nmea-type6-fid55.log");
  AisDecoder d;
  size_t found = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::vector<std::string> f = Split(lines[i]);
    if (f.size() < 7 || f[1] != "2" || f[2] != "1" || f[5].size() != 64) continue;
    ASSERT_LT(found, std::size(wants)) << lines[i];
    const Want& w = wants[found++];
    const std::vector<std::string> g = Split(lines[i + 1]);
    const std::string bits = PayloadBits(f[5], f[6][0] - '0') + PayloadBits(g[5], g[6][0] - '0');
    ASSERT_EQ(BitsValue(bits, 0, 6), 5u) << lines[i];
    ASSERT_GE(bits.size(), 424u) << lines[i];

    EXPECT_EQ(d.Decode(lines[i]), AisDecoder::kStaticFirstPart) << lines[i];
    ASSERT_EQ(d.Decode(lines[i + 1]), AisDecoder::kStaticVoyage) << lines[i + 1];
    const AisStaticVoyageReport& r = d.staticVoyageReport();
    EXPECT_EQ(BitsValue(bits, 8, 30), w.mmsi);
    EXPECT_EQ(r.mmsi, w.mmsi);
    EXPECT_EQ(BitsText(bits, 112, 20), w.nameSent) << w.mmsi;
    EXPECT_STREQ(r.name, w.name) << w.mmsi;
    EXPECT_EQ(BitsText(bits, 70, 7), w.callSign) << w.mmsi;
    EXPECT_STREQ(r.callSign, w.callSign) << w.mmsi;
    EXPECT_EQ(BitsText(bits, 302, 20), w.destination) << w.mmsi;
    EXPECT_EQ(std::string(r.destination).substr(0, std::strlen(w.destination)), w.destination) << w.mmsi;
    EXPECT_EQ(r.imo, BitsValue(bits, 40, 30)) << w.mmsi;
    EXPECT_EQ(r.shipType, BitsValue(bits, 232, 8)) << w.mmsi;
    // To bow A, to stern B, to port C, to starboard D, in metres.
    const uint32_t a = BitsValue(bits, 240, 9), b = BitsValue(bits, 249, 9);
    const uint32_t c = BitsValue(bits, 258, 6), dd = BitsValue(bits, 264, 6);
    EXPECT_EQ(r.lengthDm, (a + b) * 10) << w.mmsi;
    EXPECT_EQ(r.beamDm, (c + dd) * 10) << w.mmsi;
    EXPECT_EQ(r.toPortDm, c * 10) << w.mmsi;
    EXPECT_EQ(r.toSternDm, b * 10) << w.mmsi;
    EXPECT_EQ(r.draughtMm, BitsValue(bits, 294, 8) * 100) << w.mmsi;
    EXPECT_EQ(r.etaMonth, BitsValue(bits, 274, 4)) << w.mmsi;
    EXPECT_EQ(r.etaDay, BitsValue(bits, 278, 5)) << w.mmsi;
    EXPECT_EQ(r.dte, BitsValue(bits, 422, 1)) << w.mmsi;
  }
  EXPECT_EQ(found, std::size(wants));
}

// Degrees and minutes as written ("ddmm.mmmm") in millionths of a degree.
double MicroDeg(const std::string& value, size_t degreeDigits, const std::string& hemisphere) {
  const double deg =
      std::atof(value.substr(0, degreeDigits).c_str()) + std::atof(value.substr(degreeDigits).c_str()) / 60;
  return (hemisphere == "S" || hemisphere == "W" ? -deg : deg) * 1e6;
}

void ExpectPosition(const NmeaState& s, const std::vector<std::string>& f, size_t first, const std::string& line) {
  EXPECT_NEAR(s.latMicroDeg, MicroDeg(f[first], 2, f[first + 1]), 1.0) << line;
  EXPECT_NEAR(s.lonMicroDeg, MicroDeg(f[first + 2], 3, f[first + 3]), 1.0) << line;
}

// An empty field is a value the receiver does not know.
void ExpectMotion(const NmeaState& s, const std::string& knots, const std::string& degrees, const std::string& line) {
  if (knots.empty()) {
    EXPECT_EQ(s.sogMmPerS, kNmeaNotGiven) << line;
  } else {
    EXPECT_NEAR(s.sogMmPerS, std::atof(knots.c_str()) * kMetresPerNm * 1000 / 3600, 3.0) << line;
  }
  if (degrees.empty()) {
    EXPECT_EQ(s.cogCentiDeg, kNmeaNotGiven) << line;
  } else {
    EXPECT_NEAR(s.cogCentiDeg, std::atof(degrees.c_str()) * 100, 0.6) << line;
  }
}

// Returns what the parser should return for one line, and checks the state
// against the line's own fields.
int CheckSentence(const NmeaParser& p, const NmeaState& before, int result, const std::string& line) {
  const std::vector<std::string> f = Split(line);
  const std::string type = f[0].size() == 6 ? f[0].substr(3) : "";
  const NmeaState& s = p.state();
  if (type == "RMC" && f.size() > 8 && f[2] == "A" && !f[3].empty()) {
    ExpectPosition(s, f, 3, line);
    ExpectMotion(s, f[7], f[8], line);
    return NmeaParser::kRmc;
  }
  if (type == "GGA" && f.size() > 8 && std::atoi(f[6].c_str()) > 0 && !f[2].empty()) {
    ExpectPosition(s, f, 2, line);
    EXPECT_EQ(s.satellitesInUse, std::atoi(f[7].c_str())) << line;
    return NmeaParser::kGga;
  }
  if (type == "VTG") {
    const bool known = f.size() > 5 && !f[1].empty() && !f[5].empty() && !(f.size() > 9 && f[9] == "N");
    if (known) {
      ExpectMotion(s, f[5], f[1], line);
    } else {
      EXPECT_EQ(s.sogMmPerS, before.sogMmPerS) << line;
      EXPECT_EQ(s.cogCentiDeg, before.cogCentiDeg) << line;
    }
    return known ? NmeaParser::kVtg : NmeaParser::kNone;
  }
  if (type == "RMC" || type == "GGA") return NmeaParser::kNone;
  return result;  // a sentence the parser does not take, or takes on its own terms
}

TEST(RecordedLogsTest, OwnShipFollowsTheRecordedStream) {
  const char* logs[] = {"furuno_gl_ga.log", "garmin-geko201.log", "nmea-fuzzy-cases.log", "ublox-neo-m9n-nmea.log"};
  for (const char* log : logs) {
    NmeaParser p;
    int accepted = 0;
    const std::vector<std::string> lines = LogLines(log);
    ASSERT_FALSE(lines.empty()) << log;
    for (const std::string& line : lines) {
      const NmeaState before = p.state();
      const int result = p.Parse(line);
      if (line[0] != '$') continue;
      EXPECT_EQ(result, CheckSentence(p, before, result, line)) << log << ": " << line;
      if (result == NmeaParser::kRmc || result == NmeaParser::kGga || result == NmeaParser::kVtg) ++accepted;
    }
    EXPECT_GT(accepted, 10) << log;
  }
}

}  // namespace
}  // namespace Velmar
