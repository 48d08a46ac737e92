// The data sets' body reader: a body nested deeper than the limit is refused
// before the library's recursive reader sees it, however small the body.
#include "cloud/msgpack_body.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace Velmar {
namespace {

using Json = nlohmann::json;

// levels arrays, each holding the next, the innermost holding 7.
std::vector<uint8_t> NestedArrays(size_t levels) {
  std::vector<uint8_t> bytes(levels, 0x91);  // fixarray of one element
  bytes.push_back(0x07);
  return bytes;
}

// levels maps {"k": ...}, the innermost value 7.
std::vector<uint8_t> NestedMaps(size_t levels) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < levels; ++i) bytes.insert(bytes.end(), {0x81, 0xA1, 'k'});  // fixmap of one, "k"
  bytes.push_back(0x07);
  return bytes;
}

TEST(MsgpackBodyTest, NestingUpToTheLimitIsReadAndDeeperIsRefused) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
  } cases[] = {
      {"arrays at the limit", NestedArrays(kMaxMsgpackDepth), true},
      {"arrays one deeper", NestedArrays(kMaxMsgpackDepth + 1), false},
      {"maps at the limit", NestedMaps(kMaxMsgpackDepth), true},
      {"maps one deeper", NestedMaps(kMaxMsgpackDepth + 1), false},
      // Small enough to arrive as one body, deep enough to exhaust the stack
      // of a reader that descends once per level.
      {"a million levels", NestedArrays(1000000), false},
      {"a flat document", Json::to_msgpack(Json{{"a", Json::array({1, 2, 3})}}), true},
      {"bytes after the document",
       [] {
         std::vector<uint8_t> b = Json::to_msgpack(Json::array({1}));
         b.push_back(0x01);
         return b;
       }(),
       false},
      {"cut short", std::vector<uint8_t>{0x92, 0x01}, false},
      {"empty", std::vector<uint8_t>{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json out = Json::array({"left over"});
    EXPECT_EQ(ReadMsgpackBody(c.bytes, out), c.ok);
  }
  Json out;
  ASSERT_TRUE(ReadMsgpackBody(NestedArrays(kMaxMsgpackDepth), out));
  const Json* inner = &out;
  for (size_t i = 0; i < kMaxMsgpackDepth; ++i) {
    ASSERT_TRUE(inner->is_array() && inner->size() == 1u) << i;
    inner = &(*inner)[0];
  }
  EXPECT_EQ(*inner, 7);
}

}  // namespace
}  // namespace Velmar
