/*
 * Checks how style tables are read from JSON text and resolved against a presentation library. The
 * fixture loads a small sample library, and its tests pass that to Load to see which elements and
 * instructions are kept and that refused text leaves the old rows alone. A further test fills the
 * global tables from the compiled-in defaults and resolves them in the program's own library,
 * which it must load first and shut down afterwards. The last one covers the starting values of
 * the ship display settings and two values derived from what is set.
 */
#include "layers/symbol_table.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine_state.h"
#include "layers/ship_display_settings.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "tests/support/painter_support.h"
#include "tests/support/preslib_samples.h"

namespace Velmar {
namespace {

class SymbolTableTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so no test runs against a
  // half-loaded library.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(testdata::LoadLibraryJson(testdata::SamplePresLibJson(), lib_, &error)) << error;
  }
  PresLib lib_;
};

TEST_F(SymbolTableTest, LoadsNamedStylesOfItsKindOnly) {
  SymbolTable points(SymbolTable::kPoint);
  // The delimiter j is needed because the JSON itself contains a closing bracket followed by a
  // quote, which would end a plain raw string early.
  ASSERT_TRUE(points.Load(R"j([{"name":"buoy","inst":"SY(BOYLAT13);LS(SOLD,1,CHBLK)"},
                              {"name":"none","inst":""},
                              {"name":"bad","inst":5},
                              {"name":"buoy","inst":"SY(DEFSYM01)"},
                              {"inst":"SY(BOYLAT13)"}])j",
                          &lib_));
  ASSERT_EQ(points.entries.size(), 3u);  // the numeric and the nameless element are skipped
  EXPECT_EQ(points.entries[0]->name, "buoy");
  ASSERT_EQ(points.entries[0]->instructions.size(), 1u);  // the LS is dropped
  EXPECT_EQ(points.entries[0]->instructions[0]->type, InstBS::kSY);
  EXPECT_EQ(points.entries[1]->name, "none");
  // An empty instruction text is valid and keeps its row, unlike the numeric one, whose whole
  // element is skipped.
  EXPECT_TRUE(points.entries[1]->instructions.empty());
  // The later of two equal names wins the lookup; both stay listed.
  ASSERT_NE(points.Find("buoy"), nullptr);
  // The second "buoy" is the fourth element of the text but sits at index 2, since "bad" before it
  // was skipped.
  EXPECT_EQ(points.Find("buoy"), points.entries[2].get());
  EXPECT_EQ(points.Find("missing"), nullptr);
}

TEST_F(SymbolTableTest, LineAndAreaTablesKeepTheirInstructions) {
  SymbolTable lines(SymbolTable::kLine);
  ASSERT_TRUE(
      lines.Load(R"j([{"name":"l","inst":"AC(CHYLW,64);LS(SOLD,1,CHRED);LC(NAVARE51);SY(BOYLAT13)"}])j", &lib_));
  // Of AC, LS, LC and SY, a line table keeps LS and LC in their written order. An area table,
  // below, keeps AC and LS and drops SY.
  ASSERT_EQ(lines.entries[0]->instructions.size(), 2u);
  EXPECT_EQ(lines.entries[0]->instructions[0]->type, InstBS::kLS);
  EXPECT_EQ(lines.entries[0]->instructions[1]->type, InstBS::kLC);

  SymbolTable areas(SymbolTable::kArea);
  ASSERT_TRUE(areas.Load(R"j([{"name":"a","inst":"AC(CHYLW,64);LS(SOLD,1,CHRED);SY(BOYLAT13)"}])j", &lib_));
  ASSERT_EQ(areas.entries[0]->instructions.size(), 2u);
  EXPECT_EQ(areas.entries[0]->instructions[0]->type, InstBS::kAC);
}

TEST_F(SymbolTableTest, RefusedTextsKeepThePreviousRows) {
  SymbolTable lines(SymbolTable::kLine);
  ASSERT_TRUE(lines.Load(R"j([{"name":"kept","inst":"LS(SOLD,1,CHRED)"}])j", &lib_));
  // The first text holds a well-formed style but is an object, and 42 is valid JSON too. Both are
  // refused because the top level must be an array.
  for (const char* text : {R"j({"name":"object","inst":"LS(SOLD,1,CHRED)"})j", "not json [", "", "42"}) {
    EXPECT_FALSE(lines.Load(text, &lib_)) << text;
    ASSERT_EQ(lines.entries.size(), 1u) << text;
    EXPECT_NE(lines.Find("kept"), nullptr) << text;
  }
  // No library, or a kind outside 1..3, refuses too.
  EXPECT_FALSE(lines.Load("[]", nullptr));
  EXPECT_EQ(lines.entries.size(), 1u);
  // The constructor accepts the kind and Load refuses it. The text and library are the ones that
  // succeed below, so only the kind can be the cause.
  SymbolTable odd(4);
  EXPECT_FALSE(odd.Load("[]", &lib_));
  // An empty array empties the table.
  EXPECT_TRUE(lines.Load("[]", &lib_));
  EXPECT_TRUE(lines.entries.empty());
  // The name lookup must be emptied with the rows, or Find could still lead to a row that is gone.
  EXPECT_TRUE(lines.byName.empty());
}

// The compiled-in defaults against the program's own presentation library:
// every style resolves but the two whose symbols the S-52 data lacks.
TEST(DefaultSymbolTablesTest, ResolveInTheRealLibrary) {
  ASSERT_TRUE(testdata::LoadProgramLibrary());

  EXPECT_EQ(LoadDefaultSymbolTables(), 3);
  ASSERT_EQ(g_pointStyles.entries.size(), 26u);
  ASSERT_EQ(g_lineStyles.entries.size(), 7u);
  ASSERT_EQ(g_areaStyles.entries.size(), 3u);
  EXPECT_EQ(g_pointStyles.entries[0]->name, "默认符号");
  EXPECT_EQ(g_lineStyles.entries[6]->name, "靠泊线");
  EXPECT_EQ(g_areaStyles.entries[0]->instructions.size(), 2u);

  const char* unresolved[] = {"默认符号", "黄色安全标"};  // DEFSYM01, BOYSPP35
  for (const SymbolTable* table : {&g_pointStyles, &g_lineStyles, &g_areaStyles}) {
    for (const auto& style : table->entries) {
      // One more name is expected to be empty besides the two unresolved ones. All other styles
      // must have at least one instruction.
      const bool expectEmpty = style->name == unresolved[0] || style->name == unresolved[1] || style->name == "无符号";
      EXPECT_EQ(style->instructions.empty(), expectEmpty) << style->name;
    }
  }
  ShutdownPresentationLibrary();
}

TEST(ShipDisplaySettingsTest, StartsWithTheDefaultsAndDerivesTheRing) {
  ShipDisplaySettings s;
  EXPECT_EQ(s.ownVectorPeriodS.load(), 360);
  EXPECT_EQ(s.ownTrackTimeS.load(), 600);
  EXPECT_EQ(s.otherTrackTimeS.load(), 180);
  EXPECT_EQ(s.targetTimeoutS.load(), 1200);
  EXPECT_EQ(s.atonTimeoutS.load(), 7200);
  EXPECT_EQ(s.showRangeRing.load(), 0);
  EXPECT_DOUBLE_EQ(s.RangeRingRadiusM(), 1852.0);
  s.rangeRingTenthsNm.exchange(5);
  // The setting counts tenths of a nautical mile of 1852 m, so 5 gives 0.5 x 1852 = 926 m.
  EXPECT_DOUBLE_EQ(s.RangeRingRadiusM(), 926.0);
  s.SetVectorMarks(0x102);
  // Only the low byte is kept: 0x102 becomes 2.
  EXPECT_EQ(s.vectorMarks.load(), 2);
}

}  // namespace
}  // namespace Velmar
