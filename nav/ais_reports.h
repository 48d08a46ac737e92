#pragma once

#include <cstdint>

namespace Velmar {

// The records the AIS decoder fills, one per message kind, in the units of the
// navigation state: positions in millionths of a degree, speed over ground in
// millimetres per second, course and heading in hundredths of a degree, rate of
// turn in hundredths of a degree per second, hull dimensions in decimetres,
// draught in millimetres. AIS "not available" values come through converted
// (longitude 181000000, latitude 91000000, SOG 52628, COG 36000, heading
// 51100); consumers filter them. Texts are NUL-terminated.
//
// `vdm` is 1 when the report came in a VDM sentence (another vessel) and 0 for
// VDO (the own vessel). Dimensions: `lengthDm` = (A + B) x 10, `beamDm` =
// (C + D) x 10, `toPortDm` = C x 10, `toSternDm` = B x 10.

// Message types 1, 2 and 3.
struct AisPositionReport {
  uint8_t vdm = 0;
  uint32_t mmsi = 0;
  uint8_t navStatus = 0;
  int16_t rotCentiDegPerS = 0;  // rounded; 0 when not available
  uint16_t sogMmPerS = 0;
  uint8_t accuracy = 0;
  int32_t lonMicroDeg = 0;
  int32_t latMicroDeg = 0;
  uint16_t cogCentiDeg = 0;
  uint16_t headingCentiDeg = 0;
  uint8_t timeStampS = 0;
  float rotCentiDegPerSExact = 0;  // the same rate before rounding
  bool rotSent = true;             // false: the report left it "not available"
};

// Message type 5. From the first of its two fragments alone the destination is
// empty and DTE is 1.
struct AisStaticVoyageReport {
  uint8_t vdm = 0;
  uint32_t mmsi = 0;
  uint32_t imo = 0;
  char callSign[8] = {};
  char name[21] = {};
  uint8_t shipType = 0;
  uint16_t lengthDm = 0;
  uint16_t beamDm = 0;
  uint16_t toPortDm = 0;
  uint16_t toSternDm = 0;
  uint8_t epfd = 0;  // type of position-fixing device
  uint8_t etaMonth = 0;
  uint8_t etaDay = 0;
  uint8_t etaHour = 0;
  uint8_t etaMinute = 0;
  uint16_t draughtMm = 0;
  char destination[21] = {};  // cut at its first '@' only, not cleaned
  uint8_t dte = 0;
};

// Message type 18.
struct AisClassBReport {
  uint8_t vdm = 0;
  uint32_t mmsi = 0;
  uint16_t sogMmPerS = 0;
  uint8_t accuracy = 0;
  int32_t lonMicroDeg = 0;
  int32_t latMicroDeg = 0;
  uint16_t cogCentiDeg = 0;
  uint16_t headingCentiDeg = 0;
  uint8_t timeStampS = 0;
};

// Message type 19.
struct AisExtendedClassBReport {
  uint8_t vdm = 0;
  uint32_t mmsi = 0;
  uint16_t sogMmPerS = 0;
  uint8_t accuracy = 0;
  int32_t lonMicroDeg = 0;
  int32_t latMicroDeg = 0;
  uint16_t cogCentiDeg = 0;
  uint16_t headingCentiDeg = 0;
  uint8_t timeStampS = 0;
  char name[21] = {};
  uint8_t shipType = 0;
  uint16_t lengthDm = 0;
  uint16_t beamDm = 0;
  uint16_t toPortDm = 0;
  uint16_t toSternDm = 0;
  uint8_t epfd = 0;
  uint8_t dte = 0;
};

// Message type 24, part A.
struct AisStaticPartA {
  uint8_t vdm = 0;
  uint32_t mmsi = 0;
  char name[21] = {};
};

// Message type 24, part B. An auxiliary craft of a mother ship (MMSI
// 98XXXYYYY) sends the mother ship's MMSI where others send their
// dimensions: its dimensions are 0, unknown, as for a ship that sends none.
struct AisStaticPartB {
  uint8_t vdm = 0;
  uint32_t mmsi = 0;
  uint8_t shipType = 0;
  char callSign[8] = {};
  uint16_t lengthDm = 0;
  uint16_t beamDm = 0;
  uint16_t toPortDm = 0;
  uint16_t toSternDm = 0;
};

// Message type 21 (aid to navigation).
struct AisAtoNReport {
  uint32_t mmsi = 0;
  uint8_t aidType = 0;
  char name[21] = {};
  uint8_t accuracy = 0;
  int32_t lonMicroDeg = 0;
  int32_t latMicroDeg = 0;
  uint16_t lengthDm = 0;
  uint16_t beamDm = 0;
  uint16_t toPortDm = 0;
  uint16_t toSternDm = 0;
  uint8_t epfd = 0;
  uint8_t timeStampS = 0;
  uint8_t offPosition = 0;
  uint8_t virtualAid = 0;
  uint8_t assignedMode = 0;
  char nameExtension[15] = {};
};

// Message type 27 (long-range broadcast).
struct AisLongRangeReport {
  uint32_t mmsi = 0;
  uint8_t accuracy = 0;
  uint8_t navStatus = 0;
  int32_t lonMicroDeg = 0;
  int32_t latMicroDeg = 0;
  uint16_t sogMmPerS = 0;
  uint16_t cogCentiDeg = 0;
  uint8_t gnssStatus = 0;  // GNSS position status
};

}  // namespace Velmar
