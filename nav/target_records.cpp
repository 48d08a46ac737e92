/*
 * Fills aid-to-navigation records from two sources, decoded AIS reports and the target server's
 * byte records, and computes the key of a position's 1-degree cell. Both sources end in the same
 * fields and recompute the projected position, and each marks the record with its source. That
 * mark and the record's time decide whether later server data may replace what was heard locally.
 */
#include "nav/target_records.h"

#include <algorithm>
#include <string>

#include "core/mercator.h"
#include "nav/ais_reports.h"
#include "nav/bounded_reader.h"
#include "nav/history_hooks.h"
#include "nav/target.h"

namespace Velmar {

namespace {

// Integer division truncates toward zero, so a negative value with a remainder needs one degree
// less: -500000 gives 0, then -1.
int32_t FloorDegrees(int32_t microDeg) {
  int32_t deg = microDeg / 1000000;
  if (microDeg % 1000000 != 0 && microDeg < 0) --deg;
  return deg;
}

}  // namespace

CellKey CellKeyOf(int32_t lonMicroDeg, int32_t latMicroDeg) {
  const int32_t lonDeg = std::clamp(FloorDegrees(lonMicroDeg), -180, 179);
  const int32_t latDeg = std::clamp(FloorDegrees(latMicroDeg), -90, 89);
  // Narrowing to 16 bits first keeps a negative longitude's sign bits out of the latitude half:
  // latitude 1, longitude -1 gives 0x0001FFFF.
  return (static_cast<uint32_t>(static_cast<uint16_t>(latDeg)) << 16) |
         static_cast<uint32_t>(static_cast<uint16_t>(lonDeg));
}

namespace {

constexpr int64_t kLocalPreferredS = 30;
constexpr size_t kNameMax = 34;

// One server record, read whole before any of it is applied.
struct ServerAtoN {
  uint8_t kind = 0;
  uint16_t ageS = 0;
  uint8_t aidType = 0;
  uint8_t accuracy = 0;
  int32_t lat = 0;
  int32_t lon = 0;
  uint16_t length = 0;
  uint16_t width = 0;
  uint16_t left = 0;
  uint16_t trail = 0;
  uint8_t epfd = 0;
  uint8_t offPosition = 0;
  uint8_t virtualAid = 0;
  uint8_t assignedMode = 0;
  std::string_view name;
};

// Reads in wire order without checking each field; the caller tests in.ok() once before using any
// of them.
void ReadFullPart(BoundedReader& in, ServerAtoN& r) {
  r.aidType = in.Le<uint8_t>();
  r.accuracy = in.Le<uint8_t>();
  r.lat = in.Le<int32_t>();
  r.lon = in.Le<int32_t>();
  r.length = in.Le<uint16_t>();
  r.width = in.Le<uint16_t>();
  r.left = in.Le<uint16_t>();
  r.trail = in.Le<uint16_t>();
  r.epfd = in.Le<uint8_t>();
  r.offPosition = in.Le<uint8_t>();
  r.virtualAid = in.Le<uint8_t>();
  r.assignedMode = in.Le<uint8_t>();
  r.name = in.Chars(in.Le<uint8_t>());
}

void Project(AtoNRecord& a, const Mercator& proj) { proj.Forward(a.lon / 1e6, a.lat / 1e6, a.x, a.y); }

}  // namespace

void AtoNRecord::UpdateFromAis(const AisAtoNReport& r, bool withName, const Mercator& proj) {
  if (!IsValidPosition(r.latMicroDeg, r.lonMicroDeg)) return;
  time = History::Now();
  aidType = r.aidType;
  accuracy = r.accuracy;
  lat = r.latMicroDeg;
  lon = r.lonMicroDeg;
  // Reads lat and lon from the record, so it must follow their assignment.
  Project(*this, proj);
  length = r.lengthDm;
  width = r.beamDm;
  left = r.toPortDm;
  trail = r.toSternDm;
  epfd = r.epfd;
  offPosition = r.offPosition;
  virtualAid = r.virtualAid;
  assignedMode = r.assignedMode;
  if (withName) name = (std::string(r.name) + r.nameExtension).substr(0, kNameMax);
  source = 1;
}

bool AtoNRecord::ReadServerRecord(std::span<const uint8_t> bytes, size_t& pos, const Mercator& proj) {
  BoundedReader in(bytes, pos);
  ServerAtoN r;
  r.kind = in.Le<uint8_t>();
  if (r.kind != 0) r.ageS = in.Le<uint16_t>();
  if (r.kind == 1) ReadFullPart(in, r);
  if (!in.ok()) {
    pos = bytes.size();
    return false;
  }
  // Moves on even when the record is skipped below, so the next one is read from its own start.
  pos = in.pos();
  const int64_t now = History::Now();
  // Local data from second 1000 blocks a server record at 1029 but not at 1030.
  if (source != 2 && time > 0 && now - time < kLocalPreferredS) return false;
  source = 2;
  // Kind 0 carries no age, so only the source changes and the old time stays.
  if (r.kind == 0) return true;
  time = now - r.ageS;
  if (r.kind != 1) return true;
  aidType = r.aidType;
  accuracy = r.accuracy;
  lat = r.lat;
  lon = r.lon;
  Project(*this, proj);
  length = r.length;
  width = r.width;
  left = r.left;
  trail = r.trail;
  epfd = r.epfd;
  offPosition = r.offPosition;
  virtualAid = r.virtualAid;
  assignedMode = r.assignedMode;
  name.assign(r.name);
  return true;
}

}  // namespace Velmar
