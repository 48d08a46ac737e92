#include "core/pending_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
      ASSERT_TRUE(file.Open(temp, why)) << why;
      if (until >= kWritten) {
        ASSERT_TRUE(file.Write("new ", 4));
        ASSERT_TRUE(file.Write("bytes", 5));
        EXPECT_EQ(file.bytesWritten(), 9u);
        EXPECT_EQ(Read(destination), "old");
      }
      if (until >= kFinished) {
        ASSERT_TRUE(file.Finish(true));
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
    ASSERT_TRUE(file.Finish(false));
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
