/*
 * Turns one text frame into changes of the navigation state. The AIS decoder sees the frame first,
 * the NMEA parser only when the decoder yields nothing, and the result code selects a handler. AIS
 * reports go to the own ship's record or to the registry, depending on whether they are VDO and
 * whether the own ship is boarding. Position reports for the own ship also stamp a time, which GPS
 * handling checks before it takes over. The registry and own-ship mutexes are taken one after the
 * other, not nested.
 */
#include "nav/input_dispatcher.h"

#include <cstring>
#include <string>

#include "core/time_util.h"
#include "nav/ais_decoder.h"
#include "nav/nav_projection.h"
#include "nav/nmea_parser.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"

namespace Velmar {

namespace {

// This many seconds since the last own AIS report must be exceeded before GPS takes over: after a
// report at 1000, a sentence at 1030 leaves the state alone and one at 1031 switches it.
constexpr int64_t kOwnAisQuietS = 30;

AisDecoder g_aisDecoder;
NmeaParser g_nmeaParser;

// The dynamic fields every position report kind shares.
struct Dynamic {
  uint32_t mmsi;
  uint16_t sog;
  uint8_t accuracy;
  int32_t lon;
  int32_t lat;
  uint16_t cog;
  uint16_t heading;
  bool classA;
  uint8_t navStatus;
  int16_t rot;
};

Dynamic DynamicOf(const AisPositionReport& r) {
  return {r.mmsi,        r.sogMmPerS,       r.accuracy, r.lonMicroDeg, r.latMicroDeg,
          r.cogCentiDeg, r.headingCentiDeg, true,       r.navStatus,   r.rotCentiDegPerS};
}

// Serves both Class B report kinds. The zeros for navStatus and rot are fillers that CopyDynamic
// skips because classA is false.
template <typename ClassB>
Dynamic DynamicOf(const ClassB& r) {
  return {r.mmsi, r.sogMmPerS, r.accuracy, r.lonMicroDeg, r.latMicroDeg, r.cogCentiDeg, r.headingCentiDeg, false, 0, 0};
}

// Leaves lon and lat to UpdatePositionNow. After a Class B report the target's navStatus and rot
// keep their earlier values.
void CopyDynamic(Target& t, const Dynamic& d) {
  t.sog = d.sog;
  t.cog = d.cog;
  t.heading = d.heading;
  t.accuracy = d.accuracy;
  if (d.classA) {
    t.navStatus = d.navStatus;
    t.rot = d.rot;
  }
  t.origin = 0x11;
}

void ApplyToOwn(OwnShip& ship, const AisPositionReport& r) REQUIRES(ship.mutex) { ship.ApplyPositionReport(r); }
void ApplyToOwn(OwnShip& ship, const AisClassBReport& r) REQUIRES(ship.mutex) { ship.ApplyClassBReport(r); }
void ApplyToOwn(OwnShip& ship, const AisExtendedClassBReport& r) REQUIRES(ship.mutex) { ship.ApplyClassBReport(r); }

// The static part a type 19 report carries besides its position.
void ApplyStaticPart(bool, Target&, const AisPositionReport&) {}
void ApplyStaticPart(bool, Target&, const AisClassBReport&) {}
void ApplyStaticPart(bool own, Target& t, const AisExtendedClassBReport& r) { t.ApplyExtendedClassB(own, r); }

template <typename Report>
void UpdateRegistryTarget(const Report& r) {
  TargetRegistry& reg = g_targetRegistry;
  MutexLock lock(reg.mutex);
  Target* t = reg.GetOrCreate(r.mmsi);
  if (t == nullptr) return;
  const Dynamic d = DynamicOf(r);
  // An invalid position leaves the target's dynamic fields as they were, but the target may have
  // been created by then, and a type 19 report still delivers its static part.
  if (IsValidPosition(d.lat, d.lon)) {
    CopyDynamic(*t, d);
    t->UpdatePositionNow(false, d.lon, d.lat, NavMercator());
  }
  ApplyStaticPart(false, *t, r);
}

template <typename Report>
void HandleOwnVesselReport(OwnShip& ship, const Report& r) {
  ship.state = OwnShip::kFromAis;
  {
    MutexLock lock(ship.mutex);
    ship.record.mmsi = r.mmsi;
    ApplyToOwn(ship, r);
    ship.ApplyFixedHeading();
    ship.UpdateMotion();
    ApplyStaticPart(true, ship.record, r);
  }
  ship.lastOwnAisTime = NowSeconds();
}

template <typename Report>
void HandleBoardedReport(OwnShip& ship, const Report& r) {
  ship.state = OwnShip::kFromAis;
  {
    MutexLock lock(ship.mutex);
    // The record may still carry the MMSI of an earlier VDO report. A type 19 static part is not
    // applied here, since UpdateRegistryTarget has already given it to the registry target.
    ship.record.mmsi = ship.ownMmsi.load();
    ApplyToOwn(ship, r);
    ship.ApplyFixedHeading();
    ship.UpdateMotion();
  }
  ship.lastOwnAisTime = NowSeconds();
}

template <typename Report>
void HandlePositionReport(const Report& r) {
  OwnShip& ship = g_ownShip;
  const bool vdo = r.vdm == 0;
  // While boarding, the own vessel's VDO falls through and updates the registry like another
  // ship's report.
  if (vdo && !ship.boarding()) {
    HandleOwnVesselReport(ship, r);
    return;
  }
  UpdateRegistryTarget(r);
  if (r.mmsi == ship.ownMmsi.load()) {
    HandleBoardedReport(ship, r);
  } else if (vdo) {
    // Reached only while boarding: this VDO does not move the own ship, but it restarts the quiet
    // period that GPS has to wait out.
    ship.lastOwnAisTime = NowSeconds();
  }
}

// Applies a static report to the own record (the own vessel's VDO) or to the
// registry target of its MMSI.
template <typename Report, typename Apply>
void HandleStaticReport(const Report& r, Apply apply) {
  OwnShip& ship = g_ownShip;
  TargetRegistry& reg = g_targetRegistry;
  if (r.vdm == 0 && !ship.boarding()) {
    std::string oldName, newName;
    {
      MutexLock lock(ship.mutex);
      ship.record.mmsi = r.mmsi;
      oldName = ship.record.name;
      apply(true, ship.record);
      newName = ship.record.name;
    }
    // The own ship's name entry lives in the registry's index; the two
    // mutexes are never held together.
    if (newName == oldName) return;
    MutexLock lock(reg.mutex);
    reg.RenameTarget(oldName, newName, r.mmsi);
    return;
  }
  MutexLock lock(reg.mutex);
  // The change runs inside ChangeNamed because apply may alter the target's name, which the
  // registry indexes.
  if (Target* t = reg.GetOrCreate(r.mmsi)) reg.ChangeNamed(*t, [&](Target& target) { apply(false, target); });
}

void HandleAtoN(bool withName) {
  const AisAtoNReport& r = g_aisDecoder.atonReport();
  TargetRegistry& reg = g_targetRegistry;
  MutexLock lock(reg.mutex);
  if (AtoNRecord* a = reg.GetOrCreateAtoN(r.mmsi)) a->UpdateFromAis(r, withName, NavMercator());
}

void HandleAis(int result) {
  const AisDecoder& d = g_aisDecoder;
  switch (result) {
    case AisDecoder::kPosition: HandlePositionReport(d.positionReport()); break;
    case AisDecoder::kClassB: HandlePositionReport(d.classBReport()); break;
    case AisDecoder::kExtendedClassB: HandlePositionReport(d.extendedClassBReport()); break;
    case AisDecoder::kStaticFirstPart:
    case AisDecoder::kStaticVoyage: {
      const bool complete = result == AisDecoder::kStaticVoyage;
      const AisStaticVoyageReport& r = d.staticVoyageReport();
      HandleStaticReport(r, [&](bool own, Target& t) { t.ApplyStaticReport(own, r, complete); });
      break;
    }
    case AisDecoder::kStaticPartA: {
      const AisStaticPartA& r = d.staticPartA();
      HandleStaticReport(r, [&](bool own, Target& t) { t.ApplyNameReport(own, r); });
      break;
    }
    case AisDecoder::kStaticPartB: {
      const AisStaticPartB& r = d.staticPartB();
      HandleStaticReport(r, [&](bool own, Target& t) { t.ApplyTypeAndSize(own, r); });
      break;
    }
    case AisDecoder::kAtoNFirstPart:
    case AisDecoder::kAtoN: HandleAtoN(result == AisDecoder::kAtoN); break;
    default:  // long-range reports change nothing
      break;
  }
}

// Positions the own ship from the parser's last fix when it is accepted and
// valid.
void ApplyGpsPosition(OwnShip& ship) REQUIRES(ship.mutex) {
  const NmeaState& s = g_nmeaParser.state();
  // A refused fix returns before any field is written, so the record keeps its last accepted
  // values.
  if (s.fixStatus != 'A' || !IsValidPosition(s.latMicroDeg, s.lonMicroDeg)) return;
  Target& r = ship.record;
  r.sog = s.sogMmPerS;
  r.cog = s.cogCentiDeg;
  // HDOP is in tenths: 100, an HDOP of 10.0, still gives accuracy 1, and 101 gives 0.
  r.accuracy = s.hdopTenths <= 100 ? 1 : 0;
  r.epfd = 1;
  r.origin = 0x21;
  r.UpdatePositionNow(true, s.lonMicroDeg, s.latMicroDeg, NavMercator());
}

void HandleGpsSentence(int result) {
  OwnShip& ship = g_ownShip;
  const bool boarding = ship.boarding();
  const int64_t now = NowSeconds();
  // Switching before the checks below lets the sentence that ends the quiet period position the
  // ship itself.
  if (ship.state.load() != OwnShip::kFromGps && now - ship.lastOwnAisTime.load() > kOwnAisQuietS && !boarding) {
    ship.state = OwnShip::kFromGps;
  }
  const NmeaState& s = g_nmeaParser.state();
  MutexLock lock(ship.mutex);
  if (result == NmeaParser::kGga) {
    ship.satellitesInUse = s.satellitesInUse;
    ship.satellitesTime = now;
  }
  if (!boarding) {
    if (ship.state.load() == OwnShip::kFromGps) {
      ApplyGpsPosition(ship);
      ship.ApplyFixedHeading();
    }
  } else if (ship.aisGpsBoarding.load()) {
    ApplyGpsPosition(ship);
    // Keeps the low four bits and sets the high four to 1: the 0x21 from ApplyGpsPosition becomes
    // 0x11, the value CopyDynamic gives registry targets.
    ship.record.origin = static_cast<uint8_t>(0x10 | (ship.record.origin & 0x0F));
    ship.ApplyFixedHeading();
    ship.UpdateMotion();
  }
  std::memcpy(ship.talker, s.talker, sizeof ship.talker);
}

void HandleRotSentence() {
  const NmeaState& s = g_nmeaParser.state();
  // A refused sentence leaves the earlier rate and its time in place, so the time still tells how
  // old the rate is.
  if (s.rotStatus != 'A') return;
  OwnShip& ship = g_ownShip;
  MutexLock lock(ship.mutex);
  ship.rotSentenceDegPerMin = s.rotDegPerMin;
  ship.rotSentenceTime = NowSeconds();
}

void HandleNmea(int result) {
  switch (result) {
    case NmeaParser::kRmc:
    case NmeaParser::kGga:
    case NmeaParser::kVtg: HandleGpsSentence(result); break;
    case NmeaParser::kRot: HandleRotSentence(); break;
    default:  // HDT is parsed but changes nothing
      break;
  }
}

}  // namespace

bool DispatchFrame(std::string_view frame) {
  const size_t nul = frame.find('\0');
  if (nul != std::string_view::npos) frame = frame.substr(0, nul);
  const int ais = g_aisDecoder.Decode(frame);
  if (ais != AisDecoder::kNone) {
    HandleAis(ais);
    return true;
  }
  const int nmea = g_nmeaParser.Parse(frame);
  HandleNmea(nmea);
  // An HDT sentence counts as taken although HandleNmea does nothing with it.
  return nmea != NmeaParser::kNone;
}

void RestartInputDecoding() {
  // Both objects are used without a lock, so this must not run while DispatchFrame does.
  g_aisDecoder = AisDecoder();
  g_nmeaParser = NmeaParser();
}

}  // namespace Velmar
