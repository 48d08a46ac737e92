#pragma once

#include <cstddef>
#include <cstdint>

namespace Velmar {

// The frame scanner cuts the positioning device's byte stream into frames:
// NMEA sentences ("$" + talker + RMC, ROT, GGA, VTG or HDT), AIS sentences
// ("!" + talker + VDM or VDO), the device's proprietary "!VELMAR" frames and
// its 11-byte binary frames. It checks no NMEA or AIS checksum; the parsers do.
// A sentence ends at its checksum tail ("*" and two hexadecimal digits); one
// that meets a CR, an LF or the "$" or "!" of the next sentence first was cut
// off and is no frame, so the sentence after it is read. Proprietary and
// binary frames are cut by their length and may hold any byte.

// The fewest bytes that are scanned at all: the length of a binary frame.
inline constexpr size_t kMinFrameScanBytes = 11;

// The longest frame the scanner waits for. A sentence start whose checksum tail
// is not within this many bytes, or a proprietary frame that declares more, is
// no frame start: the sentence buffer never waits for more than this, and a
// frame must not be lost or kept depending on how the stream was split.
inline constexpr size_t kMaxFrameBytes = 128;

// Looks for the first frame start in bytes[0, count); positions are tested only
// where at least kMinFrameScanBytes remain. Sets start to -1 and length to 0
// first. Returns false when no position is a frame start (also for a null or
// short range); true with length > 0 for a complete frame at
// bytes[start, start + length); true with length 0 for a frame that starts at
// start but is not complete yet.
bool FindFrame(const uint8_t* bytes, size_t count, ptrdiff_t& start, size_t& length);

// Returns the offset of the first byte in the untested end of bytes[0, count)
// that may still begin a frame once more bytes arrive; count when there is
// none. REQUIRES: FindFrame found no frame start in the same range.
size_t UnfinishedFrameStart(const uint8_t* bytes, size_t count);

}  // namespace Velmar
