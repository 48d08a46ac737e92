#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/geodesy.h"
#include "nav/ais_reports.h"
#include "nav/track.h"

namespace Velmar {

struct Mercator;

// The "unknown" marker of positions (millionths of a degree), MMSIs and IMO
// numbers.
inline constexpr int32_t kUnknownMicroDeg = 2147483647;
inline constexpr uint32_t kNoMmsi = 2147483647u;

// What a ship left "not available" arrives as a value above the largest one
// it can send: speed above 52576 mm/s, course above 35990 and heading above
// 35900 hundredths of a degree (AIS 511 arrives as 51100). Every reader asks
// here, so that none works a value out of a marker as if it were sent.
inline constexpr uint16_t kLargestSogMmPerS = 52576;
inline constexpr uint16_t kLargestCogCentiDeg = 35990;
inline constexpr uint16_t kLargestHeadingCentiDeg = 35900;

constexpr bool SpeedSent(uint16_t sogMmPerS) { return sogMmPerS <= kLargestSogMmPerS; }
constexpr bool CourseSent(uint16_t cogCentiDeg) { return cogCentiDeg <= kLargestCogCentiDeg; }
constexpr bool HeadingSent(uint16_t headingCentiDeg) { return headingCentiDeg <= kLargestHeadingCentiDeg; }
// True when the ship's motion over ground was sent: its speed, and its
// course unless it lies still (a ship at rest goes nowhere, whatever its
// course). A CPA, a crossing or a meeting needs it.
constexpr bool MotionSent(uint16_t sogMmPerS, uint16_t cogCentiDeg) {
  return SpeedSent(sogMmPerS) && (sogMmPerS == 0 || CourseSent(cogCentiDeg));
}
// The speed, or 0 for one not sent; the course, or 0 for one not sent (for
// the readers that draw or state a stand-in and say so).
constexpr uint16_t SpeedOrZero(uint16_t sogMmPerS) { return SpeedSent(sogMmPerS) ? sogMmPerS : 0; }
constexpr uint16_t CourseOrZero(uint16_t cogCentiDeg) { return CourseSent(cogCentiDeg) ? cogCentiDeg : 0; }

// Sizes of the byte blocks the history database stores.
inline constexpr size_t kStaticBlockBytes = 67;
inline constexpr size_t kTargetDynamicBlockBytes = 19;
inline constexpr size_t kOwnDynamicGpsBytes = 15;
inline constexpr size_t kOwnDynamicAisBytes = 24;

// True when the position lies within +/-90 and +/-180 degrees.
bool IsValidPosition(int32_t latMicroDeg, int32_t lonMicroDeg);

// One AIS vessel, in AIS units: positions in millionths of a degree, SOG in
// millimetres per second, COG and heading in hundredths of a degree, ROT in
// hundredths of a degree per second, dimensions in decimetres, draught in
// millimetres. The registry owns its targets and its mutex guards them; the
// own ship embeds one record guarded by the own-ship mutex. Copying copies the
// track into the copy's own storage.
//
// Operations taking `own` are called with own false for registry targets
// (REQUIRES: the registry mutex is held) and with own true for the own-ship
// record (REQUIRES: the own-ship mutex is held, the registry mutex is not).
struct Target {
  uint32_t mmsi = 0;
  int64_t time = 0;  // seconds since 1970 of the last position; 0 = never
  int32_t lat = kUnknownMicroDeg;
  int32_t lon = kUnknownMicroDeg;
  uint16_t sog = 0;      // not available: !SpeedSent
  uint16_t cog = 0;      // not available: !CourseSent
  uint16_t heading = 0;  // not available: !HeadingSent
  int16_t rot = 0;
  uint8_t accuracy = 0;
  uint8_t navStatus = 15;
  uint16_t length = 0;
  uint16_t width = 0;
  uint16_t left = 0;   // reference point from the port side
  uint16_t trail = 0;  // reference point from the stern
  uint16_t draught = 0;
  uint32_t imo = kNoMmsi;
  char callSign[8] = {};
  char name[21] = {};
  char destination[21] = {};
  uint8_t shipType = 0;
  uint8_t epfd = 0;
  uint8_t etaMonth = 0;
  uint8_t etaDay = 0;
  uint8_t etaHour = 0;
  uint8_t etaMinute = 0;
  double x = kUnsetValue;  // Web-Mercator metres of (lon, lat)
  double y = kUnsetValue;
  std::unique_ptr<Track> track;  // null while there is none
  uint8_t dangerous = 0;
  uint8_t origin = 0;     // high nibble 1 AIS, 2 own GNSS; low nibble 1 local, 2 server
  int64_t dayStart = -1;  // local midnight of the day of the last update
  int64_t prevTime = 0;
  double prevX = 0;
  double prevY = 0;

  Target() = default;
  explicit Target(uint32_t key) : mmsi(key) {}
  Target(const Target& other) { CopyFrom(other); }
  Target& operator=(const Target& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

  // Copies every field; the track element by element.
  void CopyFrom(const Target& other);
  // Frees the track and gives every field its initial value, mmsi 0.
  void Reset();

  // Stores the position and its time, projects it, extends or drops the track
  // (a move of 0.1 m to 10 km extends it, 10 km or more drops it), updates
  // the compact record of the same MMSI (registry targets) and tells the
  // history recorder: on the first update of a local day, after 60 s, or
  // when the target moved (at rest: more than 1 m).
  void UpdatePosition(bool own, int64_t timeS, int32_t lonMicroDeg, int32_t latMicroDeg, const Mercator& proj);
  // UpdatePosition at the current wall-clock second.
  void UpdatePositionNow(bool own, int32_t lonMicroDeg, int32_t latMicroDeg, const Mercator& proj);
  // The position, projection and track rules of UpdatePosition without the
  // day bookkeeping and the notifications; replay false also updates the
  // compact record of the same MMSI.
  void MovePosition(bool replay, int64_t timeS, int32_t lonMicroDeg, int32_t latMicroDeg, const Mercator& proj);

  // AIS static reports: copy what differs (call sign and name upper-cased)
  // and tell the recorder when anything changed. A changed name is the
  // caller's to put into the registry's name index
  // (TargetRegistry::ChangeNamed, RenameTarget). Message 5 takes the IMO only when neither 0 nor
  // unknown, and the destination only when withDestination is set.
  void ApplyStaticReport(bool own, const AisStaticVoyageReport& report, bool withDestination);
  // Message 19: name, ship type, dimensions, EPFD.
  void ApplyExtendedClassB(bool own, const AisExtendedClassBReport& report);
  // Message 24 part A: name.
  void ApplyNameReport(bool own, const AisStaticPartA& report);
  // Message 24 part B: ship type, dimensions, call sign.
  void ApplyTypeAndSize(bool own, const AisStaticPartB& report);

  // Reads one ship record of the target server from bytes[pos..) and moves
  // pos past it; shortAge selects the 2-byte age (area replies) over the
  // 8-byte one (focus replies). The position is taken when the last position
  // came from the server or local data is at least 30 s old; the static part
  // is always taken. Returns true when the position part was taken. A record
  // that runs past the end of bytes changes nothing, returns false and sets
  // pos to the end, so a reader of a run of records stops there.
  // REQUIRES: the registry mutex is held.
  bool ReadServerRecord(std::span<const uint8_t> bytes, size_t& pos, const Mercator& proj, bool shortAge);

  // Appends the 67-byte static block.
  void WriteStatic(std::vector<uint8_t>& out) const;
  // Reads a 67-byte static block (a changed name is the caller's to index);
  // false (nothing changed) for any other size.
  bool ReadStatic(std::span<const uint8_t> block);

  // Appends the own-ship dynamic block of the own-ship state `kind`: 15 bytes
  // for 1 or 2 (GPS), 24 for 3 (AIS), the single byte 0 otherwise.
  void WriteOwnDynamic(uint8_t kind, std::vector<uint8_t>& out) const;
  // Reads an own-ship dynamic block stamped timeS and returns its kind; the
  // record is reset first when the kind (or the MMSI of kind 3) differs from
  // what it held. Any block that is not a well-sized kind 1, 2 or 3 resets the
  // record and returns 0.
  uint8_t ReadOwnDynamic(uint8_t previousKind, int64_t timeS, std::span<const uint8_t> block, const Mercator& proj);

  // Appends the 19-byte target dynamic block.
  void WriteDynamic(std::vector<uint8_t>& out) const;
  // Reads a 19-byte target dynamic block stamped timeS: moves the target
  // (MovePosition, replay false) and fills the other fields; false (nothing
  // changed) for any other size.
  // REQUIRES: the registry mutex is held.
  bool ApplyDynamic(int64_t timeS, std::span<const uint8_t> block, const Mercator& proj);

 private:
  // Moves the position and keeps the track.
  void MoveAndTrack(int64_t timeS, int32_t lonMicroDeg, int32_t latMicroDeg, const Mercator& proj);
  void CopyToCompact() const;
  void NotifyRecorder(bool own, const Mercator& proj);
  void StaticChanged(bool own);
};

}  // namespace Velmar
