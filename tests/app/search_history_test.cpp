// The ship-search history: order, limit, duplicates and its JSON form.
#include "app/search_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Velmar {
namespace {

// Drives the ship-search history through Add, FromJson and Clear and checks what it then holds.
// The helper here reduces the entries to their MMSIs in stored order, so one vector comparison
// covers both content and order. Every test builds its own history, so nothing carries over.
std::vector<int32_t> Mmsis(const SearchHistory& h) {
  std::vector<int32_t> out;
  for (const SearchEntry& e : h.entries()) out.push_back(e.mmsi);
  return out;
}

TEST(SearchHistoryTest, KeepsOneEntryPerShipNewestFirstAndAtMostTwenty) {
  SearchHistory h;
  EXPECT_FALSE(h.Add({SearchHistory::kNoMmsi, "x"}));
  EXPECT_FALSE(h.Add({1, ""}));
  EXPECT_TRUE(h.Add({1, "a"}));
  EXPECT_TRUE(h.Add({2, "b"}));
  EXPECT_TRUE(h.Add({1, "a"}));
  // A duplicate must match in both MMSI and name: the second {1, "a"} moves ahead of 2, while the
  // new name adds an entry, giving 1, 1, 2.
  EXPECT_TRUE(h.Add({1, "renamed"}));
  EXPECT_EQ(Mmsis(h), (std::vector<int32_t>{1, 1, 2}));
  h.Clear();
  // The 21st add pushes out ship 1, the oldest, leaving 21 down to 2.
  for (int32_t i = 1; i <= 21; ++i) h.Add({i, "s" + std::to_string(i)});
  ASSERT_EQ(h.entries().size(), SearchHistory::kMaxEntries);
  EXPECT_EQ(h.entries().front().mmsi, 21);
  EXPECT_EQ(h.entries().back().mmsi, 2);
}

TEST(SearchHistoryTest, JsonRoundTripKeepsOrderAndBytes) {
  const std::string text = R"([{"mmsi":413000001,"name":"振华3号"},{"mmsi":7,"name":"EVER \"A\""}])";
  SearchHistory h;
  ASSERT_TRUE(h.FromJson(text));
  EXPECT_EQ(h.ToJson(), text);
  EXPECT_EQ(Mmsis(h), (std::vector<int32_t>{413000001, 7}));

  // Loading keeps the first 20 elements in text order, so 21 to 25 are dropped.
  std::string many = "[";
  for (int i = 1; i <= 25; ++i)
    many += (i > 1 ? "," : "") + std::string(R"({"mmsi":)") + std::to_string(i) + R"(,"name":"n"})";
  many += "]";
  ASSERT_TRUE(h.FromJson(many));
  ASSERT_EQ(h.entries().size(), 20u);
  EXPECT_EQ(h.entries().front().mmsi, 1);
  EXPECT_EQ(h.entries().back().mmsi, 20);
}

TEST(SearchHistoryTest, FromJsonSkipsBadElementsAndRefusesOtherText) {
  const struct {
    const char* text;
    bool ok;
    std::vector<int32_t> mmsis;
  } cases[] = {
      {R"([{"mmsi":-5,"name":"neg"},{"mmsi":9,"name":"ok"},{"mmsi":"9","name":"t"},{"mmsi":8},3])", true, {9}},
      {"[]", true, {}},
      {"{\"mmsi\":1}", false, {}},
      {"[{\"mmsi\":1,", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SearchHistory h;
    // The seeded entry shows that FromJson discards the old list even when it returns false.
    h.Add({42, "left over"});
    EXPECT_EQ(h.FromJson(c.text), c.ok) << c.text;
    EXPECT_EQ(Mmsis(h), c.mmsis) << c.text;
  }
}

}  // namespace
}  // namespace Velmar
