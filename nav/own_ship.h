#pragma once

#include <atomic>
#include <cstdint>

#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "nav/ais_reports.h"
#include "nav/motion_filter.h"
#include "nav/target.h"

namespace Velmar {

class OwnShip;

// The chart orientations of the tool panel's button.
inline constexpr uint8_t kChartNorthUp = 1;
inline constexpr uint8_t kChartHeadUp = 2;
inline constexpr uint8_t kChartCourseUp = 3;

// An own fix is current while it is younger than this.
inline constexpr int64_t kFreshFixS = 30;

// True when an own fix of ageS seconds is current; a fix dated ahead (a
// negative age) counts. The one test of the navigation monitor, the cursor
// relation and the information blocks.
constexpr bool IsFreshFixAge(int64_t ageS) { return ageS < kFreshFixS; }

// The cursor's relation to the own ship: where it is, how far and in which
// rhumb-line direction from the own ship, and when the own ship would reach
// it. A plain value copied out under the own-ship mutex.
struct CursorValues {
  uint8_t valid = 0;
  int64_t setTime = 0;  // seconds since 1970
  double xM = 0;        // Mercator metres
  double yM = 0;
  int64_t fixTime = 0;  // the own fix the values were computed from
  double latDeg = 0;
  double lonDeg = 0;
  double distanceM = 0;
  double bearingDeg = 0;           // 0 <= b < 360
  double relativeBearingDeg = 0;   // -180 < r <= 180, to the heading
  int32_t timeToGoS = 2147483647;  // INT_MAX: not closing or beyond 30 days
};

// The cursor relation kept with the own ship; its values are guarded by the
// own ship's mutex.
class CursorInfo {
 public:
  explicit CursorInfo(OwnShip& owner) : owner_(owner) {}

  // Places the cursor at Mercator metres (x, y) and computes its relation to
  // the own ship. False (the relation cleared) for a point off the world or
  // when the own ship has no valid fix less than 30 s old.
  // REQUIRES: the own-ship mutex is not held.
  bool Set(double xM, double yM);
  // Recomputes the relation of the placed cursor for a new own fix.
  // REQUIRES: the own-ship mutex is not held.
  void Refresh(int64_t fixTime, double ownLatDeg, double ownLonDeg, double speedMmPerS, double headingDeg,
               double courseDeg);
  // The relation's arithmetic: fills distance, bearing, relative bearing and
  // time to go of v from the own values and v's latitude and longitude.
  static void Compute(double ownLatDeg, double ownLonDeg, double speedMmPerS, double headingDeg, double courseDeg,
                      CursorValues& v);

  // Returns a copy of the values. REQUIRES: the own-ship mutex is not held.
  CursorValues Get() const;
  // Clears the valid flag. REQUIRES: the own-ship mutex is held.
  void ClearLocked() { values_.valid = 0; }

 private:
  OwnShip& owner_;
  CursorValues values_;  // guarded by owner_.mutex
};

// The vessel the pilot is on: its target record, the source of its data, the
// hull-motion filter and the settings that shape them. One global instance.
// The mutex guards every field except the atomic ones, which are read without
// it. Never take the registry mutex while holding it.
class OwnShip {
 public:
  // Where the own ship's data come from.
  enum State : uint8_t { kNoData = 0, kFromGps = 1, kFromAis = 3 };
  // How the own rate of turn is found.
  enum RotSource : uint8_t { kRotFromAis = 0, kRotFromSentence = 1, kRotFromFilter = 2 };

  OwnShip() : cursor(*this) {}
  OwnShip(const OwnShip&) = delete;
  OwnShip& operator=(const OwnShip&) = delete;

  // No data: state 0, the record, satellites, GGA time and talker cleared, the
  // motion filter reset.
  void Reset() REQUIRES(mutex);

  // The own vessel's class A report (or the boarded target's): with the AIS+GPS
  // boarding only heading and ROT; otherwise, when the position is valid, the
  // dynamic fields and the position. An invalid position changes nothing.
  void ApplyPositionReport(const AisPositionReport& r) REQUIRES(mutex);
  // The same for a class B report (types 18 and 19).
  void ApplyClassBReport(const AisClassBReport& r) REQUIRES(mutex);
  void ApplyClassBReport(const AisExtendedClassBReport& r) REQUIRES(mutex);
  // A record of the boarded target from the target server; nothing for any
  // other MMSI. Takes the mutex itself.
  void ApplyTargetRecord(const Target& t) EXCLUDES(mutex);
  // Replaces the true heading with the fixed heading when the override is on.
  void ApplyFixedHeading() REQUIRES(mutex);
  // The motion step after every own-ship update: keeps the filter's hull in
  // step with the dimensions in use, feeds it the fix and sets the own ROT
  // from the chosen source.
  void UpdateMotion() REQUIRES(mutex);

  // True while virtual boarding is on.
  bool boarding() const { return ownMmsi.load() != kNoMmsi; }
  // True when the record's heading was given: by AIS reports (the own
  // vessel's or the boarded target's) or by the fixed heading. GPS sentences
  // give none, so a GPS-positioned record's heading is only left over.
  bool headingGiven() const { return state.load() == kFromAis || fixedHeadingOn.load() != 0; }
  // True when the record's rate of turn was given: only AIS reports and the
  // motion step that follows them set it, and a report that left it "not
  // available" (its 0 a stand-in) or carries none (class B) did not.
  bool rateOfTurnGiven() const { return state.load() == kFromAis && rateOfTurnSent.load(); }

  std::atomic<uint8_t> state{kNoData};
  // The chart's orientation: 1 north up, 2 head up, 3 course up. It starts
  // north up, as the tool panel's label says, so that the lock's follow step
  // runs from the first start on.
  std::atomic<uint8_t> chartMotionMode{kChartNorthUp};
  // The orientation before the last change; 0 until the first.
  std::atomic<uint8_t> toolPanelMode{0};
  std::atomic<uint8_t> manualDimensions{0};
  std::atomic<uint8_t> fixedHeadingOn{0};
  // The boarded MMSI, kNoMmsi when not boarding.
  std::atomic<uint32_t> ownMmsi{kNoMmsi};
  // During boarding: position, SOG and COG from GPS, heading and ROT from AIS.
  std::atomic<uint8_t> aisGpsBoarding{0};
  std::atomic<uint8_t> stateBeforeBoarding{kNoData};
  // When the last own-vessel AIS position report was dispatched (seconds).
  std::atomic<int64_t> lastOwnAisTime{0};
  // Whether the record's rate of turn came from a source that gave one;
  // written with the record under the mutex, read without it.
  std::atomic<bool> rateOfTurnSent{false};

  mutable Mutex mutex;
  Target record GUARDED_BY(mutex);
  uint8_t satellitesInUse GUARDED_BY(mutex) = 0;
  int64_t satellitesTime GUARDED_BY(mutex) = 0;
  char talker[3] GUARDED_BY(mutex) = {};
  MotionFilter filter GUARDED_BY(mutex);
  float rotSentenceDegPerMin GUARDED_BY(mutex) = 0;
  int64_t rotSentenceTime GUARDED_BY(mutex) = 0;
  uint8_t rotSource GUARDED_BY(mutex) = kRotFromAis;
  double maxCrossTrackM GUARDED_BY(mutex) = 100.0;
  double cpaLimitM GUARDED_BY(mutex) = 500.0;
  double tcpaLimitS GUARDED_BY(mutex) = 120.0;
  uint8_t checkDeviation GUARDED_BY(mutex) = 1;
  uint8_t checkCollision GUARDED_BY(mutex) = 1;
  CursorInfo cursor;
  uint16_t fixedHeading GUARDED_BY(mutex) = 0;  // hundredths of a degree
  // Configured hull, decimetres; draught in millimetres as the "Draught"
  // setting holds it, the unit of the target record's draught.
  uint16_t lengthDm GUARDED_BY(mutex) = 0;
  uint16_t beamDm GUARDED_BY(mutex) = 0;
  uint16_t toPortDm GUARDED_BY(mutex) = 0;
  uint16_t toSternDm GUARDED_BY(mutex) = 0;
  uint16_t draughtMm GUARDED_BY(mutex) = 0;
};

// The program's own ship, constructed before main and destroyed at exit.
extern OwnShip g_ownShip;

// What UseTargetAsOwnShip did.
enum BoardingResult : int { kBoarded = 0, kNoPickedTarget = 1, kTargetTooOld = 2 };

// Virtual boarding: enable adopts the registry's picked target as the own
// ship (with aisGps only its heading and ROT, the position staying with GPS);
// a target not updated for more than 60 s is refused. Disable resets the own
// ship and restores the state it had before boarding. Takes the registry mutex
// and then, after releasing it, the own-ship mutex.
int UseTargetAsOwnShip(bool enable, bool aisGps);

}  // namespace Velmar
