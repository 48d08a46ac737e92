/*
 * Keeps the own ship's record up to date from AIS reports or a boarded target, derives its motion
 * and relates the cursor to it. A report overwrites the record first; the fixed heading has to be
 * applied after that and before the motion step, which feeds the record's heading to the filter.
 * The cursor code copies what it needs under the own-ship mutex, calculates without it and locks
 * again to store the result. Boarding copies the target under the registry mutex and releases that
 * before it locks the own ship.
 */
#include "nav/own_ship.h"

#include <cmath>
#include <cstring>

#include "core/clock.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/rounding.h"
#include "core/time_util.h"
#include "nav/history_hooks.h"
#include "nav/nav_projection.h"
#include "nav/target_registry.h"

namespace Velmar {

OwnShip g_ownShip;

namespace {

// Seconds, used for the age of a turn-rate sentence and for the gap between filter updates.
// Exactly 30 still passes both tests, unlike IsFreshFixAge, which refuses it.
constexpr int64_t kFreshS = 30;
constexpr int64_t kBoardableAgeS = 60;
// In hundredths of a degree per second, so 12 degrees per second or 720 per minute.
constexpr int32_t kMaxRot = 1200;
constexpr double kMaxTimeToGoS = 2592000.0;  // 30 days

// Marks AIS as the kind of data, keeping the channel.
uint8_t AsAis(uint8_t origin) { return static_cast<uint8_t>(0x10 | (origin & 0x0F)); }

template <typename Report>
void CopyClassB(Target& t, const Report& r) {
  t.sog = r.sogMmPerS;
  t.accuracy = r.accuracy;
  t.cog = r.cogCentiDeg;
  t.heading = r.headingCentiDeg;
  t.origin = 0x11;
}

// Degrees per minute as the record's hundredths of a degree per second; 0
// outside the record's range.
int16_t RotFromDegPerMin(double degPerMin) {
  // 90 degrees per minute become 90 * 100 / 60 = 150. A rate of 800 gives 1333, which is stored as
  // 0 and not clamped to the limit.
  const int32_t v = RoundHalfAwayI32(degPerMin * 100 / 60);
  return static_cast<int16_t>(v < -kMaxRot || v > kMaxRot ? 0 : v);
}

}  // namespace

// Leaves the boarded MMSI, the settings, the last turn-rate sentence and the cursor values as they
// are.
void OwnShip::Reset() {
  state = kNoData;
  record.Reset();
  satellitesInUse = 0;
  satellitesTime = 0;
  std::memset(talker, 0, sizeof talker);
  filter.Reset();
  rateOfTurnSent = false;
}

void OwnShip::ApplyPositionReport(const AisPositionReport& r) {
  // The report's position is not used in this mode, so its validity is not tested, and AsAis keeps
  // the low four bits of the origin.
  if (aisGpsBoarding.load()) {
    record.rot = r.rotCentiDegPerS;
    rateOfTurnSent = r.rotSent;
    record.heading = r.headingCentiDeg;
    record.origin = AsAis(record.origin);
    return;
  }
  // Tested before the first write, so that the old position is not left beside the speed and
  // course of a newer report.
  if (!IsValidPosition(r.latMicroDeg, r.lonMicroDeg)) return;
  record.navStatus = r.navStatus;
  record.rot = r.rotCentiDegPerS;
  rateOfTurnSent = r.rotSent;
  record.sog = r.sogMmPerS;
  record.accuracy = r.accuracy;
  record.cog = r.cogCentiDeg;
  record.heading = r.headingCentiDeg;
  record.origin = 0x11;
  record.UpdatePositionNow(true, r.lonMicroDeg, r.latMicroDeg, NavMercator());
}

template <typename Report>
static void ApplyClassB(OwnShip& ship, Target& record, const Report& r) {
  // Class B reports carry no rate of turn: what the record holds is left over.
  if (ship.aisGpsBoarding.load()) {
    record.heading = r.headingCentiDeg;
    record.origin = AsAis(record.origin);
    ship.rateOfTurnSent = false;
    return;
  }
  if (!IsValidPosition(r.latMicroDeg, r.lonMicroDeg)) return;
  CopyClassB(record, r);
  ship.rateOfTurnSent = false;
  record.UpdatePositionNow(true, r.lonMicroDeg, r.latMicroDeg, NavMercator());
}

void OwnShip::ApplyClassBReport(const AisClassBReport& r) { ApplyClassB(*this, record, r); }
void OwnShip::ApplyClassBReport(const AisExtendedClassBReport& r) { ApplyClassB(*this, record, r); }

void OwnShip::ApplyTargetRecord(const Target& t) {
  // Read once, so that the test and the record's MMSI use the same value even if boarding changes
  // meanwhile.
  const uint32_t own = ownMmsi.load();
  // Without the kNoMmsi test, a record carrying that value would match while no target is boarded.
  if (own == kNoMmsi || t.mmsi != own) return;
  MutexLock lock(mutex);
  state = kFromAis;
  record.mmsi = own;
  if (aisGpsBoarding.load()) {
    record.rot = t.rot;
    rateOfTurnSent = true;
    record.heading = t.heading;
    record.origin = AsAis(record.origin);
  } else if (IsValidPosition(t.lat, t.lon)) {
    record.navStatus = t.navStatus;
    record.rot = t.rot;
    rateOfTurnSent = true;
    record.sog = t.sog;
    record.accuracy = t.accuracy;
    record.cog = t.cog;
    record.heading = t.heading;
    record.origin = 0x11;
    record.UpdatePositionNow(true, t.lon, t.lat, NavMercator());
  }
  // Has to come last, as both branches above overwrite the heading.
  ApplyFixedHeading();
}

void OwnShip::ApplyFixedHeading() {
  if (fixedHeadingOn.load()) record.heading = fixedHeading;
}

void OwnShip::UpdateMotion() {
  // Dimensions in use: the AIS ones when the own ship is positioned from AIS
  // and they are known, unless the user keeps the configured ones.
  const bool useAis = state.load() == kFromAis && !manualDimensions.load() && record.length != 0 && record.width != 0;
  const double length = (useAis ? record.length : lengthDm) / 10.0;
  const double beam = (useAis ? record.width : beamDm) / 10.0;
  const double toPort = (useAis ? record.left : toPortDm) / 10.0;
  const double toStern = (useAis ? record.trail : toSternDm) / 10.0;
  // The tolerance of a micrometre keeps the filter from being initialised again at every step
  // while the hull stays the same.
  if (std::fabs(length - filter.lengthM()) > 1e-6 || std::fabs(beam - filter.beamM()) > 1e-6 ||
      std::fabs(toPort - filter.toPortM()) > 1e-6 || std::fabs(toStern - filter.toSternM()) > 1e-6) {
    filter.Init(length, beam, toPort, toStern, 600.0, 1e-6);
  }
  if (IsValidPosition(record.lat, record.lon) && HeadingSent(record.heading)) {
    const double now = static_cast<double>(GetClock().CalendarMs()) / 1000.0;
    // After a gap of more than 30 s the old motion is dropped and this fix becomes the first of a
    // new run: 31 s resets, 30 s carries on.
    if (filter.lastUpdateS() > 0 && now - filter.lastUpdateS() > kFreshS) filter.Reset();
    filter.Update(now, record.lon / 1e6, record.lat / 1e6, record.heading / 100.0);
  }
  // With kRotFromAis neither branch runs and the rate stays as the report left it. The filter's
  // rate is read after the update above, so it includes this fix.
  if (rotSource == kRotFromSentence) {
    const bool fresh = NowSeconds() - rotSentenceTime <= kFreshS;
    record.rot = RotFromDegPerMin(fresh ? rotSentenceDegPerMin : 0.0);
    // A sentence too old says nothing of the turn now: the 0 is a stand-in.
    rateOfTurnSent = fresh;
  } else if (rotSource == kRotFromFilter) {
    record.rot = RotFromDegPerMin(filter.rateOfTurnDegPerMin());
    rateOfTurnSent = true;
  }
}

int UseTargetAsOwnShip(bool enable, bool aisGps) {
  OwnShip& ship = g_ownShip;
  if (!enable) {
    ship.ownMmsi = kNoMmsi;
    ship.aisGpsBoarding = 0;
    MutexLock lock(ship.mutex);
    ship.Reset();
    // Reset has just set the state to kNoData, so the saved one can be put back only after it.
    ship.state = ship.stateBeforeBoarding.load();
    return kBoarded;
  }
  ship.aisGpsBoarding = aisGps ? 1 : 0;
  Target copy;
  uint32_t picked = kNoMmsi;
  {
    TargetRegistry& reg = g_targetRegistry;
    MutexLock lock(reg.mutex);
    picked = reg.pickedMmsi;
    const Target* t = reg.GetOrCreate(picked);
    if (t == nullptr) return kNoPickedTarget;
    if (History::Now() - t->time > kBoardableAgeS) return kTargetTooOld;
    // A full copy, so nothing refers to the registry's target once its mutex is released.
    copy = *t;
  }
  ship.stateBeforeBoarding = ship.state.load();
  {
    MutexLock lock(ship.mutex);
    // With aisGps the rest of the record, position included, stays what GPS made of it.
    if (aisGps) {
      ship.record.heading = copy.heading;
      ship.record.rot = copy.rot;
    } else {
      ship.record = copy;
    }
    ship.rateOfTurnSent = true;
    ship.ApplyFixedHeading();
  }
  ship.state = OwnShip::kFromAis;
  // Set after the record is filled: when no boarding was on before, ApplyTargetRecord ignores
  // reports until this point.
  ship.ownMmsi = picked;
  return kBoarded;
}

bool CursorInfo::Set(double xM, double yM) {
  // The Mercator world is a square, so one limit serves both axes.
  if (std::fabs(xM) > kMercatorMaxXM || std::fabs(yM) > kMercatorMaxXM) {
    MutexLock lock(owner_.mutex);
    values_.valid = 0;
    return false;
  }
  const int64_t now = History::Now();
  int64_t fixTime = 0;
  int32_t lat = kUnknownMicroDeg;
  int32_t lon = kUnknownMicroDeg;
  double speed = 0;
  double course = 0;
  double heading = 0;
  {
    MutexLock lock(owner_.mutex);
    fixTime = owner_.record.time;
    lat = owner_.record.lat;
    lon = owner_.record.lon;
    const uint16_t sog = owner_.record.sog;
    const uint16_t cog = owner_.record.cog;
    const uint16_t trueHeading = owner_.record.heading;
    // A speed without a course closes on nothing known: no time to go.
    speed = SpeedSent(sog) && CourseSent(cog) ? sog : 0;
    course = CourseOrZero(cog) / 100.0;
    // Without a heading from AIS the course stands in, and the relative bearing is then measured
    // from the course.
    heading = owner_.state.load() == OwnShip::kFromAis && HeadingSent(trueHeading) ? trueHeading / 100.0 : course;
    if (!IsValidPosition(lat, lon) || !IsFreshFixAge(now - fixTime)) {
      values_.valid = 0;
      return false;
    }
  }
  CursorValues v;
  // Has to precede Compute, which reads the cursor's latitude and longitude from v.
  NavMercator().Inverse(xM, yM, v.lonDeg, v.latDeg);
  Compute(lat / 1e6, lon / 1e6, speed, heading, course, v);
  v.xM = xM;
  v.yM = yM;
  v.valid = 1;
  v.setTime = now;
  v.fixTime = fixTime;
  MutexLock lock(owner_.mutex);
  values_ = v;
  return true;
}

void CursorInfo::Refresh(int64_t fixTime, double ownLatDeg, double ownLonDeg, double speedMmPerS, double headingDeg,
                         double courseDeg) {
  CursorValues v;
  {
    MutexLock lock(owner_.mutex);
    v = values_;
  }
  Compute(ownLatDeg, ownLonDeg, speedMmPerS, headingDeg, courseDeg, v);
  v.fixTime = fixTime;
  MutexLock lock(owner_.mutex);
  // Only the derived values are written back, so a valid flag cleared during the calculation stays
  // cleared.
  values_.fixTime = v.fixTime;
  values_.distanceM = v.distanceM;
  values_.bearingDeg = v.bearingDeg;
  values_.relativeBearingDeg = v.relativeBearingDeg;
  values_.timeToGoS = v.timeToGoS;
}

void CursorInfo::Compute(double ownLatDeg, double ownLonDeg, double speedMmPerS, double headingDeg, double courseDeg,
                         CursorValues& v) {
  double bearing = 0;
  double distance = 0;
  NavEllipsoid().RhumbInverse(ownLatDeg, ownLonDeg, v.latDeg, v.lonDeg, bearing, distance);
  bearing = NormalizeDegrees(bearing);
  v.distanceM = distance;
  v.bearingDeg = bearing;
  const double heading = NormalizeDegrees(headingDeg);
  // Lifting a smaller bearing by 360 keeps the difference within 0 to 360 before it is folded.
  // Heading 350 and bearing 10 give 370 - 350 = 20; heading 10 and bearing 350 give 340, folded to
  // -20.
  const double b = heading > bearing ? bearing + 360 : bearing;
  double relative = b - heading;
  if (relative > 180) relative -= 360;
  v.relativeBearingDeg = relative;
  // The part of the speed that points at the cursor: 5000 mm/s at 60 degrees off the bearing
  // closes at 2500 mm/s, so 10,000 m take 4000 s. Zero or less would never arrive and must not
  // reach the division.
  const double closing = speedMmPerS * std::cos((bearing - courseDeg) * kDegToRad);
  if (closing <= 0) {
    v.timeToGoS = 2147483647;
    return;
  }
  const double t = distance * 1000 / closing;
  // The limit is tested on the double, before rounding: 10,000 km at 1 mm/s would be
  // 10,000,000,000 s, more than 32 bits hold.
  v.timeToGoS = t > kMaxTimeToGoS ? 2147483647 : RoundHalfAwayI32(t);
}

CursorValues CursorInfo::Get() const {
  MutexLock lock(owner_.mutex);
  return values_;
}

}  // namespace Velmar
