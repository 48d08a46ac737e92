/*
 * Exercises the conversion between the JSON form of a presentation library and its packed bytes,
 * and the packing of object dictionaries. The refusal tests start from a sample that packs,
 * overwrite one value through a JSON pointer and expect an error text that names the faulty place.
 * The round-trip test goes the other way and needs both the document and the bytes to come back
 * unchanged. Colour adjusters are process-wide state, so the test that sets them also clears them.
 */
#include "s52/pslb_packer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "s52/pres_lib.h"
#include "tests/support/preslib_samples.h"

namespace Velmar {
namespace {

using json = nlohmann::json;

// Returns the message so that the caller can search it for the place. The check inside is an
// EXPECT because the ASSERT macros return without a value and cannot be used in a function that
// returns a string.
std::string PackError(const json& doc) {
  std::vector<uint8_t> bytes = {1, 2, 3};
  std::string error;
  EXPECT_FALSE(PackPresLib(doc.dump(), bytes, error)) << doc.dump();
  return error;
}

TEST(PslbPackerTest, UnpackGivesBackThePackedDocument) {
  const std::vector<uint8_t> bytes = testdata::SamplePresLibBytes();
  ASSERT_FALSE(bytes.empty());
  std::string text, error;
  ASSERT_TRUE(UnpackPresLib(bytes, text, error)) << error;
  // Both sides are parsed first, so key order and white space in the unpacked text do not matter.
  // The bytes packed from that text are compared exactly further down.
  EXPECT_EQ(json::parse(text), json::parse(testdata::SamplePresLibJson()));
  std::vector<uint8_t> again;
  ASSERT_TRUE(PackPresLib(text, again, error)) << error;
  EXPECT_EQ(again, bytes);
}

TEST(PslbPackerTest, UnpackKeepsStoredColoursWhateverAdjustersAreSet) {
  SetColourAdjusters({{1, DarkPaletteAdjuster}, {2, DarkPaletteAdjuster}});
  std::string text, error;
  const bool ok = UnpackPresLib(testdata::SamplePresLibBytes(), text, error);
  // Cleared before the ASSERT below, which leaves the test on failure and would otherwise keep the
  // adjusters set for the tests that follow.
  SetColourAdjusters({});
  ASSERT_TRUE(ok) << error;
  // This is the stored colour; brightened by a factor of 2.0, as the library test does it, it
  // would read 112,122,110.
  EXPECT_EQ(json::parse(text)["colors"]["tables"][1]["colors"][0], "56,61,55");
}

TEST(PslbPackerTest, InvalidDocumentsAreRefusedWithTheirPlace) {
  const json good = json::parse(testdata::SamplePresLibJson());
  // Each case breaks one rule: 4294967296 is 2^32 and does not fit in 32 bits, "256,0,0" has a
  // component above 255, "1,2" has one too few, and "L1,2,3" leaves an x without its y.
  struct Case {
    const char* pointer;
    json value;
    const char* mentions;
  } cases[] = {
      {"/version", "1", "version"},
      {"/version", 4294967296LL, "version"},
      {"/colors/names/2", 5, "names"},
      {"/colors/tables/1/palette", 0, "second table for palette 0"},
      {"/colors/tables/0/colors/3", "256,0,0", "colors.tables[0]: colour 3"},
      {"/colors/tables/0/colors/3", "1,2", "colors.tables[0]: colour 3"},
      {"/symbols/2/strokes/0/path", "L1,2,3", "symbols[2] (\"LIGHTS11\")"},
      {"/symbols/4/name", "BOYLAT13", "symbols[4]: the name \"BOYLAT13\" is used twice"},
      {"/patterns/0/horzMin", 1.5, "patterns[0]"},
      {"/linestyles", json::object(), "\"linestyles\" must be an array"},
  };
  for (const auto& c : cases) {
    // A fresh copy per case, so an error can come only from the one value replaced here.
    json doc = good;
    doc[json::json_pointer(c.pointer)] = c.value;
    const std::string error = PackError(doc);
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.pointer << ": " << error;
  }
  json shortTable = good;
  // Leaves 7 colours for 8 names; a table needs one colour per name because colours are found by
  // the position of the name.
  shortTable["colors"]["tables"][2]["colors"].erase(0);
  EXPECT_NE(PackError(shortTable).find("colors.tables[2]"), std::string::npos);
  json noPatterns = good;
  noPatterns.erase("patterns");
  EXPECT_NE(PackError(noPatterns).find("\"patterns\" is missing"), std::string::npos);

  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(PackPresLib("{ not json", bytes, error));
  EXPECT_NE(error.find("not a JSON document"), std::string::npos);
  // Valid JSON, but the top level is an array and not an object.
  EXPECT_FALSE(PackPresLib("[]", bytes, error));

  std::string text;
  EXPECT_FALSE(UnpackPresLib({}, text, error));
  // Ends after eight bytes, just where the length of the colour-name section should start at
  // offset 8.
  const std::vector<uint8_t> junk = {'P', 'S', 'L', 0, 1, 0, 0, 0};
  EXPECT_FALSE(UnpackPresLib(junk, text, error));
  EXPECT_NE(error.find("presentation library"), std::string::npos);
}

TEST(PslbPackerTest, CheckedPackingRefusesReferencesThatDoNotResolve) {
  const json good = json::parse(testdata::SamplePresLibJson());
  std::vector<uint8_t> bytes;
  std::string error;
  // The unchanged sample must pass the stricter entry point too, and give the same bytes as plain
  // packing.
  ASSERT_TRUE(PackPresLibChecked(good.dump(), bytes, error)) << error;
  EXPECT_EQ(bytes, testdata::SamplePresLibBytes());
  const struct {
    const char* pointer;
    const char* value;
    const char* error;
  } cases[] = {
      {"/symbols/1/strokes/0/pen", "255,NOSUCH,2",
       "symbols[1] (\"DEFSYM01\"), strokes[0]: \"pen\" colour \"NOSUCH\" is not in \"colors\""},
      {"/symbols/0/strokes/0/brush", "255,NOSUCH", "symbols[0] (\"BOYLAT13\"), strokes[0]: \"brush\" colour"},
      {"/symbols/3/strokes/1/symbolName", "MISSING1",
       "symbols[3] (\"TOPMAR02\"), strokes[1]: \"symbolName\" \"MISSING1\" is no point symbol"},
      {"/symbols/3/strokes/1/symbolName", "TOPMAR02",
       "symbols[3] (\"TOPMAR02\"), strokes[1]: \"symbolName\" \"TOPMAR02\" calls back into itself"},
      {"/linestyles/0/strokes/1/symbolName", "MISSING1", "linestyles[0] (\"NAVARE51\"), strokes[1]"},
  };
  for (const auto& c : cases) {
    json doc = good;
    doc[json::json_pointer(c.pointer)] = c.value;
    // Plain packing accepts the same document, which shows that the refusal below comes from the
    // reference check alone and not from malformed input.
    EXPECT_TRUE(PackPresLib(doc.dump(), bytes, error)) << c.pointer;
    EXPECT_FALSE(PackPresLibChecked(doc.dump(), bytes, error)) << c.pointer;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.pointer << ": " << error;
  }
}

TEST(PslbPackerTest, InvalidDictionariesAreRefused) {
  const json good = json::parse(testdata::SampleDictionaryJson());
  struct Case {
    const char* pointer;
    json value;
    const char* mentions;
  } cases[] = {
      {"/classes/1/code", 42, "classes[1]: the code or the acronym"},
      {"/attributes/2/acronym", "DRVAL1", "attributes[2]: the code or the acronym \"DRVAL1\""},
      {"/attributes/0/prop3", 256, "attributes[0]: \"prop3\""},
      {"/classes/0/translations", json::array(), "classes[0]: \"translations\""},
      {"/classes/0/name", nullptr, "classes[0]: \"acronym\" and \"name\""},
  };
  for (const auto& c : cases) {
    json doc = good;
    doc[json::json_pointer(c.pointer)] = c.value;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(PackDictionary(doc.dump(), bytes, error)) << c.pointer;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.pointer << ": " << error;
  }
  // A class acronym may repeat among the attributes.
  json doc = good;
  // Uniqueness holds within the classes and within the attributes separately, so an acronym taken
  // from the other list is no duplicate.
  doc["attributes"][0]["acronym"] = "DEPARE";
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(PackDictionary(doc.dump(), bytes, error)) << error;
}

}  // namespace
}  // namespace Velmar
