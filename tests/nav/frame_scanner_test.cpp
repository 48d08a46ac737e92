/*
 * Checks how FindFrame picks the first frame out of a byte buffer and how UnfinishedFrameStart
 * says which trailing bytes must wait for more input. Cases are tables of bytes with hand-counted
 * offsets, run through Find or straight through the two functions. The second function is asked
 * only about buffers in which the first found nothing. Sentences are framed by identifier and tail
 * without comparing the checksum, while a binary frame with a wrong sum is passed over.
 */
#include "nav/frame_scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/nav_sentences.h"

namespace Velmar {
namespace {

using test::Binary;
using test::Bytes;
using test::Proprietary;

// One call has three outcomes: a whole frame (found, length above 0), a start still waiting for
// its end (found, length 0), or nothing (start -1, length 0).
struct Scan {
  bool found;
  ptrdiff_t start;
  size_t length;
};

// The size comes from the string, so NUL bytes inside a frame are scanned like others.
Scan Find(const std::string& bytes) {
  Scan s{};
  s.found = FindFrame(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), s.start, s.length);
  return s;
}

const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
const std::string kVdm = "!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A";

TEST(FrameScannerTest, FindsTheFirstFrameOfEachKind) {
  // The explicit count 4 keeps the bytes after the NUL; without it the string would end at "a".
  const std::string proprietary = Proprietary('S', std::string("a\0\x01z", 4));
  const std::string binary = Binary('R', std::string("\x00\x10\x20\x30\xff\xfe\x7f\x01", 8));
  struct Case {
    const char* what;
    std::string bytes;
    ptrdiff_t start;
    // Covers the frame alone, without a sentence's CR LF. A proprietary frame is 12 bytes plus its
    // payload (8 up to the kind letter, 2 of length, low byte first, and CR LF), so the 11-byte
    // payload below gives 23. A binary frame here is 8 bytes plus 3, so 11.
    size_t length;
  } cases[] = {
      {"NMEA after stray bytes", "xy" + kRmc + "\r\n", 2, kRmc.size()},
      {"AIS sentence", kVdm + "\r\n", 0, kVdm.size()},
      {"AIS own-vessel sentence", "!AIVDO,1,1,,,1,0*00\r\n", 0, 19},
      {"lower-case checksum digits", "$HEHDT,199.1,T*2f\r\n", 0, 17},
      {"proprietary frame", "ab" + proprietary + kRmc, 2, proprietary.size()},
      {"proprietary kind V", Proprietary('V', "") + "tail", 0, 12},
      {"binary frame", "\r\n" + binary + "xxxx", 2, 11},
      {"binary frame with S", Binary('S', "12345678") + "....", 0, 11},
      {"proprietary declaring too much is no start", Bytes("!VELMARD\xff\x00") + std::string(30, 'p') + kRmc, 40,
       kRmc.size()},
      {"proprietary without CR LF at its end is no start", Bytes("!VELMARD\x02\x00xx\r!") + kRmc, 14, kRmc.size()},
      {"binary frame with a wrong sum is no start", Binary('R', "12345678", 1) + kRmc, 11, kRmc.size()},
      {"unknown sentence is no start", "$GPGSV,1,1,00*79\r\n" + kRmc, 18, kRmc.size()},
      // A sentence ends at its line: one cut off before its tail is no
      // frame, and the next sentence is found.
      {"cut-off sentence, CR LF, the next", "$GPVTG,054.7,T\r\n" + kRmc, 16, kRmc.size()},
      {"cut-off sentence, LF, the next", "$GPRMC,120000.00,A,3858.20\n" + kRmc, 27, kRmc.size()},
      {"cut-off sentence, CR, the next", "$GPRMC,120000.00,A,3858.20\r" + kRmc, 27, kRmc.size()},
      {"cut-off AIS sentence", "!AIVDM,\r\n" + kVdm, 9, kVdm.size()},
      {"cut-off sentence right before the next", "$GPRMC,1200" + kVdm, 11, kVdm.size()},
      {"cut in the checksum tail", kRmc.substr(0, kRmc.size() - 1) + "\r\n" + kRmc, ptrdiff_t(kRmc.size() + 1),
       kRmc.size()},
      // Frames cut by their length keep any byte.
      {"binary frame holding CR LF and '$'", "$GPRMC,12" + Binary('S', "\r\n$GPRMC") + kRmc, 9, 11},
      {"proprietary frame holding CR LF", Proprietary('D', "\r\n!AIVDM,\r\n") + kRmc, 0, 23},
      // The first tail may follow the identifier directly.
      {"tail right after the identifier", "$GPHDT*00,1,T*21\r\n", 0, 9},
  };
  for (const Case& c : cases) {
    const Scan s = Find(c.bytes);
    EXPECT_TRUE(s.found) << c.what;
    EXPECT_EQ(s.start, c.start) << c.what;
    EXPECT_EQ(s.length, c.length) << c.what;
  }
}

// An unfinished start differs from a finished frame only by its length of 0, so a caller must look
// at both results.
TEST(FrameScannerTest, ReportsUnfinishedStartsAndNoStarts) {
  struct Case {
    const char* what;
    std::string bytes;
    bool found;
    // Where a frame has begun but not ended, this is its offset: 2 after "zz".
    ptrdiff_t start;
  } cases[] = {
      {"ten bytes are never scanned", "$GPRMC,123", false, -1},
      {"empty", "", false, -1},
      {"sentence without its tail yet", "zz$GPRMC,123519,A,4807.038", true, 2},
      {"sentence ended by its line", "zz$GPRMC,123519,A,4807.038\r\nother", false, -1},
      {"proprietary frame not complete", Proprietary('D', std::string(40, 'x')).substr(0, 30), true, 0},
      {"only noise", "hello world, no frames here", false, -1},
      // Starts in the last ten bytes are not tested.
      {"start in the untested end", "0123456789$GPRMC,1", false, -1},
      // A proprietary header needs twelve bytes to be tested.
      {"proprietary header of eleven bytes", Bytes("!VELMARD\x05\x00z"), false, -1},
  };
  for (const Case& c : cases) {
    const Scan s = Find(c.bytes);
    EXPECT_EQ(s.found, c.found) << c.what;
    EXPECT_EQ(s.start, c.start) << c.what;
    EXPECT_EQ(s.length, 0u) << c.what;
  }
  // Both start at 7 to show that the outputs are overwritten even when the call fails; a null
  // pointer is refused whatever size comes with it.
  ptrdiff_t start = 7;
  size_t length = 7;
  EXPECT_FALSE(FindFrame(nullptr, 100, start, length));
  EXPECT_EQ(start, -1);
  EXPECT_EQ(length, 0u);
}

// The limit counts the tail: 7 bytes of "$GPRMC,", 118 of filler and 3 of "*12" make 128, which is
// still accepted.
TEST(FrameScannerTest, GivesUpASentenceWhoseTailIsBeyondTheLongestFrame) {
  // '*' and digits 126 bytes after the start would make a 129-byte frame.
  std::string tooLong = "$GPRMC," + std::string(119, 'x') + "*12";
  ASSERT_EQ(tooLong.size(), 129u);
  EXPECT_FALSE(Find(tooLong + "....").found);
  // One byte shorter it is a (bad) frame of exactly the longest length.
  std::string longest = "$GPRMC," + std::string(118, 'x') + "*12";
  const Scan s = Find(longest);
  EXPECT_TRUE(s.found);
  EXPECT_EQ(s.length, kMaxFrameBytes);
  // Before 128 bytes are there it is still waiting.
  const Scan waiting = Find("$GPRMC," + std::string(100, 'x'));
  EXPECT_TRUE(waiting.found);
  EXPECT_EQ(waiting.length, 0u);
}

// The result is an offset: bytes before it can be dropped, and the buffer's size means nothing
// need be kept. "$GPGSV" after 13 bytes gives 19, the whole buffer, whereas "$GPRM" gives 13.
TEST(FrameScannerTest, UnfinishedFrameStartKeepsOnlyWhatCanStillBeAFrame) {
  struct Case {
    const char* what;
    std::string bytes;
    // A complete sentence can be kept too: "$GPRMC*00\r" at 13 lies in the last ten of 23 bytes,
    // which FindFrame does not test yet.
    size_t keepFrom;
  } cases[] = {
      {"sentence start in the last bytes", "0123456789abc$GPRM", 13},
      {"AIS start", "0123456789abc!AI", 13},
      {"lone dollar", "0123456789abcdef$", 16},
      {"wrong identifier", "0123456789abc$GPGSV", 19},
      {"sentence start ended by its line", "0123456789abc$GPRMC,\r", 21},
      {"short sentence complete before its line end", "0123456789abc$GPRMC*00\r", 13},
      {"AIS start ended by the next sentence", "0123456789abc!AIVDO$G", 19},
      {"wrong AIS identifier", "0123456789abc!AIVDX", 19},
      {"binary start", "0123456789abcdefU", 16},
      {"binary with a wrong second byte", "0123456789abcdefUX", 18},
      {"proprietary header waiting for its twelfth byte", Bytes("!VELMARD\x05\x00z"), 0},
      {"proprietary declaring too much", Bytes("!VELMARD\xff\x00z"), 11},
      {"proprietary prefix", "0123456789abc!VEL", 13},
      {"broken proprietary prefix", "0123456789abc!VEX", 17},
      {"nothing", "0123456789abcdefgh", 18},
  };
  for (const Case& c : cases) {
    ptrdiff_t start = 0;
    size_t length = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    // The precondition of the next call: no frame, finished or begun, was found in these bytes.
    ASSERT_FALSE(FindFrame(bytes, c.bytes.size(), start, length)) << c.what;
    EXPECT_EQ(UnfinishedFrameStart(bytes, c.bytes.size()), c.keepFrom) << c.what;
  }
}

}  // namespace
}  // namespace Velmar
