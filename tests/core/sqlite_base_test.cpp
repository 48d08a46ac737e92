#include "core/sqlite_base.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/core_storage_fixture.h"

namespace Velmar {
namespace {

using storage_test::ReadAll;
using storage_test::TempFolder;
using storage_test::WriteAll;

class SqliteBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db_.Open(dir_.File("test.db"))); }

  TempFolder dir_;
  SqliteBase db_;
};

TEST_F(SqliteBaseTest, OpenKeepsThePathAndCloseClearsIt) {
  EXPECT_TRUE(db_.IsOpen());
  EXPECT_EQ(db_.path(), dir_.File("test.db"));
  db_.Close();
  EXPECT_FALSE(db_.IsOpen());
  EXPECT_EQ(db_.db(), nullptr);
  EXPECT_TRUE(db_.path().empty());
  // It may be opened again.
  ASSERT_TRUE(db_.Open(dir_.File("test.db")));
}

TEST_F(SqliteBaseTest, ExecRunsOnlyTheFirstStatementToItsEnd) {
  EXPECT_FALSE(db_.Exec(""));
  EXPECT_FALSE(db_.Exec("-- only a comment"));
  EXPECT_FALSE(db_.Exec("NOT SQL"));
  ASSERT_TRUE(db_.Exec("CREATE TABLE t(v INTEGER)"));
  ASSERT_TRUE(db_.Exec("INSERT INTO t VALUES (1),(2),(3)"));
  EXPECT_TRUE(db_.Exec("SELECT v FROM t"));  // rows stepped over
  EXPECT_FALSE(db_.Exec("INSERT INTO missing VALUES (1)"));

  // "begin" runs, the "commit" after it is ignored: the transaction stays open.
  ASSERT_TRUE(db_.Exec("begin; commit;"));
  EXPECT_EQ(sqlite3_get_autocommit(db_.db()), 0);
  EXPECT_TRUE(db_.Exec("rollback"));
  EXPECT_NE(sqlite3_get_autocommit(db_.db()), 0);
}

TEST_F(SqliteBaseTest, QueryIntReadsTheFirstValueOrZero) {
  ASSERT_TRUE(db_.Exec("CREATE TABLE t(v INTEGER)"));
  ASSERT_TRUE(db_.Exec("INSERT INTO t VALUES (42),(7)"));
  EXPECT_EQ(db_.QueryInt("SELECT v FROM t ORDER BY v DESC"), 42);
  EXPECT_EQ(db_.QueryInt("SELECT v FROM t WHERE v > 100"), 0);
  EXPECT_EQ(db_.QueryInt("SELECT NULL"), 0);
  EXPECT_EQ(db_.QueryInt("SELECT nonsense FROM nowhere"), 0);
  EXPECT_EQ(db_.QueryInt(""), 0);
}

TEST_F(SqliteBaseTest, TableExistsIgnoresLetterCaseAndCannotBeSteered) {
  ASSERT_TRUE(db_.Exec("CREATE TABLE config(k)"));
  EXPECT_TRUE(db_.TableExists("Config", "table"));
  EXPECT_TRUE(db_.TableExists("CONFIG", "table"));
  EXPECT_FALSE(db_.TableExists("config", "index"));
  EXPECT_FALSE(db_.TableExists("other", "table"));
  EXPECT_FALSE(db_.TableExists("", "table"));
  // A quote in the name is a name, not SQL: this must not match every table.
  EXPECT_FALSE(db_.TableExists("x' OR '1'='1", "table"));
  EXPECT_FALSE(db_.TableExists("config", "table' OR '1'='1"));
  ASSERT_TRUE(db_.Exec("CREATE TABLE `it's`(k)"));
  EXPECT_TRUE(db_.TableExists("IT'S", "table"));
}

TEST_F(SqliteBaseTest, SetCacheSizeSetsSixThousandPages) {
  ASSERT_TRUE(db_.SetCacheSize());
  EXPECT_EQ(db_.QueryInt("PRAGMA cache_size"), 6000);
}

TEST_F(SqliteBaseTest, ClosedObjectDoesNothing) {
  db_.Close();
  EXPECT_FALSE(db_.Exec("SELECT 1"));
  EXPECT_EQ(db_.QueryInt("SELECT 1"), 0);
  EXPECT_FALSE(db_.TableExists("config", "table"));
  EXPECT_FALSE(db_.SetCacheSize());
}

TEST_F(SqliteBaseTest, FailedOpenLeavesTheObjectClosed) {
  // The first connection is closed before the second open is tried.
  EXPECT_FALSE(db_.Open(dir_.File("no/such/folder/x.db")));
  // SQLite's words, and the system's reason behind them.
  EXPECT_EQ(SqliteBase::LastFailure(), "unable to open database file (No such file or directory)");
  EXPECT_FALSE(db_.IsOpen());
  EXPECT_TRUE(db_.path().empty());
  EXPECT_FALSE(db_.Open(""));
  EXPECT_FALSE(db_.IsOpen());
}

TEST_F(SqliteBaseTest, FileThatIsNotADatabaseOpensButFailsAndStaysIntact) {
  std::vector<uint8_t> junk(4096);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 131 + 7);
  const std::string path = dir_.File("junk.bin");
  WriteAll(path, junk);

  SqliteBase other;
  ASSERT_TRUE(other.Open(path));
  EXPECT_FALSE(other.TableExists("config", "table"));
  EXPECT_FALSE(other.Exec("CREATE TABLE config(k)"));
  other.Close();
  EXPECT_EQ(ReadAll(path), junk);
}

// Only a regular file, or nothing, is handed to SQLite: a pipe would hold the
// open or the first read, a device never ends, a link that loops or leads
// nowhere would make SQLite fail vaguely or create a file behind it. Each is
// refused at once with the path and why, and stays as it was; so is a store
// whose journal is a pipe, which SQLite would read first.
TEST_F(SqliteBaseTest, OpenRefusesWhatIsNoRegularFile) {
  const std::string good = dir_.File("good.db");
  ASSERT_TRUE(SqliteBase().Open(good));
  const struct {
    const char* name;
    int (*make)(const std::string& path);
    const char* why;  // after "<path>: "
  } cases[] = {
      {"pipe", [](const std::string& p) { return mkfifo(p.c_str(), 0644); }, "not a regular file"},
      {"loop", [](const std::string& p) { return symlink(p.c_str(), p.c_str()); }, "Too many levels of symbolic links"},
      {"zero", [](const std::string& p) { return symlink("/dev/zero", p.c_str()); },
       "a symbolic link to /dev/zero: not a regular file"},
      {"gone", [](const std::string& p) { return symlink("nowhere.db", p.c_str()); },
       "a symbolic link to nowhere.db, which does not exist"},
      {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0755); }, "Is a directory"},
      {"good.db-journal", [](const std::string& p) { return mkfifo(p.c_str(), 0644); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string made = dir_.File(c.name);
    ASSERT_EQ(c.make(made), 0);
    const bool journal = std::string_view(c.why).empty();
    const std::string path = journal ? good : made;
    SqliteBase db;
    EXPECT_FALSE(db.Open(path));
    EXPECT_FALSE(db.IsOpen());
    const std::string why = journal ? "its journal " + made + ": not a regular file" : c.why;
    EXPECT_EQ(SqliteBase::LastFailure(), path + ": " + why);
    struct stat st {};
    EXPECT_EQ(lstat(made.c_str(), &st), 0) << "left as it is";
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("nowhere.db")));
  EXPECT_TRUE(SqliteBase().Open(std::string(SqliteBase::kInMemory)));
}

// A store opens whatever its path's length up to the system's limit: in a
// folder deeper than the 512 bytes SQLite's own file system takes, its
// journal (a transaction, a rollback), a second connection and a store whose
// folder was replaced meanwhile all work. Beyond the system's limit the
// open is refused with the length.
TEST_F(SqliteBaseTest, AStoreOpensWhateverItsPathsLengthUpToTheSystems) {
  std::string folder = dir_.path();
  for (const char c : {'a', 'b', 'c'}) folder += "/" + std::string(200, c);
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/store.db";
  ASSERT_GT(path.size(), 620u);
  {
    SqliteBase db;
    ASSERT_TRUE(db.Open(path)) << SqliteBase::LastFailure();
    EXPECT_TRUE(db.Exec("CREATE TABLE t(x)"));
    EXPECT_TRUE(db.Exec("begin"));
    EXPECT_TRUE(db.Exec("INSERT INTO t VALUES(1)"));
    EXPECT_TRUE(std::filesystem::exists(path + "-journal")) << "the journal lies beside the store";
    EXPECT_TRUE(db.Exec("rollback"));
    EXPECT_TRUE(db.Exec("INSERT INTO t VALUES(2)"));
    SqliteBase second;
    ASSERT_TRUE(second.Open(path));
    EXPECT_EQ(second.QueryInt("SELECT sum(x) FROM t"), 2);
  }
  // The folder set aside and made anew: the new one is used, not the old.
  std::filesystem::rename(folder, folder + "-old");
  std::filesystem::create_directories(folder);
  {
    SqliteBase db;
    ASSERT_TRUE(db.Open(path)) << SqliteBase::LastFailure();
    EXPECT_FALSE(db.TableExists("t", "table"));
    EXPECT_TRUE(db.Exec("CREATE TABLE u(x)"));
  }
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::exists(folder + "-old/store.db"));

  const std::string beyond = dir_.File(std::string(5000, 'x'));
  SqliteBase db;
  EXPECT_FALSE(db.Open(beyond));
  EXPECT_NE(SqliteBase::LastFailure().find("its path is " + std::to_string(beyond.size()) + " bytes long"),
            std::string::npos)
      << SqliteBase::LastFailure();
}

// A database the program makes is its owner's alone whatever the umask,
// and so is the journal SQLite makes beside it, also through the short name
// of a long path; one that was there keeps its mode.
TEST_F(SqliteBaseTest, ADatabaseMadeIsItsOwnersAlone) {
  const auto modeOf = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  std::string deep = dir_.path();
  for (const char c : {'a', 'b', 'c'}) deep += "/" + std::string(200, c);
  std::filesystem::create_directories(deep);
  const std::string there = dir_.File("there.db");
  WriteAll(there, {});
  ASSERT_EQ(::chmod(there.c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string path;
    mode_t mode;
  };
  const Case cases[] = {
      {"made", dir_.File("made.db"), 0600},
      {"made at a long path", deep + "/made.db", 0600},
      {"there before", there, 0644},
  };
  const mode_t umaskBefore = ::umask(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SqliteBase db;
    ASSERT_TRUE(db.Open(c.path)) << SqliteBase::LastFailure();
    EXPECT_TRUE(db.Exec("CREATE TABLE t(x)"));
    EXPECT_TRUE(db.Exec("begin"));
    EXPECT_TRUE(db.Exec("INSERT INTO t VALUES(1)"));
    EXPECT_EQ(modeOf(c.path), c.mode);
    EXPECT_EQ(modeOf(c.path + "-journal"), c.mode);
    EXPECT_TRUE(db.Exec("commit"));
  }
  ::umask(umaskBefore);
}

// Open must reach a derived class's Close, which releases what that class
// holds before the connection is replaced.
class CountingBase : public SqliteBase {
 public:
  ~CountingBase() override { CountingBase::Close(); }
  void Close() override {
    ++closes;
    SqliteBase::Close();
  }
  int closes = 0;
};

TEST_F(SqliteBaseTest, OpenRunsTheDerivedClose) {
  CountingBase derived;
  ASSERT_TRUE(derived.Open(dir_.File("a.db")));
  ASSERT_TRUE(derived.Open(dir_.File("b.db")));
  EXPECT_EQ(derived.closes, 2);
  EXPECT_EQ(derived.path(), dir_.File("b.db"));
}

// What happens in one folder, in order (inotify): a name deleted, or the
// folder itself opened (SQLite opens a folder only to flush it).
class FolderEvents {
 public:
  explicit FolderEvents(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_DELETE | IN_OPEN);
  }
  ~FolderEvents() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;
  bool ok() const { return fd_ >= 0; }

  // "deleted NAME" or "folder opened", each since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> seen;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((e->mask & IN_DELETE) != 0) seen.push_back(std::string("deleted ") + e->name);
        if ((e->mask & IN_OPEN) != 0 && (e->mask & IN_ISDIR) != 0 && e->len == 0) seen.push_back("folder opened");
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return seen;
  }

 private:
  int fd_;
};

// A commit unlinks the rollback journal: a power cut must not bring it
// back, so the journal's folder is flushed after the unlink before the
// commit returns, also for a connection whose sync level does not ask it
// and for a long path (the folder reached by its short name). The journal
// stays a rollback journal of the same format, for the tools that open the
// settings store.
TEST_F(SqliteBaseTest, ACommitFlushesTheJournalsFolderBeforeItReturns) {
  std::string deep = dir_.path();
  for (const char c : {'a', 'b', 'c'}) deep += "/" + std::string(200, c);
  std::filesystem::create_directories(deep);
  const struct {
    std::string folder;
    const char* level;
  } cases[] = {{dir_.path(), "FULL"}, {dir_.path(), "NORMAL"}, {deep, "FULL"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.folder.size()) + " bytes, " + c.level);
    const std::string path = c.folder + "/store-" + c.level + ".db";
    SqliteBase db;
    ASSERT_TRUE(db.Open(path)) << SqliteBase::LastFailure();
    ASSERT_TRUE(db.Exec(std::string("PRAGMA synchronous=") + c.level));
    ASSERT_TRUE(db.Exec("CREATE TABLE t(x)"));
    sqlite3_stmt* mode = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), "PRAGMA journal_mode", -1, &mode, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "delete");
    sqlite3_finalize(mode);
    FolderEvents events(c.folder);
    ASSERT_TRUE(events.ok());
    ASSERT_TRUE(db.Exec("INSERT INTO t VALUES(7)"));
    const std::string journal = "deleted " + std::filesystem::path(path).filename().string() + "-journal";
    const std::vector<std::string> seen = events.Take();
    const auto unlinked = std::find(seen.begin(), seen.end(), journal);
    ASSERT_NE(unlinked, seen.end()) << testing::PrintToString(seen);
    EXPECT_NE(std::find(unlinked, seen.end(), "folder opened"), seen.end())
        << "the folder is not flushed after the unlink: " << testing::PrintToString(seen);
    SqliteBase second;
    ASSERT_TRUE(second.Open(path));
    EXPECT_EQ(second.QueryInt("SELECT x FROM t"), 7);
  }
}
}  // namespace
}  // namespace Velmar
