// The number and position texts and the coordinate parser, by the examples
// the blocks and editors depend on.
#include "app/coordinate_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/text_util.h"

namespace Velmar {
namespace {

// The second argument of FormatNumber drops the sign: -3.26 gives "3.3" with true and "-3.3" with
// false. A magnitude as small as 0.0000009 becomes a bare "0", without the decimal that 100 keeps.
TEST(CoordinateTextTest, FormatsNumbersAndPositions) {
  EXPECT_EQ(FormatNumber(0.0000009, false), "0");
  EXPECT_EQ(FormatNumber(-0.0000009, true), "0");
  EXPECT_EQ(FormatNumber(-3.26, true), "3.3");
  EXPECT_EQ(FormatNumber(-3.26, false), "-3.3");
  EXPECT_EQ(FormatNumber(100, false), "100.0");

  const struct {
    // Millionths of a degree: -5002500 is 5 degrees south and 0.0025 * 60 = 0.150 minutes. Degrees
    // are padded to three digits for latitudes too, minutes are not padded. The range is judged
    // after rounding: 180000001 adds only 0.00006 minutes, which rounds away, so it still reads as
    // 180 degrees.
    int32_t value;
    bool latitude;
    const char* text;
  } cases[] = {
      {31500000, true, "031°30.000N"},   {-5002500, true, "005°0.150S"},
      {121500000, false, "121°30.000E"}, {INT_MAX, true, "-.-"},
      {INT_MAX, false, "-.-"},           {90000000, true, "090°0.000N"},
      {90999999, true, "-.-"},         // 60.000 minutes carry into 91 degrees
      {31999999, true, "032°0.000N"},  // never "031°60.000N"
      {-180000000, false, "180°0.000W"}, {180000001, false, "180°0.000E"},
      {INT_MIN, false, "-.-"},  // its magnitude needs 64 bits
      {0, true, "000°0.000N"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.latitude ? FormatLatitude(c.value) : FormatLongitude(c.value), c.text) << c.value;
  }
  // The fraction is split twice: 0.5125 * 60 = 30.75 minutes, then 0.75 * 60 = 45.0 seconds.
  EXPECT_EQ(FormatDegMinSec(31.5125), u"31°30'45.0\"");
}

// A minus sign and a hemisphere letter each make the value negative, but "-31.5S" uses both and is
// refused. Blanks around the sign and at either end are accepted.
TEST(CoordinateTextTest, ParsesTheTypedForms) {
  const struct {
    const char16_t* text;
    bool ok;
    double degrees;
  } cases[] = {
      {u"31.5", true, 31.5},
      {u"31°30", true, 31.5},
      {u"31°30'45\"", true, 31.5125},
      {u"121 30.0E", true, 121.5},
      {u"-31.5", true, -31.5},
      {u"31.5S", true, -31.5},
      {u"45N", true, 45},
      {u"  -  31°30 ", true, -31.5},
      {u"122.25w", true, -122.25},
      {u"31°30.5′", false, 0},
      {u"-31.5S", false, 0},
      {u"31° 30'45\"", false, 0},
      {u"   ", false, 0},
      {u"-", false, 0},
      {u"N", false, 0},
      {u"\"", false, 0},
      {u"31X", false, 0},
      {u"31°x", false, 0},
      {u"31°30'", false, 0},
      {u"abc", false, 0},
      // A blank between the number and its letter stays after the letter goes.
      {u"45 N", false, 0},
      {u"31.5 S", false, 0},
      {u"45\tE", false, 0},
      {u"  45N  ", true, 45},
  };
  for (const auto& c : cases) {
    // Starts at a value no row expects, so a refused text passes only if the parser itself writes
    // 0.
    double degrees = 99;
    EXPECT_EQ(ParseCoordinate(c.text, degrees), c.ok) << ToNarrow(c.text);
    EXPECT_DOUBLE_EQ(degrees, c.degrees) << ToNarrow(c.text);
  }
}

TEST(CoordinateTextTest, LatitudesAndLongitudesKeepToTheirAxisAndRange) {
  const struct {
    const char16_t* text;
    // Picks the parser, and with it the letters it takes, in either case: N and S or E and W. A
    // text without a letter suits both axes, so only the limit differs, 90 or 180; "180°0.6" is
    // 180.01 and falls outside.
    bool latitude;
    bool ok;
    double degrees;
  } cases[] = {
      {u"90", true, true, 90},
      {u"90.0001", true, false, 0},
      {u"-90S", true, false, 0},
      {u"90S", true, true, -90},
      {u"45E", true, false, 0},
      {u"45w", true, false, 0},
      {u"31°30'45\"", true, true, 31.5125},
      {u"91°0'0\"", true, false, 0},
      {u"180", false, true, 180},
      {u"180°0.6", false, false, 0},
      {u"121 30.0E", false, true, 121.5},
      {u"45N", false, false, 0},
      {u"45s", false, false, 0},
      {u"-180", false, true, -180},
  };
  for (const auto& c : cases) {
    double degrees = 99;
    EXPECT_EQ((c.latitude ? ParseLatitude : ParseLongitude)(c.text, degrees), c.ok) << ToNarrow(c.text);
    EXPECT_DOUBLE_EQ(degrees, c.degrees) << ToNarrow(c.text);
  }
}

TEST(CoordinateTextTest, SplitsListTexts) {
  std::vector<std::string> pieces{"kept"};
  // The count covers only the pieces this call appends, not "kept"; the blank piece and the empty
  // one at the end are dropped.
  EXPECT_EQ(SplitString("a; ;b;", pieces, ";"), 2);
  EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "a", "b"}));
  EXPECT_EQ(SplitString("", pieces, ";"), 0);
  // Without a separator nothing is split off, not even the whole text as one piece.
  EXPECT_EQ(SplitString("a", pieces, ""), 0);
  pieces.clear();
  EXPECT_EQ(SplitString("413000001;EVER ACE;x", pieces, ";"), 3);
  // SplitString appends, so the exact comparison below needs an empty list.
  pieces.clear();
  EXPECT_EQ(SplitString("a,;b", pieces, ";,"), 2);  // any character splits, the length skips
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace Velmar
