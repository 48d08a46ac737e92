// The cell key as a deployment keeps it: a file holding the 24 key bytes as
// 48 hexadecimal digits. A key read from its file opens a cell enciphered
// with those bytes; files that hold no key are refused with a reason that
// names the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "chart/cell_cipher_key.h"
#include "chart/vec_file.h"
#include "tests/chart/cell_test_support.h"
#include "tests/support/cell_samples.h"

namespace Velmar {
namespace {

using namespace testdata;

using Key = std::array<uint8_t, CellCipherKey::kKeySize>;

// The test's own hexadecimal writing of the key bytes.
std::string HexOf(const Key& key, bool upper) {
  std::string text;
  char digits[3];
  for (const uint8_t b : key) {
    std::snprintf(digits, sizeof digits, upper ? "%02X" : "%02x", b);
    text += digits;
  }
  return text;
}

class CellKeyFileTest : public CellFixture {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = folder_.File(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

TEST_F(CellKeyFileTest, AKeyFromItsFileOpensTheCellEncipheredWithIt) {
  const Key bytes = SampleKeyBytes(3);
  for (const std::string& text :
       {HexOf(bytes, false), HexOf(bytes, true) + "\n", "  " + HexOf(bytes, false) + " \r\n"}) {
    Key key{};
    std::string why;
    ASSERT_TRUE(ReadCellKeyFile(Write("cell.key", text), key, why)) << why;
    EXPECT_EQ(key, bytes);
  }
  const CellCipherKey writer(bytes);
  const std::vector<uint8_t> cellBytes = SampleCellBytes(&lib_, &writer);
  ASSERT_FALSE(cellBytes.empty());
  Key read{};
  std::string why;
  ASSERT_TRUE(ReadCellKeyFile(Write("cell.key", HexOf(bytes, false)), read, why));
  const CellCipherKey key(read);
  VECFile cell;
  EXPECT_TRUE(OpenBytes(cell, cellBytes, &key, &why)) << why;
  EXPECT_TRUE(cell.enciphered());
}

TEST_F(CellKeyFileTest, FilesWithoutAKeyAreRefusedByName) {
  const std::string hex = HexOf(SampleKeyBytes(1), false);
  const struct {
    const char* what;
    std::string content;
    const char* why;
  } cases[] = {
      {"empty", "", "has 0 hexadecimal digits, not 48"},
      {"one digit short", hex.substr(1), "has 47 hexadecimal digits, not 48"},
      {"one byte too many", hex + "00", "has 50 hexadecimal digits, not 48"},
      {"not hexadecimal", "g" + hex.substr(1), "not hexadecimal digits"},
      {"two lines", hex.substr(0, 24) + "\n" + hex.substr(24), "not hexadecimal digits"},
      {"the raw bytes", std::string(24, '\x11'), "not hexadecimal digits"},
      {"far too long", std::string(5000, 'a'), "longer than a key file"},
  };
  for (const auto& c : cases) {
    const std::string path = Write("bad.key", c.content);
    Key key{};
    std::string why;
    EXPECT_FALSE(ReadCellKeyFile(path, key, why)) << c.what;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    EXPECT_EQ(why.find(path), std::string::npos) << "the caller names the file: " << why;
  }
  Key key{};
  std::string why;
  EXPECT_FALSE(ReadCellKeyFile(folder_.File("missing.key"), key, why));
  EXPECT_EQ(why, "cannot read it: No such file or directory");
  EXPECT_FALSE(ReadCellKeyFile(folder_.path(), key, why)) << "a folder";
  EXPECT_EQ(why.rfind("cannot read it", 0), 0u) << why;
}

// What may stand where the key file is named is refused at once, unread: a
// pipe (never waited on), a device, a file of 4 GiB of holes.
TEST_F(CellKeyFileTest, NothingInTheKeyFilesPlaceIsWaitedOnOrReadWhole) {
  const std::string pipe = folder_.File("pipe.key");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string zeros = folder_.File("zeros.key");
  ASSERT_EQ(symlink("/dev/zero", zeros.c_str()), 0);
  const std::string giant = Write("giant.key", "");
  ASSERT_EQ(truncate(giant.c_str(), int64_t{4} << 30), 0);
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {pipe, "cannot read it: not a regular file"},
      {zeros, "cannot read it: not a regular file"},
      {giant, "it is longer than a key file (1024 bytes at most)"},
  };
  for (const auto& c : cases) {
    Key key{};
    std::string why;
    EXPECT_FALSE(ReadCellKeyFile(c.path, key, why)) << c.path;
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
}  // namespace Velmar
