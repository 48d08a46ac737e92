/*
 * Keeps the data of one AIS target up to date from position reports, static reports and records of
 * the target server. Position changes go through MoveAndTrack, which projects the position and
 * extends the track, then to the registry's compact copy and on to the history recorder. Static
 * reports are compared field by field, and the recorder hears of them when something differs.
 * Server records are parsed completely into a temporary before the target is touched. Work on
 * registry targets needs the registry mutex, which the caller holds.
 */
#include "nav/target.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/mercator.h"
#include "core/text_util.h"
#include "core/time_util.h"
#include "nav/ais_decoder.h"
#include "nav/bounded_reader.h"
#include "nav/history_hooks.h"
#include "nav/target_registry.h"

namespace Velmar {

namespace {

// Track rules: moves below 0.1 m are noise, 10 km or more is a jump.
constexpr double kTrackMinMoveM = 0.1;
constexpr double kTrackJumpM = 10000.0;
// A registry target at rest notifies the recorder after this long, or after
// moving more than kRestMoveM.
constexpr int64_t kNotifyAfterS = 60;
constexpr double kRestMoveM = 1.0;
constexpr int64_t kDayS = 86400;
// Local AIS data younger than this wins over the target server's.
constexpr int64_t kLocalDataPreferredS = 30;

// Returns the ground metres of a projected distance at the latitude.
double GroundMetres(double dx, double dy, int32_t latMicroDeg, const Mercator& proj) {
  // Mercator stretches distances away from the equator, and the parallel's radius over the
  // equatorial radius undoes it. At 60 degrees, 100 projected metres are about 50 on the ground.
  return std::sqrt(dx * dx + dy * dy) * proj.ParallelRadius(latMicroDeg / 1e6) / proj.a;
}

// The registry of registry targets. Their operations run with its mutex held
// (the caller's duty, which the analysis cannot see through a Target).
TargetRegistry& Registry() { return g_targetRegistry; }

// Copies n characters of a report text upper-cased; returns whether any differed.
bool CopyUpper(char* dst, const char* src, size_t n) {
  // The comparison uses the upper-cased character, so the same text in lower case does not count
  // as a change. Exactly n characters are written; a terminator after them stays as it was.
  bool changed = false;
  for (size_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(ToUpperAscii(static_cast<unsigned char>(src[i])));
    if (dst[i] != c) {
      dst[i] = c;
      changed = true;
    }
  }
  return changed;
}

template <class T>
bool CopyField(T& dst, const T& src) {
  if (dst == src) return false;
  dst = src;
  return true;
}

bool CopyDimensions(Target& t, uint16_t lengthDm, uint16_t beamDm, uint16_t toPortDm, uint16_t toSternDm) {
  // The |= form runs every copy. A short-circuiting || would skip the remaining fields after the
  // first change.
  bool changed = CopyField(t.length, lengthDm);
  changed |= CopyField(t.width, beamDm);
  changed |= CopyField(t.left, toPortDm);
  changed |= CopyField(t.trail, toSternDm);
  return changed;
}

}  // namespace

bool IsValidPosition(int32_t latMicroDeg, int32_t lonMicroDeg) {
  // The limits themselves are valid. The AIS values for an unavailable position, latitude 91 and
  // longitude 181 degrees, fall outside.
  return latMicroDeg >= -90000000 && latMicroDeg <= 90000000 && lonMicroDeg >= -180000000 && lonMicroDeg <= 180000000;
}

// Fields are copied by hand and the track is duplicated, so the two targets never share one. A new
// field must be added here as well, or both copies and Reset will miss it.
void Target::CopyFrom(const Target& o) {
  mmsi = o.mmsi;
  time = o.time;
  lat = o.lat;
  lon = o.lon;
  sog = o.sog;
  cog = o.cog;
  heading = o.heading;
  rot = o.rot;
  accuracy = o.accuracy;
  navStatus = o.navStatus;
  length = o.length;
  width = o.width;
  left = o.left;
  trail = o.trail;
  draught = o.draught;
  imo = o.imo;
  std::memcpy(callSign, o.callSign, sizeof callSign);
  std::memcpy(name, o.name, sizeof name);
  std::memcpy(destination, o.destination, sizeof destination);
  shipType = o.shipType;
  epfd = o.epfd;
  etaMonth = o.etaMonth;
  etaDay = o.etaDay;
  etaHour = o.etaHour;
  etaMinute = o.etaMinute;
  x = o.x;
  y = o.y;
  if (o.track) {
    if (!track) track = std::make_unique<Track>();
    *track = *o.track;
  } else {
    track.reset();
  }
  dangerous = o.dangerous;
  origin = o.origin;
  dayStart = o.dayStart;
  prevTime = o.prevTime;
  prevX = o.prevX;
  prevY = o.prevY;
}

void Target::Reset() {
  track.reset();
  // The default target also replaces mmsi, so a caller that wants to keep the identity must set it
  // again.
  Target fresh;
  CopyFrom(fresh);
}

void Target::MoveAndTrack(int64_t timeS, int32_t lonMicroDeg, int32_t latMicroDeg, const Mercator& proj) {
  // The old position is judged and saved before the new one overwrites it. Without a valid old
  // position there is no distance to measure, and the track is left alone.
  const bool oldValid = IsValidPosition(lat, lon);
  const int64_t oldTime = time;
  const double oldX = x;
  const double oldY = y;
  lat = latMicroDeg;
  lon = lonMicroDeg;
  time = timeS;
  proj.Forward(lonMicroDeg / 1e6, latMicroDeg / 1e6, x, y);
  if (!oldValid) return;
  const double movedM = GroundMetres(x - oldX, y - oldY, latMicroDeg, proj);
  // A move of 12 km drops the track, one of 50 m extends it, and one of 0.05 m updates the
  // position without adding a point.
  if (movedM >= kTrackJumpM) {
    track.reset();
  } else if (movedM >= kTrackMinMoveM) {
    if (!track) track = std::make_unique<Track>();
    // An empty track first gets the position the target came from, so its first segment has both
    // ends.
    if (track->empty()) track->Append(oldTime, oldX, oldY);
    track->Append(time, x, y);
  }
}

void Target::CopyToCompact() const NO_THREAD_SAFETY_ANALYSIS {
  CompactTarget* compact = Registry().FindCompact(mmsi);
  // A target that has no compact entry is simply not mirrored.
  if (compact == nullptr) return;
  compact->time = time;
  compact->lat = lat;
  compact->lon = lon;
  compact->x = x;
  compact->y = y;
}

void Target::MovePosition(bool replay, int64_t timeS, int32_t lonMicroDeg, int32_t latMicroDeg, const Mercator& proj) {
  MoveAndTrack(timeS, lonMicroDeg, latMicroDeg, proj);
  // Replayed positions leave the compact copy alone, and unlike UpdatePosition this path never
  // notifies the recorder.
  if (!replay) CopyToCompact();
}

void Target::UpdatePosition(bool own, int64_t timeS, int32_t lonMicroDeg, int32_t latMicroDeg, const Mercator& proj) {
  MoveAndTrack(timeS, lonMicroDeg, latMicroDeg, proj);
  if (!own) CopyToCompact();
  NotifyRecorder(own, proj);
}

void Target::UpdatePositionNow(bool own, int32_t lonMicroDeg, int32_t latMicroDeg, const Mercator& proj) {
  UpdatePosition(own, NowSeconds(), lonMicroDeg, latMicroDeg, proj);
}

void Target::NotifyRecorder(bool own, const Mercator& proj) {
  // The stored day covers 86400 s from dayStart. A time before it, as well as one after it, counts
  // as another day and takes the path below, which also reports static data.
  const bool sameDay = dayStart >= 0 && time >= dayStart && time < dayStart + kDayS;
  if (sameDay) {
    bool notify = time - prevTime > kNotifyAfterS;
    if (!own && !notify) {
      const double movedM = GroundMetres(x - prevX, y - prevY, lat, proj);
      // With a nonzero speed any movement is enough; at speed zero the target must have moved more
      // than 1 m, which filters position jitter.
      notify = (sog != 0 && movedM > 0) || movedM > kRestMoveM;
    }
    prevTime = time;
    prevX = x;
    prevY = y;
    if (own) {
      History::OnOwnPosition();
    } else if (notify) {
      History::OnTargetPosition(mmsi);
    }
    return;
  }
  // A time that is not positive leaves dayStart at -1, so the next call is again treated as the
  // first of a day.
  dayStart = time > 0 ? LocalMidnight(time) : -1;
  prevTime = time;
  prevX = x;
  prevY = y;
  if (own) {
    History::OnOwnPosition();
    // Static data of the own ship is reported only once it has an MMSI.
    if (mmsi != 0 && mmsi != kNoMmsi) History::OnOwnStatic();
  } else {
    History::OnTargetPosition(mmsi);
    History::OnTargetStatic(mmsi);
  }
}

void Target::StaticChanged(bool own) {
  if (own) {
    History::OnOwnStatic();
  } else {
    History::OnTargetStatic(mmsi);
  }
}

void Target::ApplyStaticReport(bool own, const AisStaticVoyageReport& r, bool withDestination) {
  bool changed = CopyUpper(callSign, r.callSign, 7);
  changed |= CopyUpper(name, r.name, 20);
  // Zero and the "none" value do not overwrite an IMO number already held.
  if (r.imo != 0 && r.imo != kNoMmsi) changed |= CopyField(imo, r.imo);
  changed |= CopyField(shipType, r.shipType);
  changed |= CopyDimensions(*this, r.lengthDm, r.beamDm, r.toPortDm, r.toSternDm);
  changed |= CopyField(epfd, r.epfd);
  const uint8_t eta[4] = {r.etaMonth, r.etaDay, r.etaHour, r.etaMinute};
  const uint8_t held[4] = {etaMonth, etaDay, etaHour, etaMinute};
  // The four parts of the arrival time are compared and replaced together, so one differing byte
  // marks a single change.
  if (std::memcmp(eta, held, 4) != 0) {
    etaMonth = eta[0];
    etaDay = eta[1];
    etaHour = eta[2];
    etaMinute = eta[3];
    changed = true;
  }
  changed |= CopyField(draught, r.draughtMm);
  // Without withDestination the held destination stays, and a differing one in the report does not
  // reach the recorder.
  if (withDestination && std::memcmp(destination, r.destination, sizeof destination) != 0) {
    std::memcpy(destination, r.destination, sizeof destination);
    changed = true;
  }
  if (changed) StaticChanged(own);
}

void Target::ApplyExtendedClassB(bool own, const AisExtendedClassBReport& r) {
  bool changed = CopyUpper(name, r.name, 20);
  changed |= CopyField(shipType, r.shipType);
  changed |= CopyDimensions(*this, r.lengthDm, r.beamDm, r.toPortDm, r.toSternDm);
  changed |= CopyField(epfd, r.epfd);
  if (changed) StaticChanged(own);
}

void Target::ApplyNameReport(bool own, const AisStaticPartA& r) {
  if (CopyUpper(name, r.name, 20)) StaticChanged(own);
}

void Target::ApplyTypeAndSize(bool own, const AisStaticPartB& r) {
  bool changed = CopyField(shipType, r.shipType);
  changed |= CopyDimensions(*this, r.lengthDm, r.beamDm, r.toPortDm, r.toSternDm);
  changed |= CopyUpper(callSign, r.callSign, 7);
  if (changed) StaticChanged(own);
}

namespace {

// One ship record of the target server, read whole before any of it is applied.
struct ServerShipRecord {
  // 0 means that no position data follows, 1 a full position, and other values an age alone.
  uint8_t kind = 0;
  int64_t ageS = 0;
  int32_t lon = 0;
  int32_t lat = 0;
  uint16_t sog = 0;
  uint16_t cog = 0;
  uint16_t heading = 0;
  int16_t rot = 0;
  uint8_t accuracy = 0;
  uint8_t navStatus = 0;
  bool hasStatic = false;
  uint16_t length = 0;
  uint16_t width = 0;
  uint16_t left = 0;
  uint16_t trail = 0;
  // One byte longer than the 7 characters read into it, and zeroed, so the text stays terminated.
  char callSign[8] = {};
  char name[21] = {};
  uint8_t shipType = 0;
  uint8_t epfd = 0;
  bool hasVoyage = false;
  uint32_t imo = 0;
  uint8_t eta[4] = {};
  uint16_t draught = 0;
  char destination[21] = {};
};

// A server age beyond a century either way is damage; held to that, the time
// now minus the age stays far from the ends of the integer.
constexpr int64_t kMaxServerAgeS = int64_t{100} * 366 * 86400;

void ReadPositionPart(BoundedReader& in, bool shortAge, ServerShipRecord& r) {
  r.kind = in.Le<uint8_t>();
  if (r.kind == 0) return;
  // The short form is an unsigned 16-bit age, at most 65535 s or about 18 hours. The long form is
  // signed and 64 bits wide, hence the clamp.
  r.ageS = shortAge ? in.Le<uint16_t>() : std::clamp(in.Le<int64_t>(), -kMaxServerAgeS, kMaxServerAgeS);
  if (r.kind != 1) return;
  r.lon = in.Le<int32_t>();
  r.lat = in.Le<int32_t>();
  // This byte is passed over unread; without the skip all later fields would be read one byte off.
  in.Skip(1);
  r.sog = in.Le<uint16_t>();
  r.cog = in.Le<uint16_t>();
  r.heading = in.Le<uint16_t>();
  r.rot = in.Le<int16_t>();
  r.accuracy = in.Le<uint8_t>();
  r.navStatus = in.Le<uint8_t>();
}

void ReadStaticPart(BoundedReader& in, ServerShipRecord& r) {
  // Two flags nest here: without static data the record ends at once, and without voyage data it
  // ends after the second flag.
  r.hasStatic = in.Le<uint8_t>() != 0;
  if (!r.hasStatic) return;
  r.length = in.Le<uint16_t>();
  r.width = in.Le<uint16_t>();
  r.left = in.Le<uint16_t>();
  r.trail = in.Le<uint16_t>();
  in.Text(r.callSign, 7);
  in.Text(r.name, 20);
  r.shipType = in.Le<uint8_t>();
  r.epfd = in.Le<uint8_t>();
  r.hasVoyage = in.Le<uint8_t>() != 0;
  if (!r.hasVoyage) return;
  r.imo = in.Le<uint32_t>();
  for (uint8_t& b : r.eta) b = in.Le<uint8_t>();
  r.draught = in.Le<uint16_t>();
  in.Text(r.destination, 20);
}

void ApplyServerStatic(Target& t, ServerShipRecord& r) {
  t.length = r.length;
  t.width = r.width;
  t.left = r.left;
  t.trail = r.trail;
  CleanAisText(r.callSign);
  std::memcpy(t.callSign, r.callSign, sizeof t.callSign);
  CleanAisText(r.name);
  std::memcpy(t.name, r.name, sizeof t.name);
  t.shipType = r.shipType;
  t.epfd = r.epfd;
  // A record without voyage data leaves the IMO number, arrival time, draught and destination held
  // so far.
  if (!r.hasVoyage) return;
  t.imo = r.imo;
  t.etaMonth = r.eta[0];
  t.etaDay = r.eta[1];
  t.etaHour = r.eta[2];
  t.etaMinute = r.eta[3];
  t.draught = r.draught;
  std::memcpy(t.destination, r.destination, sizeof t.destination);
}

}  // namespace

bool Target::ReadServerRecord(std::span<const uint8_t> bytes, size_t& pos, const Mercator& proj, bool shortAge) {
  ServerShipRecord r;
  BoundedReader in(bytes, pos);
  ReadPositionPart(in, shortAge, r);
  ReadStaticPart(in, r);
  // Nothing has been applied yet, so a damaged record changes no field. Moving pos to the end
  // keeps the caller from resuming in the middle of a record.
  if (!in.ok()) {
    pos = bytes.size();
    return false;
  }
  pos = in.pos();

  const int64_t nowS = NowSeconds();
  // A target last fed by the server has 2 in the low half of origin and keeps accepting. Otherwise
  // local data must be missing or at least 30 s old: a local time of 1000 refuses the server at
  // 1029 and accepts it at 1030.
  const bool accepted = (origin & 0x0F) == 2 || time <= 0 || nowS - time >= kLocalDataPreferredS;
  if (accepted) {
    origin = 0x12;
    if (r.kind == 1) {
      sog = r.sog;
      cog = r.cog;
      heading = r.heading;
      rot = r.rot;
      accuracy = r.accuracy;
      navStatus = r.navStatus;
      // Speed and the other motion fields are set first, because the recorder check inside this
      // call reads sog. The server sends an age, so 90 becomes the time now minus 90 s.
      UpdatePosition(false, nowS - r.ageS, r.lon, r.lat, proj);
    } else if (r.kind != 0) {
      // An age without a position refreshes the time and leaves the position where it was.
      time = nowS - r.ageS;
    }
  }
  // Static data is applied even when the position part lost to fresher local data; the return
  // value speaks of the latter decision alone.
  if (r.hasStatic) {
    ApplyServerStatic(*this, r);
    History::OnTargetStatic(mmsi);
  }
  return accepted;
}

}  // namespace Velmar
