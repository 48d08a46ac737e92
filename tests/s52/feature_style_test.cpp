/*
 * Checks how a feature style is loaded from the blob in a table's registry row, which is a 4-byte
 * count followed by that many bytes of instruction records. The test writes one good style,
 * derives damaged variants from it, stores each under its own table name and loads them through
 * the opened store. A load either gives the whole style or fails with an empty list.
 */
#include "s52/feature_style.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/data_source.h"
#include "s52/inst.h"
#include "tests/support/core_storage_fixture.h"
#include "tests/support/feature_store_fixture.h"

namespace Velmar {
namespace {

using feature_store_test::AddRegistryRow;
using feature_store_test::Bytes;

// The blob is sized once and filled by copies: growing a 4-byte vector by an
// insert trips a false -Warray-bounds in g++ 12's optimised builds.
Bytes StyleBlob(const Bytes& body, int32_t count) {
  // The count is taken as given and not matched to the body, which lets the test build blobs whose
  // count is wrong.
  Bytes blob(4 + body.size());
  std::memcpy(blob.data(), &count, 4);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!body.empty()) std::memcpy(blob.data() + 4, body.data(), body.size());
  return blob;
}

TEST(FeatureStyleTest, TableStylesLoadWholeOrNotAtAll) {
  InstList style;
  auto cs = std::make_unique<InstCS>();
  cs->procedure = 5;
  style.Append(std::move(cs));
  auto ls = std::make_unique<InstLS>();
  ls->pstyle = 1;
  ls->width = 3;
  ls->colour = -1;  // no library: colour names read back as -1
  style.Append(std::move(ls));
  Bytes body;
  WriteInstList(style, body, nullptr);
  const Bytes good = StyleBlob(body, static_cast<int32_t>(body.size()));
  // Here the count promises one byte more than the blob holds.
  const Bytes truncated = StyleBlob(Bytes(body.begin(), body.end() - 1), static_cast<int32_t>(body.size()));
  // Here count and blob agree, so only parsing the last record can reveal the missing byte.
  const Bytes brokenRecord = StyleBlob(Bytes(body.begin(), body.end() - 1), static_cast<int32_t>(body.size() - 1));
  const Bytes negative = StyleBlob(body, -1);
  const Bytes empty = StyleBlob({}, 0);

  storage_test::TempFolder dir;
  DataSource store;
  ASSERT_TRUE(store.Create(dir.File("style.vde")));
  ASSERT_TRUE(AddRegistryRow(store, "Good", 100, nullptr, &good));
  ASSERT_TRUE(AddRegistryRow(store, "Harbour's", 100, nullptr, &good));
  ASSERT_TRUE(AddRegistryRow(store, "Truncated", 100, nullptr, &truncated));
  ASSERT_TRUE(AddRegistryRow(store, "BrokenRecord", 100, nullptr, &brokenRecord));
  ASSERT_TRUE(AddRegistryRow(store, "Negative", 100, nullptr, &negative));
  ASSERT_TRUE(AddRegistryRow(store, "Empty", 100, nullptr, &empty));
  ASSERT_TRUE(AddRegistryRow(store, "None", 100, nullptr, nullptr));
  ASSERT_TRUE(store.Open(dir.File("style.vde")));

  for (const char* name : {"Good", "Harbour's"}) {
    SCOPED_TRACE(name);
    InstList loaded;
    ASSERT_TRUE(LoadStyle(*store.FindTable(name), loaded, nullptr));
    EXPECT_TRUE(InstListEqual(loaded, style));
  }
  // An empty style and a missing blob both leave an empty list; only the return value tells them
  // apart.
  InstList loaded;
  EXPECT_TRUE(LoadStyle(*store.FindTable("Empty"), loaded, nullptr));
  EXPECT_TRUE(loaded.empty());
  for (const char* name : {"Truncated", "BrokenRecord", "Negative", "None"}) {
    SCOPED_TRACE(name);
    loaded = CopyInstList(style);  // whatever was there goes
    EXPECT_FALSE(LoadStyle(*store.FindTable(name), loaded, nullptr));
    EXPECT_TRUE(loaded.empty());
  }
}

}  // namespace
}  // namespace Velmar
