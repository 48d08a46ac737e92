// The history database's byte blocks of a target: the static block, the
// dynamic block of other ships and the own ship's dynamic blocks, all
// little-endian with fixed sizes.
#include "nav/target.h"

#include <cstring>
#include <vector>

namespace Velmar {

namespace {

// Little-endian writers of the byte blocks.
void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Copies exactly n bytes, whatever terminator lies among them. Callers pass one less than the
// array's size, so the last byte of the array never enters a block.
void PutChars(std::vector<uint8_t>& out, const char* text, size_t n) {
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(text), reinterpret_cast<const uint8_t*>(text) + n);
}

// Gathers the bytes in 64 bits and narrows the sum to T, so a signed T returns from its two's
// complement: FF FF FF FF read as int32_t gives -1. It checks no bounds; callers compare the
// block's size first.
template <class T>
T GetLe(const uint8_t* p) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return static_cast<T>(v);
}

}  // namespace

// Order and widths must match the fixed offsets in ReadStatic: the five 2-byte fields end at 10,
// the IMO at 14, the call sign at 21, the name at 41, the two single bytes at 43, the destination
// at 63 and the ETA at 67.
void Target::WriteStatic(std::vector<uint8_t>& out) const {
  PutLe(out, length, 2);
  PutLe(out, width, 2);
  PutLe(out, left, 2);
  PutLe(out, trail, 2);
  PutLe(out, draught, 2);
  PutLe(out, imo, 4);
  PutChars(out, callSign, 7);
  PutChars(out, name, 20);
  PutLe(out, shipType, 1);
  PutLe(out, epfd, 1);
  PutChars(out, destination, 20);
  PutLe(out, etaMonth, 1);
  PutLe(out, etaDay, 1);
  PutLe(out, etaHour, 1);
  PutLe(out, etaMinute, 1);
}

bool Target::ReadStatic(std::span<const uint8_t> block) {
  if (block.size() != kStaticBlockBytes) return false;
  const uint8_t* p = block.data();
  length = GetLe<uint16_t>(p + 0);
  width = GetLe<uint16_t>(p + 2);
  left = GetLe<uint16_t>(p + 4);
  trail = GetLe<uint16_t>(p + 6);
  draught = GetLe<uint16_t>(p + 8);
  imo = GetLe<uint32_t>(p + 10);
  // The text copies leave the last byte of each array as it was. It starts as 0, which ends a text
  // that fills its whole field.
  std::memcpy(callSign, p + 14, 7);
  std::memcpy(name, p + 21, 20);
  shipType = p[41];
  epfd = p[42];
  std::memcpy(destination, p + 43, 20);
  etaMonth = p[63];
  etaDay = p[64];
  etaHour = p[65];
  etaMinute = p[66];
  return true;
}

void Target::WriteOwnDynamic(uint8_t kind, std::vector<uint8_t>& out) const {
  if (kind != 1 && kind != 2 && kind != 3) {
    out.push_back(0);
    return;
  }
  out.push_back(kind);
  if (kind == 3) PutLe(out, mmsi, 4);
  PutLe(out, static_cast<uint32_t>(lat), 4);
  PutLe(out, static_cast<uint32_t>(lon), 4);
  PutLe(out, sog, 2);
  PutLe(out, cog, 2);
  PutLe(out, accuracy, 1);
  PutLe(out, origin, 1);
  // The kind byte and the 14 bytes shared by all kinds make 15; kind 3 adds 4 for the MMSI and 5
  // below, 24 in all.
  if (kind != 3) return;
  PutLe(out, heading, 2);
  PutLe(out, static_cast<uint16_t>(rot), 2);
  PutLe(out, navStatus, 1);
}

uint8_t Target::ReadOwnDynamic(uint8_t previousKind, int64_t timeS, std::span<const uint8_t> block,
                               const Mercator& proj) {
  const uint8_t kind = block.empty() ? 0 : block[0];
  const bool gps = (kind == 1 || kind == 2) && block.size() == kOwnDynamicGpsBytes;
  const bool ais = kind == 3 && block.size() == kOwnDynamicAisBytes;
  if (!gps && !ais) {
    Reset();
    return 0;
  }
  const uint8_t* p = block.data() + 1;
  if (ais) {
    const uint32_t blockMmsi = GetLe<uint32_t>(p);
    // Must come before the MMSI is assigned, because Reset clears it. Without it another ship's
    // position could extend the track already held.
    if (previousKind != 3 || blockMmsi != mmsi) Reset();
    mmsi = blockMmsi;
    // Stepping over the MMSI lets both layouts share the offsets below; for kind 3, p + 18 is then
    // byte 23, the last one.
    p += 4;
  } else if (previousKind != kind) {
    Reset();
  }
  // Latitude is stored first but passed second, hence the swapped offsets.
  MovePosition(true, timeS, GetLe<int32_t>(p + 4), GetLe<int32_t>(p), proj);
  sog = GetLe<uint16_t>(p + 8);
  cog = GetLe<uint16_t>(p + 10);
  accuracy = p[12];
  origin = p[13];
  if (ais) {
    heading = GetLe<uint16_t>(p + 14);
    rot = GetLe<int16_t>(p + 16);
    navStatus = p[18];
  }
  return kind;
}

void Target::WriteDynamic(std::vector<uint8_t>& out) const {
  PutLe(out, static_cast<uint32_t>(lat), 4);
  PutLe(out, static_cast<uint32_t>(lon), 4);
  PutLe(out, sog, 2);
  PutLe(out, cog, 2);
  PutLe(out, accuracy, 1);
  PutLe(out, origin, 1);
  PutLe(out, heading, 2);
  PutLe(out, static_cast<uint16_t>(rot), 2);
  PutLe(out, navStatus, 1);
}

// The block carries neither time nor MMSI, so the caller supplies the time and picks the target.
bool Target::ApplyDynamic(int64_t timeS, std::span<const uint8_t> block, const Mercator& proj) {
  if (block.size() != kTargetDynamicBlockBytes) return false;
  const uint8_t* p = block.data();
  MovePosition(false, timeS, GetLe<int32_t>(p + 4), GetLe<int32_t>(p), proj);
  sog = GetLe<uint16_t>(p + 8);
  cog = GetLe<uint16_t>(p + 10);
  accuracy = p[12];
  origin = p[13];
  heading = GetLe<uint16_t>(p + 14);
  rot = GetLe<int16_t>(p + 16);
  navStatus = p[18];
  return true;
}

}  // namespace Velmar
