// The stores the program keeps on disk, started from what a crash, a cut
// copy or a full disk leaves: each must end up usable, and a damaged file
// must be kept aside rather than lost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cloud/shoal_manager.h"
#include "core/async_kv_db.h"
#include "core/engine_state.h"
#include "core/fixed_buffer.h"
#include "core/kv_table.h"
#include "core/sql_statement.h"
#include "core/sqlite_base.h"
#include "core/store_health.h"
#include "nav/cache_db.h"
#include "nav/correction_store.h"
#include "nav/ebl_store.h"
#include "nav/history_db.h"
#include "nav/list_file.h"
#include "nav/notice_store.h"
#include "nav/range_ring_store.h"
#include "nav/route_store.h"
#include "nav/ship_db_sync.h"
#include "nav/user_mark.h"
#include "net/net_manager.h"
#include "tests/support/fail_switch_vfs.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

namespace fs = std::filesystem;

std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string() + "/"; }

// ---- healthy stores with rows over several pages, for cutting

void FillList(const std::string& path) {
  ListFile list;
  ASSERT_TRUE(list.Create(path));
  ASSERT_TRUE(list.Exec("begin"));
  for (int i = 0; i < 40; ++i) {
    SqlStatement st(list.db(), "INSERT INTO `Default`(OrderNumber,Name,PRIM,Json) VALUES(?,?,1,?)");
    ASSERT_TRUE(st.BindInt(1, i) && st.BindText(2, "row " + std::to_string(i)) &&
                st.BindText(3, std::string(200, 'j')) && st.RunToDone());
  }
  ASSERT_TRUE(list.Exec("commit"));
}

void FillTools(const std::string& path) {
  FRMs rings(FolderOf(path));
  EBLs lines(FolderOf(path), rings);
  ASSERT_TRUE(lines.Open(true));
  for (int i = 0; i < 3; ++i) ASSERT_GT(lines.Add(), 0);
}

ShipBlockData Ships(int64_t version) {
  ShipBlockData block{version, {}};
  for (int32_t id = 1; id <= 100; ++id) {
    ShipBlock s;
    s.id = id;
    s.mmsi = 412000000u + static_cast<uint32_t>(id);
    s.name = "SHIP NUMBER " + std::to_string(id);
    block.ships.push_back(s);
  }
  return block;
}

void FillShips(const std::string& path) {
  CacheDb db;
  ASSERT_TRUE(db.Open(path, true));
  ASSERT_TRUE(db.SaveShips(Ships(1), 1));
}

void FillKv(const std::string& path) {
  KvTable table;
  ASSERT_TRUE(table.Open(path, "config"));
  ASSERT_TRUE(table.Database().Exec("begin"));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(table.Set("key" + std::to_string(i), std::string(200, 'v')));
  ASSERT_TRUE(table.Database().Exec("commit"));
}

// ---- each store opened as the program opens it, then used; true when it works.
// `said` receives what the store told its caller, where it tells rather than logs.

bool UseLocalRoutes(const std::string& path, std::string&) {
  RouteStore routes;
  return routes.OpenFile(path) && routes.CreateRoute("after") > 0;
}

// The cloud's files are only read: working means loading without a crash.
bool LoadRoutes(const std::string& path, std::string&) {
  RouteStore routes;
  routes.Load(path);
  return routes.loaded();
}

bool LoadNotices(const std::string& path, std::string&) {
  NoticeStore notices;
  notices.Load(path);
  return true;
}

bool LoadCorrections(const std::string& path, std::string&) {
  CorrectionStore corrections;
  corrections.Load(path);
  return true;
}

bool UseMarks(const std::string& path, std::string&) {
  UserMarkStore marks(FolderOf(path));
  if (!marks.Open(true)) return false;
  UserMark mark;
  mark.kind = 1;
  int32_t id = -1;
  marks.Insert(mark, "style", id);
  return id > 0;
}

bool UseTools(const std::string& path, std::string&) {
  FRMs rings(FolderOf(path));
  EBLs lines(FolderOf(path), rings);
  return lines.Open(true) && lines.Add() > 0;
}

// The ships database is readied when a run of the block synchronisation
// starts; the blocks are stored after.
bool UseShips(const std::string& path, std::string&) {
  ShipDbSync::LoadVersions();
  CacheDb db;
  return db.Open(path, true) && db.SaveShips(Ships(2), 2);
}

bool UseCloudCache(const std::string& path, const char* table) {
  {
    Shoal::ShoalManager manager;
    manager.OpenCache();
    manager.Stop();
  }
  std::string problem;
  SqliteBase db;
  return CheckStoreHealth(path, problem) == StoreHealth::kHealthy && db.Open(path) && db.TableExists(table, "table");
}

bool UseSettings(const std::string& path, std::string& said) {
  const SettingsOpenResult opened = OpenSettingsStoreAt(path);
  said = opened.note;
  const bool works = opened.opened && SettingsStore().Set("key", "value");
  CloseSettingsStore();
  return works;
}

struct Store {
  const char* file;  // under the home folder
  std::function<void(const std::string&)> fill;
  std::function<bool(const std::string&, std::string&)> use;
};

const Store kStores[] = {
    {"data/route.lst", FillList, LoadRoutes},
    {"userdb/localRoute.lst", FillList, UseLocalRoutes},
    {"data/announce.lst", FillList, LoadNotices},
    {"data/correct.lst", FillList, LoadCorrections},
    {"userdb/usermark.lst", FillList, UseMarks},
    {"userdb/UserTool.lst", FillTools, UseTools},
    {"shoal/system.cache", FillKv, [](const std::string& p, std::string&) { return UseCloudCache(p, "users"); }},
    {"shoal/data.cache", FillKv, [](const std::string& p, std::string&) { return UseCloudCache(p, "datas"); }},
    {"Velmar.Pilot/cacheDb/cache.db", FillShips, UseShips},
    {".velmar.cfg", FillKv, UseSettings},
};

bool UseDay(const std::string& path, std::string& said) {
  HistoryDb day;
  const bool works = day.OpenDayForRecording(path) && day.FindTable("oth") != nullptr;
  said = day.failure();
  return works;
}

const Store kDayStore{"Velmar.Pilot/hisdb/20260101.hdb",
                      [](const std::string& p) { ASSERT_TRUE(HistoryDb().OpenDay(p, true)); }, UseDay};

// A day's ship list, read when the recorder opens its day and written anew
// at the next own ship's name.
std::string DayOfList(const std::string& listPath) { return listPath.substr(0, listPath.size() - 4); }

bool UseShipList(const std::string& path, std::string& said) {
  HistoryDb day;
  const bool works = day.OpenDayForRecording(DayOfList(path)) && day.ships.Put(258000002, "AFTER");
  said = day.failure();
  return works;
}

const Store kShipListStore{"Velmar.Pilot/hisdb/20260101.hdb.txt",
                           [](const std::string& p) {
                             HistoryDb day;
                             ASSERT_TRUE(day.OpenDay(DayOfList(p), true));
                             ASSERT_TRUE(day.ships.Put(258000001, "BEFORE"));
                           },
                           UseShipList};

// What a store file is found as.
enum class Found { kEmpty, kNoTables, kCreationCutShort, kCutInHalf };

const char* Name(Found found) {
  switch (found) {
    case Found::kEmpty: return "empty";
    case Found::kNoTables: return "no tables";
    case Found::kCreationCutShort: return "creation cut short";
    case Found::kCutInHalf: return "cut in half";
  }
  return "";
}

void Leave(Found found, const Store& store, const std::string& path) {
  fs::create_directories(FolderOf(path));
  switch (found) {
    case Found::kEmpty: std::ofstream(path, std::ios::binary).flush(); break;
    case Found::kNoTables: {
      SqliteBase db;
      ASSERT_TRUE(db.Open(path));
      ASSERT_TRUE(db.Exec("PRAGMA user_version=7"));
      break;
    }
    case Found::kCreationCutShort: {
      DataSource registryOnly;
      ASSERT_TRUE(registryOnly.Create(path));
      break;
    }
    case Found::kCutInHalf:
      store.fill(path);
      fs::resize_file(path, fs::file_size(path) / 2);
      break;
  }
}

size_t SetAsideCopies(const std::string& path) {
  const std::string prefix = fs::path(path).filename().string() + ".damaged-";
  size_t copies = 0;
  for (const auto& entry : fs::directory_iterator(FolderOf(path))) {
    copies += entry.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
  }
  return copies;
}

class StoreRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { SetEngineBaseFolder(home_.path() + "/"); }
  void TearDown() override {
    CloseSettingsStore();
    NetManager::Instance().Stop();
    SetEngineBaseFolder("");
  }

  testdata::TempFolder home_{"store-recovery"};
  testdata::ScopedEnv homeEnv_{"PELORIN_HOME", home_.path().c_str()};
};

// In a home of a short path, and in one deeper than the 512 bytes SQLite's
// own file system takes (three folders of 200 characters), with journals
// and set-aside names longer still.
TEST_F(StoreRecoveryTest, EveryStoreWorksFromWhatACrashOrACutLeaves) {
  const std::string deep =
      home_.File(std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c'));
  int n = 0;
  for (const std::string& base : {home_.path(), deep}) {
    for (const Found found : {Found::kEmpty, Found::kNoTables, Found::kCreationCutShort, Found::kCutInHalf}) {
      for (const Store& store : kStores) {
        // Each case in a home of its own.
        const std::string home = base + "/case" + std::to_string(n++);
        testdata::ScopedEnv env("PELORIN_HOME", home.c_str());
        SetEngineBaseFolder(home + "/");
        const std::string path = home + "/" + store.file;
        const std::string what = std::string(store.file) + ", " + Name(found);
        Leave(found, store, path);
        testing::internal::CaptureStderr();
        std::string said;
        const bool works = store.use(path, said);
        const std::string log = testing::internal::GetCapturedStderr() + said;
        EXPECT_TRUE(works) << what << "\n" << log;
        const bool damaged = found == Found::kCutInHalf;
        EXPECT_EQ(SetAsideCopies(path), damaged ? 1u : 0u) << what << "\n" << log;
        if (damaged) {
          EXPECT_NE(log.find(path), std::string::npos) << what << ": the log names the file\n" << log;
        }
      }
    }
  }
}

// ---- what stands in a store's place when it is no store at all

// What is found in a store's place.
enum class Stand { kFolder, kPipe, kLinkLoop, kLinkToDevice, kLinkToNothing, kNoPermission, kJournalPipe, kGarbage };

const char* Name(Stand stand) {
  switch (stand) {
    case Stand::kFolder: return "a folder";
    case Stand::kPipe: return "a pipe";
    case Stand::kLinkLoop: return "a link that loops";
    case Stand::kLinkToDevice: return "a link to /dev/zero";
    case Stand::kLinkToNothing: return "a link to nothing";
    case Stand::kNoPermission: return "mode 000";
    case Stand::kJournalPipe: return "a pipe as its journal";
    case Stand::kGarbage: return "garbage";
  }
  return "";
}

void Put(Stand stand, const Store& store, const std::string& path) {
  fs::create_directories(FolderOf(path));
  switch (stand) {
    case Stand::kFolder:
      fs::create_directories(path);
      std::ofstream(path + "/kept") << "the user's";
      break;
    case Stand::kPipe: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Stand::kLinkLoop: ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0); break;
    case Stand::kLinkToDevice: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
    case Stand::kLinkToNothing: ASSERT_EQ(symlink((path + ".gone").c_str(), path.c_str()), 0); break;
    case Stand::kNoPermission:
      store.fill(path);
      ASSERT_EQ(chmod(path.c_str(), 0), 0);
      break;
    case Stand::kJournalPipe:
      store.fill(path);
      ASSERT_EQ(mkfifo((path + "-journal").c_str(), 0644), 0);
      break;
    case Stand::kGarbage: std::ofstream(path, std::ios::binary) << std::string(4096, 'g'); break;
  }
}

// The entry at path as lstat sees it: its inode and kind.
std::pair<ino_t, mode_t> Entry(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_ino, st.st_mode & S_IFMT};
}

// Runs the store's use, bounded in time: a use that waits on a pipe is a
// failure, and the pipe is then fed so that it ends.
bool UseWithin(const Store& store, const std::string& path, std::string& said, bool& ended) {
  auto use = std::async(std::launch::async, [&store, path, &said] { return store.use(path, said); });
  ended = use.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  for (int round = 0; !ended && round < 100; ++round) {
    for (const std::string& pipe : {path, path + "-journal"}) {
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        const char bytes[512] = {};
        (void)!::write(fd, bytes, sizeof bytes);
        ::close(fd);
      }
    }
    ended = use.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
  }
  return use.get();
}

// A folder, a pipe, a link that loops or leads to a device or to nothing, a
// file this user may not read, a pipe where SQLite looks for its journal:
// none can hold a store. Each store names what stands there and why, never
// waits on it, never replaces or deletes it and keeps no copy of it; garbage
// is damage, set aside for a new store.
TEST_F(StoreRecoveryTest, EveryStoreNamesWhatCannotHoldItAndLeavesIt) {
  std::vector<Store> stores(std::begin(kStores), std::end(kStores));
  stores.push_back(kDayStore);
  stores.push_back(kShipListStore);
  // A home of a short path, and one deeper than SQLite's own limit.
  const std::string deep =
      home_.File(std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c'));
  int n = 0;
  for (const std::string& base : {home_.path(), deep}) {
    for (const Stand stand : {Stand::kFolder, Stand::kPipe, Stand::kLinkLoop, Stand::kLinkToDevice,
                              Stand::kLinkToNothing, Stand::kNoPermission, Stand::kJournalPipe, Stand::kGarbage}) {
      if (stand == Stand::kNoPermission && geteuid() == 0) continue;  // root reads it anyway
      for (const Store& store : stores) {
        const std::string home = base + "/stand" + std::to_string(n++);
        testdata::ScopedEnv env("PELORIN_HOME", home.c_str());
        SetEngineBaseFolder(home + "/");
        const std::string path = home + "/" + store.file;
        const std::string what = std::string(store.file) + ", " + Name(stand);
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(Put(stand, store, path));
        const auto before = Entry(path);
        const auto journalBefore = Entry(path + "-journal");
        testing::internal::CaptureStderr();
        std::string said;
        bool ended = false;
        const bool works = UseWithin(store, path, said, ended);
        const std::string log = testing::internal::GetCapturedStderr() + said;
        // Its permission back (a folder in its place keeps its own).
        if (stand == Stand::kNoPermission) chmod(path.c_str(), 0644);
        EXPECT_TRUE(ended) << "the store waited on what stands in its place";
        EXPECT_NE(log.find(path), std::string::npos) << "the log names the file\n" << log;
        if (stand == Stand::kGarbage) {
          EXPECT_TRUE(works) << log;
          EXPECT_EQ(SetAsideCopies(path), 1u) << log;
          continue;
        }
        EXPECT_EQ(Entry(path), before) << "what stands there stays as it was\n" << log;
        EXPECT_EQ(Entry(path + "-journal"), journalBefore) << log;
        EXPECT_EQ(SetAsideCopies(path), 0u) << log;
        EXPECT_TRUE(stand != Stand::kFolder || fs::exists(path + "/kept"));
      }
    }
  }
}

// ---- creations cut short by a kill

struct Creation {
  const char* file;
  std::function<bool(const std::string&)> create;  // what a first start runs
  std::function<bool(const std::string&, std::string&)> use;
};

const Creation kCreations[] = {
    {"localRoute.lst", [](const std::string& p) { return ListFile::Ready(p); }, UseLocalRoutes},
    {"UserTool.lst",
     [](const std::string& p) {
       FRMs rings(FolderOf(p));
       return EBLs(FolderOf(p), rings).Open(true);
     },
     UseTools},
    {"cache.db", [](const std::string& p) { return CacheDb().Open(p, true); },
     [](const std::string& p, std::string&) {
       CacheDb db;
       return db.Open(p, true) && db.SaveShips(Ships(2), 2);
     }},
    {".velmar.cfg",
     [](const std::string& p) {
       std::string said;
       return UseSettings(p, said);
     },
     UseSettings},
    {"20260101.hdb", [](const std::string& p) { return HistoryDb().OpenDay(p, true); },
     [](const std::string& p, std::string&) {
       HistoryDb day;
       return day.OpenDay(p, true) && day.FindTable("oth") != nullptr;
     }},
};

// Runs the creation in a child killed after the delay (it may have finished
// by then, which is fine too).
void CreateAndKill(const Creation& creation, const std::string& path, std::chrono::microseconds delay) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    const char go = 1;
    if (write(ready[1], &go, 1) != 1) _exit(2);
    _exit(creation.create(path) ? 0 : 1);
  }
  close(ready[1]);
  char go = 0;
  EXPECT_EQ(read(ready[0], &go, 1), 1);
  close(ready[0]);
  std::this_thread::sleep_for(delay);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

TEST_F(StoreRecoveryTest, AStoreKilledWhileItIsFirstMadeOpensNextTime) {
  // How long each creation takes here sets the range of the kill delays.
  std::vector<std::chrono::microseconds> took;
  for (const Creation& c : kCreations) {
    const std::string folder = home_.File(std::string("timing-") + c.file);
    fs::create_directories(folder);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.create(folder + "/" + c.file)) << c.file;
    took.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
  }
  std::mt19937 random(20260101);
  for (int round = 0; round < 50; ++round) {
    const size_t which = static_cast<size_t>(round) % std::size(kCreations);
    const Creation& creation = kCreations[which];
    const std::string folder = home_.File("kill" + std::to_string(round));
    fs::create_directories(folder);
    const std::string path = folder + "/" + creation.file;
    std::uniform_int_distribution<int64_t> delayUs(0, 2 * took[which].count() + 100);
    CreateAndKill(creation, path, std::chrono::microseconds(delayUs(random)));
    std::string said;
    EXPECT_TRUE(creation.use(path, said)) << creation.file << " after kill " << round << ": " << said;
  }
}

// ---- a disk that fills while the stores are written

// One write of each store the program writes, through its own class, in the
// shape the program gives it; true when the store says it was stored.
bool WriteSettings(const std::string& path, int n) {
  if (!OpenSettingsStoreAt(path).opened) return false;
  const bool stored = SettingsStore().Set("key" + std::to_string(n), "value");
  CloseSettingsStore();
  return stored;
}

bool WriteLocalRoute(const std::string& path, int n) {
  RouteStore routes;
  return routes.OpenFile(path) && routes.CreateRoute("route " + std::to_string(n)) > 0;
}

// A mark or a bearing line, as above.
bool WriteBy(bool (*use)(const std::string&, std::string&), const std::string& path) {
  std::string said;
  return use(path, said);
}

bool WriteShips(const std::string& path, int n) {
  CacheDb db;
  return db.Open(path, true) && db.SaveShips(Ships(n + 1), 1);
}

bool WriteDay(const std::string& path, int n) {
  HistoryDb day;
  if (!day.OpenDayForRecording(path) || !day.Exec("begin")) return false;
  const uint8_t row[] = {1, 2, 3};
  return day.AddOwnRow(1767225600 + n, row) && day.Exec("commit");
}

// The cloud's caches write on a worker of their own; the tiles' cache on
// the caller's thread, in a batch that commits later.
bool WriteCache(const std::string& path, const char* table, bool worker, int n) {
  AsyncKvDb::Options options;
  if (worker) {
    options.memoryLimit = -1;
    options.tableLimit = 0;
    options.async = true;
  }
  AsyncKvDb cache;
  if (!cache.Open(options, table, path)) return false;
  bool stored = false;
  const std::string value = "value " + std::to_string(n);
  cache.Set("key" + std::to_string(n), MakeFixedBuffer(value.data(), value.size()), [&](bool ok) { stored = ok; });
  cache.Commit();
  cache.Close();
  return stored;
}

struct WrittenStore {
  const char* file;  // under the home folder
  std::function<bool(const std::string&, int)> write;
};

const WrittenStore kWrittenStores[] = {
    {".velmar.cfg", WriteSettings},
    {"userdb/localRoute.lst", WriteLocalRoute},
    {"userdb/usermark.lst", [](const std::string& p, int) { return WriteBy(UseMarks, p); }},
    {"userdb/UserTool.lst", [](const std::string& p, int) { return WriteBy(UseTools, p); }},
    {"Velmar.Pilot/cacheDb/cache.db", WriteShips},
    {"Velmar.Pilot/hisdb/20260101.hdb", WriteDay},
    {"shoal/system.cache", [](const std::string& p, int n) { return WriteCache(p, "users", true, n); }},
    {"Velmar.Pilot/tiles/street.db", [](const std::string& p, int n) { return WriteCache(p, "config", false, n); }},
};

// Every row of every table of the store, in the file's order.
std::string Rows(const std::string& path) {
  SqliteBase db;
  if (!db.Open(path)) return "cannot open";
  std::string rows;
  std::vector<std::string> tables;
  SqlStatement list(db.db(), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  while (list.Step() == SQLITE_ROW) tables.emplace_back(list.Text(0));
  for (const std::string& table : tables) {
    SqlStatement st(db.db(), "SELECT * FROM " + QuotedName(table));
    while (st.Step() == SQLITE_ROW) {
      rows += table + ":";
      for (int col = 0; col < sqlite3_column_count(st.get()); ++col) {
        const std::span<const uint8_t> bytes = st.Blob(col);
        rows.append(bytes.begin(), bytes.end());
        rows += '|';
      }
      rows += '\n';
    }
  }
  return rows;
}

size_t LinesWith(const std::string& log, const std::string& text) {
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// How a disk stops taking a store's writes, and the reason the store's line
// gives: full (SQLite's words), or with room but no free inode, so that no
// journal can be made (the system's words behind SQLite's).
struct DiskTrouble {
  const char* name;
  const char* reason;
  bool ownDisk;  // the home lies on a disk of its own, whose inodes are taken
};

const DiskTrouble kDiskTroubles[] = {
    {"a full disk", "database or disk is full", false},
    {"no free inode", "unable to open database file (No space left on device)", true},
};

// The store in the home, its disk in trouble for two of its writes: the
// first failed write is said once with the file and the true reason, the
// next failure is not, the first write that reaches the file once the
// trouble is over is said; what was stored before stays as it was, and
// nothing of the failed writes is half there.
void WriteThroughTrouble(const WrittenStore& store, const DiskTrouble& trouble, const std::string& home,
                         testdata::FailSwitchVfs& vfs) {
  testdata::ScopedEnv env("PELORIN_HOME", home.c_str());
  SetEngineBaseFolder(home + "/");
  const std::string given = home + "/" + store.file;
  fs::create_directories(FolderOf(given));
  ASSERT_TRUE(store.write(given, 0));
  const std::string path = fs::canonical(given).string();
  const std::string before = Rows(path);
  testdata::InodeTaker inodes(home);
  testing::internal::CaptureStderr();
  if (trouble.ownDisk) {
    ASSERT_GT(inodes.Take(), 0u);
  } else {
    vfs.FailDatabaseWrites(SQLITE_FULL);
  }
  store.write(given, 1);
  store.write(given, 2);
  vfs.FailDatabaseWrites(SQLITE_OK);
  inodes.GiveBack();
  const std::string after = Rows(path);
  const bool written = store.write(given, 3);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(written) << log;
  EXPECT_EQ(before, after) << log;
  EXPECT_EQ(LinesWith(log, path + " cannot be written (" + trouble.reason + ")"), 1u) << log;
  EXPECT_EQ(LinesWith(log, path + " is written again ("), 1u) << log;
  EXPECT_LT(log.find(" cannot be written"), log.find(" is written again")) << log;
  EXPECT_EQ(log.find("No such file or directory"), std::string::npos) << log;
}

TEST_F(StoreRecoveryTest, EveryStoreSaysItsFirstFailedWriteAndWhenItWritesAgain) {
  testdata::FailSwitchVfs vfs;
  bool diskMade = true;
  for (const DiskTrouble& trouble : kDiskTroubles) {
    for (const WrittenStore& store : kWrittenStores) {
      SCOPED_TRACE(std::string(store.file) + ", " + trouble.name);
      const std::string home =
          home_.File(fs::path(store.file).filename().string() + (trouble.ownDisk ? "-inodes" : "-full"));
      if (!trouble.ownDisk) {
        WriteThroughTrouble(store, trouble, home, vfs);
        continue;
      }
      fs::create_directories(home);
      const testdata::SmallDiskRun run =
          testdata::RunOnSmallDisk(home, 5, 64, [&] { WriteThroughTrouble(store, trouble, home, vfs); });
      diskMade = diskMade && run != testdata::SmallDiskRun::kNoDisk;
      EXPECT_NE(run, testdata::SmallDiskRun::kFailed);
    }
  }
  if (!diskMade)
    GTEST_SKIP() << "a disk of its own (a tmpfs) cannot be mounted here: the no-free-inode cases need root";
}

}  // namespace
}  // namespace Velmar
