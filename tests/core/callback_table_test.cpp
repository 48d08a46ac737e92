/*
 * Checks a table of fifteen slots, each holding one std::function of whatever signature it was set
 * with, together with an integer id. A single table goes through its whole life here: free, filled
 * at both ends of the range, read back by signature, and one slot cleared while the other stays.
 */
#include "core/callback_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Velmar {
namespace {

TEST(CallbackTableTest, FifteenSlotsOfTheirOwnSignatures) {
  CallbackTable table;
  for (int slot = 0; slot < CallbackTable::kSlotCount; ++slot) {
    EXPECT_TRUE(table.IsFree(slot));
    EXPECT_EQ(table.Id(slot), 0);
  }
  EXPECT_EQ(CallbackTable::kSlotCount, 15);

  using Changed = std::function<void(int)>;
  using Named = std::function<std::string(const std::string&)>;
  int seen = 0;
  EXPECT_TRUE(table.Set(0, Changed([&](int v) { seen = v; }), 41));
  EXPECT_TRUE(table.Set(14, Named([](const std::string& s) { return s + "!"; }), 42));
  // Slots run from 0 to 14, so 15 and -1 are the nearest indexes outside.
  EXPECT_FALSE(table.Set(15, Changed([](int) {}), 43));
  EXPECT_FALSE(table.Set(-1, Changed([](int) {}), 43));

  ASSERT_NE(table.Get<Changed>(0), nullptr);
  (*table.Get<Changed>(0))(7);
  EXPECT_EQ(seen, 7);
  EXPECT_EQ((*table.Get<Named>(14))("hi"), "hi!");
  EXPECT_EQ(table.Get<Named>(0), nullptr);  // another signature
  EXPECT_EQ(table.Get<Changed>(15), nullptr);
  EXPECT_EQ(table.Id(0), 41);
  EXPECT_EQ(table.Id(14), 42);
  EXPECT_EQ(table.Id(15), 0);

  table.Clear(0);
  EXPECT_TRUE(table.IsFree(0));
  EXPECT_EQ(table.Id(0), 0);
  EXPECT_EQ(table.Get<Changed>(0), nullptr);
  EXPECT_FALSE(table.IsFree(14));
}

}  // namespace
}  // namespace Velmar
