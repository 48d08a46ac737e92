#pragma once

#include <cstdint>
#include <string_view>

namespace Velmar {

// What speed and course hold while the device has not given them (before
// any RMC or VTG, or from an RMC whose field is empty): above every usable
// value, so that readers take them as not available rather than as a ship
// at rest heading north.
inline constexpr uint16_t kNmeaNotGiven = 65535;

// What the NMEA parser has taken from the own ship's positioning device so far.
// Every other field is zero or empty before the first sentence.
struct NmeaState {
  char fixStatus = 0;       // 'A' after an accepted RMC or GGA, else 'V'
  int32_t latMicroDeg = 0;  // south negative
  int32_t lonMicroDeg = 0;  // west negative
  uint16_t sogMmPerS = kNmeaNotGiven;  // also when the converted speed is larger
  uint16_t cogCentiDeg = kNmeaNotGiven;
  uint8_t satellitesInUse = 0;  // from GGA
  uint8_t fixQuality = 0;       // from GGA
  uint16_t hdopTenths = 0;      // horizontal dilution of precision times 10, from GGA
  char talker[3] = {};          // of the last accepted RMC, GGA or VTG
  char rotStatus = 0;           // 'A' after an accepted ROT, else 'V'
  float rotDegPerMin = 0;       // rate of turn as received
};

// Parses the own ship's NMEA 0183 sentences RMC, GGA, VTG, ROT and HDT into its
// state record after checking their XOR checksum. Integer fixed-point
// throughout, except the rate of turn. Not locked: one caller thread.
class NmeaParser {
 public:
  // Which sentence Parse took.
  enum Result : int { kNone = 0, kRmc = 1, kGga = 2, kVtg = 3, kRot = 4, kHdt = 5 };

  // Why the last Parse returned kNone.
  enum class Rejection : uint8_t {
    kNone,         // the last sentence was taken
    kBadChecksum,  // no checksum tail, or one that does not match
    kUnsupported,  // a sentence type not read here
    kNotValid,     // the device marks its data not valid (an RMC with status
                   // 'V', a GGA without a fix, empty fields, a ROT with 'V')
    kMalformed,    // a field breaks its format: a position without its
                   // hemisphere letter, minutes of 60 or more, a latitude
                   // above 90 or a longitude above 180 degrees, a number
                   // with other characters
  };

  // Returns the Result for one sentence ("$", talker, type, fields, "*" and two
  // hexadecimal digits, optionally followed by CR LF). The text ends at its
  // first NUL byte. A rejected sentence returns kNone; only the steps the
  // sentence type defines before its failure change the state (a GGA without
  // a fix still stores its position, with the fix status 'V'; a malformed
  // position is never stored). A VTG with an empty course or speed, or with
  // the mode 'N', is rejected and keeps the speed and course it found.
  int Parse(std::string_view sentence);

  const NmeaState& state() const { return state_; }
  Rejection rejection() const { return rejection_; }

 private:
  int ParseRmc(std::string_view s);
  int ParseGga(std::string_view s);
  int ParseVtg(std::string_view s);
  int ParseRot(std::string_view s);
  int ParseHdt(std::string_view s);
  void StoreTalker(std::string_view s);
  int Reject(Rejection why);

  NmeaState state_;
  Rejection rejection_ = Rejection::kNone;
};

// Reads the UTC date and time of an RMC sentence (fields 1 "hhmmss[.ss]" and 9
// "ddmmyy", years 80-99 in the 1900s, else the 2000s) as seconds since 1970,
// fractions dropped. False for another sentence, a bad checksum or a field
// that is not a valid time or date. Used to run a recorded log on its own
// clock.
bool RmcUtcSeconds(std::string_view sentence, int64_t& seconds);

}  // namespace Velmar
