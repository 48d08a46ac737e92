#include "net/workspace.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/engine_state.h"
#include "core/kv_table.h"
#include "core/pending_file.h"
#include "net/cloud_config.h"
#include "net/cloud_config_task.h"
#include "net/download_record.h"
#include "net/retry_delay.h"
#include "net/storage_fetch_task.h"
#include "net/storage_list_task.h"
#include "net/async_task.h"
#include "net/task_manager.h"
#include "net/source_watch.h"
#include "net/storage_requests.h"
#include "tests/support/log_lines.h"
#include "tests/support/storage_fake_service.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

using storage_test::FakeFile;
using storage_test::FakeStorageService;
using storage_test::Hash64;
using storage_test::StorageEnvironment;

constexpr const char* kSpace = "harbour-pilots";

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// What a line of the storage service's news says after its "storage
// service ADDRESS: " start; empty for its other lines (how it answers).
std::string News(const std::string& line) {
  const std::string start = "storage service";
  const size_t sep = line.find(": ");
  if (line.rfind(start, 0) != 0 || sep == std::string::npos) return {};
  const std::string address = line.substr(start.size(), sep - start.size());
  if (!address.empty() && (address.rfind(" http://", 0) != 0 || address.find(' ', 1) != std::string::npos)) return {};
  return line.substr(sep + 2);
}

// A workspace on a settings store of its own, a task manager of its own and a
// fake service, with every signal written to an event log.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.Open(env_.folder() + "/settings.cfg", "config"));
    workspace_ = std::make_unique<Workspace>(store_, tasks_);
    Listen(*workspace_);
  }
  void TearDown() override { tasks_.Shutdown(); }

  void Listen(Workspace& ws) {
    ws.stateChanged.Connect([this] { events_.push_back("state"); });
    ws.listLoaded.Connect([this] { events_.push_back("loaded"); });
    ws.listCleared.Connect([this] { events_.push_back("cleared"); });
    ws.listRefreshed.Connect([this](bool waiting) { events_.push_back(waiting ? "refreshed:1" : "refreshed:0"); });
    ws.failed.Connect([this](int32_t code, int32_t kind) {
      events_.push_back("failed:" + std::to_string(code) + "/" + std::to_string(kind));
    });
    ws.filesChanged.Connect([this](const std::set<std::string>& names, bool present) {
      std::string e = present ? "files+:" : "files-:";
      for (const std::string& n : names) e += n + ",";
      events_.push_back(e);
    });
  }

  // Pumps the task manager until no list or download task is left.
  bool Settle() {
    return http_test::WaitUntil([this] {
      tasks_.Pump();
      return !tasks_.HasTask(StorageListTask::kKind) && !tasks_.HasTask(StorageFetchTask::kKind);
    });
  }

  void StoreSpace(const std::vector<StorageFile>& files, const StorageListTrailer& trailer = {}) {
    ASSERT_TRUE(store_.Set(kWorkspaceNameKey, kSpace));
    std::vector<uint8_t> bytes;
    SerializeFileList(files, trailer, bytes);
    ASSERT_TRUE(store_.SetBinary(kWorkspaceFileListKey, bytes.data(), bytes.size()));
  }

  std::vector<uint8_t> Stored() {
    std::vector<uint8_t> bytes;
    store_.GetBinary(kWorkspaceFileListKey, bytes);
    return bytes;
  }

  std::vector<std::string> TakeEvents() { return std::exchange(events_, {}); }

  FakeStorageService service_;
  StorageEnvironment env_{service_.port()};
  KvTable store_;
  std::unique_ptr<Workspace> workspace_;
  TaskManager tasks_;  // after the workspace: shut down before it goes
  std::vector<std::string> events_;
};

// No space, or a stored name the storage requests would refuse (an edited
// store): nothing is asked of any service, and a refused name is said once.
TEST_F(WorkspaceTest, WithoutASpaceNothingHappens) {
  const std::string self = std::string(program_invocation_short_name) + ": ";
  const struct {
    std::string name;
    std::string said;  // after "storage space name "
  } cases[] = {
      {"", ""},
      {"../x",
       "\"../x\" stored in the settings (VELMAR.WSNM) refused: the name starts with \".\" (a hidden or "
       "relative name)"},
      {".hidden",
       "\".hidden\" stored in the settings (VELMAR.WSNM) refused: the name starts with \".\" (a hidden or "
       "relative name)"},
      {"\x80rest",
       "\"\\x80rest\" stored in the settings (VELMAR.WSNM) refused: the name does not start with a UTF-8 "
       "character"},
      {std::string(257, 'a'), "\"" + std::string(64, 'a') +
                                  "\" (257 bytes) stored in the settings (VELMAR.WSNM) refused: the name holds more "
                                  "than 256 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace& ws = *workspace_;
    ws.Reset();
    EXPECT_TRUE(TakeEvents().empty());
    ASSERT_TRUE(store_.Set(kWorkspaceNameKey, c.name));
    testing::internal::CaptureStderr();
    ws.Load();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, c.said.empty() ? ""
                                  : self + "storage space name " + c.said +
                                        "; no storage space is used until another name is stored\n");
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"state"}));
    EXPECT_EQ(ws.state(), Workspace::kStateNone);
    EXPECT_EQ(ws.spaceName(), "");
    ws.RefreshFileList();
    EXPECT_FALSE(ws.refreshWanted());
    EXPECT_FALSE(tasks_.HasTask(StorageListTask::kKind));
    EXPECT_FALSE(ws.Download("route.lst", 0));
    ws.ApplyListResult("", 0, {});
    ws.ApplyDownloadResult("", "route.lst", 0, 0);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"failed:17/3", "failed:17/4"}));
    EXPECT_TRUE(service_.Requests().empty());
  }
}

// A home without a space when the program started, into which another
// program (the converter) then names one and lists its files: they are taken
// up at the next look, as a start on the home would take them, and the
// service's list keeps them; a name the requests would refuse is said once
// and no space is used; other keys written change nothing.
TEST_F(WorkspaceTest, ASpaceAnotherProgramNamesInAHomeThatHadNoneIsTakenUp) {
  const std::string self = std::string(program_invocation_short_name) + ": ";
  const std::vector<std::pair<std::string, std::string>> converted = {{"US4MD81M.vec", "cell"}, {"cells.cat", "cat"}};
  const struct {
    std::string name;  // stored by the other program; empty: none
    std::string said;
    std::vector<std::string> news;  // the storage service's
    std::vector<std::string> events;
  } cases[] = {
      {"local",
       "storage space \"local\" taken up: another program named it in the settings of this home, which had none",
       {"data/US4MD81M.vec kept: it is the user's own, written by another program while this one runs",
        "data/cells.cat kept: it is the user's own, written by another program while this one runs"},
       {"state", "files+:US4MD81M.vec,cells.cat,"}},
      {"../x",
       "storage space name \"../x\" stored in the settings (VELMAR.WSNM) refused: the name starts with \".\" (a "
       "hidden or relative name); no storage space is used until another name is stored",
       {},
       {}},
      {"", "", {}, {}},
  };
  service_.SetFiles({});
  Workspace& ws = *workspace_;
  // As the running program's store: its reads never wait on another's lock.
  store_.KeepBusyWrites("the settings store");
  store_.NeverWaitOnThisThread();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What the other program wrote in the case before, followed as the
    // engine's tick follows it: this one's removals are made over it.
    store_.FollowOthersWrites();
    ASSERT_TRUE(store_.Remove(kWorkspaceNameKey));
    ASSERT_TRUE(store_.Remove(kWorkspaceFileListKey));
    ws.Load();
    ASSERT_EQ(ws.state(), Workspace::kStateNone);
    TakeEvents();
    // The other program's connection, as `enc_convert --home` writes.
    KvTable other;
    ASSERT_TRUE(other.Open(env_.folder() + "/settings.cfg", "config"));
    std::vector<StorageFile> listed;
    for (const auto& [name, content] : converted) {
      http_test::WriteFile(env_.DataFile(name), content);
      listed.push_back({name, Hash64(content), 0, 0, "", StorageFile::kKeptChanged});
    }
    std::vector<uint8_t> bytes;
    SerializeFileList(listed, {}, bytes);
    ASSERT_TRUE(other.Database().Exec("begin immediate"));
    if (!c.name.empty()) {
      ASSERT_TRUE(other.Set(kWorkspaceNameKey, c.name));
    }
    ASSERT_TRUE(other.SetBinary(kWorkspaceFileListKey, bytes.data(), bytes.size()));
    ASSERT_TRUE(other.Database().Exec("commit"));

    test::LogLines log;
    StorageServiceWatch().SetLogSink(log.Sink());
    testing::internal::CaptureStderr();
    // Held against readers (as a converter's commit holds it while it
    // syncs): nothing is read, nothing taken or said, and what was written
    // is taken up at the next look once it is free.
    ASSERT_TRUE(other.Database().Exec("begin exclusive"));
    ws.FollowStoredList();
    ws.FollowStoredList();
    EXPECT_EQ(ws.state(), Workspace::kStateNone);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{});
    EXPECT_EQ(log.Count(), 0u);
    ASSERT_TRUE(other.Database().Exec("commit"));
    ws.FollowStoredList();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said.empty() ? "" : self + c.said + "\n");
    std::vector<std::string> news;
    for (const std::string& line : log.Lines()) news.push_back(News(line));
    EXPECT_EQ(news, c.news);
    EXPECT_EQ(TakeEvents(), c.events);
    const bool taken = !c.events.empty();
    EXPECT_EQ(ws.state(), taken ? Workspace::kStateReady : Workspace::kStateNone);
    EXPECT_EQ(ws.spaceName(), taken ? c.name : "");
    EXPECT_EQ(ws.refreshWanted(), taken);
    for (const auto& [name, content] : converted) EXPECT_EQ(ws.IsFileAvailable(name), taken) << name;

    // Said once, taken once: a later write of another key changes nothing.
    ASSERT_TRUE(other.Set("ScreenSize", "15.000000"));
    testing::internal::CaptureStderr();
    ws.FollowStoredList();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log.Count(), c.news.size());
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{});
    StorageServiceWatch().SetLogSink(nullptr);
    if (!taken) continue;
    // The service lists none of them: they are the user's own and stay.
    ws.RefreshFileList();
    ASSERT_TRUE(Settle());
    for (const auto& [name, content] : converted) {
      EXPECT_TRUE(ws.IsFileAvailable(name)) << name;
      EXPECT_EQ(http_test::ReadFile(env_.DataFile(name)), content) << name;
    }
  }
}

// Without a storage service the stored list serves and nothing is asked;
// the refresh stays wanted until a service is named.
TEST_F(WorkspaceTest, WithoutAStorageServiceTheStoredListServes) {
  StoreSpace({{"cells.cat", Hash64("c"), 1, 0, "", 1}});
  http_test::WriteFile(env_.DataFile("cells.cat"), "c");
  service_.SetFiles({{"cells.cat", "c"}});
  SetStorageEndpoint("", kDefaultStoragePort);
  Workspace& ws = *workspace_;
  ws.Load();
  EXPECT_TRUE(ws.IsFileAvailable("cells.cat"));
  EXPECT_TRUE(ws.refreshWanted());
  EXPECT_FALSE(tasks_.HasTask(StorageListTask::kKind));
  EXPECT_FALSE(ws.HoldingOff());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"state", "loaded"}));
  SetStorageEndpoint("127.0.0.1", service_.port());
  ws.RefreshFileList();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"refreshed:0"}));
  EXPECT_EQ(service_.Requests().size(), 1u);
}

TEST_F(WorkspaceTest, RefreshMergesTheServiceListIntoTheStoredOne) {
  const StorageListTrailer trailer{true, 5, "tr", 6};
  // In place: what stands there is the recorded version (the next start
  // looks at it).
  const uint64_t keep = Hash64("keep.cat");
  StoreSpace({{"keep.cat", keep, 1, 0, "", 1},
              {"changed.vec", 2, 1, 0, "", 1},
              {"gone.vec", 3, 1, 0, "", 1},
              {"pending.vec", 4, 1, 0, "", 0},
              {"pinned.vec", 5, 1, 0, "", 2},
              {"pinned2.vec", 6, 1, 0, "", 2},
              {"orphan.vec", 7, 1, 0, "", 3},
              {"back.vec", 8, 1, 0, "", 3},
              {"back2.vec", 9, 1, 0, "", 3}},
             trailer);
  for (const char* name :
       {"keep.cat", "changed.vec", "gone.vec", "pinned.vec", "pinned2.vec", "orphan.vec", "back.vec", "back2.vec"}) {
    http_test::WriteFile(env_.DataFile(name), name);
  }
  const std::string victim = env_.folder() + "/x";
  http_test::WriteFile(victim, "precious");
  service_.SetFiles({{"keep.cat", "", 1, 40, "new", keep},
                     {"changed.vec", "", 2, 0, "", 2},  // same hash, other check value
                     {"pinned.vec", "", 1, 0, "", 50},
                     {"back.vec", "", 1, 0, "", 80},
                     {"back2.vec", "", 1, 0, "", 9},
                     {"Route.lst", "", 1, 0, "", 11},
                     {"route.lst", "", 1, 0, "", 12},
                     {"a/../../x", "", 1, 0, "", 13}});

  Workspace& ws = *workspace_;
  ws.Load();
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"state", "loaded"}));
  EXPECT_TRUE(ws.refreshWanted());
  EXPECT_TRUE(ws.IsFileAvailable("GONE.VEC"));  // the stored list serves at once
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"files-:gone.vec,", "refreshed:1"}));

  // changed.vec waits for its listed version, its copy in use meanwhile.
  const std::vector<StorageFile> expected = {
      {"keep.cat", keep, 1, 40, "new", 1}, {"changed.vec", 2, 2, 0, "", 0}, {"pinned.vec", 50, 1, 0, "", 2},
      {"back.vec", 80, 1, 0, "", 2},       {"back2.vec", 9, 1, 0, "", 3},   {"Route.lst", 11, 1, 0, "", 0},
      {"pinned2.vec", 6, 1, 0, "", 3},     {"orphan.vec", 7, 1, 0, "", 3},
  };
  EXPECT_EQ(ws.files(), expected);
  EXPECT_FALSE(ws.refreshWanted());
  EXPECT_EQ(ws.trailer(), trailer);
  std::vector<uint8_t> bytes;
  SerializeFileList(expected, trailer, bytes);
  EXPECT_EQ(Stored(), bytes);

  EXPECT_EQ(ws.Find("route.lst"), 5u);
  StorageFile route;
  ASSERT_TRUE(ws.GetFile("ROUTE.LST", route));
  EXPECT_EQ(route.fileHash, 11u);
  EXPECT_FALSE(ws.GetFile("a/../../x", route));
  EXPECT_TRUE(ws.IsFileAvailable("orphan.vec"));
  EXPECT_TRUE(ws.IsFileAvailable("changed.vec"));
  EXPECT_FALSE(ws.IsFileAvailable("pending.vec"));
  EXPECT_FALSE(ws.IsFileAvailable("route.lst"));
  EXPECT_FALSE(Exists(env_.DataFile("gone.vec")));
  for (const char* name :
       {"keep.cat", "changed.vec", "pinned.vec", "pinned2.vec", "orphan.vec", "back.vec", "back2.vec"}) {
    EXPECT_TRUE(Exists(env_.DataFile(name))) << name;
  }
  EXPECT_EQ(http_test::ReadFile(victim), "precious");
  EXPECT_EQ(ws.DataPath("a/../../x"), "");
  EXPECT_EQ(ws.DataPath("Route.lst"), env_.DataFile("route.lst")) << "one file whatever the letter case";
}

TEST_F(WorkspaceTest, UnchangedListWritesNothing) {
  StoreSpace({{"cells.cat", Hash64("c"), 1, 10, "old", 1}});
  http_test::WriteFile(env_.DataFile("cells.cat"), "c");
  service_.SetFiles({{"cells.cat", "c", 1, 99, "new"}});
  const std::vector<uint8_t> before = Stored();
  workspace_->Load();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"state", "loaded", "refreshed:0"}));
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(workspace_->files()[0].extraValue, 10);
  EXPECT_FALSE(workspace_->refreshWanted());
}

// A damaged stored list (bytes changed, cut short) or one too large (more
// bytes or files than a stored list holds, said as such) is set aside in a
// file beside the settings, named in the log by its key, and the chart and
// list files of the data folder are taken as present in its place, so the
// local charts still draw; that list is stored, and the refresh under way
// brings the service's list: a copy of another version stays in use until
// its listed one arrives, and a copy the space does not list, which may be
// the user's own, is kept as such, never deleted.
TEST_F(WorkspaceTest, ADamagedStoredListIsSetAsideAndTheLocalCopiesServe) {
  service_.SetFiles({{"cells.cat", "c"}});
  const std::string settings = env_.folder() + "/settings.cfg";
  const std::vector<std::string> copies = {"A1.vec", "a1.vde", "cells.cat", "global.ftb", "route.lst"};
  // Set aside, half made or not a space's: never taken as a copy, never deleted.
  const std::vector<std::string> others = {"cells.cat.damaged-20260101-000000", "A1.vec.new", "notes.txt"};
  enum class Damage { kChanged, kCut, kTooLarge, kTooManyFiles };
  for (const Damage damage : {Damage::kChanged, Damage::kCut, Damage::kTooLarge, Damage::kTooManyFiles}) {
    SCOPED_TRACE(static_cast<int>(damage));
    for (const std::string& name : copies) http_test::WriteFile(env_.DataFile(name), name);
    for (const std::string& name : others) http_test::WriteFile(env_.DataFile(name), name);
    std::filesystem::create_directories(env_.DataFile("B2.vec"));  // a folder is no copy
    StoreSpace({{"old.vec", 1, 1, 0, "", 1}});
    std::vector<uint8_t> bytes = Stored();
    std::string says;
    std::string verdict = "damaged";
    switch (damage) {
      case Damage::kChanged:
        bytes[5] ^= 1;
        says = "its checksum or its length does not match";
        break;
      case Damage::kCut:
        bytes.resize(bytes.size() - 5);
        says = "its checksum or its length does not match";
        break;
      case Damage::kTooLarge:
        bytes.assign(kMaxStoredFileListBytes + 1, 0x01);
        says = "it holds " + std::to_string(bytes.size()) + " bytes, more than a stored list holds (128 MiB)";
        verdict = "too large";
        break;
      case Damage::kTooManyFiles:
        SerializeFileList(std::vector<StorageFile>(kMaxStoredListFiles + 1), {}, bytes);
        says = "it counts 200001 files, more than a stored list holds (200000)";
        verdict = "too large";
        break;
    }
    ASSERT_TRUE(store_.SetBinary(kWorkspaceFileListKey, bytes.data(), bytes.size()));
    testing::internal::CaptureStderr();
    workspace_->Load();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"state", "loaded"}));

    std::vector<std::string> listed;
    for (const StorageFile& f : workspace_->files()) {
      listed.push_back(f.name);
      EXPECT_EQ(f.state, StorageFile::kCurrent) << f.name;
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, copies);
    EXPECT_TRUE(workspace_->IsFileAvailable("A1.VEC"));
    EXPECT_FALSE(workspace_->IsFileAvailable("old.vec"));
    std::vector<StorageFile> stored;
    StorageListTrailer trailer;
    const std::vector<uint8_t> now = Stored();
    ASSERT_TRUE(ParseFileList(now.data(), now.size(), stored, trailer));
    EXPECT_EQ(stored, workspace_->files());

    std::string asideKind = verdict;
    std::replace(asideKind.begin(), asideKind.end(), ' ', '-');
    const std::vector<std::string> kept =
        testdata::NamesStartingWith(env_.folder(), "settings.cfg.VELMAR.FLST." + asideKind + "-");
    ASSERT_EQ(kept.size(), 1u) << log;
    const std::string keptPath = env_.folder() + "/" + kept[0];
    EXPECT_EQ(std::filesystem::file_size(keptPath), bytes.size());
    if (damage != Damage::kTooLarge) {
      EXPECT_EQ(http_test::ReadFile(keptPath), std::string(bytes.begin(), bytes.end()));
    }
    EXPECT_NE(log.find("the stored file list of the storage space (key VELMAR.FLST in " + settings + ") was " +
                       verdict + " (" + says + ") and was moved aside to " + keptPath),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("5 chart and list files in " + env_.folder() +
                       "/data/ are taken as present until the storage service lists its files; those it does not "
                       "list are kept as the user's own"),
              std::string::npos)
        << log;

    // The service's list: its copy of another version waits for the listed
    // one, and what it does not list stays, kept as the user's own.
    test::LogLines news;
    StorageServiceWatch().SetLogSink(news.Sink());
    ASSERT_TRUE(Settle());
    StorageServiceWatch().SetLogSink(nullptr);
    std::map<std::string, int32_t> states;
    for (const StorageFile& f : workspace_->files()) states[f.name] = f.state;
    const int32_t kKept = StorageFile::kKeptUnlisted;
    EXPECT_EQ(states, (std::map<std::string, int32_t>{{"A1.vec", kKept},
                                                      {"a1.vde", kKept},
                                                      {"cells.cat", StorageFile::kNotLocal},
                                                      {"global.ftb", kKept},
                                                      {"route.lst", kKept}}));
    EXPECT_TRUE(workspace_->IsFileAvailable("cells.cat"));
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"refreshed:1"}));
    for (const std::string& name : copies) EXPECT_EQ(http_test::ReadFile(env_.DataFile(name)), name) << name;
    size_t keptSaid = 0;
    for (const std::string& line : news.Lines()) {
      keptSaid += News(line).ends_with(
          " kept as the user's own: the storage space does not list it, and the stored list that said whose it is "
          "could not be read");
    }
    EXPECT_EQ(keptSaid, 4u);
    for (const std::string& name : others) EXPECT_EQ(http_test::ReadFile(env_.DataFile(name)), name) << name;
    std::filesystem::remove(keptPath);
    workspace_->Reset();
    TakeEvents();
  }
}

// Without the engine's base folder there is no data folder to take copies
// from: a damaged list is still set aside, and the list stays empty.
TEST_F(WorkspaceTest, ADamagedListWithoutADataFolderLeavesTheListEmpty) {
  const std::string base = EngineBaseFolder();
  SetEngineBaseFolder("");
  StoreSpace({{"old.vec", 1, 1, 0, "", 1}});
  const std::vector<uint8_t> damaged(100, 0x01);
  ASSERT_TRUE(store_.SetBinary(kWorkspaceFileListKey, damaged.data(), damaged.size()));
  testing::internal::CaptureStderr();
  workspace_->Load();
  const std::string log = testing::internal::GetCapturedStderr();
  SetEngineBaseFolder(base);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"state"}));
  EXPECT_TRUE(workspace_->files().empty());
  EXPECT_EQ(testdata::NamesStartingWith(env_.folder(), "settings.cfg.VELMAR.FLST.damaged-").size(), 1u) << log;
}

TEST_F(WorkspaceTest, DownloadMakesAListedFilePresentOnce) {
  const std::string cells(2000, 'c');
  service_.SetFiles({{"cells.cat", cells}, {"route.lst", "r"}});
  ASSERT_TRUE(store_.Set(kWorkspaceNameKey, kSpace));
  Workspace& ws = *workspace_;
  ws.Load();
  EXPECT_FALSE(ws.Download("cells.cat", 0));  // refused while the first refresh is wanted
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"state", "refreshed:1"}));

  EXPECT_TRUE(ws.Download("CELLS.CAT", 10000));
  EXPECT_FALSE(ws.Download("cells.cat", 5));  // the same file is already queued
  EXPECT_FALSE(ws.Download("charts.cat", 0));
  EXPECT_FALSE(ws.Download("", 0));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"files+:cells.cat,"}));
  EXPECT_EQ(http_test::ReadFile(env_.DataFile("cells.cat")), cells);
  EXPECT_TRUE(ws.IsFileAvailable("cells.cat"));
  EXPECT_FALSE(ws.Download("cells.cat", 0));

  // The state is stored: a new start has the file at once, offline included.
  Workspace restarted(store_, tasks_);
  restarted.Load();
  EXPECT_TRUE(restarted.IsFileAvailable("Cells.Cat"));
  EXPECT_FALSE(restarted.IsFileAvailable("route.lst"));
  ASSERT_TRUE(Settle());
  const size_t listRequests = service_.Requests().size();

  ws.RefreshFileList();
  ws.RefreshFileList();  // one list task at a time
  EXPECT_FALSE(ws.Download("route.lst", 0));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service_.Requests().size(), listRequests + 1);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"refreshed:0"}));
  EXPECT_TRUE(ws.Download("route.lst", 0));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"files+:route.lst,"}));
}

// A copy the store records as in place is looked at by the next start: one
// found empty (a power cut after its rename but before its bytes), cut,
// changed to other bytes, or gone is said by name, set aside when it stands
// there, and fetched again whole; offline, one found empty or gone is said
// at once. One left as it was is looked at once and not fetched again.
TEST_F(WorkspaceTest, ACopyRecordedInPlaceButEmptyCutChangedOrGoneIsFetchedAgain) {
  const std::string cell(3000, 'v');
  service_.SetFiles({{"US4MD81M.vec", cell}});
  ASSERT_TRUE(store_.Set(kWorkspaceNameKey, kSpace));
  workspace_->Load();
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(workspace_->Download("US4MD81M.vec", 0));
  ASSERT_TRUE(Settle());
  const std::string path = env_.DataFile("US4MD81M.vec");
  ASSERT_EQ(http_test::ReadFile(path), cell);
  const struct Case {
    const char* what;
    const char* bytes;    // what stands in place; null: nothing
    const char* offline;  // said by an offline start; null: nothing said
    const char* said;     // said once the list was looked at
  } cases[] = {
      {"empty", "", " is recorded as in place but is empty", nullptr},
      {"cut", "vvvv", nullptr, " is recorded as in place but its bytes are not the recorded version"},
      {"other bytes", "w", nullptr, " is recorded as in place but its bytes are not the recorded version"},
      {"gone", nullptr, " is recorded as in place but is not there", nullptr},
      {"as it was", "=", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.bytes == nullptr) {
      std::filesystem::remove(path);
    } else if (std::string(c.bytes) != "=") {
      const std::string bytes = std::string(c.bytes) == "w" ? std::string(cell.size(), 'w') : c.bytes;
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // Offline first: what a look at the disk tells is said at once.
    {
      testing::internal::CaptureStderr();
      Workspace offline(store_, tasks_);
      SetStorageEndpoint("", kDefaultStoragePort);
      offline.Load();
      const std::string log = testing::internal::GetCapturedStderr();
      SetStorageEndpoint("127.0.0.1", service_.port());
      if (c.offline) {
        EXPECT_NE(log.find(std::string("data/US4MD81M.vec") + c.offline), std::string::npos) << log;
        EXPECT_FALSE(offline.IsFileAvailable("US4MD81M.vec"));
      } else {
        EXPECT_EQ(log.find(" is recorded as in place"), std::string::npos) << log;
      }
    }
    testing::internal::CaptureStderr();
    Workspace next(store_, tasks_);
    next.Load();
    ASSERT_TRUE(Settle());
    const size_t downloads = service_.Requests().size();
    const bool fetched = next.Download("US4MD81M.vec", 0);
    ASSERT_TRUE(Settle());
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.said) {
      EXPECT_NE(log.find(std::string("data/US4MD81M.vec") + c.said), std::string::npos) << log;
    }
    if (std::string(c.what) == "as it was") {
      EXPECT_FALSE(fetched) << "fetched again although whole";
      EXPECT_EQ(service_.Requests().size(), downloads);
    } else {
      EXPECT_TRUE(fetched);
    }
    EXPECT_EQ(http_test::ReadFile(path), cell) << "whole again";
    EXPECT_TRUE(next.IsFileAvailable("US4MD81M.vec"));
  }
}

TEST_F(WorkspaceTest, FailedDownloadsAndRefreshesAreReported) {
  ScopedManualClock clock;
  service_.SetFiles({{"cells.cat", std::string(1500, 'k')}, {"route.lst", "r"}});
  ASSERT_TRUE(store_.Set(kWorkspaceNameKey, kSpace));
  Workspace& ws = *workspace_;
  ws.Load();
  ASSERT_TRUE(Settle());
  TakeEvents();

  service_.SetLastFrameCut(3);
  ASSERT_TRUE(ws.Download("cells.cat", 0));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"failed:15/4"}));
  EXPECT_FALSE(Exists(env_.DataFile("cells.cat")));
  EXPECT_FALSE(ws.IsFileAvailable("cells.cat"));
  EXPECT_FALSE(ws.Download("cells.cat", 0)) << "asked again only after its wait";
  clock.AdvanceMs(RetryDelay::kFirstMs);

  // The service's 1 asks for a new list.
  service_.SetResults(0, 1);
  ASSERT_TRUE(ws.Download("cells.cat", 0));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"failed:1/4", "refreshed:0"}));
  service_.SetResults(0, 0);
  service_.SetLastFrameCut(0);

  // A list that fails leaves the old one in force and the refresh wanted.
  service_.SetResults(9, 0);
  ws.RefreshFileList();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"failed:9/3"}));
  EXPECT_TRUE(ws.refreshWanted());
  EXPECT_EQ(ws.files().size(), 2u);
  service_.SetResults(0, 0);
  ws.RefreshFileList();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"refreshed:0"}));

  // A download that ends after the space was reset is thrown away.
  ASSERT_TRUE(ws.Download("route.lst", 0));
  ws.Reset();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"state", "cleared", "failed:17/4"}));
  EXPECT_FALSE(Exists(env_.DataFile("route.lst")));
}

TEST(RetryDelayTest, GrowsTwofoldToItsCapAndAnAnswerEndsIt) {
  RetryDelay delay;
  EXPECT_FALSE(delay.Waiting(0));
  int64_t nowMs = 1000;
  for (const int64_t expected : {5000, 10000, 20000, 40000, 80000, 160000, 300000, 300000}) {
    delay.Failed(nowMs);
    EXPECT_EQ(delay.delayMs(), expected);
    EXPECT_TRUE(delay.Waiting(nowMs + expected - 1));
    delay.Failed(nowMs + expected - 1);  // a request that was under way with the last one
    EXPECT_EQ(delay.delayMs(), expected);
    nowMs += expected;
    EXPECT_FALSE(delay.Waiting(nowMs));
  }
  delay.Answered();
  EXPECT_FALSE(delay.Waiting(nowMs));
  EXPECT_EQ(delay.delayMs(), 0);
  delay.Failed(nowMs);
  EXPECT_EQ(delay.delayMs(), RetryDelay::kFirstMs);
}

// A service that fails a list or a download is left alone for its delay:
// HoldingOff tells the repeats that ask it to wait. The service's own
// refusal counts as a failure, the space having changed and the program's
// own trouble do not; an answer ends the wait.
TEST_F(WorkspaceTest, AFailingServiceIsHeldOffUntilItsDelayHasPassed) {
  ScopedManualClock clock;
  service_.SetFiles({{"cells.cat", std::string(1500, 'k')}});
  service_.SetScript([](const storage_test::StorageRequest&) {
    return std::string("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  ASSERT_TRUE(store_.Set(kWorkspaceNameKey, kSpace));
  Workspace& ws = *workspace_;
  ws.Load();
  EXPECT_FALSE(ws.HoldingOff()) << "the first request goes at once";
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(ws.HoldingOff());
  EXPECT_EQ(ws.retryDelayMs(), RetryDelay::kFirstMs);
  clock.AdvanceMs(RetryDelay::kFirstMs - 1);
  EXPECT_TRUE(ws.HoldingOff());
  clock.AdvanceMs(1);
  EXPECT_FALSE(ws.HoldingOff());
  ws.RefreshFileList();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(ws.retryDelayMs(), 2 * RetryDelay::kFirstMs);

  // The service mends: its list ends the wait.
  service_.SetScript(nullptr);
  clock.AdvanceMs(2 * RetryDelay::kFirstMs);
  ws.RefreshFileList();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(ws.retryDelayMs(), 0);
  EXPECT_FALSE(ws.HoldingOff());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"state", "failed:13/3", "failed:13/3", "refreshed:1"}));

  // A download whose content is not the listed file starts it again.
  service_.SetLastFrameCut(3);
  ASSERT_TRUE(ws.Download("cells.cat", 0));
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(ws.HoldingOff());
  service_.SetLastFrameCut(0);
  clock.AdvanceMs(RetryDelay::kFirstMs);
  // The space changed under a download: a new list at once, no wait.
  service_.SetResults(0, 1);
  ASSERT_TRUE(ws.Download("cells.cat", 0));
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(ws.HoldingOff());
  EXPECT_EQ(ws.retryDelayMs(), 0);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"failed:15/4", "failed:1/4", "refreshed:0"}));
}

size_t RequestsTo(const FakeStorageService& service, const std::string& path);

// Another process holds the store's write lock when the service's list
// comes: nothing changes, the list is kept (not asked of the service again)
// and applied at a later tick once the store is free. On the window's thread
// no step waits for the lock; on the start's the store's wait applies.
TEST_F(WorkspaceTest, AListTheHeldStoreCannotTakeIsKeptAndAppliedOnceFree) {
  const struct {
    const char* name;
    bool window;  // run on the window's thread (NeverWaitOnThisThread)
  } cases[] = {{"the start's thread", false}, {"the window's thread", true}};
  store_.KeepBusyWrites("the settings store");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.window) store_.NeverWaitOnThisThread();
    service_.SetFiles({{"cells.cat", "c"}});
    StoreSpace({{"old.vec", 1, 1, 0, "", 1}});
    http_test::WriteFile(env_.DataFile("old.vec"), "o");
    const std::vector<uint8_t> before = Stored();
    const size_t asked = RequestsTo(service_, "/storage/1");
    KvTable other;
    ASSERT_TRUE(other.Open(env_.folder() + "/settings.cfg", "config"));
    ASSERT_TRUE(other.Database().Exec("begin immediate"));
    workspace_->Reset();
    TakeEvents();
    const auto began = std::chrono::steady_clock::now();
    workspace_->Load();
    ASSERT_TRUE(Settle());
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"state", "loaded"}));
    if (c.window) {
      EXPECT_LT(tookMs, 1500) << "the window's thread never waits for the store";
    }
    EXPECT_TRUE(workspace_->refreshWanted());
    // The tick's wish for a list asks nothing: the one that came is applied.
    workspace_->RefreshFileList();
    EXPECT_FALSE(tasks_.HasTask(StorageListTask::kKind));
    workspace_->ApplyHeldList();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{}) << "still held";
    ASSERT_EQ(workspace_->files().size(), 1u);
    EXPECT_TRUE(workspace_->IsFileAvailable("old.vec"));
    EXPECT_TRUE(Exists(env_.DataFile("old.vec")));
    ASSERT_TRUE(other.Database().Exec("rollback"));
    EXPECT_EQ(Stored(), before);
    workspace_->ApplyHeldList();
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"files-:old.vec,", "refreshed:1"}));
    EXPECT_FALSE(workspace_->refreshWanted());
    EXPECT_EQ(RequestsTo(service_, "/storage/1"), asked + 1) << "the service was asked once";
    EXPECT_NE(Stored(), before);
    EXPECT_EQ(workspace_->Find("cells.cat"), 0u);
    EXPECT_FALSE(Exists(env_.DataFile("old.vec")));
  }
}

// A download that ends while another process holds the settings store is
// checked and kept whole beside its place, said once in the store's plain
// words, never fetched again, and put in place with its record once the
// store is free, on the window's thread, which never waits for the store;
// the file is its owner's alone. A copy moved into place whose record
// could not be written (the commit held off by another process's reader)
// is in use at once and only its record waits.
TEST_F(WorkspaceTest, ADownloadThatArrivesWhileTheStoreIsHeldIsKeptAndPutInPlaceOnceFree) {
  const std::string cell(30000, 'v');
  const std::string store = env_.folder() + "/settings.cfg";
  store_.KeepBusyWrites("the settings store");
  store_.NeverWaitOnThisThread();
  for (const char* begin : {"begin immediate", "begin exclusive"}) {
    SCOPED_TRACE(begin);
    service_.SetFiles({{"US4MD81M.vec", cell}});
    ::unlink(env_.DataFile("US4MD81M.vec").c_str());
    StoreSpace({});
    workspace_->Load();
    ASSERT_TRUE(Settle());
    TakeEvents();
    const size_t asked = RequestsTo(service_, "/storage/2");
    KvTable other;
    ASSERT_TRUE(other.Open(store, "config"));
    ASSERT_TRUE(other.Database().Exec(begin));
    test::LogLines log;
    StorageServiceWatch().SetLogSink(log.Sink());
    ASSERT_TRUE(workspace_->Download("US4MD81M.vec", 0));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{}) << "nothing failed, nothing put in place yet";
    EXPECT_FALSE(Exists(env_.DataFile("US4MD81M.vec")));
    EXPECT_EQ(http_test::ReadFile(env_.DataFile(".US4MD81M.vec.part")), cell) << "kept whole beside its place";
    EXPECT_FALSE(workspace_->Download("US4MD81M.vec", 0)) << "never fetched again";
    workspace_->ApplyHeldDownloads();
    EXPECT_FALSE(Exists(env_.DataFile("US4MD81M.vec"))) << "still held";
    ASSERT_TRUE(other.Database().Exec("rollback"));
    workspace_->ApplyHeldDownloads();
    StorageServiceWatch().SetLogSink(nullptr);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"files+:US4MD81M.vec,"}));
    EXPECT_EQ(http_test::ReadFile(env_.DataFile("US4MD81M.vec")), cell);
    EXPECT_FALSE(Exists(env_.DataFile(".US4MD81M.vec.part")));
    EXPECT_TRUE(workspace_->IsFileAvailable("US4MD81M.vec"));
    EXPECT_EQ(RequestsTo(service_, "/storage/2"), asked + 1) << "fetched once";
    struct stat st {};
    ASSERT_EQ(::stat(env_.DataFile("US4MD81M.vec").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the owner's alone";
    std::vector<std::string> news;
    for (const std::string& line : log.Lines()) {
      if (!News(line).empty()) news.push_back(News(line));
    }
    EXPECT_EQ(news, (std::vector<std::string>{
                        "the stored file list cannot be written now: another process holds it (the settings store); "
                        "what is to be written to it is written once it is free",
                        "data/US4MD81M.vec arrived whole: the settings store " + store +
                            " is held: another process holds it, so it waits beside its place and is put there once "
                            "it is free; it is not fetched again",
                        "data/US4MD81M.vec is in place and recorded: the settings store is free again"}));
    // Recorded: a new start has it at once.
    Workspace restarted(store_, tasks_);
    restarted.Load(false);
    EXPECT_TRUE(restarted.IsFileAvailable("US4MD81M.vec"));
  }

  // Moved, but the commit held off by another process's reader: the copy
  // is in use and its record is written at a later tick.
  service_.SetFiles({{"US4MD81M.vec", cell}, {"US5MD81M.vec", cell + "5"}});
  StoreSpace({});
  workspace_->Load();
  ASSERT_TRUE(Settle());
  TakeEvents();
  KvTable reader;
  ASSERT_TRUE(reader.Open(store, "config"));
  ASSERT_TRUE(reader.Database().Exec("begin"));
  ASSERT_FALSE(reader.Get("VELMAR.WSNM").empty());  // a shared lock until the end of its transaction
  const size_t fetched = RequestsTo(service_, "/storage/2");
  ASSERT_TRUE(workspace_->Download("US5MD81M.vec", 0));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"files+:US5MD81M.vec,"}));
  EXPECT_TRUE(workspace_->IsFileAvailable("US5MD81M.vec")) << "in use while its record waits";
  EXPECT_FALSE(workspace_->Download("US5MD81M.vec", 0));
  ASSERT_TRUE(reader.Database().Exec("rollback"));
  workspace_->ApplyHeldDownloads();
  Workspace restarted(store_, tasks_);
  restarted.Load(false);
  EXPECT_TRUE(restarted.IsFileAvailable("US5MD81M.vec")) << "recorded once free";
  EXPECT_EQ(RequestsTo(service_, "/storage/2"), fetched + 1);
}

// A download kept whole beside its place while another process holds the
// store, the store still held at the end: the end says it, and leaves the
// content with its record (its owner's alone). What the next start does
// with what it finds beside the place: whole and the listed version, it is
// put in place with its record and not fetched again; anything else is
// deleted, said as what it is, and the file fetched again.
TEST_F(WorkspaceTest, ADownloadKeptWholeAtTheEndIsPutInPlaceByTheNextStartWithoutFetching) {
  const std::string cell(30000, 'v');
  const std::string store = env_.folder() + "/settings.cfg";
  const std::string part = env_.DataFile(".US4MD81M.vec.part");
  const std::string record = part + ".checked";
  const StorageFile wanted{"US4MD81M.vec", Hash64(cell), 1, 0, "", StorageFile::kNotLocal};
  store_.KeepBusyWrites("the settings store");
  store_.NeverWaitOnThisThread();
  service_.SetFiles({{"US4MD81M.vec", cell}});
  StoreSpace({wanted});
  workspace_->Load();
  ASSERT_TRUE(Settle());
  KvTable other;
  ASSERT_TRUE(other.Open(store, "config"));
  ASSERT_TRUE(other.Database().Exec("begin immediate"));
  test::LogLines log;
  StorageServiceWatch().SetLogSink(log.Sink());
  ASSERT_TRUE(workspace_->Download("US4MD81M.vec", 0));
  ASSERT_TRUE(Settle());
  workspace_->ApplyHeldDownloads(true);
  workspace_->Reset();
  StorageServiceWatch().SetLogSink(nullptr);
  ASSERT_TRUE(other.Database().Exec("rollback"));
  EXPECT_TRUE(
      log.Has("data/US4MD81M.vec still waits beside its place at the end (data/.US4MD81M.vec.part, whole and "
              "checked): the settings store " +
              store +
              " is still held: another process holds it; the next start puts it in place without fetching "
              "it again"))
      << ::testing::PrintToString(log.Lines());
  ASSERT_EQ(http_test::ReadFile(part), cell) << "left beside its place";
  const std::string kept = http_test::ReadFile(record);
  ASSERT_FALSE(kept.empty());
  struct stat st {};
  ASSERT_EQ(::stat(record.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the owner's alone";
  DownloadRecord read;
  std::string why;
  ASSERT_TRUE(ParseDownloadRecord(reinterpret_cast<const uint8_t*>(kept.data()), kept.size(), read, why)) << why;
  EXPECT_EQ(read, (DownloadRecord{kSpace, "US4MD81M.vec", Hash64(cell), 1, cell.size()}));

  std::string damaged = kept;
  damaged[10] ^= 1;
  std::string otherBytes = cell;
  otherBytes[100] = 'x';
  const std::string again = "; the file is fetched again";
  const std::string keptAs = "data/.US4MD81M.vec.part deleted: an earlier run kept it as a whole download, but ";
  const struct {
    const char* name;
    std::optional<std::string> part;    // beside the place (none: no file)
    std::optional<std::string> record;  // its record
    StorageFile listed;                 // the stored list's entry
    bool placed;
    std::string said;
  } cases[] = {
      {"whole, with its record", cell, kept, wanted, true,
       "data/US4MD81M.vec put in place: an earlier run downloaded it whole and checked it, and its 30000 bytes are "
       "the version the stored file list wants; it is not fetched again"},
      {"cut short", cell.substr(0, 20000), kept, wanted, false,
       keptAs + "it is cut short (20000 bytes of the 30000 bytes its record names)" + again},
      {"other bytes of the same size", otherBytes, kept, wanted, false,
       keptAs + "its bytes are not the version the stored file list wants (30000 bytes)" + again},
      {"a record without its download", std::nullopt, kept, wanted, false,
       "data/.US4MD81M.vec.part.checked deleted: the download it records is no longer beside its place" + again},
      {"a download without its record", cell, std::nullopt, wanted, false,
       "data/.US4MD81M.vec.part deleted: a download an earlier run did not finish left it (30000 bytes)"},
      {"a damaged record", cell, damaged, wanted, false,
       keptAs +
           "its record data/.US4MD81M.vec.part.checked cannot be read (its checksum does not match: it is "
           "damaged)" +
           again},
      {"another version listed since",
       cell,
       kept,
       {"US4MD81M.vec", Hash64(cell) + 1, 1, 0, "", StorageFile::kNotLocal},
       false,
       keptAs + "the stored file list no longer lists the version it holds" + again},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(env_.DataFile("US4MD81M.vec").c_str());
    ::unlink(part.c_str());
    ::unlink(record.c_str());
    if (c.part) http_test::WriteFile(part, *c.part);
    if (c.record) http_test::WriteFile(record, *c.record);
    StoreSpace({c.listed});
    const size_t fetched = RequestsTo(service_, "/storage/2");
    test::LogLines said;
    StorageServiceWatch().SetLogSink(said.Sink());
    workspace_->Load();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(workspace_->IsFileAvailable("US4MD81M.vec"), c.placed);
    if (!c.placed) {
      ASSERT_TRUE(workspace_->Download("US4MD81M.vec", 0)) << "fetched again";
      ASSERT_TRUE(Settle());
    }
    StorageServiceWatch().SetLogSink(nullptr);
    EXPECT_TRUE(said.Has(c.said)) << ::testing::PrintToString(said.Lines());
    EXPECT_EQ(RequestsTo(service_, "/storage/2"), fetched + (c.placed ? 0 : 1));
    EXPECT_EQ(http_test::ReadFile(env_.DataFile("US4MD81M.vec")), cell);
    EXPECT_FALSE(Exists(part));
    EXPECT_FALSE(Exists(record));
    // Recorded: a new start has it at once.
    Workspace restarted(store_, tasks_);
    restarted.Load(false);
    EXPECT_TRUE(restarted.IsFileAvailable("US4MD81M.vec"));
    StorageFile entry;
    ASSERT_TRUE(restarted.GetFile("US4MD81M.vec", entry));
    EXPECT_EQ(entry.state, StorageFile::kCurrent);
  }
}

// Holds every request a fake service receives until released, counting
// them, so that a switch of service can come while one is under way.
class HeldAnswers {
 public:
  // Installs itself as the service's script for requests to path.
  void Hold(FakeStorageService& service, std::string path) {
    service.SetScript([this, path](const storage_test::StorageRequest& r) {
      if (r.path != path) return std::string();
      ++held_;
      http_test::WaitUntil([this] { return released_.load(); });
      return std::string();
    });
  }
  void Release() { released_.store(true); }
  bool WaitHeld() {
    return http_test::WaitUntil([this] { return held_.load() > 0; });
  }

 private:
  std::atomic<int> held_{0};
  std::atomic<bool> released_{false};
};

size_t RequestsTo(const FakeStorageService& service, const std::string& path) {
  const std::vector<storage_test::StorageRequest> requests = service.Requests();
  return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                           [&path](const storage_test::StorageRequest& r) { return r.path == path; }));
}

// The configuration document names another storage service in place of the
// one in use. Nothing asked of the replaced service applies: not its list
// under way at the switch (which lists nothing, and would delete both
// lists), not a download under way (its half-written file goes), not a list
// that had already come; the new service's list is asked at once.
TEST_F(WorkspaceTest, ASwitchOfStorageServiceAppliesNothingOfTheReplacedOne) {
  const std::string route(3000, 'r');
  const std::string notices(3000, 'a');
  StoreSpace({{"route.lst", Hash64(route), 1, 0, "", 1}, {"announce.lst", Hash64(notices), 1, 0, "", 1}});
  http_test::WriteFile(env_.DataFile("route.lst"), route);
  http_test::WriteFile(env_.DataFile("announce.lst"), notices);
  FakeStorageService other;
  other.SetFiles({{"route.lst", route}, {"announce.lst", notices}});
  service_.SetFiles({});
  HeldAnswers replacedList;
  replacedList.Hold(service_, "/storage/1");
  CloudConfig config;
  const auto name = [&config](const FakeStorageService& s) {
    return config.Parse("", "", R"({"cloud":{"host":"127.0.0.1","port":)" + std::to_string(s.port()) + "}}");
  };
  test::LogLines log;
  StorageServiceWatch().SetLogSink(log.Sink());
  Workspace& ws = *workspace_;

  ws.Load();
  ASSERT_TRUE(replacedList.WaitHeld());
  const uint64_t replaced = CurrentStorageService().switches;
  ASSERT_TRUE(name(other));
  ws.FollowStorageService();
  replacedList.Release();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"state", "loaded", "refreshed:0"}));
  EXPECT_EQ(RequestsTo(other, "/storage/1"), 1u) << "asked at once";
  EXPECT_EQ(http_test::ReadFile(env_.DataFile("route.lst")), route);
  EXPECT_EQ(http_test::ReadFile(env_.DataFile("announce.lst")), notices);

  // A list of the replaced service that had come before the switch was
  // taken up is not applied either.
  ws.ApplyListResult(kSpace, kStorageOk, {}, {}, replaced);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"failed:17/3"}));
  EXPECT_EQ(ws.files().size(), 2u);

  // A download under way from the service that is replaced next.
  other.SetFiles({{"route.lst", "new route"}, {"announce.lst", notices}});
  ws.RefreshFileList();
  ASSERT_TRUE(Settle());
  HeldAnswers replacedDownload;
  replacedDownload.Hold(other, "/storage/2");
  ASSERT_TRUE(ws.Download("route.lst", 0));
  ASSERT_TRUE(replacedDownload.WaitHeld());
  EXPECT_TRUE(Exists(env_.DataFile(".route.lst.part")));
  service_.SetScript(nullptr);
  service_.SetFiles({{"route.lst", route}, {"announce.lst", notices}});
  ASSERT_TRUE(name(service_));
  ws.FollowStorageService();
  replacedDownload.Release();
  ASSERT_TRUE(Settle());
  StorageServiceWatch().SetLogSink(nullptr);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"refreshed:1", "refreshed:0"}));
  EXPECT_FALSE(Exists(env_.DataFile(".route.lst.part")));
  EXPECT_EQ(http_test::ReadFile(env_.DataFile("route.lst")), route);
  EXPECT_TRUE(ws.IsFileAvailable("route.lst"));
  EXPECT_FALSE(ws.Download("route.lst", 0)) << "its copy is the listed version";
  std::vector<std::string> news;
  for (const std::string& line : log.Lines()) {
    if (std::string said = News(line); !said.empty()) news.push_back(said);
  }
  const std::string givenUp = "the file list and downloads asked of the storage service used before are given up";
  EXPECT_EQ(news, (std::vector<std::string>{givenUp, "a file list of the storage service used before is not applied",
                                            givenUp}));
}

// While the configuration document is being asked, the list waits for it:
// the document may name another storage service.
TEST_F(WorkspaceTest, TheListWaitsWhileTheConfigurationIsAsked) {
  StoreSpace({});
  std::atomic<bool> answered{false};
  auto configuring = std::make_unique<TaskBase>();
  configuring->kind = CloudConfigTask::kKind;
  configuring->run = [&answered] { http_test::WaitUntil([&answered] { return answered.load(); }); };
  ASSERT_TRUE(tasks_.Post(std::move(configuring)));
  Workspace& ws = *workspace_;
  ws.Load();
  EXPECT_TRUE(ws.refreshWanted());
  EXPECT_FALSE(tasks_.HasTask(StorageListTask::kKind));
  answered.store(true);
  ASSERT_TRUE(http_test::WaitUntil([this] {
    tasks_.Pump();
    return !tasks_.HasTask(CloudConfigTask::kKind);
  }));
  ws.RefreshFileList();
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(ws.refreshWanted());
  EXPECT_EQ(RequestsTo(service_, "/storage/1"), 1u);
}

// The sync deletes the local copies of the files the storage space no
// longer lists (here: the chart files, the list holding only a new version
// of the route list); the log says each deletion with the file's name and
// why. The route list's copy stays until its new version has arrived, and
// its replacement is said too.
TEST_F(WorkspaceTest, EachDeletedLocalCopyIsSaidWithItsNameAndWhy) {
  const std::vector<std::string> charts = {"US4MD81M.vec", "cells.cat", "global.smc", "global.ftb"};
  std::vector<StorageFile> stored;
  for (const std::string& name : charts) {
    stored.push_back({name, Hash64(name), 1, 0, "", StorageFile::kCurrent});
    http_test::WriteFile(env_.DataFile(name), name);
  }
  stored.push_back({"route.lst", Hash64("old route"), 1, 0, "", StorageFile::kCurrent});
  http_test::WriteFile(env_.DataFile("route.lst"), "old route");
  StoreSpace(stored);
  service_.SetFiles({{"route.lst", "new route"}});
  test::LogLines log;
  StorageServiceWatch().SetLogSink(log.Sink());
  workspace_->Load();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(http_test::ReadFile(env_.DataFile("route.lst")), "old route");
  ASSERT_TRUE(workspace_->Download("route.lst", 0));
  ASSERT_TRUE(Settle());
  StorageServiceWatch().SetLogSink(nullptr);

  const std::string service = "storage service http://127.0.0.1:" + std::to_string(service_.port()) + ": data/";
  const std::string gone = " deleted: the storage space no longer lists it";
  std::vector<std::string> said;
  for (const std::string& line : log.Lines()) {
    if (line.find(": data/") != std::string::npos) said.push_back(line);
  }
  EXPECT_EQ(said, (std::vector<std::string>{
                      service + "US4MD81M.vec" + gone,
                      service + "cells.cat" + gone,
                      service + "global.ftb" + gone,
                      service + "global.smc" + gone,
                      service + "route.lst replaced: the storage space lists another version of it",
                  }));
  for (const std::string& name : charts) EXPECT_FALSE(Exists(env_.DataFile(name))) << name;
  EXPECT_EQ(http_test::ReadFile(env_.DataFile("route.lst")), "new route");
}

// A start beside a program running on the same home (a tool's) clears
// what a killed run left, never the running program's download under way.
TEST_F(WorkspaceTest, ADownloadUnderWayInAnotherProgramIsNoLeftover) {
  StoreSpace({});
  http_test::WriteFile(env_.DataFile(".announce.lst.part"), "left");
  PendingFile underWay;
  std::string why;
  ASSERT_TRUE(underWay.Open(env_.DataFile(".route.lst.part"), why)) << why;
  ASSERT_TRUE(underWay.Write("half", 4));
  test::LogLines log;
  StorageServiceWatch().SetLogSink(log.Sink());
  workspace_->Load(false);
  StorageServiceWatch().SetLogSink(nullptr);
  EXPECT_FALSE(Exists(env_.DataFile(".announce.lst.part")));
  EXPECT_TRUE(Exists(env_.DataFile(".route.lst.part")));
  std::vector<std::string> news;
  for (const std::string& line : log.Lines()) news.push_back(News(line));
  EXPECT_EQ(news, (std::vector<std::string>{
                      "data/.announce.lst.part deleted: a download an earlier run did not finish left it (4 bytes)",
                      "data/.route.lst.part left as it is: a program running on this home is downloading it"}));
}

// ---- What the sync keeps, replaces and deletes ------------------------------

// A file the stored list holds, with the content of its local copy; the
// list records the content's hash unless another is given (a damaged list).
struct HeldCopy {
  HeldCopy(std::string n, std::string c, int32_t s = StorageFile::kCurrent, std::optional<uint64_t> hash = std::nullopt)
      : name(std::move(n)), content(std::move(c)), state(s), listedHash(hash) {}

  std::string name;
  std::string content;
  int32_t state;
  std::optional<uint64_t> listedHash;
};

// When another process (the converter) writes its files into data/ and
// lists them as the user's own: after the program has read the stored list
// and before the space's list is applied, after the list and before a
// download is placed, or before the list, taken up at once by the
// housekeeping's look at the store.
enum class Converted { kBeforeTheList, kBeforeTheDownload, kTakenUpAtOnce };

struct SyncCase {
  const char* what;
  std::vector<HeldCopy> held;
  // Files in data/ the stored list does not know.
  std::vector<std::pair<std::string, std::string>> strays;
  // The files listed; a listed hash of its own is content that is not the
  // listed version.
  std::vector<FakeFile> served;
  // Downloads end mid-body: the connection closes before the announced
  // length has come.
  bool cutMidBody;
  // What data/ holds after the sync and one download of each file asked.
  std::map<std::string, std::string> data;
  // What the storage service's log lines of news say (after "storage
  // service ADDRESS: "), in any order.
  std::vector<std::string> said;
  size_t downloads;
  // The room on a disk of its own under data/ (0: the temporary folder's).
  uint64_t diskBytes = 0;
  // data/ cannot be written during the sync; then it can, and the
  // deletions that failed are tried again once their delay has passed.
  bool readOnlyData = false;
  // What another process writes into data/ as the user's own, and when.
  std::vector<std::pair<std::string, std::string>> converted = {};
  Converted convertedAt = Converted::kBeforeTheList;
  // How many more files the space lists and the stored list holds, none of
  // them present or asked for (a space at its limit).
  size_t listedBesides = 0;
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.what; }

const std::string kListedAnew = " replaced: the storage space lists another version of it";
const std::string kKeptCut = " kept: its new version did not arrive (no usable reply); it is asked again in 5 s";
const std::string kKeptWrong =
    " kept: its new version did not arrive (its content was not the listed version); it is asked again in 5 s";
const std::string kCannotBe = "\" passed over: it cannot be a file of data/ (";
const std::string kOwnMeanwhile = " kept: it is the user's own, written by another program while this one runs";
const std::string kLongName(300, 'n');

// n1.lst to n11.lst each listed twice, n12.lst in two spellings and a name
// that cannot be a file: ten lines said, three counted.
std::vector<FakeFile> ManyPassedOver() {
  std::vector<FakeFile> served;
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i <= 11; ++i) served.emplace_back("n" + std::to_string(i) + ".lst", std::to_string(i));
  }
  served.emplace_back("n12.lst", "12");
  served.emplace_back("N12.LST", "12");
  served.emplace_back("../x.lst", "x");
  return served;
}

std::map<std::string, std::string> ManyPassedOverData() {
  std::map<std::string, std::string> data;
  for (int i = 1; i <= 12; ++i) data["n" + std::to_string(i) + ".lst"] = std::to_string(i);
  return data;
}

std::vector<std::string> ManyPassedOverSaid() {
  std::vector<std::string> said;
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "n" + std::to_string(i) + ".lst";
    said.push_back("listed name \"" + name + "\" passed over: the list names it twice; the first is taken for data/" +
                   name);
  }
  said.push_back(
      "3 more listed names passed over, not each said: 1 listed twice, 1 a second spelling of a file listed before, 1 "
      "not a file name of data/");
  return said;
}

const SyncCase kSyncCases[] = {
    {"the user's converted charts stay when the space lists none of them",
     {{"US4MD81M.vec", "cell", StorageFile::kKeptChanged}, {"cells.cat", "cat", StorageFile::kKeptChanged}},
     {},
     {},
     false,
     {{"US4MD81M.vec", "cell"}, {"cells.cat", "cat"}},
     {},
     0},
    {"the user's converted chart stays when the space lists another version, said",
     {{"US4MD81M.vec", "cell", StorageFile::kKeptChanged}},
     {},
     {{"US4MD81M.vec", "their cell"}},
     false,
     {{"US4MD81M.vec", "cell"}},
     {"data/US4MD81M.vec kept: it is the user's own; the storage space's other version of it is not taken"},
     0},
    {"another version replaces the copy once it has arrived",
     {{"route.lst", "old"}},
     {},
     {{"route.lst", "new"}},
     false,
     {{"route.lst", "new"}},
     {"data/route.lst" + kListedAnew},
     1},
    {"a cut download leaves the copy in use",
     {{"route.lst", std::string(900, 'o')}, {"announce.lst", "notices"}},
     {},
     {{"route.lst", std::string(1500, 'n')}, {"announce.lst", std::string(800, 'a')}},
     true,
     {{"route.lst", std::string(900, 'o')}, {"announce.lst", "notices"}},
     {"data/announce.lst" + kKeptCut, "data/route.lst" + kKeptCut},
     2},
    {"content that is not the listed version leaves the copy in use",
     {{"route.lst", "old"}},
     {},
     {{"route.lst", "new", 1, 0, "", Hash64("other")}},
     false,
     {{"route.lst", "old"}},
     {"data/route.lst" + kKeptWrong},
     1},
    {"a damaged list's wrong hash does not make the same content another version",
     {{"route.lst", "same", StorageFile::kCurrent, 0}, {"cells.cat", "cat", StorageFile::kNotLocal, 0}},
     {},
     {{"route.lst", "same"}, {"cells.cat", "cat"}},
     false,
     {{"route.lst", "same"}, {"cells.cat", "cat"}},
     {},
     0},
    {"a file the list does not know is the listed one when its content is",
     {},
     {{"route.lst", "same"}},
     {{"route.lst", "same"}},
     false,
     {{"route.lst", "same"}},
     {},
     0},
    {"a file the list does not know is replaced by the listed one, said",
     {},
     {{"route.lst", "mine"}},
     {{"route.lst", "theirs"}},
     false,
     {{"route.lst", "theirs"}},
     {"data/route.lst" + kListedAnew},
     1},
    {"names in other letter case are one file, read under the program's name",
     {{"route.lst", "old route"}, {"announce.lst", "old notices"}},
     {},
     {{"ROUTE.LST", "new route"}, {"Announce.lst", "new notices"}, {"US5VA01M.VEC", "new cell"}},
     false,
     {{"route.lst", "new route"}, {"announce.lst", "new notices"}, {"US5VA01M.vec", "new cell"}},
     {"data/announce.lst" + kListedAnew, "data/route.lst" + kListedAnew},
     3},
    {"a copy left under the listed letter case goes once the file has arrived",
     {{"ROUTE.LST", "old route"}},
     {},
     {{"ROUTE.LST", "new route"}},
     false,
     {{"route.lst", "new route"}},
     {"data/ROUTE.LST deleted: the same file as data/route.lst in other letter case"},
     1},
    {"a file the space no longer lists is deleted, an older copy with it",
     {{"gone.vec", "g"}, {"waiting.vec", "w", StorageFile::kNotLocal}},
     {},
     {},
     false,
     {},
     {"data/gone.vec deleted: the storage space no longer lists it",
      "data/waiting.vec deleted: the storage space no longer lists it"},
     0},
    {"a name listed twice is passed over, said as such",
     {},
     {},
     {{"route.lst", "ours"}, {"route.lst", "theirs"}},
     false,
     {{"route.lst", "ours"}},
     {"listed name \"route.lst\" passed over: the list names it twice; the first is taken for data/route.lst"},
     1},
    {"after a few names passed over, the rest are counted in one line",
     {},
     {},
     ManyPassedOver(),
     false,
     ManyPassedOverData(),
     ManyPassedOverSaid(),
     12},
    {"a second spelling of one file is passed over, said",
     {},
     {},
     {{"route.lst", "ours"}, {"ROUTE.LST", "theirs"}},
     false,
     {{"route.lst", "ours"}},
     {"listed name \"ROUTE.LST\" passed over: the list names \"route.lst\" before it, the same file data/route.lst in "
      "other letter case"},
     1},
    {"listed names that cannot be files of data/ are passed over, each said",
     {},
     {},
     {{"../x.lst", "x"},
      {"/tmp/x.lst", "x"},
      {"sub/x.lst", "x"},
      {kLongName, "x"},
      {std::string("x\0.lst", 6), "x"},
      {".x.lst.part", "x"}},
     false,
     {},
     {"listed name \"" + kLongName + kCannotBe + "it is 300 bytes long, longer than a file name can be (255))",
      "listed name \".x.lst.part" + kCannotBe + "it starts with '.')",
      "listed name \"../x.lst" + kCannotBe + "it holds a path separator)",
      "listed name \"/tmp/x.lst" + kCannotBe + "it holds a path separator)",
      "listed name \"sub/x.lst" + kCannotBe + "it holds a path separator)",
      "listed name \"x\\x00.lst" + kCannotBe + "it holds a zero byte)"},
     0},
    {"what downloads of an earlier run left half written goes at the start, said",
     {{"route.lst", "route"}},
     {{".route.lst.part", "half"}, {".US4MD81M.vec.part", "cell"}},
     {{"route.lst", "route"}},
     false,
     {{"route.lst", "route"}},
     {"data/.US4MD81M.vec.part deleted: a download an earlier run did not finish left it (4 bytes)",
      "data/.route.lst.part deleted: a download an earlier run did not finish left it (4 bytes)"},
     0},
    {"a new version the disk has no room for leaves the copy in use, said",
     {{"route.lst", "old route"}},
     {},
     {{"route.lst", std::string(512 * 1024, 'n')}},
     false,
     {{"route.lst", "old route"}},
     {"data/route.lst kept: its new version did not arrive (it could not be written: the disk is full); it is asked "
      "again in 5 s"},
     1,
     256 * 1024},
    {"a file the space no longer lists that cannot be deleted is tried again until it goes",
     {{"gone.vec", "g"}, {"route.lst", "route"}},
     {},
     {{"route.lst", "route"}},
     false,
     {{"route.lst", "route"}},
     {"data/gone.vec could not be deleted (the storage space no longer lists it): Read-only file system; it is tried "
      "again in 5 s",
      "data/gone.vec deleted: the storage space no longer lists it"},
     0,
     0,
     true},
    {"the user's chart converted while the program runs stays when the space lists another version, said once",
     {{"US4MD81M.vec", "their old cell"}, {"cells.cat", "their catalogue"}},
     {},
     {{"US4MD81M.vec", "their new cell"}, {"cells.cat", "their catalogue"}, {"route.lst", "route"}},
     false,
     {{"US4MD81M.vec", "my cell"}, {"cells.cat", "my catalogue"}, {"route.lst", "route"}},
     {"data/US4MD81M.vec" + kOwnMeanwhile, "data/cells.cat" + kOwnMeanwhile},
     1,
     0,
     false,
     {{"US4MD81M.vec", "my cell"}, {"cells.cat", "my catalogue"}}},
    {"the user's chart converted while the program runs stays when the space no longer lists it",
     {{"US4MD81M.vec", "their cell"}, {"cells.cat", "their catalogue"}},
     {},
     {},
     false,
     {{"US4MD81M.vec", "my cell"}, {"cells.cat", "my catalogue"}},
     {"data/US4MD81M.vec" + kOwnMeanwhile, "data/cells.cat" + kOwnMeanwhile},
     0,
     0,
     false,
     {{"US4MD81M.vec", "my cell"}, {"cells.cat", "my catalogue"}}},
    {"a download that arrives after the user converted its file does not replace it",
     {{"US4MD81M.vec", "their old cell"}},
     {},
     {{"US4MD81M.vec", "their new cell"}},
     false,
     {{"US4MD81M.vec", "my cell"}},
     {"data/US4MD81M.vec" + kOwnMeanwhile},
     1,
     0,
     false,
     {{"US4MD81M.vec", "my cell"}},
     Converted::kBeforeTheDownload},
    {"the user's charts converted beside a space at its limit keep the list readable and stay",
     {{"route.lst", "route"}},
     {},
     {{"route.lst", "route"}},
     false,
     {{"US4MD81M.vec", "my cell"},
      {"cells.cat", "my catalogue"},
      {"global.smc", "my table"},
      {"global.ftb", "my mask"},
      {"route.lst", "route"}},
     {"data/US4MD81M.vec" + kOwnMeanwhile, "data/cells.cat" + kOwnMeanwhile, "data/global.smc" + kOwnMeanwhile,
      "data/global.ftb" + kOwnMeanwhile},
     0,
     0,
     false,
     {{"US4MD81M.vec", "my cell"},
      {"cells.cat", "my catalogue"},
      {"global.smc", "my table"},
      {"global.ftb", "my mask"}},
     Converted::kTakenUpAtOnce,
     kMaxStorageFiles - 1},
    {"a chart converted while the service is silent is taken up at once and kept when the list comes",
     {},
     {},
     {{"US4MD81M.vec", "their cell"}},
     false,
     {{"US4MD81M.vec", "my cell"}},
     {"data/US4MD81M.vec" + kOwnMeanwhile},
     0,
     0,
     false,
     {{"US4MD81M.vec", "my cell"}},
     Converted::kTakenUpAtOnce},
};

// A file system of its own, of the given size, mounted on a folder for the
// object's life: a disk that fills. Mounting needs the right to (root).
class SmallDisk {
 public:
  SmallDisk(std::string folder, uint64_t bytes) : folder_(std::move(folder)) {
    const std::string size = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  // Makes the disk read-only, or writable again.
  bool SetReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return mounted_ && ::mount("tmpfs", folder_.c_str(), "tmpfs", flags, nullptr) == 0;
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

class WorkspaceSyncTest : public WorkspaceTest, public ::testing::WithParamInterface<SyncCase> {
 protected:
  // The names and contents of what data/ holds.
  std::map<std::string, std::string> DataFolder() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(env_.folder() + "/data")) {
      found[entry.path().filename().string()] = http_test::ReadFile(entry.path().string());
    }
    return found;
  }

  // Writes the files into data/ and lists them as the user's own in the
  // stored list, on a connection of its own under the store's write lock,
  // as `enc_convert --home` does while the program runs.
  void Convert(const std::vector<std::pair<std::string, std::string>>& files) {
    KvTable converter;
    ASSERT_TRUE(converter.Open(env_.folder() + "/settings.cfg", "config"));
    ASSERT_TRUE(converter.Database().Exec("begin immediate"));
    std::vector<uint8_t> bytes;
    std::vector<StorageFile> listed;
    StorageListTrailer trailer;
    converter.GetBinary(kWorkspaceFileListKey, bytes);
    ASSERT_TRUE(ParseFileList(bytes.data(), bytes.size(), listed, trailer));
    for (const auto& [name, content] : files) {
      http_test::WriteFile(env_.DataFile(name), content);
      const StorageFile own{name, Hash64(content), 0, 0, "", StorageFile::kKeptChanged};
      const auto it = std::find_if(listed.begin(), listed.end(), [&](const StorageFile& f) { return f.name == name; });
      if (it == listed.end()) {
        listed.push_back(own);
      } else {
        *it = own;
      }
    }
    SerializeFileList(listed, trailer, bytes);
    ASSERT_TRUE(converter.SetBinary(kWorkspaceFileListKey, bytes.data(), bytes.size()));
    ASSERT_TRUE(converter.Database().Exec("commit"));
  }
};

// Each case syncs a home once against the loopback service: the list is
// merged, each file it lists is asked for once as the readers ask, and the
// data folder, the log's news and the downloads made are checked.
TEST_P(WorkspaceSyncTest, TheSyncReplacesOnlyWhatHasArrivedAndSaysWhatItDeletes) {
  const SyncCase& c = GetParam();
  std::optional<SmallDisk> disk;
  if (c.diskBytes != 0 || c.readOnlyData) {
    disk.emplace(env_.folder() + "/data", c.diskBytes != 0 ? c.diskBytes : 1 << 20);
    if (!disk->mounted()) GTEST_SKIP() << "needs the right to mount a small tmpfs";
  }
  ScopedManualClock clock;
  std::vector<StorageFile> stored;
  for (const HeldCopy& h : c.held) {
    stored.push_back({h.name, h.listedHash.value_or(Hash64(h.content)), 1, 0, "", h.state});
    http_test::WriteFile(env_.DataFile(h.name), h.content);
  }
  for (const auto& [name, content] : c.strays) http_test::WriteFile(env_.DataFile(name), content);
  std::vector<FakeFile> served = c.served;
  for (size_t i = 0; i < c.listedBesides; ++i) {
    served.emplace_back("besides" + std::to_string(i) + ".vec", "b");
    stored.push_back({served.back().name, served.back().ListedHash(), 1, 0, "", StorageFile::kNotLocal});
  }
  StoreSpace(stored);
  service_.SetFiles(served);
  service_.SetCutMidBody(c.cutMidBody);
  test::LogLines log;
  StorageServiceWatch().SetLogSink(log.Sink());
  Workspace& ws = *workspace_;
  if (c.readOnlyData) {
    ASSERT_TRUE(disk->SetReadOnly(true));
  }
  ws.Load();
  const bool converting = !c.converted.empty();
  if (converting && c.convertedAt != Converted::kBeforeTheDownload) {
    ASSERT_NO_FATAL_FAILURE(Convert(c.converted));
  }
  if (converting && c.convertedAt == Converted::kTakenUpAtOnce) {
    ws.FollowStoredList();
    for (const auto& [name, content] : c.converted) EXPECT_TRUE(ws.IsFileAvailable(name)) << name;
  }
  ASSERT_TRUE(Settle());
  for (const FakeFile& f : c.served) ws.Download(f.name, 0);
  if (converting && c.convertedAt == Converted::kBeforeTheDownload) {
    ASSERT_NO_FATAL_FAILURE(Convert(c.converted));
  }
  ASSERT_TRUE(Settle());
  if (c.readOnlyData) {
    ws.RetryDeletions();  // not yet: its delay has not passed
    ASSERT_TRUE(disk->SetReadOnly(false));
    clock.AdvanceMs(RetryDelay::kFirstMs);
    ws.RetryDeletions();
  }
  StorageServiceWatch().SetLogSink(nullptr);

  EXPECT_EQ(DataFolder(), c.data);
  // What the other process listed as the user's own stays so in the stored
  // list the program wrote: the next start keeps it too.
  std::vector<StorageFile> listed;
  StorageListTrailer trailer;
  const std::vector<uint8_t> bytes = Stored();
  ASSERT_TRUE(ParseFileList(bytes.data(), bytes.size(), listed, trailer));
  for (const auto& [name, content] : c.converted) {
    const auto it = std::find_if(listed.begin(), listed.end(), [&](const StorageFile& f) { return f.name == name; });
    ASSERT_NE(it, listed.end()) << name;
    EXPECT_TRUE(it->state == StorageFile::kKeptChanged || it->state == StorageFile::kKeptUnlisted) << name;
  }
  // A copy that went is listed no more; the list names what data/ holds.
  for (const StorageFile& f : listed) {
    if (f.state != StorageFile::kNotLocal) {
      EXPECT_EQ(c.data.count(StorageLocalName(f.name)), 1u) << f.name;
    }
  }
  for (const auto& [name, content] : c.data) EXPECT_TRUE(ws.IsFileAvailable(name)) << name;
  std::vector<std::string> said;
  for (const std::string& line : log.Lines()) {
    if (std::string news = News(line); !news.empty()) said.push_back(std::move(news));
  }
  std::sort(said.begin(), said.end());
  std::vector<std::string> expected = c.said;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(said, expected);
  const std::vector<storage_test::StorageRequest> requests = service_.Requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const storage_test::StorageRequest& r) { return r.path == "/storage/2"; }),
            static_cast<std::ptrdiff_t>(c.downloads));
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkspaceSyncTest, ::testing::ValuesIn(kSyncCases));

// Two lists whose new versions never arrive whole: their copies stay in
// use, each is said once, and each file is asked again only after its own
// growing wait (5 s, then 10 s, ...), whoever asks in between; once the
// service mends, the new versions replace them.
TEST_F(WorkspaceTest, AFailingDownloadIsAskedAgainOnlyAfterItsGrowingWait) {
  ScopedManualClock clock;
  StoreSpace({{"route.lst", Hash64("old route"), 1, 0, "", 1}, {"announce.lst", Hash64("old notices"), 1, 0, "", 1}});
  http_test::WriteFile(env_.DataFile("route.lst"), "old route");
  http_test::WriteFile(env_.DataFile("announce.lst"), "old notices");
  service_.SetFiles({{"route.lst", std::string(2000, 'r')}, {"announce.lst", std::string(2000, 'a')}});
  service_.SetLastFrameCut(3);
  test::LogLines log;
  StorageServiceWatch().SetLogSink(log.Sink());
  Workspace& ws = *workspace_;
  ws.Load();
  ASSERT_TRUE(Settle());
  const auto downloads = [&] {
    const std::vector<storage_test::StorageRequest> requests = service_.Requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const storage_test::StorageRequest& r) { return r.path == "/storage/2"; });
  };
  // The readers ask every tick; 30 s in ticks of 100 ms.
  for (int tick = 0; tick < 300; ++tick) {
    ws.Download("route.lst", 0);
    ws.Download("announce.lst", 0);
    ASSERT_TRUE(Settle());
    clock.AdvanceMs(100);
  }
  EXPECT_EQ(downloads(), 6) << "at 0 s, 5 s and 15 s each";
  EXPECT_EQ(http_test::ReadFile(env_.DataFile("route.lst")), "old route");
  EXPECT_EQ(http_test::ReadFile(env_.DataFile("announce.lst")), "old notices");
  EXPECT_TRUE(ws.IsFileAvailable("route.lst"));
  size_t kept = 0;
  for (const std::string& line : log.Lines()) kept += line.find(" kept: ") != std::string::npos ? 1 : 0;
  EXPECT_EQ(kept, 2u) << "each said once";

  service_.SetLastFrameCut(0);
  clock.AdvanceMs(RetryDelay::kLongestMs);
  EXPECT_TRUE(ws.Download("route.lst", 0));
  EXPECT_TRUE(ws.Download("announce.lst", 0));
  ASSERT_TRUE(Settle());
  StorageServiceWatch().SetLogSink(nullptr);
  EXPECT_EQ(http_test::ReadFile(env_.DataFile("route.lst")), std::string(2000, 'r'));
  EXPECT_EQ(http_test::ReadFile(env_.DataFile("announce.lst")), std::string(2000, 'a'));
  EXPECT_FALSE(ws.Download("route.lst", 0)) << "present";
}

}  // namespace
}  // namespace Velmar
