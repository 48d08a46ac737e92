#include "net/storage_file_list.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <functional>
#include <string>
#include <vector>

#include "core/kv_table.h"
#include "net/db_batch.h"
#include "net/storage_requests.h"
#include "tests/support/http_test_peers.h"

namespace Velmar {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

void AppendChecksum(std::vector<uint8_t>& bytes) {
  const uint32_t sum = XXH32(bytes.data(), bytes.size(), 0);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(sum >> (8 * i)));
}

TEST(StorageFileListTest, StoredLayoutIsExact) {
  const std::vector<StorageFile> files = {{"ab", 0x0102030405060708ull, -2, 0x1122334455667788LL, "h", 3}};
  const StorageListTrailer trailer{true, -1, "T", 258};
  std::vector<uint8_t> expected =
      Bytes({1,    0,    0,    0,                                        // count
             2,    0,    'a',  'b',                                      // name
             8,    7,    6,    5,    4,    3,    2,    1,                // file hash
             0xFE, 0xFF, 0xFF, 0xFF,                                     // check value
             0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 1, 0, 'h',  // hash text
             3,                                                          // state
             1,                                                          // trailer flag
             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 'T', 2, 1, 0, 0, 0, 0, 0, 0});
  AppendChecksum(expected);
  std::vector<uint8_t> bytes = {9, 9};
  SerializeFileList(files, trailer, bytes);
  EXPECT_EQ(bytes, expected);

  std::vector<StorageFile> back;
  StorageListTrailer backTrailer;
  ASSERT_TRUE(ParseFileList(bytes.data(), bytes.size(), back, backTrailer));
  EXPECT_EQ(back, files);
  EXPECT_EQ(backTrailer, trailer);

  // The second form overrides states by upper-cased name only.
  const std::vector<StorageFile> two = {{"Route.lst", 1, 1, 1, "", 0}, {"x", 2, 2, 2, "", 2}};
  SerializeFileListWithStates(two, {{"ROUTE.LST", 1}, {"route.lst", 3}}, {}, bytes);
  ASSERT_TRUE(ParseFileList(bytes.data(), bytes.size(), back, backTrailer));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].state, 1);
  EXPECT_EQ(back[1].state, 2);
}

TEST(StorageFileListTest, DamagedOrShortListsFailAndEmptyTheOutputs) {
  const std::vector<StorageFile> files = {{"cells.cat", 7, 1, 2, "abc", 1}, {"C1.vec", 8, 1, 2, "", 0}};
  std::vector<uint8_t> good;
  SerializeFileList(files, {true, 5, "trailer", 6}, good);

  std::vector<StorageFile> out;
  StorageListTrailer trailer;
  auto parseFails = [&](const std::vector<uint8_t>& bytes) {
    out = {StorageFile{"left over", 1, 1, 1, "", 1}};
    trailer = {true, 1, "left", 2};
    const bool ok = ParseFileList(bytes.data(), bytes.size(), out, trailer);
    return !ok && out.empty() && trailer == StorageListTrailer{};
  };
  // Every shorter body, even under a checksum that fits it, lacks a field.
  for (size_t n = 0; n + 4 < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    AppendChecksum(cut);
    EXPECT_TRUE(parseFails(cut)) << n;
  }
  std::vector<uint8_t> flipped = good;
  flipped[6] ^= 0x20;
  EXPECT_TRUE(parseFails(flipped));
  std::vector<uint8_t> hugeCount = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
  AppendChecksum(hugeCount);
  EXPECT_TRUE(parseFails(hugeCount));
  // A stored list counting more files than a stored list holds (a space's
  // and as many again of the user's own) is refused as too large, whatever
  // bytes follow; as many as it holds are read.
  std::vector<StorageFile> most(kMaxStoredListFiles);
  std::vector<uint8_t> mostBytes;
  SerializeFileList(most, {}, mostBytes);
  EXPECT_TRUE(ParseFileList(mostBytes.data(), mostBytes.size(), out, trailer));
  EXPECT_EQ(out.size(), kMaxStoredListFiles);
  most.emplace_back();
  SerializeFileList(most, {}, mostBytes);
  EXPECT_TRUE(parseFails(mostBytes));
  std::string why;
  EXPECT_EQ(ParseStoredFileList(mostBytes.data(), mostBytes.size(), out, trailer, &why),
            StoredListParse::kTooManyFiles);
  EXPECT_EQ(why, "it counts 200001 files, more than a stored list holds (200000)");
  EXPECT_EQ(ParseStoredFileList(flipped.data(), flipped.size(), out, trailer, &why), StoredListParse::kDamaged);
  EXPECT_EQ(why, "its checksum or its length does not match");
  std::vector<uint8_t> countZeroNoTrailer = Bytes({0, 0, 0, 0});
  AppendChecksum(countZeroNoTrailer);
  EXPECT_EQ(countZeroNoTrailer.size(), 8u);
  EXPECT_TRUE(parseFails(countZeroNoTrailer));
  EXPECT_FALSE(ParseFileList(nullptr, 40, out, trailer));

  // Bytes after the trailer are not part of any field and are allowed.
  std::vector<uint8_t> longer(good.begin(), good.end() - 4);
  longer.push_back(0xAA);
  AppendChecksum(longer);
  EXPECT_TRUE(ParseFileList(longer.data(), longer.size(), out, trailer));
  EXPECT_EQ(out, files);
}

// A listed name stands as a local file name only as one plain name of the
// data folder: none that starts with '.', as the program's temporary files
// do, and none longer than a file name can be.
TEST(StorageFileListTest, SafeLocalNames) {
  for (const std::string& name :
       std::vector<std::string>{"cells.cat", "C1.vec", "route.lst", "a..b", "名字.lst", std::string(255, 'n')}) {
    EXPECT_TRUE(IsSafeStorageFileName(name)) << name;
  }
  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "a/../../x", "a\\b", "C:x", "/abs", std::string("a\0b", 3), ".x",
                                ".route.lst.part", std::string(256, 'n')}) {
    EXPECT_FALSE(IsSafeStorageFileName(name)) << name;
  }
  EXPECT_TRUE(IsDownloadTempName(".route.lst.part"));
  for (const char* name : {".part", "..part", "route.lst.part", ".route.lst", ".a/b.part"}) {
    EXPECT_FALSE(IsDownloadTempName(name)) << name;
  }
  EXPECT_EQ(StorageNameKey("Route.lst"), "ROUTE.LST");
  EXPECT_EQ(StorageNameKey("é.a"), "é.A");
}

TEST(DbBatchTest, AllOrNothing) {
  http_test::TempFolder folder;
  KvTable table;
  ASSERT_TRUE(table.Open(folder.File("batch.db"), "config"));
  SqliteBase& db = table.Database();

  DbBatch empty(db);
  EXPECT_TRUE(empty.Run());

  DbBatch good(db);
  good.Add([&] { return table.Set("a", "1"); });
  good.Add([&] { return table.Set("b", "2"); });
  EXPECT_TRUE(good.Run());
  EXPECT_EQ(table.Get("a") + table.Get("b"), "12");

  DbBatch failing(db);
  failing.Add([&] { return table.Set("a", "changed"); });
  failing.Add([] { return false; });
  EXPECT_FALSE(failing.Run());
  EXPECT_EQ(table.Get("a"), "1");

  DbBatch broken(db);
  broken.Add([&] { return table.Set("b", "changed"); });
  broken.Add(DbBatch::Operation());
  EXPECT_THROW(broken.Run(), std::bad_function_call);
  EXPECT_EQ(table.Get("b"), "2");

  // The rollbacks left no transaction open: a new batch begins cleanly.
  EXPECT_TRUE(good.Run());

  KvTable closed;
  DbBatch never(closed.Database());
  bool ran = false;
  never.Add([&] { return ran = true; });
  EXPECT_FALSE(never.Run());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace Velmar
