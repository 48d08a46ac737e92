// The panel setting on a store in a temporary folder: defaults, versions,
// hidden entries, and the order and removal writers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/panel_setting.h"
#include "core/kv_table.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

// A column that only records its blocks; it knows the six panel types.
class FakeColumn : public PanelColumn {
 public:
  void AppendBlock(int32_t type) override {
    // A number outside these six is dropped without a sign, so a stored 99 leaves no trace in
    // types, whether or not the loader passes it on.
    if (type == 0 || type == 1 || type == 2 || type == 3 || type == 4 || type == 7) types.push_back(type);
  }
  void RemoveAllBlocks() override { types.clear(); }
  std::vector<int32_t> BlockTypes() const override { return types; }
  std::vector<int32_t> types;
};

using Types = std::vector<int32_t>;
// Vector equality compares order as well as content, so a load that gives the right six in another
// order fails. The numbers must stay the ones AppendBlock accepts.
const Types kDefaults{0, 1, 2, 3, 4, 7};

class PanelSettingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store.Open(dir.File("config.db"), "config")); }
  std::string Stored() { return store.Get(kPanelSettingKey); }
  // A failed ASSERT_TRUE leaves only this helper: the test is marked failed but goes on with the
  // old value in the store.
  void Store(const std::string& value) { ASSERT_TRUE(store.Set(kPanelSettingKey, value)); }

  // Declared before the store, so it is destroyed after it: the table is gone before the folder
  // holding its file goes.
  testdata::TempFolder dir;
  KvTable store;
  FakeColumn column;
};

TEST_F(PanelSettingTest, NothingStoredGivesTheSixDefaultsStoredByteForByte) {
  LoadPanels(column, &store);
  EXPECT_EQ(column.types, kDefaults);
  // Compared as text, so key order ("panels" before "version") and the absence of spaces count
  // too.
  EXPECT_EQ(Stored(),
            R"({"panels":[{"panel":0,"visible":true},{"panel":1,"visible":true},{"panel":2,"visible":true},)"
            R"({"panel":3,"visible":true},{"panel":4,"visible":true},{"panel":7,"visible":true}],"version":"1.4"})");
}

TEST_F(PanelSettingTest, ClosedStoreGivesDefaultsAndStoresNothing) {
  KvTable closed;
  LoadPanels(column, &closed);
  EXPECT_EQ(column.types, kDefaults);
  LoadPanels(column, nullptr);
  // The column is not emptied between the two loads, and a load adds to what is there: 6 + 6 = 12.
  EXPECT_EQ(column.types.size(), 12u);
}

TEST_F(PanelSettingTest, LoadTable) {
  struct Case {
    const char* stored;
    Types expect;
    // True when the load must overwrite the stored value with the default setting; false when the
    // value must stay byte for byte, even if it gave no blocks.
    bool replacedByDefault;
  };
  // A wrong or absent version and broken entries bring the defaults back, while "panels" that is
  // no list gives an empty column and stays stored. In the last case 2147483648 and -2147483649
  // lie just outside 32 bits, and 4.9 is cut to 4, the only block left.
  const Case cases[] = {
      {R"({"version":"1.3","panels":[{"panel":7,"visible":true}]})", kDefaults, true},
      {R"({"panels":[{"panel":7,"visible":true}]})", kDefaults, true},  // no version
      {"not json", kDefaults, true},
      {R"({"version":"1.4","panels":[{"panel":0,"visible":false},{"panel":7,"visible":false}]})", {}, false},
      {R"({"version":"1.4","panels":{"panel":0}})", {}, false},
      {R"({"version":"1.4","panels":null})", {}, false},
      {R"({"version":"1.4","panels":[{"panel":7,"visible":true},{"panel":99,"visible":true},{"x":1},)"
       R"({"panel":2,"visible":true}]})",
       {7, 2},
       false},
      // A list that fails part-way gives the defaults once, not after the
      // blocks read before the fault.
      {R"({"version":"1.4","panels":[{"panel":0,"visible":true},{"panel":1}]})", kDefaults, true},
      {R"({"version":"1.4","panels":[{"panel":0,"visible":true},{"panel":"1","visible":true}]})", kDefaults, true},
      // Numbers no block type can have ask for no block; the rest stands.
      {R"({"version":"1.4","panels":[{"panel":1e300,"visible":true},{"panel":3,"visible":true}]})", {3}, false},
      {R"({"version":"1.4","panels":[{"panel":-1e300,"visible":true},{"panel":2147483648,"visible":true},)"
       R"({"panel":18446744073709551615,"visible":true},{"panel":-2147483649,"visible":true},)"
       R"({"panel":4294967303,"visible":true},{"panel":4.9,"visible":true}]})",  // 2^32 + 7 is not 7
       {4},
       false},
  };
  for (const Case& c : cases) {
    Store(c.stored);
    // Loading appends, so blocks of the previous case would otherwise count in this one.
    column.types.clear();
    LoadPanels(column, &store);
    EXPECT_EQ(column.types, c.expect) << c.stored;
    EXPECT_EQ(Stored(), c.replacedByDefault ? DefaultPanelSetting() : std::string(c.stored)) << c.stored;
  }
}

// The hidden 3 stood just before 1 and still does when 1 moves to the front, giving 3, 1, 0, 4;
// keeping its index would give 1, 3, 0, 4. The hidden 4 has no visible entry after it and stays
// last.
TEST_F(PanelSettingTest, ReorderKeepsHiddenEntriesInPlaceAndAtTheEnd) {
  Store(R"({"version":"1.4","panels":[{"panel":0,"visible":true},{"panel":3,"visible":false},)"
        R"({"panel":1,"visible":true},{"panel":4,"visible":false}]})");
  column.types = {1, 0};
  SavePanelOrder(column, &store);
  EXPECT_EQ(Stored(), R"({"panels":[{"panel":3,"visible":false},{"panel":1,"visible":true},)"
                      R"({"panel":0,"visible":true},{"panel":4,"visible":false}],"version":"1.4"})");
}

// Unlike a load, which replaces both of these values with the defaults, the writers must not touch
// them.
TEST_F(PanelSettingTest, ReorderAndHideLeaveUnusableValuesAlone) {
  for (const char* stored : {"not json", R"({"panels":[{"panel":0,"visible":true}]})"}) {
    Store(stored);
    column.types = {0};
    SavePanelOrder(column, &store);
    EXPECT_EQ(Stored(), stored);
    HidePanel(0, &store);
    EXPECT_EQ(Stored(), stored);
  }
}

TEST_F(PanelSettingTest, HideMarksTheTypeAndKeepsTheRest) {
  Store(R"({"version":"1.4","panels":[{"panel":99,"visible":true},{"panel":2,"visible":true}]})");
  HidePanel(2, &store);
  // The unknown 99 survives the rewrite, and the keys come out in the writer's order, not the
  // stored one.
  EXPECT_EQ(Stored(), R"({"panels":[{"panel":99,"visible":true},{"panel":2,"visible":false}],"version":"1.4"})");
  HidePanel(5, &store);  // not in the list: the same value again
  EXPECT_EQ(Stored(), R"({"panels":[{"panel":99,"visible":true},{"panel":2,"visible":false}],"version":"1.4"})");
  Store(R"({"version":"1.4","panels":7})");
  HidePanel(2, &store);
  // With a valid version the value is rewritten even though 7 is no list; the null left behind
  // loads as no blocks, as LoadTable shows.
  EXPECT_EQ(Stored(), R"({"panels":null,"version":"1.4"})");
}

}  // namespace
}  // namespace Velmar
