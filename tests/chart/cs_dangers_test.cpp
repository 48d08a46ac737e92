/*
 * Checks how obstructions, rocks and wrecks become danger symbols, soundings and edge lines, and
 * how their depth is found. Each test loads a feature, with the depths of the areas under it where
 * they matter, and passes a DangerItemParams that serves as both input and output. The procedure
 * may rewrite its priority, category and viewing group, and reports through its return value
 * whether there is something to show. Point symbols and area fills land in the params list, while
 * line and boundary instructions go edge by edge to the pass.
 */
#include "tests/chart/cs_test_support.h"

namespace Velmar::testdata {
namespace {

class CsDangersTest : public CsTest {
 protected:
  // Builds the context record holding the depths, in metres, of the areas under the feature. With
  // flags left at 0 the depths are used; the last test sets 1 to have them ignored.
  static std::shared_ptr<CellGeometryKind3> Depths(std::vector<double> depths, uint8_t flags = 0) {
    auto r = std::make_shared<CellGeometryKind3>();
    r->depthsM = std::move(depths);
    r->flags = flags;
    return r;
  }
  // Gives the starting values a lookup would bring. A call writes into them, so each call needs a
  // fresh set, or a changed group or a filled list would leak into the next check.
  static DangerItemParams Params() {
    DangerItemParams p;
    p.priority = 4;
    p.category = 2;
    p.viewingGroup = 34050;
    p.scamin = 0;
    return p;
  }
};

TEST_F(CsDangersTest, ObstructionInSafeWaterIsIsolatedDanger) {
  Load({1, {{"VALSOU", "5"}}, Depths({12})});
  DangerItemParams p = Params();
  ASSERT_TRUE(CsObstrn(pass, kCsObstrn, 1, p));
  // A 5 m sounding over a 12 m area is shallower than its surroundings, so the item becomes an
  // isolated danger and moves from priority 4 to 8 and from group 34050 to 14010.
  EXPECT_EQ(Text(p.list), "SY(ISODGR01)");
  EXPECT_EQ(p.priority, 8);
  EXPECT_EQ(p.category, 1);
  EXPECT_EQ(p.viewingGroup, 14010);
  EXPECT_EQ(p.scamin, 0);

  // WATLEV 2 with the same depths gives OBSTRN11 instead: the priority stays 4, but category and
  // group still change.
  Load({1, {{"VALSOU", "5"}, {"WATLEV", "2"}}, Depths({12})});
  DangerItemParams dry = Params();
  ASSERT_TRUE(CsObstrn(pass, kCsObstrn, 1, dry));
  EXPECT_EQ(Text(dry.list), "SY(OBSTRN11)");
  EXPECT_EQ(dry.priority, 4);
  EXPECT_EQ(dry.category, 1);
  EXPECT_EQ(dry.viewingGroup, 14050);
}

TEST_F(CsDangersTest, SoundedObstructionPoints) {
  struct Case {
    int32_t objectClass;
    std::vector<std::pair<std::string, std::string>> attributes;
    const char* expected;
  };
  // Depths are compared with a small tolerance: 20.0000005 still counts as 20 and keeps DANGER01,
  // while 25 gets DANGER02. CATOBS 6 cancels the effect of WATLEV 1, turning OBSTRN11 back into
  // DANGER01 with its sounding. TECSOU 6 and QUASOU 4 put the SOUNDSB1 and SOUNDSC2 marks ahead of
  // the digits.
  const Case cases[] = {
      {kCsObstrn, {{"VALSOU", "25"}}, "SY(DANGER02);SYS(SOUNDG12,SOUNDG05)"},
      {kCsUwtroc, {{"VALSOU", "25"}}, "SY(DANGER02);SYS(SOUNDG12,SOUNDG05)"},
      {kCsObstrn, {{"VALSOU", "20.0000005"}}, "SY(DANGER01);SYS(SOUNDG12,SOUNDG00)"},
      {kCsObstrn, {{"VALSOU", "15"}, {"WATLEV", "5"}}, "SY(DANGER03);SYS(SOUNDG11,SOUNDG05)"},
      {kCsObstrn, {{"VALSOU", "15"}, {"WATLEV", "1"}}, "SY(OBSTRN11)"},
      {kCsObstrn, {{"VALSOU", "15"}, {"WATLEV", "1"}, {"CATOBS", "6"}}, "SY(DANGER01);SYS(SOUNDG11,SOUNDG05)"},
      {kCsUwtroc, {{"VALSOU", "15"}, {"WATLEV", "4"}}, "SY(UWTROC04)"},
      {kCsUwtroc, {{"VALSOU", "15"}, {"WATLEV", "3"}}, "SY(DANGER01);SYS(SOUNDG11,SOUNDG05)"},
      {kCsObstrn, {{"VALSOU", "5"}, {"TECSOU", "6"}, {"QUASOU", "4"}}, "SY(DANGER01);SYS(SOUNDSB1,SOUNDSC2,SOUNDS15)"},
      {kCsObstrn, {}, "SY(OBSTRN01)"},
      {kCsObstrn, {{"WATLEV", "4"}}, "SY(OBSTRN03)"},
      {kCsUwtroc, {{"WATLEV", "3"}}, "SY(UWTROC03)"},
      {kCsUwtroc, {}, "SY(UWTROC04)"},
  };
  for (const Case& c : cases) {
    Load({1, c.attributes});
    DangerItemParams p = Params();
    ASSERT_TRUE(CsObstrn(pass, c.objectClass, 1, p));
    EXPECT_EQ(Text(p.list), c.expected) << c.expected;
  }
}

TEST_F(CsDangersTest, UnsoundedObstructionTakesDepthFromUnderlyingAreas) {
  Load({1, {}});
  DangerItemParams p = Params();
  ASSERT_TRUE(CsObstrn(pass, kCsObstrn, 1, p));
  EXPECT_EQ(Text(p.list), "SY(OBSTRN01)");
  EXPECT_EQ(p.viewingGroup, 34050);

  // There is still no VALSOU, so the 12 m area alone turns OBSTRN01 into an isolated danger.
  Load({1, {}, Depths({12})});
  DangerItemParams deep = Params();
  ASSERT_TRUE(CsObstrn(pass, kCsObstrn, 1, deep));
  EXPECT_EQ(Text(deep.list), "SY(ISODGR01)");
}

TEST_F(CsDangersTest, LowAccuracyPositionMarksSoundingAndAddsSymbol) {
  Load({1, {{"VALSOU", "5"}}, nullptr, {}, 4});
  DangerItemParams p = Params();
  ASSERT_TRUE(CsObstrn(pass, kCsObstrn, 1, p));
  EXPECT_EQ(Text(p.list), "SY(DANGER01);SYS(SOUNDSC2,SOUNDS15)");
  // The feature stays loaded and only the setting changes. The SOUNDSC2 mark follows from position
  // quality 4 by itself, while the extra LOWACC01 symbol also needs group 31011.
  fixture.settings.viewingGroups[31011] = true;
  DangerItemParams q = Params();
  ASSERT_TRUE(CsObstrn(pass, kCsObstrn, 1, q));
  EXPECT_EQ(Text(q.list), "SY(DANGER01);SYS(SOUNDSC2,SOUNDS15);SY(LOWACC01)");
}

TEST_F(CsDangersTest, HiddenItemGivesNothing) {
  // Visibility is judged by the group the procedure picks, 14010, and not by the 34050 passed in,
  // so switching off 14010 must suppress the item and leave its list empty.
  fixture.settings.viewingGroups[14010] = false;
  Load({1, {{"VALSOU", "5"}}, Depths({12})});
  DangerItemParams p = Params();
  EXPECT_FALSE(CsObstrn(pass, kCsObstrn, 1, p));
  EXPECT_TRUE(p.list.empty());
  DangerItemParams other = Params();
  EXPECT_FALSE(CsObstrn(pass, kCsLights, 1, other));
}

TEST_F(CsDangersTest, ObstructionLineHandsEachEdge) {
  // Each drawn edge carries its own sounding, which is why the params list stays empty. Edge 1,
  // flagged 0x04, gets the low accuracy line and the SOUNDGC2 mark, and edge 2, flagged 0x10, is
  // skipped.
  Load({2, {{"VALSOU", "25"}}, nullptr, {0, 0x04, 0x10}});
  DangerItemParams p = Params();
  ASSERT_TRUE(CsObstrn(pass, kCsObstrn, 2, p));
  EXPECT_TRUE(p.list.empty());
  EXPECT_EQ(EdgeText(0), "LS(DASH,2,CHBLK);SYS(SOUNDG12,SOUNDG05)");
  EXPECT_EQ(EdgeText(1), "LC(LOWACC31);SYS(SOUNDGC2,SOUNDG12,SOUNDG05)");
  EXPECT_EQ(EdgeText(2), "-");
  EXPECT_EQ(pass.calls.at(0).tileOnly, 0);
  EXPECT_EQ(pass.calls.at(0).priority, 4);
}

TEST_F(CsDangersTest, ObstructionAreas) {
  // An area splits its result: the fill goes to the params list and the boundary to the edges,
  // marked tile-only unlike the edges of a line feature.
  Load({3, {{"WATLEV", "4"}}, nullptr, {0, 0x80}});
  DangerItemParams p = Params();
  ASSERT_TRUE(CsObstrn(pass, kCsObstrn, 3, p));
  EXPECT_EQ(Text(p.list), "AC(DEPIT)");
  EXPECT_EQ(EdgeText(0), "LS(DASH,2,CSTLN)");
  EXPECT_EQ(EdgeText(1), "-");
  EXPECT_EQ(pass.calls.at(0).tileOnly, 1);

  // One edge flagged 0x03 is enough to put SOUNDGC2 on the sounding of the whole area, while
  // unflagged edge 0 keeps its plain dashed line.
  Load({3, {{"VALSOU", "25"}}, nullptr, {0, 0x03}});
  DangerItemParams sounded = Params();
  ASSERT_TRUE(CsObstrn(pass, kCsObstrn, 3, sounded));
  EXPECT_EQ(Text(sounded.list), "SYS(SOUNDGC2,SOUNDG12,SOUNDG05)");
  EXPECT_EQ(EdgeText(0), "LS(DASH,2,CHGRD)");
}

TEST_F(CsDangersTest, WreckDepthFromSeabed) {
  // A non-dangerous wreck over 30 m takes 20.1, over 90 m it takes 24: with a
  // safety contour of 22 only the first counts as an isolated danger.
  fixture.settings.safetyContour = 22;
  // The 30 m seabed is deeper than 22 but the assumed 20.1 is not, which makes it an isolated
  // danger. At 90 m both 90 and 24 clear the contour, leaving WRECKS05.
  Load({1, {{"CATWRK", "1"}}, Depths({30})});
  DangerItemParams p = Params();
  ASSERT_TRUE(CsWrecks(pass, 1, p));
  EXPECT_EQ(Text(p.list), "SY(ISODGR01)");
  Load({1, {{"CATWRK", "1"}}, Depths({90})});
  DangerItemParams deep = Params();
  ASSERT_TRUE(CsWrecks(pass, 1, deep));
  EXPECT_EQ(Text(deep.list), "SY(WRECKS05)");
}

TEST_F(CsDangersTest, WreckPointsAndAreas) {
  // With WATLEV 3 the category decides between WRECKS04 and WRECKS05, and a known depth replaces
  // the wreck symbol with DANGER02 and its digits.
  const std::pair<std::vector<std::pair<std::string, std::string>>, const char*> points[] = {
      {{{"CATWRK", "1"}, {"WATLEV", "3"}}, "SY(WRECKS04)"},
      {{{"CATWRK", "2"}, {"WATLEV", "3"}}, "SY(WRECKS05)"},
      {{{"CATWRK", "4"}}, "SY(WRECKS01)"},
      {{{"WATLEV", "1"}}, "SY(WRECKS01)"},
      {{{"VALSOU", "25"}}, "SY(DANGER02);SYS(SOUNDG12,SOUNDG05)"},
  };
  for (const auto& [attributes, expected] : points) {
    Load({1, attributes});
    DangerItemParams p = Params();
    ASSERT_TRUE(CsWrecks(pass, 1, p));
    EXPECT_EQ(Text(p.list), expected);
  }
  Load({3, {{"VALSOU", "5"}}, nullptr, {0, 0x05}});
  DangerItemParams area = Params();
  ASSERT_TRUE(CsWrecks(pass, 3, area));
  EXPECT_EQ(Text(area.list), "SYS(SOUNDSC2,SOUNDS15)");
  EXPECT_EQ(EdgeText(0), "LS(DOTT,2,CHBLK)");
  EXPECT_EQ(EdgeText(1), "LC(LOWACC41)");
  DangerItemParams line = Params();
  // The primitive argument decides here, not the loaded area: wrecks are handled as points and
  // areas, so 2 yields nothing.
  EXPECT_FALSE(CsWrecks(pass, 2, line));
}

TEST_F(CsDangersTest, DepthValueKeepsLeastDepthOnlyForCoveringExposedSounding) {
  Load({1, {{"WATLEV", "3"}, {"EXPSOU", "1"}}, Depths({8, 6, 9})});
  DepthResult d = CsDepval();
  EXPECT_FALSE(d.leastDepthNull);
  EXPECT_EQ(d.leastDepth, 6);
  EXPECT_EQ(d.seabedDepth, 6);
  // Without WATLEV and EXPSOU the smallest of 8, 6 and 9 still becomes the seabed depth, but no
  // least depth is claimed for the feature.
  Load({1, {}, Depths({8, 6, 9})});
  d = CsDepval();
  EXPECT_TRUE(d.leastDepthNull);
  EXPECT_EQ(d.seabedDepth, 6);
  Load({1, {}, Depths({8}, 1)});
  d = CsDepval();
  EXPECT_TRUE(d.leastDepthNull);
  EXPECT_TRUE(d.seabedDepthNull);
}

}  // namespace
}  // namespace Velmar::testdata
