// Decodes what a positioning device sends: raw bytes or a sentence log on
// standard input go through the sentence buffer, the AIS decoder and the NMEA
// parser in the order the program uses them, and every decoded record comes
// out as one JSON line on standard output.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/arg_parser.h"
#include "nav/ais_decoder.h"
#include "nav/nmea_parser.h"
#include "nav/sentence_buffer.h"

namespace {

using Json = nlohmann::ordered_json;

// Decodes a byte stream from standard input into JSON lines. main reads chunks into a sentence
// buffer, whose callback offers each frame to the AIS decoder and then, if that gave nothing, to
// the NMEA parser. A result number picks the record to build, and Print writes it; a frame without
// a result is counted under one reason. Decoder and parser live for the whole run because
// fragments and navigation state span frames. Records are read straight from them, so they must be
// printed before the next frame is decoded.
constexpr const char kHelp[] = R"(usage: nmea_decode [--stats] [--help] < input

Reads raw bytes from a positioning device, or a log of its sentences, on
standard input. The bytes are cut into frames (NMEA and AIS sentences, the
device's "!VELMAR" and binary frames); each frame goes to the AIS decoder and,
when that decodes nothing, to the NMEA parser. Every decoded record is printed
as one JSON object per line, in input order. Frames that decode to nothing
(bad checksums, other sentences, proprietary and binary frames, the first
fragment of a message that is not usable alone) print nothing. Records are
printed as they are decoded, so live device input shows as it arrives.

--stats  prints on standard error, at the end of input, how many bytes and
         lines were read, how many frames were seen and decoded, and why the
         others were dropped: bad checksum; malformed (a field that breaks
         the sentence's format: a position without its hemisphere letter N,
         S, E or W, minutes of 60 or more, a latitude above 90 or a
         longitude above 180 degrees, a number with other characters, an
         AIS sentence whose fields or payload break its structure);
         unsupported sentence (AIS message types not decoded, proprietary
         and binary frames); first fragment waiting for its second; second
         fragment without its first; too short (an AIS message with fewer
         bits than its type needs); no fix or not valid (an NMEA sentence
         the device marks not valid: no fix, empty fields). Lines that the
         frame scanner does not take are not counted as frames.

Every line has "record" (its kind) and "result" (the decoder's result code).
Units: latitude and longitude in millionths of a degree (AIS "not available"
comes out as 91000000 and 181000000); speedOverGround in millimetres per
second (AIS 52628 = not available); courseOverGround and trueHeading in
hundredths of a degree (AIS 36000 and 51100 = not available); an NMEA
speed or course the device has not given (before any RMC or VTG, or an empty
RMC field) is 65535; length, beam, toPort and toStern in decimetres;
draught in millimetres.

"record": "NMEA sentence" (results 1 RMC, 2 GGA, 3 VTG, 4 ROT, 5 HDT) prints
  the parser's whole state after the sentence: sentence, fixStatus ("A"/"V"),
  latitude, longitude, speedOverGround, courseOverGround, satellitesInUse,
  fixQuality, hdopTimes10 (horizontal dilution of precision x 10),
  talkerIdentifier, rotStatus ("A"/"V"), rateOfTurn (degrees per minute as
  received). Empty texts for fields not set yet.
"record": "position report" (result 1; AIS types 1-3): vdm (1 VDM, 0 VDO),
  mmsi, navigationStatus, rateOfTurn (hundredths of a degree per second,
  rounded), speedOverGround, positionAccuracy, longitude, latitude,
  courseOverGround, trueHeading, timeStampSecond, rateOfTurnFloat (the same
  rate unrounded).
"record": "static and voyage data" (2 = from the first fragment only, with an
  empty destination and dte 1; 3 = complete; type 5): vdm, mmsi, imoNumber,
  callSign, name, shipAndCargoType, length, beam, toPort, toStern,
  positionFixingDevice, etaMonth, etaDay, etaHour, etaMinute, draught,
  destination, dte.
"record": "class B position report" (4; type 18): vdm, mmsi, speedOverGround,
  positionAccuracy, longitude, latitude, courseOverGround, trueHeading,
  timeStampSecond.
"record": "extended class B report" (5; type 19): the fields of type 18, then
  name, shipAndCargoType, length, beam, toPort, toStern, positionFixingDevice,
  dte.
"record": "static data report part A" (6; type 24): vdm, mmsi, name.
"record": "static data report part B" (7; type 24): vdm, mmsi,
  shipAndCargoType, callSign, length, beam, toPort, toStern.
"record": "aid-to-navigation report" (8 = from the first fragment, 9 =
  complete; type 21): mmsi, typeOfAid, name, positionAccuracy, longitude,
  latitude, length, beam, toPort, toStern, positionFixingDevice,
  timeStampSecond, offPosition, virtualAid, assignedMode, nameExtension.
"record": "long-range report" (10; type 27): mmsi, positionAccuracy,
  navigationStatus, longitude, latitude, speedOverGround, courseOverGround,
  gnssPositionStatus.
)";

// NUL marks a field not set yet. It becomes an empty text, as a one-character string would put an
// escaped NUL into the JSON.
std::string CharText(char c) { return c == '\0' ? std::string() : std::string(1, c); }

// A float printed as its shortest decimal, not as the double it widens to.
double Shortest(float value) {
  // Example: 0.1f widened to double would print as 0.10000000149011612. Written as a float it is
  // "0.1", and reading that text back as a double gives a value that prints as 0.1. The 32
  // characters are more than the shortest form of a float needs.
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  double out = 0;
  std::from_chars(text, written.ptr, out);
  return out;
}

// Works for any record with these four decimetre fields; the keys land at the place of the call,
// since the object keeps insertion order.
template <typename Record>
void PutDimensions(Json& j, const Record& r) {
  j["length"] = r.lengthDm;
  j["beam"] = r.beamDm;
  j["toPort"] = r.toPortDm;
  j["toStern"] = r.toSternDm;
}

// Puts the fields that types 18 and 19 have in common, so both records start alike. The caller
// puts "record" and "result" before it and the extra fields of type 19 after it.
template <typename Record>
void PutClassB(Json& j, const Record& r) {
  j["vdm"] = r.vdm;
  j["mmsi"] = r.mmsi;
  j["speedOverGround"] = r.sogMmPerS;
  j["positionAccuracy"] = r.accuracy;
  j["longitude"] = r.lonMicroDeg;
  j["latitude"] = r.latMicroDeg;
  j["courseOverGround"] = r.cogCentiDeg;
  j["trueHeading"] = r.headingCentiDeg;
  j["timeStampSecond"] = r.timeStampS;
}

// The result number selects which report of the decoder is valid to read, so it must come from the
// latest Decode call on the same decoder. A number with no case here yields a null value, not an
// object.
Json AisRecord(const Velmar::AisDecoder& d, int result) {
  using D = Velmar::AisDecoder;
  // The ordered JSON type prints keys in the order they are put, so moving a line below changes
  // the output format.
  Json j;
  switch (result) {
    case D::kPosition: {
      const auto& r = d.positionReport();
      j["record"] = "position report";
      j["result"] = result;
      j["vdm"] = r.vdm;
      j["mmsi"] = r.mmsi;
      j["navigationStatus"] = r.navStatus;
      j["rateOfTurn"] = r.rotCentiDegPerS;
      j["speedOverGround"] = r.sogMmPerS;
      j["positionAccuracy"] = r.accuracy;
      j["longitude"] = r.lonMicroDeg;
      j["latitude"] = r.latMicroDeg;
      j["courseOverGround"] = r.cogCentiDeg;
      j["trueHeading"] = r.headingCentiDeg;
      j["timeStampSecond"] = r.timeStampS;
      // The same rate as "rateOfTurn" before rounding. Shortest keeps the digits that widening a
      // float would add out of the output.
      j["rateOfTurnFloat"] = Shortest(r.rotCentiDegPerSExact);
      break;
    }
    // Both results fill the same report, so the number in "result" is what tells a reader whether
    // the second fragment was included.
    case D::kStaticFirstPart:
    case D::kStaticVoyage: {
      const auto& r = d.staticVoyageReport();
      j["record"] = "static and voyage data";
      j["result"] = result;
      j["vdm"] = r.vdm;
      j["mmsi"] = r.mmsi;
      j["imoNumber"] = r.imo;
      j["callSign"] = r.callSign;
      j["name"] = r.name;
      j["shipAndCargoType"] = r.shipType;
      PutDimensions(j, r);
      j["positionFixingDevice"] = r.epfd;
      j["etaMonth"] = r.etaMonth;
      j["etaDay"] = r.etaDay;
      j["etaHour"] = r.etaHour;
      j["etaMinute"] = r.etaMinute;
      j["draught"] = r.draughtMm;
      j["destination"] = r.destination;
      j["dte"] = r.dte;
      break;
    }
    case D::kClassB:
      j["record"] = "class B position report";
      j["result"] = result;
      PutClassB(j, d.classBReport());
      break;
    // The common class B fields go first, then the static ones, which makes this record a type 18
    // line with more keys at its end.
    case D::kExtendedClassB: {
      const auto& r = d.extendedClassBReport();
      j["record"] = "extended class B report";
      j["result"] = result;
      PutClassB(j, r);
      j["name"] = r.name;
      j["shipAndCargoType"] = r.shipType;
      PutDimensions(j, r);
      j["positionFixingDevice"] = r.epfd;
      j["dte"] = r.dte;
      break;
    }
    // Parts A and B arrive as separate messages and are printed as separate records. Nothing here
    // joins them; a reader pairs them by mmsi, as the name is in this part and the call sign and
    // dimensions are in the other.
    case D::kStaticPartA: {
      const auto& r = d.staticPartA();
      j["record"] = "static data report part A";
      j["result"] = result;
      j["vdm"] = r.vdm;
      j["mmsi"] = r.mmsi;
      j["name"] = r.name;
      break;
    }
    case D::kStaticPartB: {
      const auto& r = d.staticPartB();
      j["record"] = "static data report part B";
      j["result"] = result;
      j["vdm"] = r.vdm;
      j["mmsi"] = r.mmsi;
      j["shipAndCargoType"] = r.shipType;
      j["callSign"] = r.callSign;
      PutDimensions(j, r);
      break;
    }
    // As with the static and voyage data, one report serves both results. No "vdm" key is put for
    // this record.
    case D::kAtoNFirstPart:
    case D::kAtoN: {
      const auto& r = d.atonReport();
      j["record"] = "aid-to-navigation report";
      j["result"] = result;
      j["mmsi"] = r.mmsi;
      j["typeOfAid"] = r.aidType;
      j["name"] = r.name;
      j["positionAccuracy"] = r.accuracy;
      j["longitude"] = r.lonMicroDeg;
      j["latitude"] = r.latMicroDeg;
      PutDimensions(j, r);
      j["positionFixingDevice"] = r.epfd;
      j["timeStampSecond"] = r.timeStampS;
      j["offPosition"] = r.offPosition;
      j["virtualAid"] = r.virtualAid;
      j["assignedMode"] = r.assignedMode;
      j["nameExtension"] = r.nameExtension;
      break;
    }
    // A shorter record than the other position reports: it has no "vdm", "trueHeading" or
    // "timeStampSecond" key, so a reader must not expect them on every position line.
    case D::kLongRange: {
      const auto& r = d.longRangeReport();
      j["record"] = "long-range report";
      j["result"] = result;
      j["mmsi"] = r.mmsi;
      j["positionAccuracy"] = r.accuracy;
      j["navigationStatus"] = r.navStatus;
      j["longitude"] = r.lonMicroDeg;
      j["latitude"] = r.latMicroDeg;
      j["speedOverGround"] = r.sogMmPerS;
      j["courseOverGround"] = r.cogCentiDeg;
      j["gnssPositionStatus"] = r.gnssStatus;
      break;
    }
    default: break;
  }
  return j;
}

// Prints the accumulated state and not just what this sentence carried: after an RMC and then a
// GGA, the GGA line still shows the state's speed and course.
Json NmeaRecord(const Velmar::NmeaState& s, int result) {
  // Indexed by the result, so the order must follow the parser's numbering: 2 gives "GGA". A new
  // parser result needs an entry here, or the lookup runs past the end. main does not call this
  // for kNone.
  static constexpr const char* kSentences[] = {"", "RMC", "GGA", "VTG", "ROT", "HDT"};
  Json j;
  j["record"] = "NMEA sentence";
  j["result"] = result;
  j["sentence"] = kSentences[result];
  j["fixStatus"] = CharText(s.fixStatus);
  j["latitude"] = s.latMicroDeg;
  j["longitude"] = s.lonMicroDeg;
  j["speedOverGround"] = s.sogMmPerS;
  j["courseOverGround"] = s.cogCentiDeg;
  j["satellitesInUse"] = s.satellitesInUse;
  j["fixQuality"] = s.fixQuality;
  j["hdopTimes10"] = s.hdopTenths;
  j["talkerIdentifier"] = s.talker;
  j["rotStatus"] = CharText(s.rotStatus);
  j["rateOfTurn"] = Shortest(s.rotDegPerMin);
  return j;
}

// Writes by length and adds the newline itself. It does not flush; main does that when the input
// pauses and at the end, so a log piped in at full speed is not slowed by a flush per record.
void Print(const Json& j) {
  const std::string line = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// Why frames came to nothing, for --stats.
struct FrameStats {
  // Bytes and lines are counted from the raw chunks, the other counters from the frames cut out of
  // them, so text outside frames shows up in these two alone.
  uint64_t bytes = 0;
  uint64_t lines = 0;
  // Each frame adds one to either decoded or exactly one of the seven reasons below, so frames -
  // decoded equals their sum. PrintStats relies on this for its dropped total.
  uint64_t frames = 0;
  uint64_t decoded = 0;
  uint64_t badChecksum = 0;
  uint64_t malformed = 0;
  uint64_t unsupported = 0;
  // Not taken back when the second fragment arrives: a message whose first fragment gave nothing
  // and whose second completes it counts as two frames, one dropped here and one decoded.
  uint64_t fragmentWaiting = 0;
  uint64_t noFirstFragment = 0;
  uint64_t tooShort = 0;
  uint64_t notValid = 0;
};

// Counts a frame that decoded to nothing under the reason the decoder or the
// parser gave; proprietary and binary frames are unsupported.
void CountDropped(Velmar::AisDecoder::Rejection ais, Velmar::NmeaParser::Rejection nmea, bool nmeaFrame,
                  FrameStats& stats) {
  using A = Velmar::AisDecoder::Rejection;
  using N = Velmar::NmeaParser::Rejection;
  // The parser has also run on frames the AIS decoder recognised but refused. Its reason counts
  // just when the decoder says the frame is not AIS at all; otherwise the decoder's reason is used
  // below.
  if (ais == A::kNotAis) {
    // The parser's reason is ignored for a frame that does not start with '$', so a binary frame
    // is not reported as, say, a bad checksum.
    if (!nmeaFrame) {
      ++stats.unsupported;
      return;
    }
    switch (nmea) {
      case N::kBadChecksum: ++stats.badChecksum; break;
      case N::kMalformed: ++stats.malformed; break;
      case N::kNotValid: ++stats.notValid; break;
      // Catches the reasons without a counter of their own, so a frame is still counted once and
      // the total holds.
      default: ++stats.unsupported; break;
    }
    return;
  }
  switch (ais) {
    case A::kBadChecksum: ++stats.badChecksum; break;
    case A::kMalformed: ++stats.malformed; break;
    case A::kFirstFragment: ++stats.fragmentWaiting; break;
    case A::kNoFirstFragment: ++stats.noFirstFragment; break;
    case A::kTooShort: ++stats.tooShort; break;
    default: ++stats.unsupported; break;
  }
}

void PrintStats(const FrameStats& s) {
  // uint64_t may be unsigned long on a 64-bit platform while %llu wants unsigned long long, and
  // variadic arguments are not converted, hence the cast for each number.
  const auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  std::fprintf(stderr,
               "nmea_decode: %llu bytes, %llu lines; %llu frames seen, %llu decoded, %llu dropped:"
               " %llu bad checksum, %llu malformed, %llu unsupported sentence, %llu first fragment waiting,"
               " %llu second fragment without its first, %llu too short, %llu no fix or not valid\n",
               n(s.bytes), n(s.lines), n(s.frames), n(s.decoded), n(s.frames - s.decoded), n(s.badChecksum),
               n(s.malformed), n(s.unsupported), n(s.fragmentWaiting), n(s.noFirstFragment), n(s.tooShort),
               n(s.notValid));
}

// True when standard input has nothing more to read right now.
bool InputPaused() {
  // The zero timeout makes poll return at once, and 0 means no event is pending. Waiting data, a
  // hangup or an error all count as not paused. A regular file is always readable to poll, so a
  // log redirected from disk causes no flush per chunk.
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  return ::poll(&fd, 1, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool stats = false;
  Velmar::ArgParser args("nmea_decode", kHelp);
  args.AddFlag("--stats", &stats);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;

  FrameStats counts;
  // Declared before the buffer, whose callback refers to them and to the counters, so they outlive
  // it. Making them anew per frame would lose a first fragment waiting for its second.
  Velmar::AisDecoder ais;
  Velmar::NmeaParser nmea;
  Velmar::SentenceBuffer buffer([&](std::string_view frame) {
    // Counted before decoding, so frames that come to nothing are included.
    ++counts.frames;
    // The frame is handed on as text, which ends at its first NUL byte.
    frame = frame.substr(0, frame.find('\0'));
    // The decoder gets the frame first and a result ends the callback, so a frame gives at most
    // one record.
    const int aisResult = ais.Decode(frame);
    if (aisResult != Velmar::AisDecoder::kNone) {
      ++counts.decoded;
      Print(AisRecord(ais, aisResult));
      return;
    }
    const int nmeaResult = nmea.Parse(frame);
    if (nmeaResult != Velmar::NmeaParser::kNone) {
      ++counts.decoded;
      Print(NmeaRecord(nmea.state(), nmeaResult));
      return;
    }
    // Both reasons belong to the frame just tried and must be read before the next one. The empty
    // test guards frame[0], since a frame that starts with a NUL byte has been cut to nothing.
    CountDropped(ais.rejection(), nmea.rejection(), !frame.empty() && frame[0] == '$', counts);
  });

  // Whatever a live device has sent so far is decoded and printed at once; a
  // serial read delivers at most this many bytes at a time.
  char chunk[8191];
  for (;;) {
    // read returns what has arrived so far, where fread would wait to fill the whole chunk and
    // hold back live sentences. A chunk can end in mid-sentence; the buffer outlives the loop
    // turns and gets the rest with the next one.
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // A signal interrupted the read before any data came, which is neither an error nor the end of
    // input, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::perror("nmea_decode: reading standard input");
      return 1;
    }
    if (n == 0) break;
    counts.bytes += static_cast<uint64_t>(n);
    // Counts newline characters, so a last line without one is not included: "a\nb" counts as 1.
    counts.lines += static_cast<uint64_t>(std::count(chunk, chunk + n, '\n'));
    buffer.Append(reinterpret_cast<const uint8_t*>(chunk), static_cast<size_t>(n));
    // Comes after Append, which has printed this chunk's records into stdout's buffer. While more
    // input waits, flushing is left to stdio; a flush that fails, as on a full disk, ends the run
    // since later records would be lost too.
    if (InputPaused() && std::fflush(stdout) != 0) return 1;
  }
  if (stats) PrintStats(counts);
  // Output errors may surface only when the buffered rest is written, so the exit status depends
  // on this flush.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
