#include "core/pending_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <utility>

#include "core/bounded_append.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A download written beside its destination reaches it in one rename, and
// only then; given up at any step before, it leaves nothing behind and the
// destination as it was.
TEST(PendingFileTest, MovedIntoPlaceOnlyWhenFinishedElseLeavesNothing) {
  testdata::TempFolder folder("pelorin-pending");
  const std::string destination = folder.File("route.lst");
  const std::string temp = folder.File(".route.lst.part");
  enum Step { kOpened, kWritten, kFinished, kMoved };
  for (const Step until : {kOpened, kWritten, kFinished, kMoved}) {
    SCOPED_TRACE(static_cast<int>(until));
    std::ofstream(destination) << "old";
    {
      PendingFile file;
      std::string why;
      // A download is its owner's alone from its first byte, whatever the
      // umask.
      const mode_t umaskBefore = ::umask(0);
      ASSERT_TRUE(file.Open(temp, why)) << why;
      ::umask(umaskBefore);
      struct stat st {};
      ASSERT_EQ(::stat(temp.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      if (until >= kWritten) {
        ASSERT_TRUE(file.Write("new ", 4));
        ASSERT_TRUE(file.Write("bytes", 5));
        EXPECT_EQ(file.bytesWritten(), 9u);
        EXPECT_EQ(Read(destination), "old");
      }
      if (until >= kFinished) {
        ASSERT_TRUE(file.Finish());
      }
      if (until >= kMoved) {
        ASSERT_TRUE(file.MoveTo(destination));
      }
    }
    EXPECT_FALSE(Exists(temp));
    EXPECT_EQ(Read(destination), until == kMoved ? "new bytes" : "old");
  }
}

// What stands at the temporary name (a leftover, a link to a file that
// must not be written) goes first and is never written through; a folder
// there cannot be replaced.
TEST(PendingFileTest, WhatStandsAtTheTemporaryNameIsNeverWrittenThrough) {
  testdata::TempFolder folder("pelorin-pending");
  const std::string temp = folder.File(".x.part");
  const std::string victim = folder.File("victim");
  std::ofstream(victim) << "precious";
  ASSERT_EQ(::symlink(victim.c_str(), temp.c_str()), 0);
  {
    PendingFile file;
    std::string why;
    ASSERT_TRUE(file.Open(temp, why)) << why;
    ASSERT_TRUE(file.Write("y", 1));
  }
  EXPECT_EQ(Read(victim), "precious");
  EXPECT_FALSE(Exists(temp));
  ASSERT_EQ(::mkdir(temp.c_str(), 0755), 0);
  std::ofstream(temp + "/inside") << "z";
  PendingFile file;
  std::string why;
  EXPECT_FALSE(file.Open(temp, why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(file.Write("y", 1));
  EXPECT_FALSE(file.MoveTo(folder.File("x")));
}

// From its opening until it is moved or deleted the file is marked as being
// written, so that another program on the home leaves it; what a run that
// ended left is no longer marked.
TEST(PendingFileTest, MarkedAsBeingWrittenUntilMovedOrDeleted) {
  testdata::TempFolder folder("pelorin-pending");
  const std::string temp = folder.File(".x.part");
  for (const bool move : {true, false}) {
    SCOPED_TRACE(move);
    PendingFile file;
    std::string why;
    ASSERT_TRUE(file.Open(temp, why)) << why;
    EXPECT_TRUE(PendingFileBeingWritten(temp));
    ASSERT_TRUE(file.Write("y", 1));
    ASSERT_TRUE(file.Finish());
    EXPECT_TRUE(PendingFileBeingWritten(temp)) << "finished, not yet in place";
    if (move) {
      ASSERT_TRUE(file.MoveTo(folder.File("x")));
      EXPECT_FALSE(PendingFileBeingWritten(folder.File("x")));
    } else {
      file.Discard();
    }
    EXPECT_FALSE(PendingFileBeingWritten(temp));
  }
  std::ofstream(temp) << "left by a run that ended";
  EXPECT_FALSE(PendingFileBeingWritten(temp));
}

// The id of a process that has ended and been reaped.
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// What runs leave beside their files: deleted, and said, once their run
// has ended, never while it is still there, whether or not a lock says so
// (a file system without flock has none), and whatever its age.
TEST(PendingFileTest, TemporariesOfRunsThatEndedAreDeletedAndNoOtherOnes) {
  testdata::TempFolder folder("pelorin-pending");
  const std::string dir = folder.path() + "/";
  const std::string mark = RunMark();
  ASSERT_NE(mark.find('_'), std::string::npos) << "the start time is read: " << mark;
  const std::string pid = std::to_string(getpid());
  const std::string ended = std::to_string(EndedProcess());
  const struct {
    const char* what;
    std::string name;
    bool deleted;
  } cases[] = {
      {"a run that ended", ".a.vec." + ended + "_5-0.converting", true},
      {"an older run's name that ended", ".b.vec." + ended + "-1a2b3c4d-0.converting", true},
      {"its id now another process's", ".c.vec." + pid + "_1-0.converting", true},
      {"this run, unlocked", ".d.vec." + mark + "-7.converting", false},
      {"this run's id, no start", ".e.vec." + pid + "-1a2b3c4d-0.converting", false},
      {"no mark", ".f.vec.x-0.converting", false},
      {"not a temporary", "g.vec", false},
      {"a hidden file of the user's", ".notes.converting.txt", false},
      {"a new store of a run that ended", ".new-store-" + ended + "_9-0", true},
      {"its journal, an older run's name", ".new-store-" + ended + "-3-journal", true},
      {"a new store of this run", ".new-store-" + mark + "-99", false},
  };
  for (const auto& c : cases) std::ofstream(dir + c.name) << "bytes";
  // One of an ended run's name held by a PendingFile is under way.
  PendingFile held;
  std::string why;
  ASSERT_TRUE(held.Open(dir + ".h.vec." + ended + "_5-0.converting", why)) << why;
  const std::string fresh = RunTemporaryPath(dir, "i.vec");
  EXPECT_EQ(fresh.rfind(dir + ".i.vec." + mark + "-", 0), 0u) << fresh;
  EXPECT_NE(fresh, RunTemporaryPath(dir, "i.vec"));
  // Each name made reads back as what it was made for, and as this run's.
  for (const auto& [kind, place] : {std::pair(RunTemporaryKind::kBeside, std::string("global.smc")),
                                    std::pair(RunTemporaryKind::kBeside, std::string("US4MD81M.vec")),
                                    std::pair(RunTemporaryKind::kNewStore, std::string())}) {
    const std::string made = MakeRunTemporaryName(kind, place);
    const std::optional<RunTemporaryName> read = ReadRunTemporaryName(made);
    ASSERT_TRUE(read.has_value()) << made;
    EXPECT_EQ(read->kind, kind) << made;
    EXPECT_EQ(read->place, place) << made;
    EXPECT_EQ(read->run.rfind(mark + "-", 0), 0u) << made;
    EXPECT_FALSE(RunOfMarkEnded(read->run)) << made;
  }
  testing::internal::CaptureStderr();
  RemoveTemporariesOfEndedRuns(dir);
  const std::string log = testing::internal::GetCapturedStderr();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Exists(dir + c.name), !c.deleted);
    EXPECT_EQ(log.find(dir + c.name + " deleted: a run that ended") != std::string::npos, c.deleted) << log;
  }
  EXPECT_TRUE(Exists(held.path()));
}

// A container grown piece by piece up to a bound holds the bound, not up
// to twice it; without a bound it grows as a vector does.
TEST(BoundedAppendTest, GrowthStopsAtTheBound) {
  constexpr size_t kBound = 1000000;
  std::string kept;
  const std::string piece(1000, 'p');
  for (size_t i = 0; i < kBound / piece.size(); ++i) {
    AppendBounded(kept, reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), kBound);
  }
  EXPECT_EQ(kept.size(), kBound);
  EXPECT_LE(kept.capacity(), kBound + 15) << "no doubling past the bound";
  std::vector<uint8_t> free;
  ReserveBounded(free, 10, 0);
  ReserveBounded(free, 11, 0);
  EXPECT_GE(free.capacity(), 20u);
  std::vector<uint8_t> over;
  ReserveBounded(over, 50, 10);
  EXPECT_GE(over.capacity(), 50u) << "a need beyond the bound still gets its room";
}

}  // namespace
}  // namespace Velmar
