// The reader of every JSON document and MessagePack body from outside: what
// it reads, what it refuses as beyond its bounds (nesting, values for the
// document's bytes) and how it says so, and that a refused document leaves
// nothing behind.
#include "core/bounded_document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Velmar {
namespace {

using Json = nlohmann::json;

std::string NestedArrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string NestedObjects(size_t levels) {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += "{\"k\":";
  return text + "0" + std::string(levels, '}');
}

// "[[],[],…]": count empty arrays in one, count + 1 values in 3 * count + 1
// bytes.
std::string EmptyArrays(size_t count) {
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) text += i == 0 ? "[]" : ",[]";
  return text + "]";
}

// The most empty arrays a "[[],[],…]" may hold within the bound on values.
size_t MostEmptyArrays() {
  size_t count = 0;
  while (count + 2 <= MaxDocumentNodes(3 * (count + 1) + 1)) ++count;
  return count;
}

TEST(BoundedDocumentTest, ReadsDocumentsWithinTheBoundsAndRefusesOthersSayingWhy) {
  const size_t most = MostEmptyArrays();
  const std::string deeper = std::to_string(kMaxDocumentDepth);
  const struct {
    const char* name;
    std::string text;
    DocumentRead read;
    std::string why;
  } cases[] = {
      {"an object", R"({"formatVersion":"1.1","items":[{"mmsi":413000001,"pilots":["A"]}]})", DocumentRead::kRead, ""},
      {"blanks around", " \r\n\t[1, 2.5, \"x\", null, true] \n", DocumentRead::kRead, ""},
      {"arrays at the depth bound", NestedArrays(kMaxDocumentDepth), DocumentRead::kRead, ""},
      {"objects at the depth bound", NestedObjects(kMaxDocumentDepth), DocumentRead::kRead, ""},
      {"arrays one deeper", NestedArrays(kMaxDocumentDepth + 1), DocumentRead::kRefused,
       "JSON nested more than " + deeper + " levels deep"},
      {"objects one deeper", NestedObjects(kMaxDocumentDepth + 1), DocumentRead::kRefused,
       "JSON nested more than " + deeper + " levels deep"},
      // A million levels are read no further than the bound, and may be cut
      // short: the depth is refused before the end is seen.
      {"a million levels, cut short", std::string(1000000, '['), DocumentRead::kRefused,
       "JSON nested more than " + deeper + " levels deep"},
      {"values at the bound", EmptyArrays(most), DocumentRead::kRead, ""},
      {"one value more", EmptyArrays(most + 1), DocumentRead::kRefused,
       "JSON of more than " + std::to_string(MaxDocumentNodes(3 * (most + 1) + 1)) + " values for its " +
           std::to_string(3 * (most + 1) + 1) + " bytes"},
      {"empty", "", DocumentRead::kMalformed, "not JSON"},
      {"cut short", R"({"items":[1,2)", DocumentRead::kMalformed, "not JSON"},
      {"a trailing comma", "[1,]", DocumentRead::kMalformed, "not JSON"},
      {"a second value after it", "{} {}", DocumentRead::kMalformed, "not JSON"},
      {"a byte that is no UTF-8", "[\"\xff\"]", DocumentRead::kMalformed, "not JSON"},
      {"a web page", "<html><body>502 Bad Gateway</body></html>", DocumentRead::kMalformed, "not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json out = Json::array({"left over"});
    std::string why = "left over";
    EXPECT_EQ(ReadBoundedJson(c.text, out, why), c.read);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(out.is_discarded(), c.read != DocumentRead::kRead);
    if (c.read == DocumentRead::kRead && c.text.size() < 1000) {
      EXPECT_EQ(out, Json::parse(c.text));
    }
  }
}

// Member names count as values: each takes as much memory as one.
TEST(BoundedDocumentTest, MemberNamesCountAsValues) {
  // {"k0":0,"k1":0,…}: within the bound when only its members' values
  // counted, beyond it with their names.
  const size_t members = 200000;
  std::string text = "{";
  for (size_t i = 0; i < members; ++i) text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
  text += "}";
  ASSERT_LE(members + 1, MaxDocumentNodes(text.size()));
  ASSERT_GT(2 * members + 1, MaxDocumentNodes(text.size()));
  Json out;
  std::string why;
  EXPECT_EQ(ReadBoundedJson(text, out, why), DocumentRead::kRefused);
}

TEST(BoundedDocumentTest, MessagePackBodiesKeepTheSameBounds) {
  // An array of count nils: count + 1 values in count + 5 bytes.
  const auto nils = [](uint32_t count) {
    std::vector<uint8_t> bytes = {0xdd, uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8),
                                  uint8_t(count)};
    bytes.resize(bytes.size() + count, 0xc0);
    return bytes;
  };
  uint32_t most = 0;
  while (most + 2 <= MaxDocumentNodes(most + 6)) ++most;
  std::vector<uint8_t> deep(kMaxDocumentDepth + 1, 0x91);  // arrays of one, each holding the next
  deep.push_back(0x07);
  std::vector<uint8_t> atDepth(kMaxDocumentDepth, 0x91);
  atDepth.push_back(0x07);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    DocumentRead read;
    std::string why;
  } cases[] = {
      {"a map", Json::to_msgpack(Json{{"group", "g"}, {"ships", Json::array({1, 2})}}), DocumentRead::kRead, ""},
      {"at the depth bound", atDepth, DocumentRead::kRead, ""},
      {"one deeper", deep, DocumentRead::kRefused,
       "MessagePack nested more than " + std::to_string(kMaxDocumentDepth) + " levels deep"},
      {"values at the bound", nils(most), DocumentRead::kRead, ""},
      {"one value more", nils(most + 1), DocumentRead::kRefused,
       "MessagePack of more than " + std::to_string(MaxDocumentNodes(most + 6)) + " values for its " +
           std::to_string(most + 6) + " bytes"},
      // Four thousand million elements announced, five bytes sent.
      {"an announced count that never comes",
       {0xdd, 0xff, 0xff, 0xff, 0xff},
       DocumentRead::kMalformed,
       "not MessagePack"},
      {"empty", {}, DocumentRead::kMalformed, "not MessagePack"},
      {"a byte after it", {0x90, 0x01}, DocumentRead::kMalformed, "not MessagePack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json out = Json::array({"left over"});
    std::string why;
    EXPECT_EQ(ReadBoundedMsgpack(c.bytes, out, why), c.read);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(out.is_discarded(), c.read != DocumentRead::kRead);
  }
}

}  // namespace
}  // namespace Velmar
