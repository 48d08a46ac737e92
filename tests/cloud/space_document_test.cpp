// The pilotage-plan document read from JSON: defaults, type rules per field
// and the skipped items, as one table of documents.
#include "cloud/space_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace Velmar {
namespace {

using Json = nlohmann::json;

// One document and what must come of it. ok is the result of FromJson, which is false just for a
// root that is not an object; a field of the wrong type leaves ok true.
struct DocCase {
  const char* name;
  const char* json;
  bool ok;
  // Runs for failed reads too. An ASSERT in here leaves this function alone, so the loop goes on
  // with the next row.
  std::function<void(const SpaceDocument&)> check;
};

// Also stands for the state that a refused ShipPlan::FromJson must leave behind.
const ShipPlan kDefaultPlan;

TEST(SpaceDocumentTest, ReadsDocumentsByTheFieldRules) {
  // Colours are taken whole or not at all: [255,0,0,-1] stays at Color(0, 0, 0, 0) and does not
  // become red with alpha 255.
  const DocCase cases[] = {
      {"skips non-object items, keeps defaults of missing keys",
       R"({"items":[{"mmsi":413000001},7,{"nameEN":"EVER GIVEN"}]})", true,
       [](const SpaceDocument& d) {
         // The 7 is dropped without leaving a gap, so the third item of the text lands at index 1.
         // The size is asserted first because indexing past the end is undefined.
         ASSERT_EQ(d.items.size(), 2u);
         EXPECT_EQ(d.items[0].mmsi, 413000001u);
         EXPECT_EQ(d.items[1].mmsi, ShipPlan::kNoMmsi);
         EXPECT_EQ(d.items[1].nameEN, "EVER GIVEN");
         // A plan without an mmsi still enters its kNoMmsi value in the set, so a lookup of that
         // value can succeed.
         EXPECT_EQ(d.mmsis, (std::unordered_set<uint32_t>{413000001u, ShipPlan::kNoMmsi}));
       }},
      {"mmsi as text stays unset", R"({"items":[{"mmsi":"413000001","imo":9811000}]})", true,
       [](const SpaceDocument& d) {
         ASSERT_EQ(d.items.size(), 1u);
         // Text is not converted to a number, and the bad field does not cost the item its other
         // fields.
         EXPECT_EQ(d.items[0].mmsi, ShipPlan::kNoMmsi);
         EXPECT_EQ(d.items[0].imo, 9811000u);
       }},
      {"integer length becomes a float, text length is ignored",
       R"({"items":[{"length":12,"width":"32","draft":10.5}]})", true,
       [](const SpaceDocument& d) {
         ASSERT_EQ(d.items.size(), 1u);
         EXPECT_EQ(d.items[0].length, 12.0f);
         EXPECT_EQ(d.items[0].width, 0.0f);
         EXPECT_EQ(d.items[0].draft, 10.5f);
       }},
      {"three colour channels give alpha 255", R"({"defaultColor":[255,0,0]})", true,
       [](const SpaceDocument& d) { EXPECT_EQ(d.defaultColor, Color(255, 0, 0, 255)); }},
      {"a fourth channel gives alpha", R"({"defaultColor":[255,0,0,128]})", true,
       [](const SpaceDocument& d) { EXPECT_EQ(d.defaultColor, Color(255, 0, 0, 128)); }},
      {"a negative alpha leaves the colour", R"({"defaultColor":[255,0,0,-1]})", true,
       [](const SpaceDocument& d) { EXPECT_EQ(d.defaultColor, Color(0, 0, 0, 0)); }},
      {"two channels leave the colour", R"({"defaultColor":[255,0]})", true,
       [](const SpaceDocument& d) { EXPECT_EQ(d.defaultColor, Color(0, 0, 0, 0)); }},
      {"a fractional channel leaves the colour", R"({"defaultColor":[255,0.5,0]})", true,
       [](const SpaceDocument& d) { EXPECT_EQ(d.defaultColor, Color(0, 0, 0, 0)); }},
      {"pilots keep the strings in order", R"({"items":[{"pilots":["Li",3,"Wang"]}]})", true,
       [](const SpaceDocument& d) {
         ASSERT_EQ(d.items.size(), 1u);
         EXPECT_EQ(d.items[0].pilots, (std::vector<std::string>{"Li", "Wang"}));
       }},
      {"no items and no version", R"({"spaceName":"pilots","lastTime":1700000000000})", true,
       [](const SpaceDocument& d) {
         EXPECT_EQ(d.formatVersion, "1.1");
         EXPECT_EQ(d.spaceName, "pilots");
         // Too large for 32 bits, so a narrower read on the way would change it.
         EXPECT_EQ(d.lastTime, 1700000000000);
         EXPECT_TRUE(d.items.empty());
         EXPECT_TRUE(d.mmsis.empty());
       }},
      {"items not an array", R"({"formatVersion":"2.0","items":{"mmsi":1}})", true,
       [](const SpaceDocument& d) {
         EXPECT_EQ(d.formatVersion, "2.0");
         EXPECT_TRUE(d.items.empty());
       }},
      {"every plan field", R"({"items":[{"mmsi":1,"nameEN":"A","nameZH":"甲","callSign":"BXYZ","imo":2,
          "country":"CN","length":3,"width":4,"draft":5,"planTime":-6,"dynamic":"in","startPos":"B1",
          "endPos":"B2","pilots":["P"],"remarks":"r"}]})",
       true,
       [](const SpaceDocument& d) {
         // Every value in this row is different, so two keys read into each other's fields would
         // show. The negative planTime needs a signed field.
         ASSERT_EQ(d.items.size(), 1u);
         const ShipPlan& p = d.items[0];
         EXPECT_EQ(p.mmsi, 1u);
         EXPECT_EQ(p.nameEN, "A");
         EXPECT_EQ(p.nameZH, "甲");
         EXPECT_EQ(p.callSign, "BXYZ");
         EXPECT_EQ(p.imo, 2u);
         EXPECT_EQ(p.country, "CN");
         EXPECT_EQ(p.length, 3.0f);
         EXPECT_EQ(p.width, 4.0f);
         EXPECT_EQ(p.draft, 5.0f);
         EXPECT_EQ(p.planTime, -6);
         EXPECT_EQ(p.dynamic, "in");
         EXPECT_EQ(p.startPos, "B1");
         EXPECT_EQ(p.endPos, "B2");
         EXPECT_EQ(p.pilots, std::vector<std::string>{"P"});
         EXPECT_EQ(p.remarks, "r");
       }},
      {"not an object", R"([1,2])", false,
       [](const SpaceDocument& d) {
         EXPECT_EQ(d.formatVersion, "1.1");
         EXPECT_TRUE(d.items.empty());
       }},
  };
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.name);
    SpaceDocument doc;
    // Leftovers from an earlier read. FromJson must drop them before it reads, even when it then
    // returns false; with a fresh document, the rows that expect no items would pass without that.
    doc.spaceName = "left over";
    doc.items.push_back(kDefaultPlan);
    doc.mmsis.insert(5);
    // Json::parse throws on malformed text, so each row must hold valid JSON, even the one that
    // FromJson refuses.
    EXPECT_EQ(doc.FromJson(Json::parse(c.json)), c.ok);
    c.check(doc);
  }
}

TEST(SpaceDocumentTest, PlansAreValues) {
  ShipPlan plan;
  ASSERT_TRUE(plan.FromJson(Json::parse(R"({"mmsi":9,"pilots":["A","B"],"remarks":"x"})")));
  const ShipPlan copy = plan;
  // Going through a reference gives a self-assignment without writing plan = plan, which some
  // compilers warn about. The strings and the pilots must survive it.
  ShipPlan& same = plan;
  plan = same;
  EXPECT_EQ(plan, copy);
  // A JSON text is not an object, so the read fails and the plan goes back to its defaults instead
  // of keeping the old values.
  EXPECT_FALSE(plan.FromJson(Json("text")));
  EXPECT_EQ(plan, kDefaultPlan);

  SpaceDocument doc;
  ASSERT_TRUE(doc.FromJson(Json::parse(R"({"spaceName":"s","items":[{"mmsi":1}]})")));
  doc.Clear();
  // Clear brings back the default version, not an empty one.
  EXPECT_EQ(doc.formatVersion, "1.1");
  EXPECT_TRUE(doc.spaceName.empty());
  EXPECT_TRUE(doc.items.empty());
  EXPECT_TRUE(doc.mmsis.empty());
}

}  // namespace
}  // namespace Velmar
