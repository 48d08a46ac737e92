/*
 * Checks which symbols and edge lines are chosen for restricted areas, topmarks, shorelines and
 * uncertain positions, and when an item counts as visible. A test loads one feature with its
 * attributes, optional context and edge flags, then calls a procedure that reads this shared state
 * and answers through its return value, an InstList or the recording pass. Settings and the scale
 * global steer the result too, so they must be set before the call. Recorded calls pile up across
 * loads, and EdgeText reads back the newest one for an edge.
 */
#include "chart/lookup_cache.h"
#include "chart/vec_file.h"
#include "tests/chart/cs_test_support.h"

namespace Velmar::testdata {
namespace {

class CsAreasTest : public CsTest {};

TEST_F(CsAreasTest, RestrictedAreaCases) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> attributes;
    const char* symbol;
    const char* boundary;
    uint8_t priority;
  };
  const Case cases[] = {
      {{{"RESTRN", "7,1"}}, "SY(ENTRES61)", "LC(CTYARE51)", 6},
      {{{"RESTRN", "8"}, {"CATREA", "4"}}, "SY(ENTRES71)", "LC(CTYARE51)", 6},
      {{{"RESTRN", "2"}}, "SY(ACHRES51)", "LC(ACHRES51)", 6},
      {{{"RESTRN", "24"}}, "SY(FSHRES61)", "LC(FSHRES51)", 6},
      {{{"RESTRN", "13"}, {"CATREA", "5"}}, "SY(CTYARE71)", "LC(CTYARE51)", 6},
      {{{"CATREA", "9"}}, "SY(CTYARE51)", "LC(CTYARE51)", 3},
      {{{"CATREA", "9,4"}}, "SY(CTYARE71)", "LC(CTYARE51)", 3},
      {{{"CATREA", "4"}}, "SY(INFARE51)", "LC(CTYARE51)", 3},
      {{{"CATREA", "2"}}, "SY(RSRDEF51)", "LC(CTYARE51)", 3},
      {{}, "SY(RSRDEF51)", "LC(CTYARE51)", 3},
      {{{"RESTRN", "40"}}, "SY(RSRDEF51)", "LC(CTYARE51)", 3},
      {{{"RESTRN", "9"}}, "SY(INFARE51)", "LC(CTYARE51)", 3},
  };
  for (const Case& c : cases) {
    Load({3, c.attributes, nullptr, {0}});
    InstList out;
    // The priority goes in as 3 and may be raised: RESTRN 7,1 expects 6, while CATREA 9 alone
    // expects 3 back. Setting it per case keeps a raised value from carrying over.
    uint8_t priority = 3;
    CsResare(pass, out, priority);
    EXPECT_EQ(Text(out), c.symbol) << c.symbol;
    EXPECT_EQ(EdgeText(0), c.boundary) << c.symbol;
    EXPECT_EQ(priority, c.priority) << c.symbol;
    EXPECT_EQ(pass.calls.back().tileOnly, 1);
  }
  // With symbolized boundaries off, the same 7,1 area gets a plain dashed line in place of
  // LC(CTYARE51).
  fixture.settings.symbolizedBoundaries = false;
  Load({3, {{"RESTRN", "7,1"}}, nullptr, {0}});
  InstList out;
  uint8_t priority = 3;
  CsResare(pass, out, priority);
  EXPECT_EQ(EdgeText(0), "LS(DASH,2,CHMGD)");
}

TEST_F(CsAreasTest, RestrictionSymbolFromRestrnAlone) {
  const std::pair<std::vector<int>, const char*> cases[] = {
      {{24}, "SY(FSHRES51)"},    {{7, 1}, "SY(ENTRES61)"},  {{7, 9}, "SY(ENTRES71)"}, {{1, 3}, "SY(ACHRES61)"},
      {{3, 13}, "SY(FSHRES61)"}, {{25, 9}, "SY(CTYARE71)"}, {{}, "SY(RSRDEF51)"},
  };
  for (const auto& [values, expected] : cases) {
    // Flags are indexed by RESTRN value, so a case value must stay below 32. For {7, 9} entries 7
    // and 9 are set, which selects ENTRES71 rather than the ENTRES61 of {7, 1}.
    bool flags[32] = {};
    for (int v : values) flags[v] = true;
    auto sy = CsRescsp(flags);
    ASSERT_TRUE(sy);
    EXPECT_EQ(fixture.Describe(*sy), expected);
  }
}

TEST_F(CsAreasTest, Topmarks) {
  auto floating = std::make_shared<CellGeometryKind1>();
  floating->onFloatingObject = 1;
  struct Case {
    std::vector<std::pair<std::string, std::string>> attributes;
    bool onBuoy;
    const char* expected;
  };
  const Case cases[] = {
      {{{"TOPSHP", "12"}}, true, "SY(TOPMAR14)"}, {{{"TOPSHP", "12"}}, false, "SY(TOPMAR14)"},
      {{{"TOPSHP", "15"}}, true, "SY(TMARDEF2)"}, {{{"TOPSHP", "15"}}, false, "SY(TOPMAR88)"},
      {{{"TOPSHP", "1"}}, false, "SY(TOPMAR22)"}, {{{"TOPSHP", "99"}}, false, "SY(TMARDEF1)"},
      {{{"TOPSHP", ""}}, true, "SY(TMARDEF2)"},   {{}, true, "SY(QUESMRK1)"},
  };
  for (const Case& c : cases) {
    // The context tells afloat from fixed: shape 15 gives TMARDEF2 with it and TOPMAR88 without,
    // while shape 12 gives TOPMAR14 both ways.
    Load({1, c.attributes, c.onBuoy ? floating : nullptr});
    auto sy = CsTopmar();
    ASSERT_TRUE(sy) << c.expected;
    EXPECT_EQ(fixture.Describe(*sy), c.expected);
  }
}

TEST_F(CsAreasTest, ShorelineStyles) {
  const std::pair<std::vector<std::pair<std::string, std::string>>, const char*> cases[] = {
      {{{"CONDTN", "1"}, {"CATSLC", "6"}}, "LS(DASH,1,CSTLN)"},
      {{{"CATSLC", "15"}}, "LS(SOLD,4,CSTLN)"},
      {{{"WATLEV", "2"}}, "LS(SOLD,2,CSTLN)"},
      {{{"WATLEV", "4"}}, "LS(DASH,2,CSTLN)"},
      {{}, "LS(SOLD,2,CSTLN)"},
  };
  for (const auto& [attributes, expected] : cases) {
    // Edge 1 carries 0x80 and must be left out of the boundary.
    Load({3, attributes, nullptr, {0, 0x80}});
    CsSlconsArea(pass, 5);
    EXPECT_EQ(EdgeText(0), expected);
    EXPECT_EQ(EdgeText(1), "-");
  }
}

TEST_F(CsAreasTest, ShorelineLineClonesOthersIntoSortedLists) {
  Load({2, {}, nullptr, {0, 0x04, 0x10}});
  InstList others;
  auto sy = MakeSymbolByName("DANGER01");
  // The list takes the symbol over here, yet it must turn up behind the line instruction of both
  // drawn edges, so the procedure has to clone it for each edge list.
  others.Append(std::move(sy));
  CsSlconsLine(pass, 5, others, 77);
  EXPECT_EQ(EdgeText(0), "LS(SOLD,2,CSTLN);SY(DANGER01)");
  EXPECT_EQ(EdgeText(1), "LC(LOWACC21);SY(DANGER01)");
  EXPECT_EQ(EdgeText(2), "-");
  EXPECT_EQ(pass.calls.at(0).featureOffset, 77);
  EXPECT_EQ(pass.calls.at(0).tileOnly, 0);
}

TEST_F(CsAreasTest, CoastlineQuality) {
  Load({2, {{"CONRAD", "1"}}, nullptr, {0, 0x04}});
  const InstList none;
  CsQualin(pass, kCsCoalne, 2, none, 0);
  EXPECT_EQ(EdgeText(0), "LS(SOLD,3,CHMGF);LS(SOLD,1,CSTLN)");
  EXPECT_EQ(EdgeText(1), "LC(LOWACC21)");
  // CONRAD 1 adds the wide CHMGF line for kCsCoalne but not for kCsDepare.
  Load({2, {{"CONRAD", "1"}}, nullptr, {0}});
  CsQualin(pass, kCsDepare, 2, none, 0);
  EXPECT_EQ(EdgeText(0), "LS(SOLD,1,CSTLN)");
}

TEST_F(CsAreasTest, PositionQualitySymbolNeedsItsViewingGroup) {
  Load({1, {}, nullptr, {}, 5});
  EXPECT_FALSE(CsQuapnt(1));
  fixture.settings.viewingGroups[31011] = true;
  EXPECT_TRUE(CsQuapnt(1));
  EXPECT_FALSE(CsQuapnt(2));
  Load({3, {}, nullptr, {0, 0x94}});  // flagged edges count too
  EXPECT_TRUE(CsQuapnt(3));
  // The group is still on, so it is the position quality of 1 instead of 5 that withholds the
  // symbol.
  Load({1, {}, nullptr, {}, 1});
  EXPECT_FALSE(CsQuapnt(1));
}

TEST_F(CsAreasTest, VisibilityTests) {
  fixture.settings.displayCategory = 2;
  CellScaleDenominator = 50000;
  EXPECT_TRUE(IsViewingGroupVisible(1, 50000, 100));
  CellScaleDenominator = 50001;
  EXPECT_TRUE(IsViewingGroupVisible(1, 50000, 100));
  // A limit of 50000 still admits a denominator of 50001 but not 50002. At this same scale a limit
  // of 0 hides nothing, and -1 hides the item.
  CellScaleDenominator = 50002;
  EXPECT_FALSE(IsViewingGroupVisible(1, 50000, 100));
  EXPECT_TRUE(IsViewingGroupVisible(4, 0, 100));
  EXPECT_FALSE(IsViewingGroupVisible(3, 0, 100));
  EXPECT_FALSE(IsViewingGroupVisible(1, -1, 100));
  fixture.settings.viewingGroups[100] = false;
  EXPECT_FALSE(IsViewingGroupVisible(1, 0, 100));
  fixture.settings.displayCategory = 1;
  // Group 100 was just switched off, so group 200 is used to let the display category alone hide
  // the item.
  EXPECT_FALSE(IsViewingGroupVisible(2, 0, 200));
  fixture.settings.displayCategory = 3;
  ObjectGroup group;
  group.scamin = 0;
  LookupEntry lookup;
  lookup.displayCategory = 3;
  lookup.viewingGroup = 200;
  EXPECT_TRUE(IsLookupVisible(group, lookup));
}

}  // namespace
}  // namespace Velmar::testdata
