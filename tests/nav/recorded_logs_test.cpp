// Recorded receiver logs run through the decoders: every AIS sentence is
// decoded or set aside for a reason named here, and the own ship's state
// follows every RMC, GGA and VTG as read independently below.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

constexpr size_t kMaxPayloadChars = 62;

// Why a sentence that decoded to nothing yielded nothing. typeById holds the
// message type of each identifier's first fragment, -1 for one set aside.
std::string Outcome(int result, const std::vector<std::string>& f, std::map<std::string, int>& typeById) {
  static const char* const kNames[] = {"rejected",       "position",          "static first part", "static and voyage",
                                       "class B",        "extended class B",  "static part A",     "static part B",
                                       "aid first part", "aid to navigation", "long range"};
  const bool twoPart = f[1] == "2";
  const bool secondFragment = f[2] == "2";
  const std::string id = f[3].empty() ? "0" : f[3];
  const bool tooLong = f[5].size() > kMaxPayloadChars;
  if (twoPart && !secondFragment) typeById[id] = tooLong ? -1 : SixBit(f[5][0]);
  if (result != AisDecoder::kNone) return kNames[result];
  // Some receivers send 64 characters, more than a sentence may carry.
  if (tooLong) return "payload over 62 characters";
  const int type = secondFragment ? typeById[id] : SixBit(f[5][0]);
  if (type == -1) return "second fragment of one set aside";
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
      // type 5 messages carry too few bits to show anything yet.
      {"ais-nmea-type6-fid55.log",
       {{"position", 696},
        {"class B", 110},
        {"extended class B", 1},
        {"aid to navigation", 133},
        {"static part A", 32},
        {"static part B", 31},
        {"long range", 1},
        {"static first part", 119},
        {"static and voyage", 122},
        {"first fragment", 10 + 3},
        {"type not decoded", 178 + 2 * 14},
        {"payload over 62 characters", 8},
        {"second fragment of one set aside", 8}}},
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
