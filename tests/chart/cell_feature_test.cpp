/*
 * Builds feature records byte by byte and checks how they are read back: attribute texts, lists of
 * flags, leading numbers and the optional context at the end. Record() lays out the bytes and
 * Parse() hands them to a CellFeature, whose getters are then compared with the text that went in.
 * Damaged records must fail as a whole and leave the feature empty. The last test takes the
 * context kinds alone through writing, reading and writing again.
 */
#include "chart/cell_feature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "chart/cell_layout.h"
#include "s52/s57_dictionary.h"
#include "tests/support/preslib_samples.h"

namespace Velmar {
namespace {

using namespace CellLayout;

// The L bytes of a feature record with these attributes, no array items and
// the given context bytes.
std::vector<uint8_t> Record(const std::vector<std::pair<int32_t, std::string>>& attributes,
                            const std::vector<uint8_t>& context = {}) {
  // Eight zero bytes, then the attribute count at offset 8. Each attribute is a four-byte code, a
  // two-byte text length and the text without a terminator. Two zero array counts follow, so the
  // shortest record has 8 + 2 + 2 + 2 = 14 bytes.
  std::vector<uint8_t> r(8, 0);
  AppendU16(r, static_cast<uint16_t>(attributes.size()));
  for (const auto& [code, text] : attributes) {
    AppendI32(r, code);
    AppendU16(r, static_cast<uint16_t>(text.size()));
    r.insert(r.end(), text.begin(), text.end());
  }
  AppendU16(r, 0);
  AppendU16(r, 0);
  r.insert(r.end(), context.begin(), context.end());
  return r;
}

// The feature parses its own buffer, so the record is copied there first. The size given to
// Buffer() and to Parse() must be the same.
bool Parse(CellFeature& f, const std::vector<uint8_t>& record) {
  uint8_t* buffer = f.Buffer(static_cast<int32_t>(record.size()));
  if (buffer == nullptr) return false;
  std::memcpy(buffer, record.data(), record.size());
  return f.Parse(static_cast<int32_t>(record.size()));
}

TEST(CellFeatureTest, ShortestRecordHasNoAttributesAndNoContext) {
  CellFeature f;
  ASSERT_TRUE(Parse(f, Record({})));
  EXPECT_EQ(f.length(), 14);
  EXPECT_EQ(f.AttributeCount(), 0u);
  EXPECT_EQ(f.context(), nullptr);
  std::vector<uint8_t> thirteen = Record({});
  // Cuts the second array count in half. The failed read also resets the length of 14 left by the
  // good one.
  thirteen.pop_back();
  EXPECT_FALSE(Parse(f, thirteen));
  EXPECT_EQ(f.length(), 0);
}

TEST(CellFeatureTest, UnknownContextKindBuildsNothing) {
  CellFeature f;
  // The first context byte is the kind. An unknown one such as 9 does not fail the read, and the
  // attributes stay usable.
  ASSERT_TRUE(Parse(f, Record({{116, "X"}}, {9, 1, 2, 3})));
  EXPECT_EQ(f.context(), nullptr);
  EXPECT_EQ(f.AttributeCount(), 1u);
}

TEST(CellFeatureTest, GetFlagsReadsListsOfSmallNumbers) {
  struct Case {
    const char* text;
    std::vector<int> flags;
  };
  // Comma and slash both separate, blanks around a number are skipped, and so is an empty piece,
  // as in "4,,5". Numbers outside 0 to 31 are dropped: 40, 32 and -1 set nothing. A piece without
  // digits reads as 0, so "x" sets flag 0.
  const Case cases[] = {
      {"1,3,40", {1, 3}},        {"2/5", {2, 5}},  {" \t7 \n", {7}}, {"", {}},
      {"0, 31, 32,-1", {0, 31}}, {"4,,5", {4, 5}}, {"x", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CellFeature f;
    ASSERT_TRUE(Parse(f, Record({{75, c.text}})));
    bool flags[32];
    // No case expects flag 9, so it shows up in the result unless GetFlags clears the array first.
    flags[9] = true;
    ASSERT_TRUE(f.GetFlags(75, flags));
    std::vector<int> set;
    for (int i = 0; i < 32; ++i) {
      if (flags[i]) set.push_back(i);
    }
    EXPECT_EQ(set, c.flags);
  }
  CellFeature f;
  ASSERT_TRUE(Parse(f, Record({})));
  bool flags[32];
  flags[3] = true;
  EXPECT_FALSE(f.GetFlags(75, flags));
  // The array is cleared even when the attribute is missing and the call returns false.
  EXPECT_FALSE(flags[3]);
}

TEST(CellFeatureTest, NumbersReadTheLeadingValue) {
  CellFeature f;
  ASSERT_TRUE(Parse(f, Record({{87, " 12.5m"}, {88, ""}, {116, "-7 fathoms"}})));
  int32_t value = 99;
  bool empty = false;
  EXPECT_TRUE(f.GetInt(116, value, empty));
  EXPECT_EQ(value, -7);
  EXPECT_FALSE(empty);
  // An attribute that is present but has no text still counts as found: the value is 0 and the
  // empty mark tells it from a real 0.
  EXPECT_TRUE(f.GetInt(88, value, empty));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(empty);
  EXPECT_FALSE(f.GetInt(1, value, empty));

  S57Dictionary dict;
  ASSERT_TRUE(testdata::LoadSampleDictionary(dict));
  double d = 0;
  // The dictionary turns the name into the code stored in the record: DRVAL1 leads to 87 and its "
  // 12.5m". An unknown name or a missing dictionary returns false.
  EXPECT_TRUE(f.GetDouble(&dict, "DRVAL1", d, empty));
  EXPECT_DOUBLE_EQ(d, 12.5);
  EXPECT_TRUE(f.GetDouble(&dict, "DRVAL2", d, empty));
  EXPECT_TRUE(empty);
  EXPECT_FALSE(f.GetDouble(&dict, "NOSUCH", d, empty));
  EXPECT_FALSE(f.GetDouble(nullptr, "DRVAL1", d, empty));
  EXPECT_EQ(d, 0);

  std::string text = "kept";
  EXPECT_FALSE(f.GetText(5, text));
  // A missing code leaves the caller's string as it was, while an empty attribute overwrites it.
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(f.GetText(88, text));
  EXPECT_EQ(text, "");
}

TEST(CellFeatureTest, RepeatedCodeKeepsTheLaterText) {
  CellFeature f;
  ASSERT_TRUE(Parse(f, Record({{116, "first"}, {87, "1"}, {116, "second"}})));
  std::string text;
  ASSERT_TRUE(f.GetText(116, text));
  EXPECT_EQ(text, "second");
  // Three attributes went in and two remain; 87 now stands first although the record began with
  // 116.
  ASSERT_EQ(f.AttributeCount(), 2u);
  EXPECT_EQ(f.AttributeAt(0).first, 87);
  EXPECT_EQ(f.AttributeAt(1).second, "second");
}

// Each part that runs past the record fails the whole read.
TEST(CellFeatureTest, PartsRunningPastTheRecordFailTheRead) {
  // The context is kind 2 with a four-byte count of 1 and the zero bytes of its one item.
  const std::vector<uint8_t> good =
      Record({{116, "name"}}, {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  CellFeature f;
  ASSERT_TRUE(Parse(f, good));
  ASSERT_NE(f.context(), nullptr);

  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  // The attributes start at 10; the only one takes 6 bytes of code and length and 4 of text. The
  // array counts are then at 20 and 22, the context kind at 24 and its count at 25, which is
  // arrays + 5.
  const size_t arrays = 10 + 6 + 4;
  const Case cases[] = {
      {"attribute count", 8, {5, 0}},
      {"text length", 14, {0xFF, 0xFF}},
      {"first array", arrays, {0xFF, 0x7F}},
      {"second array", arrays + 2, {3, 0}},
      {"context count", arrays + 5, {2, 0, 0, 0}},
      {"negative context count", arrays + 5, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy, so only the named field can be the cause of the failure.
    std::vector<uint8_t> bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + long(c.at));
    EXPECT_FALSE(Parse(f, bad));
    EXPECT_EQ(f.length(), 0);
    EXPECT_EQ(f.AttributeCount(), 0u);
    EXPECT_EQ(f.context(), nullptr);
  }
}

TEST(CellFeatureTest, ContextRecordsRoundTrip) {
  CellGeometryKind4 k4;
  k4.nibbles = {0xF, 0x0, 0x2, 0x1, 0x8};
  k4.values = {1, 2, 3, 4};
  CellGeometryKind3 k3;
  k3.flags = 3;
  k3.depthsM = {1.25};
  CellGeometryKind2 k2;
  k2.items = {{1, 2}};
  CellGeometryKind1 k1;
  k1.onFloatingObject = 0;
  const CellGeometry* all[] = {&k1, &k2, &k3, &k4};
  for (const CellGeometry* g : all) {
    SCOPED_TRACE(int(g->kind));
    std::vector<uint8_t> bytes;
    g->Serialize(bytes);
    // The announced size must match the bytes written, and the read must use up exactly as many.
    EXPECT_EQ(bytes.size(), g->SerializedSize());
    size_t used = 0;
    bool ok = false;
    std::unique_ptr<CellGeometry> back = CellGeometry::Parse(bytes.data(), bytes.size(), used, ok);
    ASSERT_TRUE(ok && back);
    EXPECT_EQ(used, bytes.size());
    std::vector<uint8_t> again;
    back->Serialize(again);
    // Comparing the bytes of a second write checks the fields of each kind without a comparison of
    // its own.
    EXPECT_EQ(again, bytes);
  }
  EXPECT_EQ(k4.ValueCount(), 4u);
  EXPECT_EQ(k4.ValueIndexOf(3), 3u);
}

}  // namespace
}  // namespace Velmar
