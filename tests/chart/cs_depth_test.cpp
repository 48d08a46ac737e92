/*
 * Checks everything drawn from depth values: digit symbols for contour labels and soundings,
 * seabed shades, the safety contour, depth contours and SYMINS instructions. The digit routines
 * fill a vector of symbol numbers that the fixture turns into names, while shades go to an
 * InstList and edge lines to the recording pass. CsDepare joins these paths, with one switch for
 * the area fill and one for the safety contour. Shading compares depths with a tolerance but the
 * safety contour does not, so values just under 10 are tested on both.
 */
#include <clocale>
#include <cmath>
#include <limits>

#include "tests/chart/cs_test_support.h"

namespace Velmar::testdata {
namespace {

class CsDepthTest : public CsTest {};

TEST_F(CsDepthTest, ContourLabelDigits) {
  // A label is tens, units, then tenths if present: 12.5 gives 21, 12 and 55, where the last
  // character is the digit. Tenths are rounded, so 7.25 ends in 3, and 45.7 drops them. Values
  // that are negative, not finite, or within tolerance of 100 get no label.
  const std::pair<double, const char*> cases[] = {
      {7.25, "SAFCON07,SAFCON63"},
      {12.5, "SAFCON21,SAFCON12,SAFCON55"},
      {12, "SAFCON21,SAFCON12"},
      {45.7, "SAFCON24,SAFCON15"},
      {0, "SAFCON00"},
      {9.97, "SAFCON09,SAFCON69"},  // tenths rounding to 10 are held at 9
      {100, ""},
      {99.9999995, ""},
      {-0.5, ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {std::numeric_limits<double>::infinity(), ""},
  };
  // The vector starts with leftovers and is reused, so each call must clear it, even when the
  // value has no label.
  std::vector<uint16_t> symbols = {1, 2};
  for (const auto& [value, expected] : cases) {
    CsSafconDigits(value, symbols);
    EXPECT_EQ(fixture.SymbolNames(symbols), expected) << value;
  }
}

TEST_F(CsDepthTest, SoundingDigits) {
  struct Case {
    bool swept;
    bool low;
    double depth;
    const char* expected;
  };
  // In a digit symbol the last character is the digit and the one before it its place: 345 gives
  // 23, 14, 05. Depths up to the safety depth of 10 use SOUNDS and deeper ones SOUNDG. A negative
  // depth puts SOUNDSA1 before the digits of its absolute value, and 12345.6 loses its tenths.
  // Even 1e300 stays at five symbols, and values that are not finite give none.
  const Case cases[] = {
      {false, false, 0, "SOUNDS10"},
      {false, false, 8.4, "SOUNDS18,SOUNDS54"},
      {false, false, 12.0, "SOUNDG11,SOUNDG02"},
      {false, false, -1.5, "SOUNDSA1,SOUNDS11,SOUNDS55"},
      {false, false, 1234, "SOUNDG21,SOUNDG12,SOUNDG03,SOUNDG44"},
      {false, false, 10, "SOUNDS11,SOUNDS00"},          // equal to the safety depth: shallow
      {false, false, 10.0000005, "SOUNDS11,SOUNDS00"},  // within the tolerance
      {false, false, 25.3, "SOUNDG22,SOUNDG15,SOUNDG53"},
      {false, false, 345, "SOUNDG23,SOUNDG14,SOUNDG05"},
      {false, false, 12345.6, "SOUNDG31,SOUNDG22,SOUNDG13,SOUNDG04,SOUNDG45"},
      {true, true, 5, "SOUNDSB1,SOUNDSC2,SOUNDS15"},
      {true, true, 50, "SOUNDGB1,SOUNDGC2,SOUNDG15,SOUNDG00"},
      {false, false, 1e300, "SOUNDG31,SOUNDG20,SOUNDG10,SOUNDG00,SOUNDG40"},
      {false, false, std::numeric_limits<double>::infinity(), ""},
      {false, false, -std::numeric_limits<double>::infinity(), ""},
      {false, false, std::numeric_limits<double>::quiet_NaN(), ""},
  };
  std::vector<uint16_t> symbols;
  for (const Case& c : cases) {
    CsSndfrm(c.swept, c.low, c.depth, symbols);
    EXPECT_EQ(fixture.SymbolNames(symbols), c.expected) << c.depth;
  }
}

TEST_F(CsDepthTest, CurrentSoundingTakesDivisorAndFlags) {
  // The stored depth is an integer to be divided: 840 / 100 = 8.4, hence digits 8 and 4. Flags
  // 0xC0 switch on both the SOUNDSB1 and SOUNDSC2 marks. A divisor of 0 must empty the vector
  // rather than divide.
  g_csPoint.storedDepth = 840;
  g_csPoint.soundingFlags = 0xC0;
  std::vector<uint16_t> symbols;
  CsSndfrmCurrent(100, symbols);
  EXPECT_EQ(fixture.SymbolNames(symbols), "SOUNDSB1,SOUNDSC2,SOUNDS18,SOUNDS54");
  CsSndfrmCurrent(0, symbols);
  EXPECT_TRUE(symbols.empty());
}

TEST_F(CsDepthTest, SeabedShades) {
  struct Case {
    bool twoShades;
    double d1;
    double d2;
    const char* expected;
  };
  // The range 0 to 0 is drying and 0 to 2 is not, so the upper depth matters as well. 9.9999995
  // shades as 10 and so loses the shallow pattern, and with two shades the choice shrinks to DEPVS
  // or DEPDW at that same depth.
  const Case cases[] = {
      {false, 0, 0, "AC(DEPIT);AP(DIAMOND1)"},
      {false, 0, 2, "AC(DEPVS);AP(DIAMOND1)"},
      {false, 5, 10, "AC(DEPMS);AP(DIAMOND1)"},
      {false, 10, 20, "AC(DEPMD)"},
      {false, 20, 30, "AC(DEPDW)"},
      {false, 9.9999995, 20, "AC(DEPMD)"},
      {true, 5, 10, "AC(DEPVS);AP(DIAMOND1)"},
      {true, 10, 20, "AC(DEPDW)"},
  };
  fixture.settings.shallowPattern = true;
  for (const Case& c : cases) {
    fixture.settings.twoShades = c.twoShades;
    InstList out;
    CsSeabed(out, c.d1, c.d2);
    EXPECT_EQ(Text(out), c.expected) << c.d1 << " " << c.d2;
  }
}

TEST_F(CsDepthTest, DepthAreaWithoutValuesIsDryingAndDredgedAreaAddsItsBoundary) {
  Load({3, {}, nullptr, {0, 0}});
  InstList out;
  // The first switch asks for the fill and the second for safety contour edges. With only the
  // first one on, a plain depth area hands no edge to the pass.
  CsDepare(pass, kCsDepare, 3, true, false, out);
  EXPECT_EQ(Text(out), "AC(DEPIT)");
  EXPECT_TRUE(pass.calls.empty());

  Load({3, {{"DRVAL1", "5"}, {"RESTRN", "7"}}, nullptr, {0, 0x80}});
  InstList dredged;
  CsDepare(pass, kCsDrgare, 4, true, false, dredged);
  EXPECT_EQ(Text(dredged), "AC(DEPMS);AP(DRGARE01);SY(ENTRES51)");
  ASSERT_EQ(pass.calls.size(), 1u);  // the edge flagged 0x80 is left out
  EXPECT_EQ(EdgeText(0), "LS(DASH,1,CHGRF)");
  EXPECT_EQ(pass.calls[0].tileOnly, 1);
  EXPECT_EQ(pass.InternedCount(), 1u);

  InstList other;
  CsDepare(pass, kCsObstrn, 4, true, true, other);
  EXPECT_TRUE(other.empty());
}

// Edges: 0 contour 10 (labelled), 1 neighbour 12, 2 neighbour 3, 3 land, 4
// safe other area, 5 contour 100 with neighbour 3, 6 skipped (0x10) with a
// contour of 10.
std::shared_ptr<CellGeometryKind4> SafetyRecord() {
  auto r = std::make_shared<CellGeometryKind4>();
  // Each edge has one nibble, and the values are read in order as nibbles ask for them: 1 takes a
  // contour, 2 a neighbour depth, 3 both, while 4 and 12 take none. That makes 1 + 1 + 1 + 0 + 0 +
  // 2 + 1 = 6 values. Skipped edge 6 still owns one, so nibbles and values must be changed
  // together.
  r->nibbles = {1, 2, 2, 4, 12, 3, 1};
  r->values = {10, 12, 3, 100, 3, 10};
  return r;
}

TEST_F(CsDepthTest, SafetyContourEdgesSeenFromBothSides) {
  // A shallow area (DRVAL1 5) and a deep one (DRVAL1 10) share the record.
  Load({3, {{"DRVAL1", "5"}}, SafetyRecord(), {0, 0, 0, 0, 0, 0x04, 0x10}});
  InstList out;
  CsDepare(pass, kCsDepare, 3, false, true, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(EdgeText(0), "LS(SOLD,2,DEPSC);SYS(SAFCON21,SAFCON10)");
  EXPECT_EQ(EdgeText(1), "LS(SOLD,2,DEPSC)");  // deeper neighbour, shallow side
  EXPECT_EQ(EdgeText(2), "-");
  EXPECT_EQ(EdgeText(3), "-");
  EXPECT_EQ(EdgeText(4), "-");
  EXPECT_EQ(EdgeText(5), "-");
  EXPECT_EQ(EdgeText(6), "-");
  // The priority of 3 passed in is replaced by 8 for safety contour edges.
  for (const auto& call : pass.calls) {
    EXPECT_EQ(call.priority, 8);
    EXPECT_EQ(call.tileOnly, 0);
  }
  // Calls pile up across both loads, so this count is the index of the first call from the deep
  // side. For the same reason EdgeText(1) could still find the shallow call below and would prove
  // nothing there.
  const size_t shallowCalls = pass.calls.size();

  // From the deep side the picture turns around: edge 2 with its shallower neighbour and edge 3
  // with land are now drawn, while the contour on edge 0 is drawn from either side.
  Load({3, {{"DRVAL1", "10"}}, SafetyRecord(), {0, 0, 0, 0, 0, 0x04, 0x10}});
  CsDepare(pass, kCsDepare, 3, false, true, out);
  EXPECT_EQ(EdgeText(0), "LS(SOLD,2,DEPSC);SYS(SAFCON21,SAFCON10)");
  EXPECT_EQ(EdgeText(2), "LS(SOLD,2,DEPSC)");
  EXPECT_EQ(EdgeText(3), "LS(SOLD,2,DEPSC)");
  EXPECT_EQ(EdgeText(5), "LS(DASH,2,DEPSC)");  // low accuracy, contour 100 unlabelled
  EXPECT_GT(pass.calls.size(), shallowCalls);
  // The labelled edge list built again from the deep side is the kept one.
  EXPECT_EQ(pass.calls[0].list, pass.calls[shallowCalls].list);
}

TEST_F(CsDepthTest, SafetyContourIsStrictForShallowness) {
  // DRVAL1 9.9999995 is shallow for the contour: a deeper neighbour of 12 is
  // then the far side, so the edge is drawn.
  Load({3, {{"DRVAL1", "9.9999995"}}, SafetyRecord(), {0, 0, 0, 0, 0, 0, 0}});
  InstList out;
  CsDepare(pass, kCsDepare, 3, false, true, out);
  EXPECT_EQ(EdgeText(1), "LS(SOLD,2,DEPSC)");
  EXPECT_EQ(EdgeText(2), "-");
}

TEST_F(CsDepthTest, SafetyContourNeedsMatchingRecord) {
  // The record must have one nibble per edge. On a mismatch no edge is drawn, since the values
  // could not be matched to edges.
  Load({3, {{"DRVAL1", "5"}}, SafetyRecord(), {0, 0}});  // 7 entries, 2 edges
  InstList out;
  CsDepare(pass, kCsDepare, 3, false, true, out);
  EXPECT_TRUE(pass.calls.empty());
}

TEST_F(CsDepthTest, ContourEdgesShareTwoLists) {
  // Group 33022 turns the contour labels on. Of five edges, the one flagged 0x10 is skipped,
  // leaving four calls on two shared lists, solid and dashed. Flag 0x24 joins low accuracy, 0x04,
  // with the reversed direction, 0x20.
  fixture.settings.viewingGroups[33022] = true;
  Load({2, {{"VALDCO", "7.25"}}, nullptr, {0, 0x04, 0, 0x10, 0x24}});
  CsDepcnt(pass, 5);
  EXPECT_EQ(EdgeText(0), "LS(SOLD,1,DEPCN);SYS(SAFCON07,SAFCON63)");
  EXPECT_EQ(EdgeText(1), "LS(DASH,1,DEPCN);SYS(SAFCON07,SAFCON63)");
  EXPECT_EQ(EdgeText(3), "-");
  ASSERT_EQ(pass.calls.size(), 4u);
  EXPECT_EQ(pass.calls[0].list, pass.calls[2].list);
  EXPECT_EQ(pass.calls[3].reversed, 1);
  EXPECT_EQ(pass.InternedCount(), 2u);

  fixture.settings.viewingGroups.erase(33022);
  Load({2, {{"VALDCO", "7.25"}}, nullptr, {0}});
  CsDepcnt(pass, 5);
  EXPECT_EQ(EdgeText(0), "LS(SOLD,1,DEPCN)");
}

TEST_F(CsDepthTest, SyminsDropsProcedures) {
  // The CS instruction is dropped, and the others come back sorted, with AC and LS ahead of SY,
  // not in the order written.
  Load({1, {{"SYMINS", "SY(DANGER01);CS(LIGHTS05);AC(DEPIT);LS(DASH,1,CHBLK)"}}});
  InstList out;
  CsSymins(out);
  EXPECT_EQ(Text(out), "AC(DEPIT);LS(DASH,1,CHBLK);SY(DANGER01)");
  Load({1, {}});
  InstList none;
  CsSymins(none);
  EXPECT_TRUE(none.empty());
}

TEST_F(CsDepthTest, NothingWithoutDictionary) {
  // Working on a copy keeps the fixture's own environment intact while the dictionary is taken
  // away.
  CsEnvironment bare = fixture.environment;
  bare.dictionary = nullptr;
  UseCsEnvironment(&bare);
  Load({3, {{"DRVAL1", "5"}}, SafetyRecord(), {0, 0, 0, 0, 0, 0, 0}});
  InstList out;
  CsDepare(pass, kCsDepare, 3, true, true, out);
  CsDepcnt(pass, 3);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(pass.calls.empty());
}

}  // namespace
}  // namespace Velmar::testdata
