// What the log says of a store whose writes fail: the first failure once,
// the first write that reaches the file after it once, and nothing for
// what never touched the file (a rolled-back or empty transaction).
#include "core/store_write_watch.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/kv_table.h"
#include "tests/support/fail_switch_vfs.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

// The lines of the captured log that name the file.
std::vector<std::string> LinesOf(const std::string& log, const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(path) != std::string::npos) lines.push_back(line.substr(line.find(path) + path.size()));
  }
  return lines;
}

class StoreWriteWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kv_.Open(folder_.File("store.db"), "config"));
    path_ = std::filesystem::canonical(folder_.File("store.db")).string();
    ASSERT_TRUE(kv_.Set("before", "kept"));
    testing::internal::CaptureStderr();
  }
  std::vector<std::string> Said() {
    std::vector<std::string> lines = LinesOf(testing::internal::GetCapturedStderr(), path_);
    testing::internal::CaptureStderr();
    return lines;
  }
  void TearDown() override { testing::internal::GetCapturedStderr(); }
  bool Exec(const char* sql) { return kv_.Database().Exec(sql); }

  testdata::FailSwitchVfs vfs_;
  testdata::TempFolder folder_{"store-write-watch"};
  KvTable kv_;
  std::string path_;
};

const std::string kFull =
    " cannot be written (database or disk is full): what is changed in it is not stored until "
    "it can be written again";

TEST_F(StoreWriteWatchTest, TheFirstFailedWriteAndTheReturnAreEachSaidOnce) {
  vfs_.FailNextDatabaseWrite(SQLITE_FULL);
  EXPECT_FALSE(kv_.Set("a", "1"));
  vfs_.FailNextDatabaseWrite(SQLITE_IOERR_WRITE);
  EXPECT_FALSE(kv_.Set("b", "2"));
  EXPECT_EQ(Said(), std::vector<std::string>{kFull});

  StoreWriteWatch::Instance().SayStillFailing();
  const std::vector<std::string> end = Said();
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].rfind(" still cannot be written at the end (database or disk is full): what 2 writes since ", 0), 0u)
      << end[0];

  ASSERT_TRUE(kv_.Set("c", "3"));
  const std::vector<std::string> back = Said();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].rfind(" is written again (2 writes failed since ", 0), 0u) << back[0];
  EXPECT_EQ(kv_.Get("before"), "kept");
  EXPECT_EQ(kv_.Get("a"), "");
  // Written again: the store's next failure is news once more.
  vfs_.FailNextDatabaseWrite(SQLITE_FULL);
  EXPECT_FALSE(kv_.Set("d", "4"));
  EXPECT_EQ(Said(), std::vector<std::string>{kFull});
  ASSERT_TRUE(kv_.Set("d", "4"));
  EXPECT_EQ(Said().size(), 1u);
}

// A store whose file is renamed (its home moved) or deleted under the open
// connection refuses writes in SQLite's words for a read-only file; the
// log says what happened to the file instead, and the file's return.
TEST_F(StoreWriteWatchTest, AFileMovedOrDeletedUnderItsStoreIsSaidSo) {
  const std::string moved = folder_.File("moved.db");
  const std::string said =
      " cannot be written (the file was moved or deleted): what is changed in it is not stored until it can be "
      "written again";
  struct Case {
    const char* name;
    bool deleted;
  };
  for (const Case c : {Case{"renamed", false}, Case{"deleted", true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.deleted ? std::remove(path_.c_str()) : std::rename(path_.c_str(), moved.c_str()), 0);
    EXPECT_FALSE(kv_.Set("a", "1"));
    EXPECT_FALSE(kv_.Set("b", "2"));
    EXPECT_EQ(Said(), std::vector<std::string>{said});
    if (c.deleted) break;
    ASSERT_EQ(std::rename(moved.c_str(), path_.c_str()), 0);
    ASSERT_TRUE(kv_.Set("c", "3"));
    const std::vector<std::string> back = Said();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].rfind(" is written again (2 writes failed since ", 0), 0u) << back[0];
  }
}

// Inside a transaction only the commit reaches the file; a commit that
// stores no row, a rollback, a write still inside its transaction or a
// read does not say the store writes again.
TEST_F(StoreWriteWatchTest, OnlyACommitThatStoresRowsSaysTheStoreWritesAgain) {
  ASSERT_TRUE(Exec("begin"));
  ASSERT_TRUE(kv_.Set("a", "1"));
  vfs_.FailNextDatabaseWrite(SQLITE_FULL);
  EXPECT_FALSE(Exec("commit"));
  EXPECT_EQ(Said(), std::vector<std::string>{kFull});

  ASSERT_TRUE(Exec("begin"));
  ASSERT_TRUE(Exec("commit"));
  ASSERT_TRUE(Exec("begin"));
  ASSERT_TRUE(kv_.Set("b", "2"));
  ASSERT_TRUE(Exec("rollback"));
  ASSERT_TRUE(Exec("begin"));
  ASSERT_TRUE(kv_.Set("c", "3"));
  EXPECT_EQ(kv_.Get("before"), "kept");
  EXPECT_TRUE(Said().empty());

  ASSERT_TRUE(Exec("commit"));
  const std::vector<std::string> back = Said();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].rfind(" is written again (1 write failed since ", 0), 0u) << back[0];
  EXPECT_EQ(kv_.Get("a"), "");
  EXPECT_EQ(kv_.Get("c"), "3");
}

}  // namespace
}  // namespace Velmar
