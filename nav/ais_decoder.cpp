#include "nav/ais_decoder.h"

#include <cstring>

#include "core/geodesy.h"
#include "core/rounding.h"

namespace Velmar {

namespace {

constexpr size_t kMinSentenceChars = 19;

// Bits a message must hold before its fields are read.
constexpr int kPositionBits = 168;
constexpr int kClassBBits = 168;
constexpr int kExtendedClassBBits = 312;
constexpr int kStaticFirstPartBits = 302;
constexpr int kStaticVoyageBits = 424;
constexpr int kAtoNBits = 271;
constexpr int kPartABits = 160;
constexpr int kPartBBits = 168;
constexpr int kLongRangeBits = 96;
constexpr int kTypeBits = 6;

constexpr int kAtoNExtensionBit = 272;
constexpr int kMaxAtoNExtensionChars = 14;
constexpr int kRotNotAvailable = -128;

// Craft attached to a mother ship: MMSI 98XXXYYYY.
constexpr uint32_t kFirstAuxiliaryCraftMmsi = 980000000;
constexpr uint32_t kLastAuxiliaryCraftMmsi = 989999999;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // not a hexadecimal digit: counts as 0
}

bool IsArmourChar(char c) { return (c >= '0' && c <= 'W') || (c >= '`' && c <= 'w'); }

// Bit 0 is the most significant bit of bits[0]; a field is read most
// significant bit first, from a five-byte window (width <= 32). The bit
// buffers carry slack bytes so that the window never leaves them.
uint32_t ReadU(const uint8_t* bits, int pos, int width) {
  const uint8_t* p = bits + (pos >> 3);
  const uint64_t window =
      (uint64_t{p[0]} << 32) | (uint64_t{p[1]} << 24) | (uint64_t{p[2]} << 16) | (uint64_t{p[3]} << 8) | uint64_t{p[4]};
  return static_cast<uint32_t>((window >> (40 - (pos & 7) - width)) & ((uint64_t{1} << width) - 1));
}

// Two's complement of its width (at most 31 bits).
int32_t ReadS(const uint8_t* bits, int pos, int width) {
  const int64_t v = ReadU(bits, pos, width);
  const int64_t sign = int64_t{1} << (width - 1);
  return static_cast<int32_t>(v >= sign ? v - 2 * sign : v);
}

uint8_t ReadU8(const uint8_t* bits, int pos, int width) { return static_cast<uint8_t>(ReadU(bits, pos, width)); }

// AIS 6-bit characters: values below 32 are the letters from '@' on.
void ReadText(const uint8_t* bits, int pos, int chars, char* out) {
  for (int i = 0; i < chars; ++i) {
    const uint32_t v = ReadU(bits, pos + 6 * i, 6);
    out[i] = static_cast<char>(v < 32 ? v + 64 : v);
  }
  out[chars] = '\0';
}

void CutAtFirstAt(char* text) {
  char* at = std::strchr(text, '@');
  if (at != nullptr) *at = '\0';
}

// Positions in 1/10000 minute (types 1-3, 18, 19, 21).
int32_t MicroDegFromTenThousandthMinutes(int32_t v) { return RoundHalfAwayI32(v * 100.0 / 60.0); }
// Positions in 1/10 minute (type 27).
int32_t MicroDegFromTenthMinutes(int32_t v) { return RoundHalfAwayI32(v * 100000.0 / 60.0); }
// SOG in tenths of a knot; 1023 (not available) becomes 52628.
uint16_t MmPerSFromTenthKnots(uint32_t v) { return static_cast<uint16_t>(KnotsToMmPerS(v, 10)); }
// SOG in whole knots (type 27).
uint16_t MmPerSFromKnots(uint32_t v) { return static_cast<uint16_t>(KnotsToMmPerS(v, 1)); }

struct Dimensions {
  uint16_t lengthDm, beamDm, toPortDm, toSternDm;
};

// A (9 bits), B (9), C (6), D (6) in metres from pos.
Dimensions ReadDimensions(const uint8_t* bits, int pos) {
  const uint32_t a = ReadU(bits, pos, 9);
  const uint32_t b = ReadU(bits, pos + 9, 9);
  const uint32_t c = ReadU(bits, pos + 18, 6);
  const uint32_t d = ReadU(bits, pos + 24, 6);
  return {static_cast<uint16_t>((a + b) * 10), static_cast<uint16_t>((c + d) * 10), static_cast<uint16_t>(c * 10),
          static_cast<uint16_t>(b * 10)};
}

template <typename Record>
void StoreDimensions(Record& r, const Dimensions& d) {
  r.lengthDm = d.lengthDm;
  r.beamDm = d.beamDm;
  r.toPortDm = d.toPortDm;
  r.toSternDm = d.toSternDm;
}

// The dynamic block shared by types 18 and 19.
template <typename Record>
void ReadClassBDynamics(const uint8_t* bits, uint8_t vdm, Record& r) {
  r.vdm = vdm;
  r.mmsi = ReadU(bits, 8, 30);
  r.sogMmPerS = MmPerSFromTenthKnots(ReadU(bits, 46, 10));
  r.accuracy = ReadU8(bits, 56, 1);
  r.lonMicroDeg = MicroDegFromTenThousandthMinutes(ReadS(bits, 57, 28));
  r.latMicroDeg = MicroDegFromTenThousandthMinutes(ReadS(bits, 85, 27));
  r.cogCentiDeg = static_cast<uint16_t>(ReadU(bits, 112, 12) * 10);
  r.headingCentiDeg = static_cast<uint16_t>(ReadU(bits, 124, 9) * 100);
  r.timeStampS = ReadU8(bits, 133, 6);
}

// Packs 6-bit armoured characters most significant bit first; clears the rest.
void Dearmour(std::string_view payload, uint8_t* out, size_t outBytes) {
  std::memset(out, 0, outBytes);
  uint32_t acc = 0;
  int accBits = 0;
  size_t o = 0;
  for (char c : payload) {
    int v = c - 48;
    if (v > 40) v -= 8;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    accBits += 6;
    if (accBits >= 8) {
      accBits -= 8;
      out[o++] = static_cast<uint8_t>(acc >> accBits);
      acc &= (1u << accBits) - 1;
    }
  }
  if (accBits > 0) out[o] = static_cast<uint8_t>(acc << (8 - accBits));
}

}  // namespace

void CleanAisText(char* text) {
  size_t w = 0;
  bool spacePending = false;
  for (size_t r = 0; text[r] != '\0' && text[r] != '@'; ++r) {
    const char c = text[r];
    if (c == ' ') {
      spacePending = w > 0;
      continue;
    }
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!kept) continue;
    if (spacePending) {
      text[w++] = ' ';
      spacePending = false;
    }
    text[w++] = c;
  }
  text[w] = '\0';
}

int AisDecoder::Reject(Rejection why) {
  rejection_ = why;
  return kNone;
}

// A sentence broken by line noise mostly fails its checksum as well: that is
// then the reason given.
int AisDecoder::RejectMalformed(std::string_view s) {
  const size_t star = s.rfind('*');
  if (star != std::string_view::npos && star + 2 < s.size()) {
    uint8_t sum = 0;
    for (size_t i = 1; i < star; ++i) sum ^= static_cast<uint8_t>(s[i]);
    if (sum != HexValue(s[star + 1]) * 16 + HexValue(s[star + 2])) return Reject(Rejection::kBadChecksum);
  }
  return Reject(Rejection::kMalformed);
}

int AisDecoder::Decode(std::string_view s) {
  rejection_ = Rejection::kNone;
  const size_t nul = s.find('\0');
  if (nul != std::string_view::npos) s = s.substr(0, nul);

  // "!ccVDM," or "!ccVDO,", then the fragment count and the fragment number.
  if (s.size() < 7 || s.find(',') != 6 || s[0] != '!' || s[3] != 'V' || s[4] != 'D' || (s[5] != 'M' && s[5] != 'O')) {
    return Reject(Rejection::kNotAis);
  }
  if (s.size() < kMinSentenceChars || s.size() > static_cast<size_t>(kMaxSentenceChars)) return RejectMalformed(s);
  const uint8_t vdm = s[5] == 'M' ? 1 : 0;
  const char fragmentCount = s[7];
  if (s[8] != ',' || (fragmentCount != '1' && fragmentCount != '2')) return RejectMalformed(s);
  if (s[10] != ',' || s[9] < '1' || s[9] > fragmentCount) return RejectMalformed(s);
  const int fragmentNumber = s[9] - '0';

  // Sequential message identifier and channel: each empty or one character.
  size_t pos = 11;
  uint8_t sequenceId = 0;
  if (s[pos] != ',') {
    if (s[pos] < '0' || s[pos] > '9' || s[pos + 1] != ',') return RejectMalformed(s);
    sequenceId = static_cast<uint8_t>(s[pos] - '0');
    ++pos;
  }
  ++pos;
  char channel = 0;
  if (s[pos] != ',') {
    if (s[pos + 1] != ',') return RejectMalformed(s);
    channel = s[pos];
    ++pos;
  }
  ++pos;

  const size_t payloadEnd = s.find(',', pos);
  if (payloadEnd == std::string_view::npos) return RejectMalformed(s);
  const std::string_view payload = s.substr(pos, payloadEnd - pos);
  if (payload.empty() || payload.size() > static_cast<size_t>(kMaxPayloadChars)) return RejectMalformed(s);
  for (char c : payload) {
    if (!IsArmourChar(c)) return RejectMalformed(s);
  }

  // Fill-bit count, '*', two checksum characters.
  if (s.size() - payloadEnd - 1 < 4) return RejectMalformed(s);
  const char fill = s[payloadEnd + 1];
  if (fill < '0' || fill > '5' || s[payloadEnd + 2] != '*') return RejectMalformed(s);
  uint8_t sum = 0;
  for (size_t i = 1; i < payloadEnd + 2; ++i) sum ^= static_cast<uint8_t>(s[i]);
  if (sum != HexValue(s[payloadEnd + 3]) * 16 + HexValue(s[payloadEnd + 4])) return Reject(Rejection::kBadChecksum);

  Dearmour(payload, fragmentBits_, sizeof fragmentBits_);
  const int fillBits = fill - '0';
  const int bitCount = static_cast<int>(payload.size()) * 6 - fillBits;

  if (fragmentCount == '1') return DecodeSingle(fragmentBits_, bitCount, fillBits, vdm);
  Pending& slot = pending_[sequenceId];
  if (fragmentNumber == 1) {
    slot.channel = channel;
    return DecodeFirstFragment(slot, bitCount, vdm);
  }
  // A second fragment of another message leaves the waiting one alone.
  if (slot.bitCount <= 0 || slot.channel != channel) return Reject(Rejection::kNoFirstFragment);
  return DecodeSecondFragment(slot, bitCount, fillBits, vdm);
}

bool AisDecoder::hasPendingFragment() const {
  for (const Pending& p : pending_) {
    if (p.bitCount > 0) return true;
  }
  return false;
}

int AisDecoder::DecodeSingle(const uint8_t* bits, int n, int fillBits, uint8_t vdm) {
  if (n < kTypeBits) return Reject(Rejection::kTooShort);
  // Some transponders declare fill bits that would cut the last field of a
  // full-length report; the characters still carry it.
  const int carried = n + fillBits;
  switch (ReadU(bits, 0, kTypeBits)) {
    case 1:
    case 2:
    case 3:
      if (carried < kPositionBits) return Reject(Rejection::kTooShort);
      ReadPosition(bits, vdm);
      return kPosition;
    case 5:  // needs more bits than one sentence carries
      return Reject(Rejection::kTooShort);
    case 18:
      if (carried < kClassBBits) return Reject(Rejection::kTooShort);
      ReadClassB(bits, vdm);
      return kClassB;
    case 19:
      // Type 19 fits one sentence, and that is how stations send it.
      if (carried < kExtendedClassBBits) return Reject(Rejection::kTooShort);
      ReadExtendedClassB(bits, vdm);
      return kExtendedClassB;
    case 21:
      if (n < kAtoNBits) return Reject(Rejection::kTooShort);
      ReadAtoN(bits, n);
      return kAtoN;
    case 24: {
      const uint32_t part = ReadU(bits, 38, 2);
      if (part > 1) return Reject(Rejection::kUnsupportedType);
      if (part == 0 && carried >= kPartABits) {
        ReadPartA(bits, vdm);
        return kStaticPartA;
      }
      if (part == 1 && carried >= kPartBBits) {
        ReadPartB(bits, vdm);
        return kStaticPartB;
      }
      return Reject(Rejection::kTooShort);
    }
    case 27:
      if (carried < kLongRangeBits) return Reject(Rejection::kTooShort);
      ReadLongRange(bits);
      return kLongRange;
    default: return Reject(Rejection::kUnsupportedType);
  }
}

int AisDecoder::DecodeFirstFragment(Pending& slot, int n, uint8_t vdm) {
  uint8_t* joined = slot.bits;
  std::memset(joined, 0, sizeof slot.bits);
  std::memcpy(joined, fragmentBits_, kFragmentBytes);
  slot.bitCount = static_cast<int16_t>(n);
  if (n < kTypeBits) return Reject(Rejection::kFirstFragment);
  const uint32_t type = ReadU(joined, 0, kTypeBits);
  if (type == 5 && n >= kStaticFirstPartBits) {
    ReadStaticVoyage(joined, vdm, false);
    return kStaticFirstPart;
  }
  if (type == 21 && n >= kAtoNBits) {
    ReadAtoN(joined, n);
    return kAtoNFirstPart;
  }
  return Reject(Rejection::kFirstFragment);
}

int AisDecoder::DecodeSecondFragment(Pending& slot, int n, int fillBits, uint8_t vdm) {
  uint8_t* joined = slot.bits;
  const int first = slot.bitCount;
  slot.bitCount = 0;
  // The fill bits of the first fragment are overwritten: the second fragment's
  // bits follow the first fragment's last usable bit directly.
  joined[first >> 3] &= static_cast<uint8_t>(0xFF00u >> (first & 7));
  std::memset(joined + (first >> 3) + 1, 0, sizeof slot.bits - (first >> 3) - 1);
  // The second fragment's declared fill bits are kept too (all of them fit:
  // two fragments hold at most 2 x kMaxFragmentBits), for a report they
  // would cut short.
  for (int i = 0; i < n + fillBits; ++i) {
    if ((fragmentBits_[i >> 3] >> (7 - (i & 7))) & 1u) {
      const int b = first + i;
      joined[b >> 3] |= static_cast<uint8_t>(0x80u >> (b & 7));
    }
  }
  const int total = first + n;
  const int carried = total + fillBits;
  if (total < kTypeBits) return Reject(Rejection::kTooShort);
  switch (ReadU(joined, 0, kTypeBits)) {
    case 5:
      if (carried < kStaticVoyageBits) return Reject(Rejection::kTooShort);
      ReadStaticVoyage(joined, vdm, true);
      return kStaticVoyage;
    case 19:
      if (carried < kExtendedClassBBits) return Reject(Rejection::kTooShort);
      ReadExtendedClassB(joined, vdm);
      return kExtendedClassB;
    case 21:
      if (total < kAtoNBits) return Reject(Rejection::kTooShort);
      ReadAtoN(joined, total);
      return kAtoN;
    default: return Reject(Rejection::kUnsupportedType);
  }
}

void AisDecoder::ReadPosition(const uint8_t* bits, uint8_t vdm) {
  AisPositionReport& r = position_;
  r.vdm = vdm;
  r.mmsi = ReadU(bits, 8, 30);
  r.navStatus = ReadU8(bits, 38, 4);
  const int32_t rot = ReadS(bits, 42, 8);
  r.rotSent = rot != kRotNotAvailable;
  if (!r.rotSent) {
    r.rotCentiDegPerS = 0;
    r.rotCentiDegPerSExact = 0;
  } else {
    // The indicator is 4.733 x sqrt(degrees per minute); hundredths of a degree
    // per second carry the sign of the indicator.
    double magnitude = static_cast<double>(rot) * rot / 22.401289 * 100.0 / 60.0;
    if (rot < 0) magnitude = -magnitude;
    r.rotCentiDegPerSExact = static_cast<float>(magnitude);
    r.rotCentiDegPerS = static_cast<int16_t>(RoundHalfAwayI32(magnitude));
  }
  r.sogMmPerS = MmPerSFromTenthKnots(ReadU(bits, 50, 10));
  r.accuracy = ReadU8(bits, 60, 1);
  r.lonMicroDeg = MicroDegFromTenThousandthMinutes(ReadS(bits, 61, 28));
  r.latMicroDeg = MicroDegFromTenThousandthMinutes(ReadS(bits, 89, 27));
  r.cogCentiDeg = static_cast<uint16_t>(ReadU(bits, 116, 12) * 10);
  r.headingCentiDeg = static_cast<uint16_t>(ReadU(bits, 128, 9) * 100);
  r.timeStampS = ReadU8(bits, 137, 6);
}

void AisDecoder::ReadStaticVoyage(const uint8_t* bits, uint8_t vdm, bool complete) {
  AisStaticVoyageReport& r = staticVoyage_;
  r.vdm = vdm;
  r.mmsi = ReadU(bits, 8, 30);
  r.imo = ReadU(bits, 40, 30);
  ReadText(bits, 70, 7, r.callSign);
  CleanAisText(r.callSign);
  ReadText(bits, 112, 20, r.name);
  CleanAisText(r.name);
  r.shipType = ReadU8(bits, 232, 8);
  StoreDimensions(r, ReadDimensions(bits, 240));
  r.epfd = ReadU8(bits, 270, 4);
  r.etaMonth = ReadU8(bits, 274, 4);
  r.etaDay = ReadU8(bits, 278, 5);
  r.etaHour = ReadU8(bits, 283, 5);
  r.etaMinute = ReadU8(bits, 288, 6);
  r.draughtMm = static_cast<uint16_t>(ReadU(bits, 294, 8) * 100);
  if (complete) {
    ReadText(bits, 302, 20, r.destination);
    CutAtFirstAt(r.destination);
    r.dte = ReadU8(bits, 422, 1);
  } else {
    r.destination[0] = '\0';
    r.dte = 1;
  }
}

void AisDecoder::ReadClassB(const uint8_t* bits, uint8_t vdm) { ReadClassBDynamics(bits, vdm, classB_); }

void AisDecoder::ReadExtendedClassB(const uint8_t* bits, uint8_t vdm) {
  AisExtendedClassBReport& r = extendedClassB_;
  ReadClassBDynamics(bits, vdm, r);
  ReadText(bits, 143, 20, r.name);
  CleanAisText(r.name);
  r.shipType = ReadU8(bits, 263, 8);
  StoreDimensions(r, ReadDimensions(bits, 271));
  r.epfd = ReadU8(bits, 301, 4);
  r.dte = ReadU8(bits, 306, 1);
}

void AisDecoder::ReadPartA(const uint8_t* bits, uint8_t vdm) {
  partA_.vdm = vdm;
  partA_.mmsi = ReadU(bits, 8, 30);
  ReadText(bits, 40, 20, partA_.name);
  CleanAisText(partA_.name);
}

void AisDecoder::ReadPartB(const uint8_t* bits, uint8_t vdm) {
  AisStaticPartB& r = partB_;
  r.vdm = vdm;
  r.mmsi = ReadU(bits, 8, 30);
  r.shipType = ReadU8(bits, 40, 8);
  ReadText(bits, 90, 7, r.callSign);
  CleanAisText(r.callSign);
  // An auxiliary craft's bits there hold its mother ship's MMSI; read as
  // dimensions they would draw it hundreds of metres long.
  const bool auxiliary = r.mmsi >= kFirstAuxiliaryCraftMmsi && r.mmsi <= kLastAuxiliaryCraftMmsi;
  StoreDimensions(r, auxiliary ? Dimensions{} : ReadDimensions(bits, 132));
}

void AisDecoder::ReadAtoN(const uint8_t* bits, int n) {
  AisAtoNReport& r = aton_;
  r.mmsi = ReadU(bits, 8, 30);
  r.aidType = ReadU8(bits, 38, 5);
  ReadText(bits, 43, 20, r.name);
  CleanAisText(r.name);
  r.accuracy = ReadU8(bits, 163, 1);
  r.lonMicroDeg = MicroDegFromTenThousandthMinutes(ReadS(bits, 164, 28));
  r.latMicroDeg = MicroDegFromTenThousandthMinutes(ReadS(bits, 192, 27));
  StoreDimensions(r, ReadDimensions(bits, 219));
  r.epfd = ReadU8(bits, 249, 4);
  r.timeStampS = ReadU8(bits, 253, 6);
  r.offPosition = ReadU8(bits, 259, 1);
  r.virtualAid = ReadU8(bits, 269, 1);
  r.assignedMode = ReadU8(bits, 270, 1);
  int extensionChars = n > kAtoNExtensionBit ? (n - kAtoNExtensionBit) / 6 : 0;
  if (extensionChars > kMaxAtoNExtensionChars) extensionChars = kMaxAtoNExtensionChars;
  ReadText(bits, kAtoNExtensionBit, extensionChars, r.nameExtension);
  CleanAisText(r.nameExtension);
}

void AisDecoder::ReadLongRange(const uint8_t* bits) {
  AisLongRangeReport& r = longRange_;
  r.mmsi = ReadU(bits, 8, 30);
  r.accuracy = ReadU8(bits, 38, 1);
  r.navStatus = ReadU8(bits, 40, 4);
  r.lonMicroDeg = MicroDegFromTenthMinutes(ReadS(bits, 44, 18));
  r.latMicroDeg = MicroDegFromTenthMinutes(ReadS(bits, 62, 17));
  r.sogMmPerS = MmPerSFromKnots(ReadU(bits, 79, 6));
  r.cogCentiDeg = static_cast<uint16_t>(ReadU(bits, 85, 9) * 100);
  r.gnssStatus = ReadU8(bits, 94, 1);
}

}  // namespace Velmar
