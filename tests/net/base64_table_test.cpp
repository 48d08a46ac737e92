/*
 * Checks the base64 table by round trips, by texts it must refuse and by an alphabet of its own.
 * The helper Decoded folds a failure and an empty result into one marker, so a test cannot tell
 * them apart. A default Base64Table holds the standard alphabet, and neither direction uses =
 * padding.
 */
#include "net/base64_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Velmar {
namespace {

std::string Decoded(const Base64Table& table, const std::string& text) {
  std::vector<uint8_t> out;
  const int32_t n = table.DecodeBytes(out, text.data(), static_cast<int32_t>(text.size()));
  return n <= 0 ? "<fail>" : std::string(out.begin(), out.end());
}

TEST(Base64, StandardTableWithoutPadding) {
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {{"abc", "YWJj"}, {"ab", "YWI"}, {"a", "YQ"}, {"hello world", "aGVsbG8gd29ybGQ"}};
  std::string text;
  for (const auto& c : cases) {
    const std::string plain = c.plain;
    // The result is the number of characters written, unpadded: "ab" gives 3, not 4.
    EXPECT_EQ(
        Base64EncodeText(reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int32_t>(plain.size()), text),
        static_cast<int32_t>(std::string(c.encoded).size()));
    EXPECT_EQ(text, c.encoded);
    EXPECT_EQ(Decoded(Base64Table(), c.encoded), plain);
  }
  // Every byte value survives the round trip.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  Base64EncodeText(reinterpret_cast<const uint8_t*>(all.data()), 256, text);
  EXPECT_EQ(Decoded(Base64Table(), text), all);
}

TEST(Base64, DecodeFailures) {
  const Base64Table table;
  // A group of one character carries 6 bits, too few for a byte, so "YWJjZ" fails as "Y" does.
  for (const char* bad : {"YQ==", "Y", "YWJjZ", "YW J", "Y!", ""}) {
    EXPECT_EQ(Decoded(table, bad), "<fail>") << bad;
  }
  uint8_t out[4];
  EXPECT_EQ(table.Decode(nullptr, 2, out), 0);
  EXPECT_EQ(table.Decode("YQ", 2, nullptr), 0);
  std::string text = "keep";
  EXPECT_EQ(Base64EncodeText(nullptr, 3, text), 0);
  EXPECT_TRUE(text.empty());
}

TEST(Base64, BuildOwnAlphabet) {
  Base64Table table;
  EXPECT_FALSE(table.Build("ABC"));
  EXPECT_FALSE(table.Build(std::string(64, 'A')));  // repeated character
  const std::string reversed = "/+9876543210zyxwvutsrqponmlkjihgfedcbaZYXWVUTSRQPONMLKJIHGFEDCBA!!";
  ASSERT_TRUE(table.Build(reversed));  // characters after the 64th are ignored
  char out[8] = {};
  const uint8_t bytes[] = {'a', 'b', 'c'};
  ASSERT_EQ(table.Encode(bytes, 3, out), 4);
  // "abc" splits into the 6-bit values 24, 22, 9 and 35; the reversed alphabet has n, p, 2 and c
  // there, the standard one Y, W, J and j.
  EXPECT_EQ(std::string(out, 4), "np2c");
  EXPECT_EQ(Decoded(table, "np2c"), "abc");
  EXPECT_NE(Decoded(table, "YWJj"), "abc");
}

}  // namespace
}  // namespace Velmar
