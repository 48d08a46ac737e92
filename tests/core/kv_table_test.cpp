#include "core/kv_table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <limits>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

#include "core/file_util.h"
#include "core/fixed_buffer.h"
#include "core/pending_file.h"
#include "core/sqlite_base.h"
#include "core/store_busy_wait.h"
#include "tests/support/core_storage_fixture.h"
#include "tests/support/processes_at_once.h"
#include "tests/support/store_lock_holder.h"

namespace Velmar {
namespace {

using storage_test::ReadAll;
using storage_test::ScopedEnv;
using storage_test::TempFolder;
using storage_test::WriteAll;
using testdata::LockHolder;
using Bytes = std::vector<uint8_t>;

// What the store says another process wrote since the last look
// (TakeOthersValues), as "KEY" or "KEY (mine dropped)", comma-separated.
std::string OthersValues(KvTable& store) {
  std::string text;
  for (const KvTable::OthersValue& v : store.TakeOthersValues()) {
    text += (text.empty() ? "" : ", ") + v.key + (v.mineDropped ? " (mine dropped)" : "");
  }
  return text;
}

class KvTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kv_.Open(dir_.File("kv.db"), "config")); }

  // Stores a row the setters cannot make (a NULL value, an empty key).
  void RawInsert(const std::string& values) {
    ASSERT_TRUE(kv_.Database().Exec("INSERT INTO `config`(key,val) VALUES " + values));
  }

  TempFolder dir_;
  KvTable kv_;
};

TEST_F(KvTableTest, GetTellsMissingFromEmpty) {
  KvRead read = KvRead::kFound;
  EXPECT_EQ(kv_.Get("missing", &read), "");
  EXPECT_EQ(read, KvRead::kMissing);

  ASSERT_TRUE(kv_.Set("empty", ""));
  EXPECT_EQ(kv_.Get("empty", &read), "");
  EXPECT_EQ(read, KvRead::kFound);

  RawInsert("('null', NULL)");
  EXPECT_EQ(kv_.Get("null", &read), "");
  EXPECT_EQ(read, KvRead::kFound);
}

TEST_F(KvTableTest, SetReplacesAndRefusesEmptyKeys) {
  ASSERT_TRUE(kv_.Set("Port", "COM3"));
  ASSERT_TRUE(kv_.Set("Port", "COM4"));
  EXPECT_EQ(kv_.Get("Port"), "COM4");
  EXPECT_EQ(kv_.Count(), 1);

  EXPECT_FALSE(kv_.Set("", "x"));
  EXPECT_EQ(kv_.Count(), 1);

  // Keys and values are bound, never spliced: quotes and NULs are data.
  const std::string odd = std::string("a'b\"c`d;--\0e", 12);
  ASSERT_TRUE(kv_.Set(odd, odd));
  EXPECT_EQ(kv_.Get(odd), odd);
  EXPECT_EQ(kv_.Get("a'b\"c`d;--"), "");
  ASSERT_TRUE(kv_.Set("名称", "引航员"));
  EXPECT_EQ(kv_.Get("名称"), "引航员");
}

// A whole number is taken only whole: a hand-edited "6801abc" is refused,
// never read as 6801.
TEST_F(KvTableTest, IntegersReadOnlyAWholeText) {
  struct Case {
    const char* text;
    int32_t value;
    KvRead read;
  };
  const Case cases[] = {
      {"6801", 6801, KvRead::kFound},
      {"-7", -7, KvRead::kFound},
      {"+5", 5, KvRead::kFound},
      {"007", 7, KvRead::kFound},
      {"2147483647", INT32_MAX, KvRead::kFound},
      {"-2147483648", INT32_MIN, KvRead::kFound},
      {"6801abc", 0, KvRead::kNotANumber},
      {"6801.9", 0, KvRead::kNotANumber},
      {" 6801", 0, KvRead::kNotANumber},
      {"6801 ", 0, KvRead::kNotANumber},
      {"6801\n", 0, KvRead::kNotANumber},
      {"", 0, KvRead::kNotANumber},
      {"-", 0, KvRead::kNotANumber},
      {"- 4", 0, KvRead::kNotANumber},
      {"0x1F", 0, KvRead::kNotANumber},
      {"1e3", 0, KvRead::kNotANumber},
      {"abc", 0, KvRead::kNotANumber},
      {"2147483648", 0, KvRead::kNotANumber},
      {"-99999999999", 0, KvRead::kNotANumber},
      {"99999999999999999999999", 0, KvRead::kNotANumber},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(kv_.Set("n", c.text));
    KvRead read = KvRead::kMissing;
    EXPECT_EQ(kv_.GetInt("n", &read), c.value) << c.text;
    EXPECT_EQ(read, c.read) << c.text;
  }
  RawInsert("('null', NULL)");
  KvRead read = KvRead::kFound;
  EXPECT_EQ(kv_.GetInt("null", &read), 0);
  EXPECT_EQ(read, KvRead::kNotANumber);
  EXPECT_EQ(kv_.GetInt("missing", &read), 0);
  EXPECT_EQ(read, KvRead::kMissing);
}

TEST_F(KvTableTest, FloatsReadTheLeadingDecimalNumber) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"3.5", 3.5}, {" 2.5e3x", 2500}, {"1e", 1},       {"1e+", 1}, {".5", 0.5},
      {"5.", 5},    {"-0.25", -0.25},  {"+1E-2", 0.01}, {"abc", 0}, {".", 0},
      {"inf", 0},   {"nan", 0},        {"0x10", 0},     {"1,5", 1}, {"", 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(kv_.Set("d", c.text));
    EXPECT_DOUBLE_EQ(kv_.GetDouble("d"), c.value) << c.text;
    EXPECT_FLOAT_EQ(kv_.GetFloat("d"), static_cast<float>(c.value)) << c.text;
  }
  ASSERT_TRUE(kv_.Set("d", "1e400"));
  EXPECT_EQ(kv_.GetDouble("d"), std::numeric_limits<double>::infinity());
}

TEST_F(KvTableTest, FloatSettersWriteSixDecimals) {
  ASSERT_TRUE(kv_.SetFloat("f", 0.5f));
  EXPECT_EQ(kv_.Get("f"), "0.500000");
  ASSERT_TRUE(kv_.SetDouble("d", 1234.5));
  EXPECT_EQ(kv_.Get("d"), "1234.500000");
  ASSERT_TRUE(kv_.SetDouble("d", -0.0000004));
  EXPECT_EQ(kv_.Get("d"), "-0.000000");
  ASSERT_TRUE(kv_.SetDouble("d", 121.4999996));
  EXPECT_EQ(kv_.Get("d"), "121.500000");
  EXPECT_DOUBLE_EQ(kv_.GetDouble("d"), 121.5);
}

TEST_F(KvTableTest, BooleansAreExactlyOneOrNot) {
  ASSERT_TRUE(kv_.SetBool("b", true));
  EXPECT_EQ(kv_.Get("b"), "1");
  EXPECT_TRUE(kv_.GetBool("b"));
  ASSERT_TRUE(kv_.SetBool("b", false));
  EXPECT_EQ(kv_.Get("b"), "0");
  EXPECT_FALSE(kv_.GetBool("b"));
  for (const char* text : {"true", "01", " 1", "1 ", "2", ""}) {
    ASSERT_TRUE(kv_.Set("b", text));
    EXPECT_FALSE(kv_.GetBool("b")) << text;
  }
}

TEST_F(KvTableTest, BinaryValuesAppendAndRefuseNothing) {
  const Bytes value = {0x00, 0xFF, 0x10, 0x00};
  EXPECT_FALSE(kv_.SetBinary("bin", value.data(), 0));
  EXPECT_FALSE(kv_.SetBinary("bin", nullptr, 4));
  EXPECT_FALSE(kv_.SetBinary("", value.data(), 4));
  EXPECT_EQ(kv_.Count(), 0);

  ASSERT_TRUE(kv_.SetBinary("bin", value.data(), value.size()));
  Bytes out = {0xAA};
  EXPECT_EQ(kv_.GetBinary("bin", out), 4);
  EXPECT_EQ(out, (Bytes{0xAA, 0x00, 0xFF, 0x10, 0x00}));

  EXPECT_EQ(kv_.GetBinary("missing", out), 0);
  ASSERT_TRUE(kv_.Set("empty", ""));
  EXPECT_EQ(kv_.GetBinary("empty", out), 0);
  EXPECT_EQ(out.size(), 5u);

  auto buf = kv_.GetBuffer("bin");
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(Bytes(buf->bytes().begin(), buf->bytes().end()), value);
  EXPECT_EQ(kv_.GetBuffer("missing"), nullptr);
  EXPECT_EQ(kv_.GetBuffer("empty"), nullptr);

  // Text values read as their bytes.
  ASSERT_TRUE(kv_.Set("text", "abc"));
  buf = kv_.GetBuffer("text");
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(buf->size(), 3);
}

// A value's length is known before it is read, so a caller can refuse one
// larger than it can be without holding it.
TEST_F(KvTableTest, ValuesAreMeasuredBeforeTheyAreRead) {
  ASSERT_TRUE(kv_.Database().Exec("INSERT INTO `config`(key,val) VALUES ('big', zeroblob(3145728))"));
  ASSERT_TRUE(kv_.Set("text", "abc\xC3\xA9"));
  ASSERT_TRUE(kv_.Set("empty", ""));
  RawInsert("('number', 12345), ('null', NULL)");
  const std::pair<const char*, int64_t> lengths[] = {{"big", 3145728}, {"text", 5}, {"empty", 0},
                                                     {"number", 5},    {"null", 0}, {"missing", -1}};
  for (const auto& [key, bytes] : lengths) EXPECT_EQ(kv_.ValueBytes(key), bytes) << key;

  Bytes out = {7};
  EXPECT_EQ(kv_.GetBinary("big", out, 3145727), KvTable::kValueTooLarge);
  EXPECT_EQ(out, Bytes{7});
  EXPECT_EQ(kv_.GetBinary("big", out, 3145728), 3145728);
  EXPECT_EQ(out.size(), 3145729u);
  out = {7};
  EXPECT_EQ(kv_.GetBinary("text", out, 5), 5);
  EXPECT_EQ(kv_.GetBinary("missing", out, 5), 0);
  EXPECT_EQ(kv_.GetBinary("null", out, 0), 0);
  EXPECT_EQ(out.size(), 6u);
  EXPECT_EQ(KvTable().ValueBytes("big"), -1);
  EXPECT_EQ(KvTable().GetBinary("big", out, 10), -1);
}

// A damaged value is moved into a file beside the store (in pieces: this one
// spans several), the key deleted and the move named in the log; nothing of
// it is lost, and a store whose value cannot be moved keeps it.
TEST_F(KvTableTest, ADamagedValueIsSetAsideInAFileBesideTheStore) {
  Bytes value(3 * 1048576 + 7);
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  ASSERT_TRUE(kv_.SetBinary("VELMAR.LIST", value.data(), value.size()));
  ASSERT_TRUE(kv_.Set("a/b", "text"));
  RawInsert("('number', 42)");
  const int32_t secure = kv_.Database().QueryInt("PRAGMA secure_delete");
  const std::string store = dir_.File("kv.db");
  const struct {
    const char* key;
    Bytes kept;
    const char* fileKey;  // the key as the file name has it
  } cases[] = {
      {"VELMAR.LIST", value, "VELMAR.LIST"},
      {"a/b", Bytes{'t', 'e', 'x', 't'}, "a_b"},
      {"number", Bytes{'4', '2'}, "number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    testing::internal::CaptureStderr();
    const std::string kept = kv_.SetValueAside(c.key, "the test value", "it does not parse");
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string prefix = store + "." + c.fileKey + ".damaged-";
    ASSERT_EQ(kept.rfind(prefix, 0), 0u) << kept;
    EXPECT_EQ(ReadAll(kept), c.kept);
    KvRead read = KvRead::kFound;
    kv_.Get(c.key, &read);
    EXPECT_EQ(read, KvRead::kMissing);
    EXPECT_NE(log.find("the test value (key " + std::string(c.key) + " in " + store +
                       ") was damaged (it does not parse) and was moved aside to " + kept),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(kv_.Database().QueryInt("PRAGMA secure_delete"), secure);

  // A file that cannot be written: the key keeps its value.
  ASSERT_TRUE(kv_.Set("kept", "value"));
  std::string why;
  EXPECT_FALSE(kv_.MoveValueToFile("kept", dir_.File("no/such/folder/kept"), why));
  EXPECT_NE(why.find("cannot create " + dir_.File("no/such/folder/kept.new")), std::string::npos) << why;
  EXPECT_EQ(kv_.Get("kept"), "value");
  EXPECT_FALSE(kv_.MoveValueToFile("missing", dir_.File("missing"), why));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("missing")));
  testing::internal::CaptureStderr();
  EXPECT_EQ(KvTable().SetValueAside("kept", "the test value", "damaged"), "");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("could not be moved aside"), std::string::npos) << log;
}

TEST_F(KvTableTest, RemoveAndContains) {
  ASSERT_TRUE(kv_.Set("k", "v"));
  RawInsert("('null', NULL)");
  bool hasValue = false;
  EXPECT_TRUE(kv_.Contains("k", hasValue));
  EXPECT_TRUE(hasValue);
  EXPECT_TRUE(kv_.Contains("null", hasValue));
  EXPECT_FALSE(hasValue);
  EXPECT_TRUE(kv_.Contains("missing", hasValue));
  EXPECT_FALSE(hasValue);
  EXPECT_FALSE(kv_.Contains("", hasValue));

  EXPECT_TRUE(kv_.Remove("k"));
  EXPECT_TRUE(kv_.Remove("k"));  // no row is still success
  EXPECT_FALSE(kv_.Remove(""));
  EXPECT_EQ(kv_.Count(), 1);
}

TEST_F(KvTableTest, RemoveByPrefixTakesTheSmallestKeysFirst) {
  ASSERT_TRUE(kv_.Database().Exec("begin"));
  for (int i = 0; i < 150; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "tile:%03d", 149 - i);
    ASSERT_TRUE(kv_.Set(key, "x"));
  }
  ASSERT_TRUE(kv_.Set("other", "x"));
  ASSERT_TRUE(kv_.Database().Exec("commit"));

  ASSERT_TRUE(kv_.RemoveByPrefix("tile:", 100));
  EXPECT_EQ(kv_.Count(), 51);
  KvRead read = KvRead::kFound;
  kv_.Get("tile:099", &read);
  EXPECT_EQ(read, KvRead::kMissing);
  kv_.Get("tile:100", &read);
  EXPECT_EQ(read, KvRead::kFound);

  ASSERT_TRUE(kv_.RemoveByPrefix("tile:", 0));
  EXPECT_EQ(kv_.Count(), 1);
  ASSERT_TRUE(kv_.RemoveByPrefix("", 0));
  EXPECT_EQ(kv_.Count(), 0);
}

TEST_F(KvTableTest, PrefixesMatchAsSqlLikeDoes) {
  for (const char* key : {"Route.1", "ROUTE.2", "routeX", "Rout_e", "plan"}) ASSERT_TRUE(kv_.Set(key, "v"));
  std::set<std::string> keys;
  ASSERT_TRUE(kv_.KeysWithPrefix("route.", keys, 0));
  EXPECT_EQ(keys, (std::set<std::string>{"ROUTE.2", "Route.1"}));

  keys.clear();
  ASSERT_TRUE(kv_.KeysWithPrefix("rout_", keys, 0));  // '_' is any one character
  EXPECT_EQ(keys, (std::set<std::string>{"ROUTE.2", "Rout_e", "Route.1", "routeX"}));

  keys = {"kept"};
  ASSERT_TRUE(kv_.KeysWithPrefix("", keys, 2));  // added to, the two smallest keys
  EXPECT_EQ(keys, (std::set<std::string>{"ROUTE.2", "Rout_e", "kept"}));

  keys.clear();
  EXPECT_TRUE(kv_.KeysWithPrefix("none", keys, 0));
  EXPECT_TRUE(keys.empty());
}

TEST_F(KvTableTest, IdSetsAreStoredInTheirVarintForm) {
  for (int64_t id : {1, -1, 0, 1}) ASSERT_TRUE(kv_.AddToIdSet("marks", id));
  Bytes stored;
  ASSERT_EQ(kv_.GetBinary("marks", stored), 4);
  EXPECT_EQ(stored, (Bytes{0x03, 0x01, 0x00, 0x02}));

  std::set<int64_t> ids = {99};
  ASSERT_TRUE(kv_.GetIdSet("marks", ids));
  EXPECT_EQ(ids, (std::set<int64_t>{-1, 0, 1, 99}));

  EXPECT_FALSE(kv_.RemoveFromIdSet("marks", 5));
  EXPECT_FALSE(kv_.RemoveFromIdSet("missing", 5));
  ASSERT_TRUE(kv_.RemoveFromIdSet("marks", 0));
  for (int64_t id : {-1, 1}) ASSERT_TRUE(kv_.RemoveFromIdSet("marks", id));
  KvRead read = KvRead::kFound;
  kv_.Get("marks", &read);
  EXPECT_EQ(read, KvRead::kMissing);  // the last id took the key with it

  // An undecodable value counts as empty when adding, and fails a read.
  ASSERT_TRUE(kv_.Set("bad", std::string("\x02\x02\x02", 3)));
  ids.clear();
  EXPECT_FALSE(kv_.GetIdSet("bad", ids));
  ASSERT_TRUE(kv_.AddToIdSet("bad", 7));
  ASSERT_TRUE(kv_.GetIdSet("bad", ids));
  EXPECT_EQ(ids, (std::set<int64_t>{7}));
}

TEST_F(KvTableTest, IdSetsWithPrefixStopsAtTheIdLimit) {
  for (int64_t id : {10, 11, 12}) ASSERT_TRUE(kv_.AddToIdSet("grp.a", id));
  for (int64_t id : {4, 3, 2, 1}) ASSERT_TRUE(kv_.AddToIdSet("grp.b", id));
  ASSERT_TRUE(kv_.AddToIdSet("grp.c", 100));
  ASSERT_TRUE(kv_.Set("grp.0", "not a set"));
  ASSERT_TRUE(kv_.AddToIdSet("other", 1));

  std::map<std::string, std::set<int64_t>> sets;
  ASSERT_TRUE(kv_.IdSetsWithPrefix("grp.", sets, 5));
  EXPECT_EQ(sets, (std::map<std::string, std::set<int64_t>>{{"grp.a", {10, 11, 12}}, {"grp.b", {1, 2}}}));

  sets.clear();
  ASSERT_TRUE(kv_.IdSetsWithPrefix("grp.", sets, 0));
  EXPECT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets["grp.c"], (std::set<int64_t>{100}));
}

TEST_F(KvTableTest, ForEachSkipsEmptyRows) {
  ASSERT_TRUE(kv_.Set("a", "1"));
  const Bytes blob = {0, 1, 2};
  ASSERT_TRUE(kv_.SetBinary("b", blob.data(), blob.size()));
  ASSERT_TRUE(kv_.Set("empty", ""));
  RawInsert("('', 'no key'), ('null', NULL)");

  std::map<std::string, Bytes> seen;
  ASSERT_TRUE(kv_.ForEach([&](const std::string& key, std::shared_ptr<FixedBuffer> value) {
    seen[key] = Bytes(value->bytes().begin(), value->bytes().end());
  }));
  EXPECT_EQ(seen, (std::map<std::string, Bytes>{{"a", {'1'}}, {"b", blob}}));
  EXPECT_FALSE(kv_.ForEach(nullptr));
}

TEST_F(KvTableTest, SharedTablesUseOneConnection) {
  KvTable cache = kv_.OpenShared("tiles");
  ASSERT_TRUE(cache.IsOpen());
  EXPECT_EQ(&cache.Database(), &kv_.Database());
  ASSERT_TRUE(cache.Set("k", "tile"));
  ASSERT_TRUE(kv_.Set("k", "setting"));
  EXPECT_EQ(cache.Get("k"), "tile");

  // A transaction on the connection spans both tables.
  ASSERT_TRUE(kv_.Database().Exec("begin"));
  ASSERT_TRUE(cache.Set("k", "changed"));
  ASSERT_TRUE(kv_.Database().Exec("rollback"));
  EXPECT_EQ(cache.Get("k"), "tile");

  // The connection outlives the table that opened it.
  kv_ = KvTable();
  EXPECT_EQ(cache.Get("k"), "tile");
  EXPECT_FALSE(kv_.OpenShared("x").IsOpen());
  EXPECT_FALSE(cache.OpenShared("").IsOpen());
  EXPECT_FALSE(cache.OpenShared("bad`name").IsOpen());
}

TEST_F(KvTableTest, ClosedTableFailsEverything) {
  KvTable closed;
  KvRead read = KvRead::kFound;
  EXPECT_EQ(closed.Get("k", &read), "");
  EXPECT_EQ(read, KvRead::kFailed);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(closed.GetBinary("k", bytes), -1);
  EXPECT_FALSE(closed.Set("k", "v"));
  EXPECT_EQ(closed.Count(), -1);
  EXPECT_FALSE(closed.AddToIdSet("k", 1));
  EXPECT_FALSE(closed.RemoveByPrefix("", 0));
  std::set<std::string> keys;
  EXPECT_FALSE(closed.KeysWithPrefix("", keys, 0));
  // The stand-in connection lets a caller run a transaction without a test.
  EXPECT_FALSE(closed.Database().Exec("begin"));
  EXPECT_FALSE(closed.Database().Exec("commit"));
}

TEST(KvTableOpenTest, SecondOpenFindsTheTableAndItsRows) {
  TempFolder dir;
  const std::string path = dir.File("settings.db");
  {
    KvTable kv;
    ASSERT_TRUE(kv.Open(path, "config"));
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_TRUE(kv.Set("Baud", "4800"));
  }
  KvTable kv;
  ASSERT_TRUE(kv.Open(path, "CONFIG"));  // the table test ignores letter case
  EXPECT_EQ(kv.GetInt("Baud"), 4800);
  EXPECT_EQ(kv.Count(), 1);
  EXPECT_EQ(kv.Database().QueryInt("SELECT count(*) FROM sqlite_master WHERE type='table'"), 1);
}

// A store in memory (the fuzz targets') leaves no file named ":memory:" in
// the current folder.
TEST(KvTableOpenTest, AStoreInMemoryMakesNoFile) {
  TempFolder dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    KvTable kv;
    ASSERT_TRUE(kv.Open(std::string(SqliteBase::kInMemory), "config"));
    ASSERT_TRUE(kv.Set("Baud", "4800"));
    EXPECT_EQ(kv.GetInt("Baud"), 4800);
  }
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The program and a tool may open one data folder at once: a store another
// connection is writing is waited for, not reported as unusable.
TEST(KvTableOpenTest, WaitsForAStoreAnotherConnectionIsWriting) {
  TempFolder dir;
  const std::string path = dir.File("settings.db");
  KvTable writer;
  ASSERT_TRUE(writer.Open(path, "config"));
  ASSERT_TRUE(writer.Database().Exec("BEGIN EXCLUSIVE"));
  std::thread release([&writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    writer.Database().Exec("COMMIT");
  });
  KvTable second;
  std::string reason;
  const bool opened = second.Open(path, "config", &reason);
  const bool set = opened && second.Set("Baud", "4800");
  release.join();
  EXPECT_TRUE(opened) << reason;
  EXPECT_TRUE(set);
  EXPECT_EQ(writer.GetInt("Baud"), 4800);

  // Held past the wait, as a sqlite3 shell holds it while it writes: said
  // as busy, never as a file that cannot be a store.
  ASSERT_TRUE(writer.Database().Exec("BEGIN EXCLUSIVE"));
  bool held = false;
  KvTable third;
  EXPECT_FALSE(third.Open(path, "config", &reason, &held));
  writer.Database().Exec("COMMIT");
  EXPECT_TRUE(held);
  // How long the open waited in all, as counted: two statements met the
  // lock, each waiting the store's 3 s.
  EXPECT_EQ(reason, "The store " + path + " is busy: another process has held it for 6 s; try again once it is done.");
  // A file that is no store keeps its own words.
  WriteAll(dir.File("notes.txt"), Bytes(8192, 0x5A));
  EXPECT_FALSE(third.Open(dir.File("notes.txt"), "config", &reason, &held));
  EXPECT_FALSE(held);
  EXPECT_NE(reason.find("cannot be used as a store"), std::string::npos) << reason;
}

// The one busy sentence says how long the wait really was, to the tenth
// of a second under a minute, and SQLite's words when there are any.
TEST(StoreBusySentenceTest, SaysTheWaitAsItWas) {
  const struct {
    int64_t waitedMs;
    const char* said;
  } cases[] = {
      {0, "0 ms"}, {850, "850 ms"}, {2950, "3 s"}, {3000, "3 s"}, {12549, "12.5 s"}, {30020, "30 s"}, {59960, "60 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(WaitedText(c.waitedMs), c.said) << c.waitedMs;
  EXPECT_EQ(StoreBusySentence("the settings store /h/.velmar.cfg", 12549, "database is locked",
                              "the cell was not added, nothing was changed: try again once it is done"),
            "the settings store /h/.velmar.cfg is busy: another process has held it for 12.5 s (database is locked); "
            "the cell was not added, nothing was changed: try again once it is done");
  EXPECT_EQ(StoreBusySentence("/h/data/", 30000, "", "try again once it is done", "another converter"),
            "/h/data/ is busy: another converter has held it for 30 s; try again once it is done");
  EXPECT_TRUE(StoreHeldByAnother(SQLITE_BUSY_SNAPSHOT));
  EXPECT_TRUE(StoreHeldByAnother(SQLITE_LOCKED_SHAREDCACHE));
  EXPECT_FALSE(StoreHeldByAnother(SQLITE_IOERR_LOCK));
  EXPECT_FALSE(StoreHeldByAnother(SQLITE_FULL));
}

// Starts that race on a new home: every process that opens the missing
// settings store at the same moment ends on the one store, with no note, and
// nothing is set aside as "empty" because it appeared between two looks.
TEST(KvTableOpenTest, ProcessesOpeningANewStoreAtOnceShareIt) {
  constexpr int kProcesses = 4;
  for (int round = 0; round < 30; ++round) {
    TempFolder dir;
    const std::string path = dir.File(".velmar.cfg");
    const std::vector<int> failed = testdata::RunProcessesAtOnce(kProcesses, [&path](int i) {
      const SettingsOpenResult opened = OpenSettingsStoreAt(path);
      if (!opened.note.empty()) std::fprintf(stderr, "process %d: %s\n", i, opened.note.c_str());
      const bool set = opened.opened && opened.note.empty() && SettingsStore().Set("Key" + std::to_string(i), "1");
      // As a program ends: a write another start held off is made now.
      CloseSettingsStore();
      return set;
    });
    EXPECT_TRUE(failed.empty()) << "round " << round << ": " << failed.size() << " processes failed";
    KvTable check;
    ASSERT_TRUE(check.Open(path, "config"));
    EXPECT_EQ(check.Count(), kProcesses) << "round " << round;
    const auto entries = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    EXPECT_EQ(entries, 1) << "round " << round << ": only the store, nothing set aside or left over";
  }
}

// A run killed while it placed a new store left it under its temporary
// name: the next open in the folder deletes it, and says so, once its run
// has ended, never one of a run still there.
TEST(KvTableOpenTest, NewStoresLeftByRunsThatEndedAreDeleted) {
  TempFolder dir;
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  const std::string ended = dir.File(".new-store-" + std::to_string(child) + "_9-0");
  const std::string older = dir.File(".new-store-" + std::to_string(child) + "-3-journal");
  const std::string live = dir.File(".new-store-" + RunMark() + "-99");
  for (const std::string& p : {ended, older, live}) WriteAll(p, Bytes{'x'});
  testing::internal::CaptureStderr();
  KvTable kv;
  ASSERT_TRUE(kv.Open(dir.File(".velmar.cfg"), "config"));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(std::filesystem::exists(ended));
  EXPECT_FALSE(std::filesystem::exists(older));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_NE(log.find(ended + " deleted: a run that ended left this new store unplaced"), std::string::npos) << log;
}

TEST(KvTableOpenTest, FailsClearlyAndKeepsWhatIsThere) {
  TempFolder dir;
  KvTable kv;
  EXPECT_FALSE(kv.Open("", "config"));
  EXPECT_FALSE(kv.Open(dir.File("a.db"), ""));
  EXPECT_FALSE(kv.Open(dir.File("a.db"), "bad`name"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.db")));

  EXPECT_FALSE(kv.Open(dir.File("missing/a.db"), "config"));
  EXPECT_FALSE(kv.IsOpen());

  // A user's file that is not a database is never changed or removed.
  for (const Bytes& content : {Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, Bytes(8192, 0x5A)}) {
    const std::string path = dir.File("notes.txt");
    WriteAll(path, content);
    EXPECT_FALSE(kv.Open(path, "config"));
    EXPECT_FALSE(kv.IsOpen());
    EXPECT_EQ(ReadAll(path), content);
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  }

  // A failed re-open leaves the table closed, not on its old file.
  ASSERT_TRUE(kv.Open(dir.File("good.db"), "config"));
  EXPECT_FALSE(kv.Open(dir.File("missing/a.db"), "config"));
  EXPECT_FALSE(kv.IsOpen());
}

// The window's writes never wait on another process: a write the other
// holds off is kept, read back as written, and made once the store is free;
// one that never could be is named.
TEST(SettingsStoreTest, WritesAnotherProcessHoldsOffAreKeptUntilItIsFree) {
  TempFolder home;
  const std::string path = home.File(".velmar.cfg");
  ASSERT_TRUE(OpenSettingsStoreAt(path).opened);
  KvTable& store = SettingsStore();
  ASSERT_TRUE(store.Set("Gone", "1"));
  const std::string self = std::string(program_invocation_short_name) + ": ";
  const Bytes session = {0, 1, 2, 0xFF};
  {
    LockHolder holder(path, "BEGIN IMMEDIATE");
    ASSERT_TRUE(holder.held());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(store.Set("PannelSetting", "{}"));
    EXPECT_TRUE(store.SetBinary("Velmar.Shoal", session.data(), session.size()));
    EXPECT_TRUE(store.SetDouble("ChartScale", 5000));
    EXPECT_TRUE(store.Remove("Gone"));
    EXPECT_TRUE(store.Set("PannelSetting", "{\"version\":2}"));  // the newest is kept

    // This process reads what it wrote; another finds the file as it was.
    EXPECT_EQ(store.Get("PannelSetting"), "{\"version\":2}");
    EXPECT_EQ(store.GetDouble("ChartScale"), 5000);
    Bytes read;
    EXPECT_EQ(store.GetBinary("Velmar.Shoal", read), 4);
    EXPECT_EQ(read, session);
    ASSERT_NE(store.GetBuffer("Velmar.Shoal"), nullptr);
    EXPECT_EQ(store.ValueBytes("Velmar.Shoal"), 4);
    KvRead found = KvRead::kFound;
    EXPECT_EQ(store.Get("Gone", &found), "");
    EXPECT_EQ(found, KvRead::kMissing);
    bool hasValue = true;
    EXPECT_TRUE(store.Contains("Gone", hasValue));
    EXPECT_FALSE(hasValue);
    KvTable other;
    ASSERT_TRUE(other.Open(path, "config"));
    EXPECT_EQ(other.Get("PannelSetting", &found), "");
    EXPECT_EQ(found, KvRead::kMissing);
    EXPECT_EQ(other.Get("Gone"), "1");

    EXPECT_EQ(store.WriteKept(0), 4u) << "still held";
    ASSERT_TRUE(holder.Release());
    EXPECT_EQ(store.WriteKept(0), 0u);
    EXPECT_EQ(other.Get("PannelSetting"), "{\"version\":2}");
    EXPECT_EQ(other.GetDouble("ChartScale"), 5000);
    EXPECT_EQ(other.GetBinary("Velmar.Shoal", read), 4);
    EXPECT_EQ(other.Get("Gone", &found), "");
    EXPECT_EQ(found, KvRead::kMissing);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              self + "the settings store " + path +
                  " is held: another process holds it, so what is written to it meanwhile "
                  "(\"PannelSetting\" first) is kept and written once it is free\n" +
                  self + "the settings store " + path +
                  " is free again: what was kept for it is written (\"ChartScale\", \"Gone\", \"PannelSetting\", "
                  "\"Velmar.Shoal\")\n");
  }
  {
    // Still held at the end, here by a reader in a transaction (this one's
    // commit cannot take the file): named, not said to be stored.
    LockHolder holder(path, "BEGIN", -1, "SELECT count(*) FROM config");
    ASSERT_TRUE(holder.held());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(store.Set("FontScale", "0.9"));
    store.WriteKeptOrSayLost(0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        log.find(self + "the settings store " + path +
                 " could not be written (another process holds it): the changes to \"FontScale\" are not stored\n"),
        std::string::npos)
        << log;
    KvRead found = KvRead::kFound;
    EXPECT_EQ(store.Get("FontScale", &found), "");
    EXPECT_EQ(found, KvRead::kMissing);
  }
  CloseSettingsStore();
}

// What the other process does to a key while this one's write of it is
// kept: a key that still holds what it held then takes the kept write; one
// the other wrote meanwhile (a new value, deleted, made) keeps the other's
// value, which this process reads from then on, and the log names the key
// once; one that holds the kept value already is not said. Held against
// readers too, where what this process last read or wrote is the measure:
// what another process wrote while the store was free, before the write was
// kept, is followed (FollowOthersWrites, as the engine's tick does) and is
// no "meanwhile".
TEST(SettingsStoreTest, AKeptWriteNeverOverwritesWhatAnotherProcessWroteMeanwhile) {
  using Value = std::optional<std::string>;
  const struct {
    const char* name;
    Value initial;      // the key before (nullopt: no row)
    const char* begin;  // the other's lock
    const char* other;  // what the other writes under it ("": nothing)
    Value mine;         // this program's write, kept (nullopt: Remove)
    Value stored;       // the file's value at the end (nullopt: no row)
    bool said;          // the newer value said
    const char* before = "";  // what the other wrote while the store was free, before its lock
  } cases[] = {
      {"another wrote the key while free, then held against readers", "20000", "BEGIN EXCLUSIVE", "", "25000", "25000",
       false, "UPDATE config SET val='30000' WHERE key='ChartScale'"},
      {"another wrote the key while free, then held it and wrote it again", "20000", "BEGIN EXCLUSIVE",
       "UPDATE config SET val='77777' WHERE key='ChartScale'", "25000", "77777", true,
       "UPDATE config SET val='30000' WHERE key='ChartScale'"},
      {"another wrote a newer value", "20000", "BEGIN IMMEDIATE",
       "UPDATE config SET val='77777' WHERE key='ChartScale'", "25000", "77777", true},
      {"another deleted the key", "20000", "BEGIN IMMEDIATE", "DELETE FROM config WHERE key='ChartScale'", "25000",
       std::nullopt, true},
      {"another made the key that had no row", std::nullopt, "BEGIN IMMEDIATE",
       "INSERT INTO config(key,val) VALUES('ChartScale','77777')", "25000", "77777", true},
      {"another wrote the same value", "20000", "BEGIN IMMEDIATE",
       "UPDATE config SET val='25000' WHERE key='ChartScale'", "25000", "25000", false},
      {"another wrote another key", "20000", "BEGIN IMMEDIATE", "INSERT INTO config(key,val) VALUES('FontScale','0.9')",
       "25000", "25000", false},
      {"a kept removal of a key another changed", "20000", "BEGIN IMMEDIATE",
       "UPDATE config SET val='77777' WHERE key='ChartScale'", std::nullopt, "77777", true},
      {"a kept removal of an untouched key", "20000", "BEGIN IMMEDIATE", "", std::nullopt, std::nullopt, false},
      {"held against readers, another wrote a newer value", "20000", "BEGIN EXCLUSIVE",
       "UPDATE config SET val='77777' WHERE key='ChartScale'", "25000", "77777", true},
      {"held against readers, the key untouched", "20000", "BEGIN EXCLUSIVE", "", "25000", "25000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder home;
    const std::string path = home.File(".velmar.cfg");
    ASSERT_TRUE(OpenSettingsStoreAt(path).opened);
    KvTable& store = SettingsStore();
    if (c.initial) {
      ASSERT_TRUE(store.Set("ChartScale", *c.initial));
    }
    if (*c.before != '\0') {
      SqliteBase before;
      ASSERT_TRUE(before.Open(path));
      ASSERT_TRUE(before.Exec(c.before));
      store.FollowOthersWrites();
      EXPECT_EQ(OthersValues(store), "ChartScale") << "followed: another process's value";
    }
    LockHolder holder(path, c.begin, -1, c.other);
    ASSERT_TRUE(holder.held());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(c.mine ? store.Set("ChartScale", *c.mine) : store.Remove("ChartScale"));
    EXPECT_TRUE(store.Set("PannelSetting", "{}"));  // kept beside it, untouched by the other
    EXPECT_EQ(store.Get("ChartScale"), c.mine.value_or("")) << "read back as written while kept";
    EXPECT_EQ(store.WriteKept(0), 2u) << "still held";
    EXPECT_EQ(OthersValues(store), "") << "nothing decided while held";
    ASSERT_TRUE(holder.Release());
    EXPECT_EQ(store.WriteKept(0), 0u);
    // The one place that says which value stands: a dropped write is
    // this program's change that did not stand.
    EXPECT_EQ(OthersValues(store), c.said ? "ChartScale (mine dropped)" : "");
    store.FollowOthersWrites();
    EXPECT_EQ(OthersValues(store), "") << "said once";
    const std::string log = testing::internal::GetCapturedStderr();
    KvRead read = KvRead::kFailed;
    EXPECT_EQ(store.Get("ChartScale", &read), c.stored.value_or(""));
    EXPECT_EQ(read, c.stored ? KvRead::kFound : KvRead::kMissing);
    KvTable other;
    ASSERT_TRUE(other.Open(path, "config"));
    EXPECT_EQ(other.Get("ChartScale", &read), c.stored.value_or(""));
    EXPECT_EQ(read, c.stored ? KvRead::kFound : KvRead::kMissing);
    const std::string said = "the settings store " + path +
                             ": \"ChartScale\" was written by another process meanwhile (while this program's write "
                             "of it was kept): its value is kept, this program's is dropped\n";
    const size_t at = log.find(said);
    EXPECT_EQ(at != std::string::npos, c.said) << log;
    if (at != std::string::npos) {
      EXPECT_EQ(log.find(said, at + 1), std::string::npos) << "said once: " << log;
    }
    // What was written is named as such; a dropped key is not.
    const std::string written = std::string(c.said ? "" : "\"ChartScale\", ") + "\"PannelSetting\")\n";
    EXPECT_NE(log.find(" is free again: what was kept for it is written (" + written), std::string::npos) << log;
    EXPECT_EQ(other.Get("PannelSetting"), "{}");
    CloseSettingsStore();
  }
}

// The other process taking and letting go of the lock while this one
// writes, many times over: every key ends on its newest value, nothing lost.
TEST(SettingsStoreTest, KeptWritesEndOnTheNewestValueWhateverTheOtherHolds) {
  TempFolder home;
  const std::string path = home.File(".velmar.cfg");
  ASSERT_TRUE(OpenSettingsStoreAt(path).opened);
  CloseSettingsStore();
  const std::vector<int> failed = testdata::RunProcessesAtOnce(2, [&path](int i) {
    if (i == 0) {
      SqliteBase db;
      if (!db.Open(path)) return false;
      for (int round = 0; round < 40; ++round) {
        // The writer may keep the lock past this one's wait on a loaded
        // machine; taking it again is all this side is for.
        int tries = 0;
        while (!db.Exec("BEGIN IMMEDIATE")) {
          if (++tries == 10) return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 7 * 5));
        if (!db.Exec("COMMIT")) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 * 4));
      }
      return true;
    }
    if (!OpenSettingsStoreAt(path).opened) return false;
    for (int n = 0; n < 400; ++n) {
      if (!SettingsStore().Set("Key" + std::to_string(n % 20), std::to_string(n))) return false;
      if (n % 10 == 0) SettingsStore().WriteKept(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CloseSettingsStore();
    return true;
  });
  EXPECT_TRUE(failed.empty());
  KvTable check;
  ASSERT_TRUE(check.Open(path, "config"));
  for (int k = 0; k < 20; ++k) EXPECT_EQ(check.GetInt("Key" + std::to_string(k)), 380 + k) << k;
}

// A plain write, the store free, is made against what this process last
// read or wrote of the key: a value another process wrote since stays
// (said once a key), unless this process has followed it (the tick's
// FollowOthersWrites); a key never read is written whatever it holds, and
// one holding the value already takes the write as made. The newer value is
// what this process knows from then on: its next write is made.
TEST(SettingsStoreTest, APlainWriteKeepsWhatAnotherProcessWroteSinceItWasRead) {
  const struct {
    const char* name;
    const char* other;  // what the other process writes after this one read the key
    bool read;          // this process read the key first
    bool followed;      // FollowOthersWrites ran between the other's write and this one's
    const char* stored;
    bool said;
  } cases[] = {
      {"written since it was read", "77777", true, false, "77777", true},
      {"written, then followed", "77777", true, true, "25000", false},
      {"never read", "77777", false, false, "25000", false},
      {"written to this value already", "25000", true, false, "25000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder home;
    const std::string path = home.File(".velmar.cfg");
    {
      KvTable first;
      ASSERT_TRUE(first.Open(path, "config"));
      ASSERT_TRUE(first.Set("ChartScale", "20000"));
    }
    ASSERT_TRUE(OpenSettingsStoreAt(path).opened);
    KvTable& store = SettingsStore();
    if (c.read) {
      EXPECT_EQ(store.Get("ChartScale"), "20000");
    }
    KvTable other;
    ASSERT_TRUE(other.Open(path, "config"));
    ASSERT_TRUE(other.Set("ChartScale", c.other));
    if (c.followed) store.FollowOthersWrites();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(store.Set("ChartScale", "25000"));
    const std::string log = testing::internal::GetCapturedStderr();
    // Followed: another's value the program takes up; a write that gave way:
    // this program's change that did not stand.
    EXPECT_EQ(OthersValues(store), c.said ? "ChartScale (mine dropped)" : c.followed ? "ChartScale" : "");
    EXPECT_EQ(other.Get("ChartScale"), c.stored);
    EXPECT_EQ(store.Get("ChartScale"), c.stored) << "this process reads the file's value";
    const std::string said = "the settings store " + path +
                             ": \"ChartScale\" was written by another process since this program read it: its value "
                             "is kept, this program's is not written\n";
    EXPECT_EQ(log.find(said) != std::string::npos, c.said) << log;
    EXPECT_EQ(log.find(said), log.rfind(said)) << "said once: " << log;
    EXPECT_EQ(store.WriteKept(0), 0u) << "nothing kept";
    EXPECT_TRUE(store.Set("ChartScale", "26000"));
    EXPECT_EQ(other.Get("ChartScale"), "26000");
    CloseSettingsStore();
  }
}

// The window's thread never waits on the settings store: KvTable's own
// paths there go on at once (a write kept, a read busy), and in the test
// build a statement of that thread that would wait (a path not written to
// go on without waiting) ends the process, naming the store.
TEST(SettingsStoreTest, TheWindowsThreadNeverWaitsOnTheStore) {
  TempFolder home;
  const std::string path = home.File(".velmar.cfg");
  ASSERT_TRUE(OpenSettingsStoreAt(path).opened);
  KvTable& store = SettingsStore();
  ASSERT_TRUE(store.Set("FontScale", "1.0"));
  store.NeverWaitOnThisThread();
  {
    LockHolder holder(path, "BEGIN EXCLUSIVE");
    ASSERT_TRUE(holder.held());
    testing::internal::CaptureStderr();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(store.Set("FontScale", "0.9"));
    KvRead read = KvRead::kFound;
    store.Get("ComPort", &read);
    EXPECT_EQ(read, KvRead::kBusy);
    EXPECT_EQ(store.WriteKept(0), 1u);
    store.FollowOthersWrites();
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    testing::internal::GetCapturedStderr();
    EXPECT_LT(tookMs, 500) << "no wait on the window's thread";
    // Another thread still waits, as the store's own limit says.
    std::thread worker([&] {
      SqliteBase& db = store.Database();
      const auto start = std::chrono::steady_clock::now();
      BusyWaitLimit limit(db.Wait(), 200);
      EXPECT_FALSE(db.Exec("begin immediate"));
      EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
                190);
    });
    worker.join();
#ifndef NDEBUG
    EXPECT_DEATH(store.Database().Exec("begin immediate"),
                 "a statement of the window's thread would have waited for .*\\.velmar\\.cfg, which another "
                 "process holds: the window must not wait");
#endif
    EXPECT_TRUE(holder.Release());
  }
  // The end waits again, a few seconds at most: the kept write is made.
  CloseSettingsStore();
  KvTable check;
  ASSERT_TRUE(check.Open(path, "config"));
  EXPECT_EQ(check.Get("FontScale"), "0.9");
}

// A start on a store another process holds whole (BEGIN EXCLUSIVE) waits,
// bounded, and says so once it has waited a second.
TEST(SettingsStoreTest, AStartThatWaitsOnAHeldStoreSaysSo) {
  TempFolder home;
  const std::string path = home.File(".velmar.cfg");
  ASSERT_TRUE(OpenSettingsStoreAt(path).opened);
  ASSERT_TRUE(SettingsStore().Set("ComPort", "3"));
  CloseSettingsStore();
  LockHolder holder(path, "BEGIN EXCLUSIVE", 1500);
  ASSERT_TRUE(holder.held());
  testing::internal::CaptureStderr();
  const SettingsOpenResult opened = OpenSettingsStoreAt(path);
  const int32_t port = SettingsStore().GetInt("ComPort");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(opened.opened) << opened.note;
  EXPECT_EQ(port, 3);
  EXPECT_EQ(log, std::string(program_invocation_short_name) + ": the settings store " + path +
                     " is held by another process: " + program_invocation_short_name +
                     " waits for it, at most 3 s at a time\n");
  EXPECT_TRUE(holder.Release());

  // Once the window runs its reads never wait: one the other's lock holds
  // off is busy at once (asked again at a later tick), never a missing key;
  // what this run wrote and kept is read as ever; a version that cannot be
  // read is none.
  SettingsStore().NeverWaitOnThisThread();
  ASSERT_TRUE(SettingsStore().Set("Velmar.Shoal", "session"));
  const int32_t version = SettingsStore().DataVersion().value_or(-1);
  {
    LockHolder readersHeld(path, "BEGIN EXCLUSIVE");
    ASSERT_TRUE(readersHeld.held());
    testing::internal::CaptureStderr();
    KvRead read = KvRead::kFound;
    EXPECT_EQ(SettingsStore().GetInt("ComPort", &read), 0);
    EXPECT_EQ(read, KvRead::kBusy);
    Bytes bytes;
    EXPECT_EQ(SettingsStore().GetBinary("Velmar.Shoal", bytes), KvTable::kReadBusy);
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(SettingsStore().DataVersion().has_value());
    EXPECT_TRUE(SettingsStore().Set("FontScale", "0.9"));
    EXPECT_EQ(SettingsStore().Get("FontScale", &read), "0.9");
    EXPECT_EQ(read, KvRead::kFound);
    for (int tick = 0; tick < 30; ++tick) SettingsStore().Get("ComPort");
    const std::string waited = testing::internal::GetCapturedStderr();
    EXPECT_EQ(waited.find(" waits for it"), std::string::npos) << waited;
    EXPECT_TRUE(readersHeld.Release());
  }
  KvRead read = KvRead::kBusy;
  EXPECT_EQ(SettingsStore().GetInt("ComPort", &read), 3);
  EXPECT_EQ(read, KvRead::kFound);
  EXPECT_EQ(SettingsStore().DataVersion().value_or(version), version) << "the other wrote nothing";
  EXPECT_EQ(SettingsStore().WriteKept(0), 0u);
  CloseSettingsStore();
}

TEST(SettingsStoreTest, OpensTheConfigTableInTheConfigurationFolder) {
  TempFolder home;
  ScopedEnv env("PELORIN_HOME", home.path());
  const SettingsOpenResult opened = OpenSettingsStore();
  ASSERT_TRUE(opened.opened) << opened.note;
  EXPECT_EQ(opened.note, "");
  ASSERT_TRUE(SettingsStore().IsOpen());
  EXPECT_EQ(SettingsStore().TableName(), "config");
  EXPECT_EQ(SettingsStore().Database().path(), ConfigFolder() + ".velmar.cfg");
  ASSERT_TRUE(SettingsStore().Set("VELMAR.WSNM", "space"));
  CloseSettingsStore();
  EXPECT_FALSE(SettingsStore().IsOpen());

  KvTable check;
  ASSERT_TRUE(check.Open(home.File(".velmar.cfg"), "config"));
  EXPECT_EQ(check.Get("VELMAR.WSNM"), "space");
}

// Sixty settings spread over several pages, then the pages after the first
// two overwritten: the file still opens, but reads of the damaged pages fail.
void WriteDamagedStore(const std::string& path) {
  {
    KvTable kv;
    ASSERT_TRUE(kv.Open(path, "config"));
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(kv.Set("Setting." + std::to_string(i), std::string(200, 'a' + i % 26)));
  }
  Bytes bytes = ReadAll(path);
  ASSERT_GT(bytes.size(), 4u * 4096);
  std::fill(bytes.begin() + 2 * 4096, bytes.end(), 0x5A);
  WriteAll(path, bytes);
}

TEST(KvTableDamageTest, FailedReadsAreErrorsNotMissingKeys) {
  TempFolder dir;
  const std::string path = dir.File("settings.db");
  WriteDamagedStore(path);
  KvTable kv;
  ASSERT_TRUE(kv.Open(path, "config"));
  int failed = 0;
  for (int i = 0; i < 60; ++i) {
    KvRead read = KvRead::kMissing;
    kv.GetInt("Setting." + std::to_string(i), &read);
    EXPECT_NE(read, KvRead::kMissing) << i;
    failed += read == KvRead::kFailed ? 1 : 0;
  }
  EXPECT_GT(failed, 0);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(kv.GetBinary("Setting.59", bytes), -1);
  int visited = 0;
  EXPECT_FALSE(kv.ForEach([&](const std::string&, std::shared_ptr<FixedBuffer>) { ++visited; }));
  EXPECT_LT(visited, 60);
}

TEST(SettingsStoreTest, ADamagedFileIsKeptAsideAndReplaced) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* state;  // what the note and the kept name call it
  } cases[] = {
      {"damaged pages", [](const std::string& path) { WriteDamagedStore(path); }, "damaged"},
      {"no database", [](const std::string& path) { WriteAll(path, Bytes(3000, 0x42)); }, "damaged"},
      // SQLite would take it for a new database: the settings it held are
      // gone all the same.
      {"zero bytes", [](const std::string& path) { WriteAll(path, Bytes()); }, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder home;
    ScopedEnv env("PELORIN_HOME", home.path());
    const std::string path = home.File(".velmar.cfg");
    c.make(path);
    const Bytes damaged = ReadAll(path);

    const SettingsOpenResult opened = OpenSettingsStore();
    ASSERT_TRUE(opened.opened) << opened.note;
    EXPECT_NE(opened.note.find(std::string("was ") + c.state), std::string::npos) << opened.note;
    EXPECT_EQ(SettingsStore().Count(), 0);
    ASSERT_TRUE(SettingsStore().Set("VELMAR.WSNM", "space"));
    CloseSettingsStore();

    // The damaged file is kept under a dated name, byte for byte, and named
    // in the note.
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".velmar.cfg.", 0) == 0) kept.push_back(entry.path().string());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadAll(kept[0]), damaged);
    EXPECT_NE(opened.note.find(kept[0]), std::string::npos) << opened.note;
    const std::string dated = std::string(".") + c.state + "-20261212-101500";
    EXPECT_EQ(kept[0].rfind(path + "." + c.state + "-", 0), 0u) << kept[0];
    EXPECT_EQ(kept[0].size(), path.size() + dated.size()) << kept[0];

    // The new store is healthy and keeps what is set.
    const SettingsOpenResult again = OpenSettingsStore();
    ASSERT_TRUE(again.opened) << again.note;
    EXPECT_EQ(again.note, "");
    EXPECT_EQ(SettingsStore().Get("VELMAR.WSNM"), "space");
    CloseSettingsStore();
  }
}

// Opens the settings store in a child process as a user without special
// rights (root may write anything); returns whether it opened and the note.
std::pair<bool, std::string> OpenAsOrdinaryUser(const std::string& home) {
  int fds[2];
  if (pipe(fds) != 0) return {false, "no pipe"};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    setenv("PELORIN_HOME", home.c_str(), 1);
    const SettingsOpenResult r = OpenSettingsStore();
    const std::string out = (r.opened ? "1" : "0") + r.note;
    const bool written = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    _exit(written ? 0 : 3);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (out.empty()) return {false, "the child reported nothing"};
  return {out[0] == '1', out.substr(1)};
}

TEST(SettingsStoreTest, AStoreThatCannotBeWrittenIsReportedAtOpen) {
  struct Case {
    const char* what;
    bool fileExists;
    std::filesystem::perms filePerms, folderPerms;
    const char* says;
  } cases[] = {
      {"read-only file", true, std::filesystem::perms(0444), std::filesystem::perms(0777), "The file "},
      {"read-only folder", true, std::filesystem::perms(0666), std::filesystem::perms(0555), "The folder "},
      {"read-only folder, no file", false, std::filesystem::perms(0666), std::filesystem::perms(0555), "The folder "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder top;
    const std::string home = top.File("home");
    ASSERT_TRUE(std::filesystem::create_directory(home));
    std::filesystem::permissions(top.path(), std::filesystem::perms(0755));
    const std::string path = home + "/.velmar.cfg";
    if (c.fileExists) {
      KvTable kv;
      ASSERT_TRUE(kv.Open(path, "config"));
      ASSERT_TRUE(kv.Set("Baud", "4800"));
      kv = KvTable();
      std::filesystem::permissions(path, c.filePerms);
    }
    std::filesystem::permissions(home, c.folderPerms);
    const auto [opened, note] = OpenAsOrdinaryUser(home);
    std::filesystem::permissions(home, std::filesystem::perms(0755));
    EXPECT_FALSE(opened);
    EXPECT_EQ(note.rfind(c.says, 0), 0u) << note;
    EXPECT_NE(note.find("cannot be written"), std::string::npos) << note;
    EXPECT_NE(note.find(c.says == std::string("The file ") ? path : home), std::string::npos) << note;
    if (c.fileExists) {
      std::filesystem::permissions(path, std::filesystem::perms(0644));
      KvTable check;
      ASSERT_TRUE(check.Open(path, "config"));
      EXPECT_EQ(check.GetInt("Baud"), 4800);  // nothing was moved or changed
    }
  }
}

}  // namespace
}  // namespace Velmar
