// The program's folder kept its owner's alone: what another user opened
// while it was readable never reads what is written after it was made
// private.
#include "core/home_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::string ReadThrough(int fd) {
  char text[256] = {};
  const ssize_t n = pread(fd, text, sizeof text, 0);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

// A file found readable is made anew: a descriptor opened before reads the
// old file, never what is written after; one already private, or a folder,
// keeps its inode; another user's file in the user's folder (root's run
// made it) becomes the user's own with what it held.
TEST(HomeGuardTest, AFileFoundReadableIsMadeAnewAndAnEarlierDescriptorReadsNothingNew) {
  const struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;  // 0: this user's
    bool folder;
    bool anew;         // a new inode afterwards
    const char* said;  // in the log; null: nothing
  } cases[] = {
      {"an earlier version's 0644 file", 0644, 0, false, true, " was readable by other users; made private"},
      {"a group-readable file", 0640, 0, false, true, " was readable by other users; made private"},
      {"a private file", 0600, 0, false, false, nullptr},
      {"a readable folder", 0755, 0, true, false, " was readable by other users; made private"},
      {"another user's file", 0644, 65534, false, true, " belonged to another user, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != 0 && geteuid() != 0) continue;  // giving a file away needs root
    testdata::TempFolder top("home-guard");
    const std::string path = top.File("store");
    if (c.folder) {
      ASSERT_EQ(mkdir(path.c_str(), c.mode), 0);
    } else {
      std::ofstream(path) << "before";
    }
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    if (c.owner != 0) {
      ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
    }
    const struct stat before = StatOf(path);
    const int earlier = c.folder ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(MakePrivate(path));
    const std::string log = testing::internal::GetCapturedStderr();
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_mode & 077, 0u);
    EXPECT_EQ(after.st_uid, geteuid());
    EXPECT_EQ(after.st_ino != before.st_ino, c.anew);
    if (c.said) {
      EXPECT_NE(log.find(path + c.said), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
    if (!c.folder) {
      std::string text;
      std::getline(std::ifstream(path), text);
      EXPECT_EQ(text, "before");  // what it held is kept
      std::ofstream(path, std::ios::app) << " and after";
      EXPECT_EQ(ReadThrough(earlier), c.anew ? "before" : "before and after");
      close(earlier);
    }
    // Nothing is left beside it.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(top.path())) ++entries;
    EXPECT_EQ(entries, 1u);
  }
}

// Everything of the user below the program's folder is made private in one
// line; the files where the recorder writes are made anew, the rest keep
// their inode; links are not followed.
TEST(HomeGuardTest, TheProgramsFolderIsMadePrivateThroughoutItsDayFilesAnew) {
  testdata::TempFolder top("home-guard");
  testdata::TempFolder outside("home-guard-outside");
  const std::string app = top.File("Velmar.Pilot");
  const mode_t before = umask(022);
  std::filesystem::create_directories(app + "/hisdb");
  std::filesystem::create_directories(app + "/data/cells");
  std::ofstream(app + "/hisdb/20261216.hdb") << "day";
  std::ofstream(app + "/data/cells/A.cell") << "cell";
  std::ofstream(outside.File("theirs")) << "not the program's";
  umask(before);
  ASSERT_EQ(chmod(outside.File("theirs").c_str(), 0644), 0);
  ASSERT_EQ(symlink(outside.File("theirs").c_str(), (app + "/data/link").c_str()), 0);
  const ino_t day = StatOf(app + "/hisdb/20261216.hdb").st_ino;
  const ino_t cell = StatOf(app + "/data/cells/A.cell").st_ino;
  testing::internal::CaptureStderr();
  MakeTreePrivate(app, app + "/hisdb");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("what other users could read under " + app + " (5 files and folders) was made private"),
            std::string::npos)
      << log;
  for (const char* inside : {"/hisdb", "/data", "/data/cells"}) EXPECT_EQ(StatOf(app + inside).st_mode & 0777, 0700u);
  for (const char* inside : {"/hisdb/20261216.hdb", "/data/cells/A.cell"}) {
    EXPECT_EQ(StatOf(app + inside).st_mode & 0777, 0600u) << inside;
  }
  EXPECT_NE(StatOf(app + "/hisdb/20261216.hdb").st_ino, day);
  EXPECT_EQ(StatOf(app + "/data/cells/A.cell").st_ino, cell);
  EXPECT_EQ(StatOf(outside.File("theirs")).st_mode & 0777, 0644u);  // what a link leads to is not the program's
  testing::internal::CaptureStderr();
  MakeTreePrivate(app, app + "/hisdb");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A FUSE mount is known by its driver to keep no owners (exFAT, FAT, NTFS
// outside ntfs-3g's permissions mode, where the kernel checks the modes
// ntfs-3g keeps); a driver not known here is left to the chmod trial; a
// mount that is not FUSE is never judged by its driver's name. A folder on
// the test's own file system keeps owners.
TEST(HomeGuardTest, FuseMountsWithoutOwnersAreKnownByTheirDriver) {
  const struct Case {
    const char* fstype;
    const char* driver;
    const char* options;
    UnixOwners owners;
  } cases[] = {
      {"fuseblk", "mount.exfat-fuse", "rw,user_id=0,group_id=0,default_permissions,allow_other", UnixOwners::kNotKept},
      {"fuseblk", "/usr/sbin/exfat-fuse", "rw,user_id=0,group_id=0", UnixOwners::kNotKept},
      {"fuseblk.exfat", "exfat", "rw", UnixOwners::kNotKept},
      {"fuse.vfat", "vfat", "rw", UnixOwners::kNotKept},
      {"fuseblk", "exfat", "rw", UnixOwners::kNotKept},  // udev's type of the device
      {"fuseblk", "/sbin/mount.ntfs-3g", "rw,user_id=0,group_id=0,allow_other,blksize=4096", UnixOwners::kNotKept},
      {"fuseblk", "ntfs-3g", "rw,user_id=0,group_id=0,default_permissions,allow_other", UnixOwners::kKept},
      {"fuseblk.ntfs-3g", "ntfs-3g", "rw,allow_other", UnixOwners::kNotKept},
      {"fuse.lowntfs-3g", "lowntfs-3g", "rw,default_permissions", UnixOwners::kKept},
      {"fuse.sshfs", "sshfs", "rw,user_id=1000", UnixOwners::kUnknown},
      {"fuseblk", "?", "rw", UnixOwners::kUnknown},
      {"ext4", "exfat", "rw", UnixOwners::kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnixOwnersOfMount(c.fstype, c.driver, c.options), c.owners) << c.fstype << " " << c.driver;
  }
  testdata::TempFolder top("home-guard");
  const int fd = open(top.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(OnFileSystemWithoutOwners(fd));
  close(fd);
}

}  // namespace
}  // namespace Velmar
