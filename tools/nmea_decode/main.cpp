// Decodes what a positioning device sends: raw bytes or a sentence log on
// standard input go through the sentence buffer, the AIS decoder and the NMEA
// parser in the order the program uses them, and every decoded record comes
// out as one JSON line on standard output.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nav/ais_decoder.h"
#include "nav/nmea_parser.h"
#include "nav/sentence_buffer.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr const char kHelp[] = R"(usage: nmea_decode [--help] < input

Reads raw bytes from a positioning device, or a log of its sentences, on
standard input. The bytes are cut into frames (NMEA and AIS sentences, the
device's "!VELMAR" and binary frames); each frame goes to the AIS decoder and,
when that decodes nothing, to the NMEA parser. Every decoded record is printed
as one JSON object per line, in input order. Frames that decode to nothing
(bad checksums, other sentences, proprietary and binary frames, the first
fragment of a message that is not usable alone) print nothing.

Every line has "record" (its kind) and "result" (the decoder's result code).
Units: latitude and longitude in millionths of a degree (AIS "not available"
comes out as 91000000 and 181000000); speedOverGround in millimetres per
second (AIS 52628 = not available); courseOverGround and trueHeading in
hundredths of a degree (AIS 36000 and 51100 = not available); length, beam,
toPort and toStern in decimetres; draught in millimetres.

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

std::string CharText(char c) { return c == '\0' ? std::string() : std::string(1, c); }

// A float printed as its shortest decimal, not as the double it widens to.
double Shortest(float value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  double out = 0;
  std::from_chars(text, written.ptr, out);
  return out;
}

template <typename Record>
void PutDimensions(Json& j, const Record& r) {
  j["length"] = r.lengthDm;
  j["beam"] = r.beamDm;
  j["toPort"] = r.toPortDm;
  j["toStern"] = r.toSternDm;
}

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

Json AisRecord(const Velmar::AisDecoder& d, int result) {
  using D = Velmar::AisDecoder;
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
      j["rateOfTurnFloat"] = Shortest(r.rotCentiDegPerSExact);
      break;
    }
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
    default:
      break;
  }
  return j;
}

Json NmeaRecord(const Velmar::NmeaState& s, int result) {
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

void Print(const Json& j) {
  const std::string line = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    std::fprintf(stderr, "nmea_decode: unknown argument \"%s\" (see --help)\n", argv[i]);
    return 2;
  }

  Velmar::AisDecoder ais;
  Velmar::NmeaParser nmea;
  Velmar::SentenceBuffer buffer([&](std::string_view frame) {
    // The frame is handed on as text, which ends at its first NUL byte.
    frame = frame.substr(0, frame.find('\0'));
    const int aisResult = ais.Decode(frame);
    if (aisResult != Velmar::AisDecoder::kNone) {
      Print(AisRecord(ais, aisResult));
      return;
    }
    const int nmeaResult = nmea.Parse(frame);
    if (nmeaResult != Velmar::NmeaParser::kNone) Print(NmeaRecord(nmea.state(), nmeaResult));
  });

  // A serial read delivers at most this many bytes at a time.
  char chunk[8191];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
    buffer.Append(reinterpret_cast<const uint8_t*>(chunk), n);
  }
  if (std::ferror(stdin)) {
    std::perror("nmea_decode: reading standard input");
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
