/*
 * Builds dictionary images as raw bytes, reads them into an S57Dictionary and checks what its
 * lists, maps and lookups hold afterwards. Well-formed sample data serves the lookups, the JSON
 * round trip and the truncation loop, while small hand-made images carry one chosen fault each,
 * such as a wrong record length or a repeated key. Several tests read into the same object again
 * and again, so a failing read has to clear what an earlier one loaded.
 */
#include "s52/s57_dictionary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "core/reader.h"
#include "s52/byte_cursor.h"
#include "s52/pslb_packer.h"
#include "tests/support/preslib_samples.h"

namespace Velmar {
namespace {

using json = nlohmann::json;

bool ReadBytes(S57Dictionary& dict, const std::vector<uint8_t>& bytes) {
  MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  return dict.Read(&reader);
}

// Lists and maps are checked together because the maps hand out entry pointers: a map still filled
// after its list was cleared could lead to an entry that is gone.
void ExpectEmpty(const S57Dictionary& dict) {
  EXPECT_EQ(dict.version, 0);
  EXPECT_TRUE(dict.classes.empty() && dict.attributes.empty());
  EXPECT_TRUE(dict.classesByCode.empty() && dict.classesByAcronym.empty());
  EXPECT_TRUE(dict.attributesByCode.empty() && dict.attributesByAcronym.empty());
}

// Bytes of a dictionary with the given header counts and raw records.
std::vector<uint8_t> Dictionary(int32_t classes, int32_t attributes, const std::vector<uint8_t>& records) {
  // The counts are written as given and not compared with the records, so a test can announce more
  // or fewer than follow.
  std::vector<uint8_t> out = {'D', 'I', 'C', 0};
  PutI32(out, 1);
  PutI32(out, classes);
  PutI32(out, attributes);
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

// declaredLength changes only the four-byte prefix, while the body keeps its real size. Without it
// the prefix holds the body size, which does not count the prefix itself.
std::vector<uint8_t> ClassRecord(int32_t code, const std::string& acronym,
                                 std::optional<int32_t> declaredLength = std::nullopt) {
  std::vector<uint8_t> body;
  PutI32(body, code);
  // A class has two property bytes where the attribute record built further down has three.
  PutU8(body, 0);
  PutU8(body, 1);
  PutName(body, acronym);
  PutName(body, "Name");
  PutU16(body, 0);
  std::vector<uint8_t> out;
  PutI32(out, declaredLength.value_or(static_cast<int32_t>(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(S57DictionaryTest, FindsClassesAndAttributesByAcronym) {
  S57Dictionary dict;
  ASSERT_TRUE(testdata::LoadSampleDictionary(dict));
  EXPECT_EQ(dict.version, 20170405);
  ASSERT_EQ(dict.classes.size(), 4u);
  ASSERT_EQ(dict.attributes.size(), 4u);

  // A missing class is reported as code 0, a missing attribute as a null pointer, so callers need
  // a different check for each.
  EXPECT_EQ(dict.FindObjectClass("DEPARE"), 42);
  EXPECT_EQ(dict.FindObjectClass("COALNE"), 30);
  EXPECT_EQ(dict.FindObjectClass("UWTROC"), 0);
  EXPECT_EQ(dict.FindObjectClass("DRVAL1"), 0);  // an attribute, not a class
  EXPECT_EQ(dict.FindObjectClass(""), 0);

  const S57DictEntry* drval1 = dict.FindAttribute("DRVAL1");
  ASSERT_NE(drval1, nullptr);
  EXPECT_EQ(drval1->code, 87);
  EXPECT_EQ(drval1->name, "Depth range value 1");
  EXPECT_EQ(drval1->prop2, 2);
  EXPECT_EQ(drval1->prop3, 1);
  EXPECT_EQ(drval1->translations.at("zh_CN"), "深度范围值1");
  EXPECT_EQ(dict.FindAttribute("VALSOU")->code, 179);
  EXPECT_EQ(dict.FindAttribute("DEPARE"), nullptr);  // a class, not an attribute
  EXPECT_EQ(dict.FindAttribute("drval1"), nullptr);

  const S57DictEntry* covr = dict.classesByCode.at(302);
  EXPECT_EQ(covr->acronym, "M_COVR");
  EXPECT_EQ(covr->prop1, 1);
  EXPECT_EQ(covr->prop2, 9);
}

TEST(S57DictionaryTest, UnpacksToTheJsonItWasPackedFrom) {
  std::string text, error;
  ASSERT_TRUE(UnpackDictionary(testdata::SampleDictionaryBytes(), text, error)) << error;
  // Comparing parsed values keeps key order and white space out of the result.
  EXPECT_EQ(json::parse(text), json::parse(testdata::SampleDictionaryJson()));
}

TEST(S57DictionaryTest, RecordLengthsOutsideTheirRangeFail) {
  S57Dictionary dict;
  ASSERT_TRUE(ReadBytes(dict, Dictionary(1, 0, ClassRecord(5, "BOYLAT"))));
  EXPECT_EQ(dict.FindObjectClass("BOYLAT"), 5);

  // 1048577 is one above the largest length accepted below. The dictionary is still filled when
  // the loop begins, so the first failure also shows that old content is dropped.
  for (int32_t length : {0, -1, 1048577, 0x7FFFFFFF}) {
    EXPECT_FALSE(ReadBytes(dict, Dictionary(1, 0, ClassRecord(5, "BOYLAT", length)))) << length;
    ExpectEmpty(dict);
  }
  // A record of the largest length reads when it is all there; the body is
  // parsed from its start and the rest of the record ignored.
  std::vector<uint8_t> big = ClassRecord(5, "BOYLAT", 1048576);
  big.resize(4 + 1048576, 0xEE);
  EXPECT_TRUE(ReadBytes(dict, Dictionary(1, 0, big)));
  // A length shorter than the body it announces.
  EXPECT_FALSE(ReadBytes(dict, Dictionary(1, 0, ClassRecord(5, "BOYLAT", 9))));
  ExpectEmpty(dict);
}

TEST(S57DictionaryTest, RepeatedCodesOrAcronymsFail) {
  S57Dictionary dict;
  std::vector<uint8_t> records = ClassRecord(5, "BOYLAT");
  const std::vector<uint8_t> sameCode = ClassRecord(5, "BOYCAR");
  const std::vector<uint8_t> sameAcronym = ClassRecord(6, "BOYLAT");
  // Each pair collides in one key only: code 5 under two acronyms, then BOYLAT under codes 5 and
  // 6.
  for (const auto* second : {&sameCode, &sameAcronym}) {
    std::vector<uint8_t> both = records;
    both.insert(both.end(), second->begin(), second->end());
    EXPECT_FALSE(ReadBytes(dict, Dictionary(2, 0, both)));
    ExpectEmpty(dict);
  }
  // Classes and attributes have separate maps: the same acronym in each loads.
  std::vector<uint8_t> attribute;
  {
    std::vector<uint8_t> body;
    // Code 5 is taken by the class too, so this load also shows that the maps by code are
    // separate.
    PutI32(body, 5);
    for (uint8_t b : {0, 2, 1}) PutU8(body, b);
    PutName(body, "BOYLAT");
    PutName(body, "Attribute");
    PutU16(body, 0);
    PutI32(attribute, static_cast<int32_t>(body.size()));
    attribute.insert(attribute.end(), body.begin(), body.end());
  }
  records.insert(records.end(), attribute.begin(), attribute.end());
  ASSERT_TRUE(ReadBytes(dict, Dictionary(1, 1, records)));
  EXPECT_EQ(dict.FindObjectClass("BOYLAT"), 5);
  EXPECT_EQ(dict.FindAttribute("BOYLAT")->name, "Attribute");
}

TEST(S57DictionaryTest, HeaderAndTruncationFaults) {
  std::vector<uint8_t> good = testdata::SampleDictionaryBytes();
  S57Dictionary dict;
  // Only the first three tag letters are compared; the fourth byte may have another value.
  good[3] = 9;
  EXPECT_TRUE(ReadBytes(dict, good));
  // An empty source is a closed reader: the read fails before it touches
  // the dictionary. Any other short source fails and leaves it empty.
  EXPECT_FALSE(ReadBytes(dict, {}));
  EXPECT_EQ(dict.classes.size(), 4u);
  // Starts at 1 because a source of no bytes is the closed-reader case above, which keeps the old
  // content.
  for (size_t n = 1; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(ReadBytes(dict, cut)) << n;
    ExpectEmpty(dict);
  }
  good[2] = 'D';
  EXPECT_FALSE(ReadBytes(dict, good));
  EXPECT_FALSE(dict.Read(nullptr));
  // Counts below 1 read nothing.
  EXPECT_TRUE(ReadBytes(dict, Dictionary(-3, 0, {})));
  EXPECT_TRUE(dict.classes.empty());
}

}  // namespace
}  // namespace Velmar
