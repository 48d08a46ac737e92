/*
 * Pins a string format of a four-byte little-endian count followed by the text, with its writer
 * and two readers, and the rules for space names. ReadSizedString moves a position through a
 * buffer, while TakeSizedString returns a pointer to what follows the text and the number of bytes
 * left.
 */
#include "net/sized_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Velmar {
namespace {

TEST(SizedString, AppendReadAndTake) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(AppendSizedString(bytes, "hello"), 9u);
  EXPECT_EQ(AppendSizedString(bytes, ""), 4u);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0}));

  size_t pos = 0;
  std::string text;
  ASSERT_TRUE(ReadSizedString(bytes.data(), pos, bytes.size(), text));
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(pos, 9u);
  ASSERT_TRUE(ReadSizedString(bytes.data(), pos, bytes.size(), text));
  EXPECT_EQ(text, "");
  // The position is at the end, 13, so not even a count can be read.
  EXPECT_FALSE(ReadSizedString(bytes.data(), pos, bytes.size(), text));
  EXPECT_EQ(pos, 13u);

  // A count running past the end fails and leaves the position.
  const std::vector<uint8_t> cut = {6, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
  pos = 0;
  EXPECT_FALSE(ReadSizedString(cut.data(), pos, cut.size(), text));
  EXPECT_EQ(pos, 0u);
  // The count is 4294967295; a bounds check that added to it in 32 bits would wrap round and let
  // it pass.
  const std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF, 'x'};
  EXPECT_FALSE(ReadSizedString(huge.data(), pos, huge.size(), text));

  size_t remaining = 99;
  // A null result means failure as well as nothing left after the text, so it does not tell the
  // two apart by itself.
  EXPECT_EQ(TakeSizedString(bytes.data(), 9, text, remaining), nullptr);  // only the text
  EXPECT_EQ(remaining, 0u);
  const uint8_t* rest = TakeSizedString(bytes.data(), bytes.size(), text, remaining);
  EXPECT_EQ(rest, bytes.data() + 9);
  EXPECT_EQ(remaining, 4u);
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(TakeSizedString(nullptr, 10, text, remaining), nullptr);
  EXPECT_EQ(TakeSizedString(cut.data(), cut.size(), text, remaining), nullptr);
  EXPECT_EQ(text, "");
}

// The limit is 256 characters of UTF-8, not bytes.
TEST(SizedString, SpaceNames) {
  EXPECT_FALSE(IsValidSpaceName(""));
  EXPECT_FALSE(IsValidSpaceName(".hidden"));
  EXPECT_TRUE(IsValidSpaceName("charts"));
  EXPECT_TRUE(IsValidSpaceName(std::string(256, 'a')));
  EXPECT_FALSE(IsValidSpaceName(std::string(257, 'a')));
  std::string chinese;
  for (int i = 0; i < 256; ++i) chinese += "\xE4\xB8\xAD";  // 256 characters, 768 bytes
  EXPECT_TRUE(IsValidSpaceName(chinese));
  EXPECT_FALSE(IsValidSpaceName(chinese + "\xE4\xB8\xAD"));
  EXPECT_FALSE(IsValidSpaceName("\x80rest"));                       // counting stops at once: no characters
  EXPECT_TRUE(IsValidSpaceName("ok\x80" + std::string(300, 'a')));  // counting stops at the bad byte
}

}  // namespace
}  // namespace Velmar
