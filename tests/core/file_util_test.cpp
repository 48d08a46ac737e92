#include "core/file_util.h"
#include "core/home.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/engine_state.h"
#include "core/home_guard.h"
#include "core/reader.h"
#include "core/text_util.h"
#include "tests/support/processes_at_once.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

// A fresh temporary folder per test, removed afterwards.
class FileUtilTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testdata::TemporaryBase() + "/pelorin-file-util-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern + '/';
  }
  void TearDown() override {
    if (root_.empty()) return;
    DeletePath(ToWide(root_));
    EXPECT_FALSE(FileExists(root_));
    testdata::RemoveTemporary(root_);  // what a failed delete left
  }

  std::string Path(const std::string& relative) const { return root_ + relative; }
  std::u16string WPath(const std::string& relative) const { return ToWide(Path(relative)); }
  void MakeFile(const std::string& relative) const {
    std::ofstream(Path(relative)) << "x";
    ASSERT_TRUE(FileExists(Path(relative))) << relative;
  }
  void MakeFolder(const std::string& relative) const { ASSERT_EQ(mkdir(Path(relative).c_str(), 0755), 0) << relative; }
  // The listed paths relative to the root, sorted (the file system's order is
  // not fixed).
  std::vector<std::string> Relative(const std::vector<std::u16string>& listed) const {
    std::vector<std::string> out;
    for (const auto& p : listed) {
      std::string s = ToNarrow(p);
      EXPECT_EQ(s.rfind(root_, 0), 0u) << s;
      out.push_back(s.substr(root_.size()));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string root_;
};

TEST(FileUtilPathTest, DirectoryOf) {
  const struct {
    std::u16string path;
    std::u16string dir;
  } cases[] = {
      {u"C:\\Apps\\Tool\\run.exe", u"C:\\Apps\\Tool/"},
      {u"C:\\run.exe", u"C:\\"},
      {u"run.exe", u""},
      {u"/run.exe", u"/"},
      {u"/opt/pelorin/bin/pelorin", u"/opt/pelorin/bin/"},
      {u"a/b/", u"a/b/"},
      {u"", u""},
      {u"C:", u"C:/"},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryOf(c.path), c.dir) << ToNarrow(c.path);
}

TEST(FileUtilPathTest, ModuleDirIsTheExecutablesFolder) {
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  const std::string expected = ToNarrow(DirectoryOf(ToWide(exe)));
  EXPECT_EQ(ModuleDirUtf8(""), expected);
  EXPECT_EQ(expected.back(), '/');
  EXPECT_EQ(ModuleDirUtf8("no-such-module.so"), "");
  EXPECT_EQ(ModuleDirUtf8("\xFF"), "");
  // A loaded shared object is found by its file name.
  const std::string libc = ModuleDirUtf8("libc.so.6");
  ASSERT_FALSE(libc.empty());
  EXPECT_EQ(libc.back(), '/');
  EXPECT_TRUE(FileExists(libc + "libc.so.6"));
}

TEST_F(FileUtilTest, ExistenceAndKind) {
  MakeFile("f.txt");
  MakeFolder("empty");
  MakeFolder("full");
  MakeFile("full/a");

  EXPECT_TRUE(FileExists(Path("f.txt")));
  EXPECT_TRUE(FileExists(Path("empty")));
  EXPECT_FALSE(FileExists(Path("missing")));
  EXPECT_FALSE(FileExists(""));

  bool empty = false;
  EXPECT_EQ(PathKind(WPath("empty"), &empty), 1);
  EXPECT_TRUE(empty);
  EXPECT_EQ(PathKind(WPath("full"), &empty), 1);
  EXPECT_FALSE(empty);
  empty = false;
  EXPECT_EQ(PathKind(WPath("f.txt"), &empty), 0);
  EXPECT_TRUE(empty);  // set on entry, left as it is for a file
  EXPECT_EQ(PathKind(WPath("missing"), &empty), -1);
  EXPECT_EQ(PathKind(u""), -1);
  // Backslashes are folder separators too.
  EXPECT_EQ(PathKind(ToWide(root_ + "full\\a")), 0);
  EXPECT_TRUE(FileExists(root_ + "full\\a"));
}

// Runs fn on a thread of its own. Should it still run after a minute (a
// reader waiting on the pipe), the pipe is opened for writing and closed so
// that it can end, and the test fails rather than hangs.
void WithoutWaitingOn(const std::string& pipe, const std::function<void()>& fn, bool writer = false) {
  std::promise<void> done;
  std::future<void> ended = done.get_future();
  std::thread worker([&] {
    fn();
    done.set_value();
  });
  if (ended.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << (writer ? "a writer" : "a reader") << " waited on the pipe " << pipe;
    // The other end, which lets the one waiting go.
    const int fd = open(pipe.c_str(), (writer ? O_RDONLY : O_WRONLY) | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  worker.join();
}

// Whatever is in a file's place, the one way to open and read a file says
// why it read nothing, never waits and never reads more than its bound: the
// open, the whole-file read, the check and the file reader agree.
TEST_F(FileUtilTest, EveryKindOfFileIsOpenedAndReadWithinItsBoundOrRefusedByName) {
  std::ofstream(Path("whole"), std::ios::binary) << std::string("ab\0c", 4);
  std::ofstream(Path("five"), std::ios::binary) << "abcde";
  std::ofstream(Path("empty"), std::ios::binary) << "";
  MakeFolder("folder");
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink(Path("loop-b").c_str(), Path("loop-a").c_str()), 0);
  ASSERT_EQ(symlink(Path("loop-a").c_str(), Path("loop-b").c_str()), 0);
  ASSERT_EQ(symlink(Path("whole").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", Path("zeros").c_str()), 0);
  // A failed copy's file of holes: 4 GiB that take no room on the disk.
  std::ofstream(Path("giant"), std::ios::binary) << "";
  ASSERT_EQ(truncate(Path("giant").c_str(), int64_t{4} << 30), 0);
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  struct Case {
    const char* name;
    std::string path;
    uint64_t maxBytes;
    FileReadResult read;
    std::string bytes;  // what a read gives
    const char* why;    // what a refusal says
    bool opens;         // a file whose size is in bounds opens; its read may still refuse
  };
  const Case cases[] = {
      {"regular", Path("whole"), 4, FileReadResult::kRead, std::string("ab\0c", 4), "", true},
      {"empty", Path("empty"), 4, FileReadResult::kRead, "", "", true},
      {"link to a regular file", Path("link"), 4, FileReadResult::kRead, std::string("ab\0c", 4), "", true},
      {"one byte over its bound", Path("five"), 4, FileReadResult::kTooLarge, "", "5 bytes, larger than 4 bytes",
       false},
      {"sparse giant", Path("giant"), kMiB, FileReadResult::kTooLarge, "", "4294967296 bytes, larger than 1 MiB",
       false},
      // /proc says 0 bytes and holds more: the read still stops at the bound.
      {"size that says nothing", "/proc/self/status", 16, FileReadResult::kTooLarge, "",
       "larger than 16 bytes as it was read", true},
      {"missing", Path("missing"), kMiB, FileReadResult::kUnreadable, "", "No such file or directory", false},
      {"folder", Path("folder"), kMiB, FileReadResult::kUnreadable, "", "Is a directory", false},
      {"pipe", Path("pipe"), kMiB, FileReadResult::kUnreadable, "", "not a regular file", false},
      {"link loop", Path("loop-a"), kMiB, FileReadResult::kUnreadable, "", "Too many levels of symbolic links", false},
      {"link to /dev/zero", Path("zeros"), kMiB, FileReadResult::kUnreadable, "", "not a regular file", false},
      {"empty path", "", kMiB, FileReadResult::kUnreadable, "", "No such file or directory", false},
  };
  WithoutWaitingOn(Path("pipe"), [&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<uint8_t> out = {1, 2, 3};
      std::string why = "stale";
      EXPECT_EQ(ReadFileBytes(c.path, c.maxBytes, out, why), c.read);
      EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
      if (c.read != FileReadResult::kRead) {
        EXPECT_EQ(why, c.why);
      }

      FileReadResult refused = FileReadResult::kRead;
      std::string openWhy;
      const int fd = OpenFileForReading(c.path, c.maxBytes, openWhy, &refused);
      EXPECT_EQ(fd >= 0, c.opens);
      if (fd >= 0) close(fd);
      if (!c.opens) {
        EXPECT_EQ(openWhy, c.why);
        EXPECT_EQ(refused, c.read);
      }
      FileReader reader;
      std::string readerWhy;
      EXPECT_EQ(reader.Open(c.path, c.maxBytes, readerWhy), c.opens);
      if (!c.opens) {
        EXPECT_EQ(readerWhy, c.why);
      }
      // The check has no bound: only what is no regular file is unreadable.
      EXPECT_EQ(WhyUnreadable(c.path), c.read == FileReadResult::kUnreadable ? c.why : "");
    }
  });
  struct stat st {};
  ASSERT_EQ(stat(Path("giant").c_str(), &st), 0);
  EXPECT_LT(st.st_blocks, 16) << "nothing was written into the holes";
}

// A writer makes or truncates only a regular file: whatever else is in its
// place is refused at once, never waited on and never written through.
TEST_F(FileUtilTest, EveryWriterOpensOnlyARegularFileAndNeverWaits) {
  std::ofstream(Path("whole"), std::ios::binary) << "old";
  MakeFolder("folder");
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink(Path("whole").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", Path("zeros").c_str()), 0);
  const struct {
    const char* name;
    std::string path;
    bool noFollow;
    const char* why;  // empty: it opens
  } cases[] = {
      {"new file", Path("new"), true, ""},
      {"regular file", Path("whole"), true, ""},
      {"link to a regular file, followed", Path("link"), false, ""},
      {"link to a regular file, not followed", Path("link"), true, "Too many levels of symbolic links"},
      {"folder", Path("folder"), false, "Is a directory"},
      {"pipe without a reader", Path("pipe"), false, "No such device or address"},
      {"link to /dev/null (every user may write it)", Path("zeros"), false, "not a regular file"},
      {"empty path", "", false, "No such file or directory"},
  };
  ASSERT_EQ(chmod(Path("whole").c_str(), 0644), 0);
  // Whatever the umask, a file made is its owner's alone before its first
  // byte; one that was there keeps the mode its owner gave it.
  const mode_t umaskBefore = umask(0);
  WithoutWaitingOn(
      Path("pipe"),
      [&] {
        for (const auto& c : cases) {
          SCOPED_TRACE(c.name);
          std::string why;
          const int fd = OpenFileForWriting(c.path, c.noFollow, why);
          EXPECT_EQ(fd >= 0, std::string(c.why).empty());
          if (fd >= 0) {
            struct stat st {};
            ASSERT_EQ(fstat(fd, &st), 0);
            EXPECT_EQ(st.st_mode & 0777, c.path == Path("new") ? 0600u : 0644u);
            EXPECT_EQ(write(fd, "new", 3), 3);
            close(fd);
          } else {
            EXPECT_EQ(why, c.why);
          }
        }
      },
      true);
  umask(umaskBefore);
  std::ifstream written(Path("whole"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "new");
}

// A file its reader may not read is refused with the system's words. Root
// reads any file, so as root the check runs in a child that has become
// "nobody".
TEST_F(FileUtilTest, AFileWithoutPermissionIsRefusedByName) {
  MakeFile("locked");
  ASSERT_EQ(chmod(Path("locked").c_str(), 0), 0);
  const auto refused = [&] {
    std::vector<uint8_t> out;
    std::string why;
    const FileReadResult read = ReadFileBytes(Path("locked"), 1024, out, why);
    return read == FileReadResult::kUnreadable && why == "Permission denied" &&
           WhyUnreadable(Path("locked")) == "Permission denied";
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(refused());
    return;
  }
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user \"nobody\" to become";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool dropped = setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0;
    _exit(!dropped ? 2 : refused() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "could not become nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "read as nobody";
}

TEST(FileUtilPathTest, ByteCountsAreSaidInWholeUnits) {
  EXPECT_EQ(ByteCountText(0), "0 bytes");
  EXPECT_EQ(ByteCountText(1), "1 byte");
  EXPECT_EQ(ByteCountText(1024), "1 KiB");
  EXPECT_EQ(ByteCountText(1025), "1025 bytes");
  EXPECT_EQ(ByteCountText(uint64_t{64} << 20), "64 MiB");
  EXPECT_EQ(ByteCountText(uint64_t{4} << 30), "4 GiB");
  EXPECT_EQ(ByteCountText((uint64_t{1} << 20) + 1024), "1025 KiB");
}

TEST_F(FileUtilTest, EnsureDirectory) {
  EXPECT_TRUE(EnsureDirectory(Path("new"), false));
  EXPECT_EQ(PathKind(WPath("new")), 1);
  EXPECT_TRUE(EnsureDirectory(Path("new"), false));  // already there
  MakeFolder("target");
  ASSERT_EQ(symlink(Path("target").c_str(), Path("to-folder").c_str()), 0);
  std::string kept = "x";
  EXPECT_TRUE(EnsureDirectory(Path("to-folder/"), true, &kept));  // a link to a folder is one
  EXPECT_EQ(kept, "");

  // One level only: a missing parent makes the creation fail; with its
  // parents every missing level is made, and what stands in one's place is
  // refused, or set aside as EnsureDirectory sets it aside.
  EXPECT_FALSE(EnsureDirectory(Path("no/such/parent"), false));
  EXPECT_FALSE(EnsureDirectory("", false));
  EXPECT_FALSE(EnsureDirectoryWithParents("", false));
  EXPECT_TRUE(EnsureDirectoryWithParents(Path("no//such/parent/"), false));
  EXPECT_EQ(PathKind(WPath("no/such/parent")), 1);
  EXPECT_TRUE(EnsureDirectoryWithParents(Path("no/such/parent"), false));  // already there
  MakeFile("in-the-way");
  errno = 0;
  EXPECT_FALSE(EnsureDirectoryWithParents(Path("in-the-way/a/b"), false));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(PathKind(WPath("in-the-way")), 0);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(EnsureDirectoryWithParents(Path("in-the-way/a/b"), true));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(Path("in-the-way") + " was not a folder"), std::string::npos);
  EXPECT_EQ(PathKind(WPath("in-the-way/a/b")), 1);

  // A level that a later ".." goes back from is never made: the path does
  // not resolve, and the folder would lie outside where it ends. Levels
  // there already are gone back from as the kernel does.
  errno = 0;
  EXPECT_FALSE(EnsureDirectoryWithParents(Path("no/missing/deeper/../../b"), false));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(PathKind(WPath("no/missing")), -1);
  EXPECT_EQ(PathKind(WPath("no/b")), -1);
  EXPECT_TRUE(EnsureDirectoryWithParents(Path("no/such/../b/..c"), false));
  EXPECT_EQ(PathKind(WPath("no/b/..c")), 1);
}

// Starts that race on a new home: each process that makes the same deep
// folder at once succeeds, whoever made each level, and none takes a folder
// made between its two looks for something to set aside.
TEST_F(FileUtilTest, FoldersMadeByProcessesAtOnce) {
  for (int round = 0; round < 30; ++round) {
    const std::string base = Path("race-" + std::to_string(round));
    const std::string deep = base + "/a/b/pelorin/";
    const std::vector<int> failed = testdata::RunProcessesAtOnce(3, [&deep](int i) {
      return EnsureDirectoryWithParents(deep, i % 2 == 0) && EnsureDirectory(deep + "Velmar.Pilot", true);
    });
    EXPECT_TRUE(failed.empty()) << "round " << round << ": " << failed.size() << " processes failed";
    EXPECT_EQ(PathKind(WPath("race-" + std::to_string(round) + "/a/b/pelorin/Velmar.Pilot")), 1);
    std::vector<std::u16string> aside;
    ListFiles(WPath("race-" + std::to_string(round)), u"*not-a-folder*", aside, kListAll, true, 0);
    EXPECT_TRUE(aside.empty()) << "round " << round;
  }
  // A file where the folder is to be: two processes set it aside at once.
  // It is moved once, whole (the same inode), never the folder the other
  // just made with its file in it, and both find the folder made.
  for (int round = 0; round < 150; ++round) {
    const std::string base = Path("in-the-way-" + std::to_string(round));
    MakeFolder("in-the-way-" + std::to_string(round));
    const std::string place = base + "/Velmar.Pilot";
    std::ofstream(place) << "the user's";
    struct stat seen {};
    ASSERT_EQ(lstat(place.c_str(), &seen), 0);
    testing::internal::CaptureStderr();
    const std::vector<int> failed = testdata::RunProcessesAtOnce(2, [&place](int i) {
      return EnsureDirectory(place, true) && std::ofstream(place + "/made-by-" + std::to_string(i)).good();
    });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed.empty()) << "round " << round << ": " << log;
    EXPECT_EQ(PathKind(ToWide(place + "/made-by-0")), 0) << "round " << round;
    EXPECT_EQ(PathKind(ToWide(place + "/made-by-1")), 0) << "round " << round;
    std::vector<std::u16string> aside;
    ListFiles(ToWide(base), u"*not-a-folder*", aside, kListAll, false, 0);
    ASSERT_EQ(aside.size(), 1u) << "round " << round << ": " << log;
    struct stat kept {};
    ASSERT_EQ(lstat(ToNarrow(aside[0]).c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, seen.st_ino) << "round " << round;
  }
}

// Whatever stands where a folder is to be made may be the user's: never
// deleted, it is refused without setAside, and with it kept under a name
// that says why, named in the log, and the folder is made.
TEST_F(FileUtilTest, EnsureDirectorySetsAsideWhatStandsInTheFoldersPlace) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"file", [](const std::string& p) { std::ofstream(p) << "the user's"; }},
      {"link-to-file",
       [this](const std::string& p) {
         std::ofstream(Path("linked")) << "the user's";
         ASSERT_EQ(symlink(Path("linked").c_str(), p.c_str()), 0);
       }},
      {"link-to-nothing", [this](const std::string& p) { ASSERT_EQ(symlink(Path("gone").c_str(), p.c_str()), 0); }},
      {"link-loop", [](const std::string& p) { ASSERT_EQ(symlink(p.c_str(), p.c_str()), 0); }},
      {"pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    ASSERT_NO_FATAL_FAILURE(c.make(path));
    struct stat before {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    errno = 0;
    EXPECT_FALSE(EnsureDirectory(path, false));
    // A loop is said as the loop, whatever else as no folder.
    EXPECT_EQ(errno, std::string(c.name) == "link-loop" ? ELOOP : ENOTDIR);
    std::string kept;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(EnsureDirectory(path + "/", true, &kept));  // the trailing '/' must not hide it
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(PathKind(ToWide(path)), 1);
    // "<path>.not-a-folder-YYYYMMDD-HHMMSS", the same entry as before.
    const std::string prefix = path + ".not-a-folder-";
    ASSERT_EQ(kept.rfind(prefix, 0), 0u) << kept;
    EXPECT_EQ(kept.size(), prefix.size() + 15) << kept;
    struct stat after {};
    ASSERT_EQ(lstat(kept.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (S_ISREG(before.st_mode)) {
      std::string text;
      std::getline(std::ifstream(kept), text);
      EXPECT_EQ(text, "the user's");
    }
    EXPECT_NE(log.find(path + " was not a folder; it was moved aside to " + kept + " and a new folder was made"),
              std::string::npos)
        << log;
  }
  // A second thing in the way on the same second gets a name of its own.
  MakeFile("again");
  std::string first, second;
  ASSERT_TRUE(EnsureDirectory(Path("again"), true, &first));
  ASSERT_EQ(rmdir(Path("again").c_str()), 0);
  MakeFile("again");
  ASSERT_TRUE(EnsureDirectory(Path("again"), true, &second));
  EXPECT_NE(first, second);
  EXPECT_EQ(PathKind(ToWide(first)), 0);
  EXPECT_EQ(PathKind(ToWide(second)), 0);
}

TEST(FileUtilPathTest, EnsureDirectoryFailsWhenTheFileInTheWayCannotBeMoved) {
  // Files of /proc cannot be renamed, whoever asks.
  ASSERT_EQ(PathKind(u"/proc/version"), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(EnsureDirectory("/proc/version", true));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(PathKind(u"/proc/version"), 0);
  EXPECT_NE(log.find("/proc/version is not a folder and cannot be moved aside"), std::string::npos) << log;
}

TEST_F(FileUtilTest, DeletePathRemovesAWholeTreeButNotWhatLinksPointTo) {
  MakeFolder("tree");
  MakeFolder("tree/sub");
  MakeFolder("tree/sub/deeper");
  MakeFolder("tree/empty");
  MakeFile("tree/a.txt");
  MakeFile("tree/sub/b.txt");
  MakeFile("tree/sub/deeper/c.txt");
  MakeFolder("outside");
  MakeFile("outside/keep.txt");
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("tree/link").c_str()), 0);

  ASSERT_EQ(symlink(Path("outside").c_str(), Path("toplink").c_str()), 0);
  DeletePath(WPath("toplink/"));  // the link goes, not what it points to
  EXPECT_EQ(PathKind(WPath("toplink")), -1);
  EXPECT_TRUE(FileExists(Path("outside/keep.txt")));

  DeletePath(WPath("tree"));
  EXPECT_FALSE(FileExists(Path("tree")));
  EXPECT_TRUE(FileExists(Path("outside/keep.txt")));

  DeletePath(WPath("outside/keep.txt"));
  EXPECT_FALSE(FileExists(Path("outside/keep.txt")));
  DeletePath(WPath("missing"));
  DeletePath(u"");
}

TEST_F(FileUtilTest, ListFilesFiltersByPatternKindAndLimit) {
  MakeFile("2021-05-01.hdb");
  MakeFile("2021-05-02.HDB");
  MakeFile("notes.txt");
  MakeFile("noext");
  MakeFolder("folder.hdb");

  std::vector<std::u16string> out;
  ListFiles(ToWide(root_), u"..", out, kListAll, false, 0);
  ListFiles(ToWide(root_), u".", out, kListAll, false, 0);
  ListFiles(ToWide(root_), u"", out, kListAll, false, 0);
  ListFiles(ToWide(root_), u"*.*", out, 3, false, 0);
  EXPECT_TRUE(out.empty());

  // Folder given without a trailing separator: the paths still join with '/'.
  std::u16string folder = ToWide(root_);
  folder.pop_back();
  ListFiles(folder, u"*.hdb", out, kListFiles, false, 10000);
  EXPECT_EQ(Relative(out), (std::vector<std::string>{"2021-05-01.hdb", "2021-05-02.HDB"}));

  out.clear();
  ListFiles(folder, u"*.*", out, kListAll, false, 0);
  EXPECT_EQ(Relative(out),
            (std::vector<std::string>{"2021-05-01.hdb", "2021-05-02.HDB", "folder.hdb", "noext", "notes.txt"}));
  out.clear();
  ListFiles(folder, u"*.hdb", out, kListFolders, false, 0);
  EXPECT_EQ(Relative(out), std::vector<std::string>{"folder.hdb"});
  out.clear();
  ListFiles(folder, u"notes.tx?", out, kListAll, false, 0);
  EXPECT_EQ(Relative(out), std::vector<std::string>{"notes.txt"});
}

TEST_F(FileUtilTest, ListFilesLimitCountsEveryPathInTheResult) {
  for (const char* name : {"1", "2", "3", "4", "5"}) MakeFile(name);
  std::vector<std::u16string> out;
  ListFiles(ToWide(root_), u"*.*", out, kListFiles, false, 2);
  EXPECT_EQ(out.size(), 2u);

  std::vector<std::u16string> prefilled = {u"a", u"b", u"c"};
  ListFiles(ToWide(root_), u"*.*", prefilled, kListFiles, false, 4);
  EXPECT_EQ(prefilled.size(), 4u);
  ListFiles(ToWide(root_), u"*.*", prefilled, kListFiles, true, 4);
  EXPECT_EQ(prefilled.size(), 4u);
}

TEST_F(FileUtilTest, RecursiveListingSearchesSubFoldersWhateverTheirNames) {
  MakeFile("top.txt");
  MakeFile("top.log");
  MakeFolder("logs");
  MakeFile("logs/a.txt");
  MakeFolder("logs/deep");
  MakeFile("logs/deep/b.txt");
  MakeFile("logs/deep/c.bin");
  MakeFolder("dir.txt");  // a folder whose own name matches is not a file
  MakeFolder("outside");
  MakeFile("outside/hidden.txt");
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("logs/link").c_str()), 0);

  std::vector<std::u16string> out;
  ListFiles(ToWide(root_ + "logs\\..\\"), u"*.txt", out, kListFiles, true, 0);
  std::vector<std::string> names;
  for (const auto& p : out) names.push_back(ToNarrow(p).substr(root_.size() + 8));  // past "logs/../"
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"logs/a.txt", "logs/deep/b.txt", "outside/hidden.txt", "top.txt"}));

  out.clear();
  ListFiles(ToWide(root_), u"*.txt", out, kListFolders, true, 0);
  EXPECT_EQ(Relative(out), std::vector<std::string>{"dir.txt"});

  out.clear();
  ListFiles(ToWide(root_), u"*.txt", out, kListFiles, true, 2);
  EXPECT_EQ(out.size(), 2u);
}

TEST_F(FileUtilTest, FindUpwardsSearchesTheProgramFolderAndFourAncestors) {
  MakeFolder("a");
  MakeFolder("a/b");
  MakeFolder("a/b/c");
  MakeFolder("a/b/c/d");
  MakeFolder("a/b/c/d/e");
  MakeFile("a/data.bin");
  MakeFile("a/b/c/d/e/local.bin");
  const std::string saved = g_programFolder;
  g_programFolder = Path("a/b/c/");

  std::string prefix = "unchanged";
  EXPECT_TRUE(FindUpwards("data.bin", prefix));
  EXPECT_EQ(prefix, Path("a/b/c/../../"));
  EXPECT_TRUE(FindUpwards("d/e/local.bin", prefix));
  EXPECT_EQ(prefix, Path("a/b/c/"));

  g_programFolder = Path("a/b/c/d/e/");  // data.bin is four levels up: the last candidate
  EXPECT_TRUE(FindUpwards("data.bin", prefix));
  EXPECT_EQ(prefix, Path("a/b/c/d/e/../../../../"));
  MakeFolder("a/b/c/d/e/f");
  g_programFolder = Path("a/b/c/d/e/f/");  // now five levels up: out of reach
  prefix = "unchanged";
  EXPECT_FALSE(FindUpwards("data.bin", prefix));
  EXPECT_EQ(prefix, "unchanged");
  g_programFolder = saved;
}

using testdata::ScopedEnv;

// While the program's folder is held, a home moved or deleted is not made
// anew at its old place, whoever asks (the home, the program's folder, one
// in it), and what became of it is said; a folder beside it whose name
// starts the same is made as ever, and so is the home back in its place.
TEST_F(FileUtilTest, AHeldHomeMovedOrDeletedIsNotMadeAnewAtItsOldPlace) {
  ScopedEnv home("PELORIN_HOME", Path("home").c_str());
  const std::string app = AppFolder().value_or("");
  ASSERT_EQ(app, Path("home/Velmar.Pilot/"));
  ASSERT_TRUE(HoldAppFolder(app));
  EXPECT_EQ(HeldAppFolderGone(), "");
  ASSERT_TRUE(EnsureDirectory(app + "hisdb", false));
  struct stat st {};
  EXPECT_EQ(::stat(Path("home").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // made by the program: its owner's alone

  ASSERT_EQ(std::rename(Path("home").c_str(), Path("away").c_str()), 0);
  EXPECT_EQ(HeldAppFolderGone(), "the home folder " + Path("home/Velmar.Pilot") +
                                     " was moved or deleted while the program ran (it now lies at " +
                                     Path("away/Velmar.Pilot") + ")");
  struct Case {
    const char* name;
    std::function<bool()> make;
  };
  const Case refused[] = {
      {"the home, with its parents", [&] { return EnsureDirectoryWithParents(Path("home"), false); }},
      {"a folder in the program's", [&] { return EnsureDirectory(app + "userdb", true); }},
      {"the program's folder by its name", [&] { return AppFolder().has_value() && PathKind(WPath("home")) == 1; }},
      {"the data folder", [&] { return DataFolder().empty() || PathKind(WPath("home")) == 1; }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_FALSE(c.make());
    EXPECT_EQ(PathKind(WPath("home")), -1);
  }
  EXPECT_EQ(AppFolder(), app);  // named, not made
  EXPECT_TRUE(EnsureDirectory(Path("home-2"), false));

  ASSERT_EQ(std::rename(Path("away").c_str(), Path("home").c_str()), 0);
  EXPECT_EQ(HeldAppFolderGone(), "");
  EXPECT_TRUE(EnsureDirectory(app + "userdb", true));
  ASSERT_EQ(::rmdir((app + "hisdb").c_str()), 0);
  ASSERT_EQ(::rmdir((app + "userdb").c_str()), 0);
  ASSERT_EQ(::rmdir(app.c_str()), 0);
  EXPECT_EQ(HeldAppFolderGone(),
            "the home folder " + Path("home/Velmar.Pilot") + " was moved or deleted while the program ran");
  EXPECT_FALSE(EnsureDirectory(app, true));
  EXPECT_EQ(errno, ENOENT);
  ReleaseAppFolder();
  EXPECT_EQ(AppFolder(), app);  // let go: made again
  EXPECT_EQ(PathKind(WPath("home/Velmar.Pilot")), 1);
}

// Asking for a folder's path makes nothing: only the program's folder is
// made, once its home is judged.
TEST_F(FileUtilTest, DataAndConfigFoldersFollowTheEnvironment) {
  {
    ScopedEnv home("PELORIN_HOME", Path("home").c_str());
    EXPECT_EQ(DataFolder(), Path("home/"));
    EXPECT_EQ(ConfigFolder(), Path("home/"));
    EXPECT_EQ(PathKind(WPath("home")), -1);
    EXPECT_EQ(AppFolder(), Path("home/Velmar.Pilot/"));
    EXPECT_EQ(PathKind(WPath("home/Velmar.Pilot")), 1);
    // A tool's --home wins over the environment, for the rest of the process.
    EXPECT_EQ(AppFolder(Path("other")), Path("other/Velmar.Pilot/"));
    EXPECT_EQ(DataFolder(), Path("other/"));
    EXPECT_EQ(PathKind(WPath("other/Velmar.Pilot")), 1);
  }
  {
    ScopedEnv home("PELORIN_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", Path("xdg/data").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", Path("xdg/config/").c_str());
    EXPECT_EQ(DataFolder(), Path("xdg/data/pelorin/"));
    EXPECT_EQ(ConfigFolder(), Path("xdg/config/pelorin/"));
    EXPECT_EQ(PathKind(WPath("xdg")), -1);
  }
  {
    ScopedEnv home("PELORIN_HOME", "");
    ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv user("HOME", Path("user").c_str());
    EXPECT_EQ(DataFolder(), Path("user/.local/share/pelorin/"));
    EXPECT_EQ(ConfigFolder(), Path("user/.config/pelorin/"));
    EXPECT_EQ(PathKind(WPath("user")), -1);
  }
}

}  // namespace
}  // namespace Velmar
