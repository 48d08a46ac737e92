#include "nav/frame_scanner.h"

#include <bit>
#include <cstring>

namespace Velmar {

namespace {

// "!VELMAR", the kind byte and the 16-bit payload length, then payload, CR, LF.
constexpr size_t kProprietaryHeaderBytes = 10;
constexpr size_t kProprietaryOverheadBytes = 12;
constexpr char kProprietaryTag[] = "VELMAR";
constexpr size_t kBinaryFrameBytes = 11;
// A sentence's checksum tail ('*' and two hexadecimal digits) lies at least
// this far from its first byte.
constexpr size_t kFirstTailOffset = 6;

constexpr const char* kNmeaIds[] = {"RMC", "ROT", "GGA", "VTG", "HDT"};
constexpr const char* kAisIds[] = {"VDM", "VDO"};

bool IsHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsProprietaryKind(uint8_t c) { return c == 'D' || c == 'S' || c == 'V'; }

// True when the `have` bytes at p (of the three at bytes 3-5 of a sentence) agree
// with one of the identifiers so far.
template <size_t N>
bool MatchesIdPrefix(const uint8_t* p, size_t have, const char* const (&ids)[N]) {
  for (const char* id : ids) {
    if (std::memcmp(p, id, have) == 0) return true;
  }
  return false;
}

// True for a byte that cannot lie inside a sentence: the line end, and the
// start of the next sentence. A sentence cut off before its checksum tail
// ends there, and what follows is read as it is.
bool EndsSentence(uint8_t c) { return c == '\r' || c == '\n' || c == '$' || c == '!'; }

// The bytes the checksum-tail search stops at (the ends above and '*') all
// lie at or below '*'; the text of a sentence (digits, letters, ',', '.',
// '-', the AIS armour) lies above it.
constexpr uint8_t kHighestMarker = '*';
static_assert('\r' < kHighestMarker && '\n' < kHighestMarker && '$' < kHighestMarker && '!' < kHighestMarker);

// Returns the offset of the first byte at or below kHighestMarker in
// p[from, end), or end. Eight bytes are tested at a time: subtracting n from
// every byte lane sets the high bit of a lane whose byte is below n, and ~w
// keeps only the lanes of bytes below 0x80; a lane that borrowed may mark
// lanes after it but never one before, so the lowest marked lane is the first
// byte below n.
size_t NextMarker(const uint8_t* p, size_t from, size_t end) {
  size_t c = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kLanes = 0x0101010101010101u;
    for (; c + 8 <= end; c += 8) {
      uint64_t w;
      std::memcpy(&w, p + c, 8);
      const uint64_t below = (w - kLanes * (kHighestMarker + 1)) & ~w & (kLanes * 0x80);
      if (below != 0) return c + static_cast<size_t>(std::countr_zero(below)) / 8;
    }
  }
  while (c < end && p[c] > kHighestMarker) ++c;
  return c;
}

// Checksum-tail search for a sentence starting at p with r bytes to the end of
// the range: length of the complete sentence, 0 when its tail may still come,
// or -1 when it cannot come: the sentence ended without it, or it would lie
// beyond kMaxFrameBytes.
long SentenceLength(const uint8_t* p, size_t r) {
  const size_t end = r < kMaxFrameBytes ? r : kMaxFrameBytes;
  for (size_t c = NextMarker(p, 1, end); c < end; c = NextMarker(p, c + 1, end)) {
    if (EndsSentence(p[c])) return -1;
    if (p[c] == '*' && c >= kFirstTailOffset && c + 2 < r && c + 3 <= kMaxFrameBytes && IsHexDigit(p[c + 1]) &&
        IsHexDigit(p[c + 2])) {
      return static_cast<long>(c + 3);
    }
  }
  // Every tail position up to the limit was seen: the sentence will not end in time.
  if (r >= kMaxFrameBytes) return -1;
  return 0;
}

// Proprietary frame at p ('!' already seen), r >= 12 bytes to the end: its
// length, 0 when incomplete, -1 when p is no frame start.
long ProprietaryLength(const uint8_t* p, size_t r) {
  if (std::memcmp(p + 1, kProprietaryTag, 6) != 0 || !IsProprietaryKind(p[7])) return -1;
  const size_t payload = static_cast<size_t>(p[8]) | (static_cast<size_t>(p[9]) << 8);
  const size_t total = payload + kProprietaryOverheadBytes;
  if (total > kMaxFrameBytes) return -1;
  if (total > r) return 0;
  if (p[kProprietaryHeaderBytes + payload] == '\r' && p[kProprietaryHeaderBytes + payload + 1] == '\n') {
    return static_cast<long>(total);
  }
  return -1;
}

// True when the r bytes at p agree so far with the start of a proprietary frame
// whose end is still open.
bool CouldBeProprietary(const uint8_t* p, size_t r) {
  const size_t tagHave = r - 1 < 6 ? r - 1 : 6;
  if (std::memcmp(p + 1, kProprietaryTag, tagHave) != 0) return false;
  if (r >= 8 && !IsProprietaryKind(p[7])) return false;
  if (r >= kProprietaryHeaderBytes) {
    const size_t payload = static_cast<size_t>(p[8]) | (static_cast<size_t>(p[9]) << 8);
    if (payload + kProprietaryOverheadBytes > kMaxFrameBytes) return false;
  }
  return true;
}

// True when the r (< 11) bytes at p may still turn into a frame start.
bool CouldStillStart(const uint8_t* p, size_t r) {
  const size_t idHave = r > 3 ? (r - 3 < 3 ? r - 3 : 3) : 0;
  switch (p[0]) {
    // A sentence that ended without its checksum tail cannot become a frame.
    case '$': return MatchesIdPrefix(p + 3, idHave, kNmeaIds) && SentenceLength(p, r) >= 0;
    case '!': return (MatchesIdPrefix(p + 3, idHave, kAisIds) && SentenceLength(p, r) >= 0) || CouldBeProprietary(p, r);
    case 'U': return r < 2 || p[1] == 'R' || p[1] == 'S';
    default: return false;
  }
}

}  // namespace

bool FindFrame(const uint8_t* bytes, size_t count, ptrdiff_t& start, size_t& length) {
  start = -1;
  length = 0;
  if (bytes == nullptr || count < kMinFrameScanBytes) return false;
  for (size_t i = 0; i + kMinFrameScanBytes <= count; ++i) {
    const uint8_t* p = bytes + i;
    const size_t r = count - i;
    long found = -1;
    switch (p[0]) {
      case '!':
        if (MatchesIdPrefix(p + 3, 3, kAisIds)) {
          found = SentenceLength(p, r);
        } else if (r >= kProprietaryOverheadBytes) {
          found = ProprietaryLength(p, r);
        }
        break;
      case '$':
        if (MatchesIdPrefix(p + 3, 3, kNmeaIds)) found = SentenceLength(p, r);
        break;
      case 'U':
        if (p[1] == 'R' || p[1] == 'S') {
          uint8_t sum = 0;
          for (size_t k = 0; k + 1 < kBinaryFrameBytes; ++k) sum = static_cast<uint8_t>(sum + p[k]);
          if (sum == p[kBinaryFrameBytes - 1]) found = static_cast<long>(kBinaryFrameBytes);
        }
        break;
      default: break;
    }
    if (found >= 0) {
      start = static_cast<ptrdiff_t>(i);
      length = static_cast<size_t>(found);
      return true;
    }
  }
  return false;
}

size_t UnfinishedFrameStart(const uint8_t* bytes, size_t count) {
  if (bytes == nullptr) return count;
  for (size_t p = count > kMinFrameScanBytes ? count - kMinFrameScanBytes : 0; p < count; ++p) {
    const size_t r = count - p;
    if (r >= kMinFrameScanBytes) {
      // FindFrame tested this position; only a proprietary header still lacked
      // the twelfth byte it needs to be tested.
      if (bytes[p] == '!' && r < kProprietaryOverheadBytes && CouldBeProprietary(bytes + p, r)) return p;
      continue;
    }
    if (CouldStillStart(bytes + p, r)) return p;
  }
  return count;
}

}  // namespace Velmar
