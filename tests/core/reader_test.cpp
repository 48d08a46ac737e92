#include "core/reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/core_storage_fixture.h"

namespace Velmar {
namespace {

using storage_test::TempFolder;
using storage_test::WriteAll;

TEST(MemReaderTest, DeliversTheBlockThenNothing) {
  std::vector<uint8_t> block(100);
  std::iota(block.begin(), block.end(), 0);
  MemReader reader(block.data(), 100);
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_FALSE(reader.Open("anything"));

  std::vector<uint8_t> dst(100, 0xEE);
  ASSERT_EQ(reader.Read(dst.data(), 95), 95);
  EXPECT_EQ(dst[94], 94);
  ASSERT_EQ(reader.Read(dst.data(), 10), 5);  // only 5 left at position 95
  EXPECT_EQ(dst[0], 95);
  EXPECT_EQ(dst[4], 99);
  EXPECT_EQ(dst[5], 5);  // untouched past the count
  EXPECT_EQ(reader.Read(dst.data(), 10), 0);
  reader.Close();
  EXPECT_TRUE(reader.IsOpen());  // nothing to close: the block stays
}

TEST(MemReaderTest, RefusesBadArguments) {
  uint8_t block[4] = {1, 2, 3, 4};
  uint8_t dst[4] = {};
  MemReader reader(block, 4);
  EXPECT_EQ(reader.Read(nullptr, 4), 0);
  EXPECT_EQ(reader.Read(dst, 0), 0);
  EXPECT_EQ(reader.Read(dst, -3), 0);
  EXPECT_EQ(reader.Read(dst, 4), 4);  // the refusals moved nothing

  EXPECT_FALSE(MemReader().IsOpen());
  EXPECT_FALSE(MemReader(block, 0).IsOpen());
  MemReader negative(block, -8);
  EXPECT_FALSE(negative.IsOpen());
  EXPECT_EQ(negative.Read(dst, 4), 0);
}

TEST(FileReaderTest, ReadsAFileInPieces) {
  TempFolder dir;
  std::vector<uint8_t> content(1000);
  std::iota(content.begin(), content.end(), 0);
  // A UTF-8 name with Chinese and accented letters names the file it spells.
  const std::string path = dir.File("海图-ä.bin");
  WriteAll(path, content);

  FileReader reader;
  EXPECT_FALSE(reader.IsOpen());
  ASSERT_TRUE(reader.Open(path));
  EXPECT_TRUE(reader.IsOpen());

  std::vector<uint8_t> got;
  uint8_t chunk[300];
  EXPECT_EQ(reader.Read(chunk, 0), 0);
  EXPECT_EQ(reader.Read(nullptr, 10), 0);
  for (int32_t n; (n = reader.Read(chunk, sizeof chunk)) > 0;) got.insert(got.end(), chunk, chunk + n);
  EXPECT_EQ(got, content);
  EXPECT_EQ(reader.Read(chunk, sizeof chunk), 0);

  reader.Close();
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.Read(chunk, sizeof chunk), 0);
}

// Nothing but a regular file opens, and a pipe in its place is refused at
// once rather than waited on (the test would hang).
TEST(FileReaderTest, OpenFailsForMissingFilesFoldersAndPipes) {
  TempFolder dir;
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0644), 0);
  FileReader reader;
  EXPECT_FALSE(reader.Open(dir.File("missing.bin")));
  EXPECT_FALSE(reader.Open(dir.path()));
  EXPECT_FALSE(reader.Open(dir.File("pipe")));
  EXPECT_FALSE(reader.Open(""));
  EXPECT_FALSE(reader.IsOpen());
}

// A reader reads: a mode that would create, truncate or append opens nothing
// and leaves the file as it was.
TEST(FileReaderTest, OnlyReadingModesOpen) {
  TempFolder dir;
  WriteAll(dir.File("kept"), {'k', 'e', 'p', 't'});
  FileReader reader;
  for (const char* mode : {"wb", "w", "ab", "r+", "rb+", "w+", ""}) {
    EXPECT_FALSE(reader.Open(dir.File("kept"), mode)) << mode;
    EXPECT_FALSE(reader.Open(dir.File("created"), mode)) << mode;
  }
  EXPECT_FALSE(reader.Open(dir.File("kept"), nullptr));
  EXPECT_FALSE(std::filesystem::exists(dir.File("created")));
  for (const char* mode : {"r", "rb", "rt", "rbe"}) {
    ASSERT_TRUE(reader.Open(dir.File("kept"), mode)) << mode;
    uint8_t buf[8] = {};
    EXPECT_EQ(reader.Read(buf, sizeof buf), 4) << mode;
  }
}

// The bounded open refuses a file larger than its bound before a byte is
// read, and says so.
TEST(FileReaderTest, ABoundedOpenRefusesALargerFile) {
  TempFolder dir;
  WriteAll(dir.File("five"), {1, 2, 3, 4, 5});
  FileReader reader;
  std::string why;
  FileReadResult result = FileReadResult::kRead;
  EXPECT_FALSE(reader.Open(dir.File("five"), 4, why, &result));
  EXPECT_EQ(why, "5 bytes, larger than 4 bytes");
  EXPECT_EQ(result, FileReadResult::kTooLarge);
  ASSERT_TRUE(reader.Open(dir.File("five"), 5, why));
  uint8_t buf[8] = {};
  EXPECT_EQ(reader.Read(buf, sizeof buf), 5);
}

TEST(FileReaderTest, ReopenClosesTheFirstFile) {
  TempFolder dir;
  WriteAll(dir.File("a"), {'a', 'a'});
  WriteAll(dir.File("b"), {'b'});
  FileReader reader;
  ASSERT_TRUE(reader.Open(dir.File("a")));
  ASSERT_TRUE(reader.Open(dir.File("b"), "rb"));
  uint8_t buf[4] = {};
  EXPECT_EQ(reader.Read(buf, 4), 1);
  EXPECT_EQ(buf[0], 'b');
  EXPECT_FALSE(reader.Open(dir.File("missing")));
  EXPECT_FALSE(reader.IsOpen());
}

}  // namespace
}  // namespace Velmar
