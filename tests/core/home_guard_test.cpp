// The program's folder kept its owner's alone: what another user opened
// while it was readable never reads what is written after it was made
// private.
#include "core/home_guard.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fuse_mount.h"
#include "tests/support/small_disk.h"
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

// A mount is known by its kind where the kind tells: FAT, exFAT and NTFS
// by the kernel keep no owners, nor exFAT and FAT through FUSE (by the
// subtype, udev's type of the device or the server's name); the kernel's
// file systems known to keep them keep them, whatever a driver is called.
// ntfs-3g (in its "permissions" mode or not, default_permissions either
// way), a FUSE driver not known here and a kernel file system not known
// here are left to what a chmod does there. A folder on the test's own
// file system keeps owners.
TEST(HomeGuardTest, MountsAreKnownByTheirKindWhereItTells) {
  const struct Case {
    const char* fstype;
    const char* driver;
    UnixOwners owners;
  } cases[] = {
      {"fuseblk", "mount.exfat-fuse", UnixOwners::kNotKept},
      {"fuseblk", "/usr/sbin/exfat-fuse", UnixOwners::kNotKept},
      {"fuseblk.exfat", "exfat", UnixOwners::kNotKept},
      {"fuse.vfat", "vfat", UnixOwners::kNotKept},
      {"fuseblk", "exfat", UnixOwners::kNotKept},  // udev's type of the device
      {"vfat", "vfat", UnixOwners::kNotKept},
      {"ntfs3", "ntfs3", UnixOwners::kNotKept},
      {"fuseblk", "/sbin/mount.ntfs-3g", UnixOwners::kUnknown},
      {"fuseblk", "ntfs-3g", UnixOwners::kUnknown},
      {"fuseblk.ntfs-3g", "ntfs-3g", UnixOwners::kUnknown},
      {"fuse.lowntfs-3g", "lowntfs-3g", UnixOwners::kUnknown},
      {"fuse", "ntfs-3g", UnixOwners::kUnknown},  // an image mounted by a relative path
      {"fuse.fusefat", "fusefat", UnixOwners::kUnknown},
      {"fuse", "bindfs", UnixOwners::kUnknown},
      {"fuse.sshfs", "sshfs", UnixOwners::kUnknown},
      {"fuseblk", "?", UnixOwners::kUnknown},
      {"ext4", "exfat", UnixOwners::kKept},
      {"tmpfs", "tmpfs", UnixOwners::kKept},
      {"overlay", "overlay", UnixOwners::kKept},
      {"sysfs", "sysfs", UnixOwners::kKept},
      {"cifs", "cifs", UnixOwners::kUnknown},
      {"9p", "9p", UnixOwners::kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnixOwnersOfMount(c.fstype, c.driver), c.owners) << c.fstype << " " << c.driver;
  }
  testdata::TempFolder top("home-guard");
  const int fd = open(top.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(OnFileSystemWithoutOwners(fd));
  close(fd);
  EXPECT_EQ(FileSystemWithoutOwnersKind(top.path()), "");
}

// Runs body in a child process, as nobody when asNobody is set, and says
// whether its expectations held (the child prints those that failed). The
// child starts with the verdicts its parent has found; a mount new to the
// test is new to it.
bool PassesInChild(bool asNobody, const std::function<void()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (asNobody &&
        (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) {
      _exit(120);
    }
    const int failedBefore = testdata::FailedTestParts();
    body();
    const bool failed = testdata::FailedTestParts() != failedBefore;
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(failed ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// On real FUSE mounts, mounted as users and desktops mount them, a mount
// whose kind does not tell is judged by what a chmod does there, once for
// the run: a file found first (a store made private before any folder was
// looked at) is judged as its folder would be, so no file is said made
// private where its mode cannot change; a mount that keeps modes (bindfs
// passing them through, ntfs-3g's "permissions" mode) is checked as any
// other, 0777 above the home refused. The trial leaves nothing behind.
// Skipped where nothing can be mounted (not root, no /dev/fuse, bindfs or
// ntfs-3g missing).
TEST(HomeGuardTest, WhereTheMountsKindDoesNotTellWhatAChmodDoesDecides) {
  const struct Case {
    const char* name;
    std::vector<std::string> command;  // "{src}", "{mnt}" stand for the folders; run in the test's folder
    bool asNobody;                     // the user acting on the mount
    const char* kind;                  // FileSystemWithoutOwnersKind's; "" where owners are kept
    const char* refusal;               // in the refusal of a home on the mount; null: none
    bool privateBeneath;               // the store is 0600 on the disk beneath afterwards
  } cases[] = {
      {"bindfs passing modes through", {"bindfs", "{src}", "{mnt}"}, false, "", nullptr, true},
      {"bindfs ignoring chmod",
       {"bindfs", "--chmod-ignore", "{src}", "{mnt}"},
       false,
       "FUSE, fuse (bindfs), which keeps no modes",
       nullptr,
       false},
      {"bindfs refusing chmod",
       {"bindfs", "--chmod-deny", "{src}", "{mnt}"},
       false,
       "FUSE, fuse (bindfs), which keeps no modes",
       nullptr,
       false},
      // Every mode shown open, while the disk beneath keeps what a chmod
      // passes on: the store is made 0600 there, said nowhere.
      {"bindfs showing every mode open",
       {"bindfs", "--perms=a+rwX", "{src}", "{mnt}"},
       false,
       "FUSE, fuse (bindfs), which keeps no modes",
       nullptr,
       true},
      // Everything 0777 and root's: another user can only try a folder of
      // its own there.
      {"ntfs-3g with its defaults, on an image by a relative path",
       {"ntfs-3g", "disk.img", "mnt"},
       true,
       "NTFS through FUSE",
       nullptr,
       false},
      {"ntfs-3g mounted for the user as desktops do",
       {"ntfs-3g", "-o", "uid=65534,gid=65534,windows_names", "disk.img", "mnt"},
       true,
       "NTFS through FUSE",
       nullptr,
       false},
      {"ntfs-3g mounted for the user with umask 022",
       {"ntfs-3g", "-o", "uid=65534,gid=65534,umask=022", "disk.img", "mnt"},
       true,
       "NTFS through FUSE",
       nullptr,
       false},
      {"ntfs-3g mounted for the user with dmask 022 and fmask 133",
       {"ntfs-3g", "-o", "uid=65534,gid=65534,dmask=022,fmask=133", "disk.img", "mnt"},
       true,
       "NTFS through FUSE",
       nullptr,
       false},
      {"ntfs-3g in its permissions mode",
       {"ntfs-3g", "-o", "permissions", "disk.img", "mnt"},
       true,
       "",
       ", a folder above the home, may be changed by other users (mode 0777, without the sticky bit)",
       false},
  };
  int mounted = 0;
  std::string notMounted;  // the cases that could not be mounted, and why
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testdata::TempFolder top("home-guard");
    ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    const std::string src = top.File("src"), mnt = top.File("mnt");
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    std::vector<std::string> command;
    for (const std::string& arg : c.command) command.push_back(arg == "{src}" ? src : arg == "{mnt}" ? mnt : arg);
    if (command.front() == "ntfs-3g") {
      const std::string image = top.File("disk.img");
      std::ofstream{image}.close();
      ASSERT_EQ(truncate(image.c_str(), 16 << 20), 0);
      if (testdata::RunQuietly(top.path(), {"mkntfs", "-F", "-q", "-f", image}) != 0) {
        notMounted += std::string(c.name) + ": mkntfs cannot make an NTFS image; ";
        continue;
      }
    }
    testdata::FuseMount fuse(top.path(), command, mnt);
    if (!fuse.mounted()) {
      notMounted += std::string(c.name) + ": " + fuse.why() + "; ";
      continue;
    }
    ++mounted;
    const std::string store = mnt + "/store";
    const bool passed = PassesInChild(c.asNobody, [&] {
      umask(022);
      const int fd = open(store.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << std::strerror(errno);
      close(fd);
      const mode_t before = StatOf(store).st_mode;
      testing::internal::CaptureStderr();
      EXPECT_TRUE(MakePrivate(store));
      const std::string log = testing::internal::GetCapturedStderr();
      if (*c.kind) {
        EXPECT_EQ(log, "");
        EXPECT_EQ(StatOf(store).st_mode, before);
      } else {
        EXPECT_NE(log.find(" made private"), std::string::npos) << log;
      }
      EXPECT_EQ(FileSystemWithoutOwnersKind(mnt), c.kind);
      const int folder = open(mnt.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      EXPECT_EQ(OnFileSystemWithoutOwners(folder), *c.kind != '\0');
      close(folder);
      testing::internal::CaptureStderr();
      const std::string refusal = HomeControlRefusal(mnt + "/home", mnt + "/home/Velmar.Pilot");
      testing::internal::GetCapturedStderr();
      if (c.refusal) {
        EXPECT_NE(refusal.find(mnt + c.refusal), std::string::npos) << refusal;
      } else {
        EXPECT_EQ(refusal, "");
      }
      // Nothing of the trial is left.
      EXPECT_EQ(EntriesOf(mnt), std::vector<std::string>{"store"});
    });
    EXPECT_TRUE(passed) << "see the child's failures above";
    if (c.privateBeneath) {
      EXPECT_EQ(StatOf(src + "/store").st_mode & 0777, 0600u) << "on the disk beneath";
    }
  }
  if (mounted == 0) GTEST_SKIP() << notMounted;
  if (!notMounted.empty()) std::printf("not tried: %s\n", notMounted.c_str());
}

// A folder on the way this user cannot enter, and the deepest folder there
// when the rest of the home is to be made in it and this user cannot write
// it, are refused, named with their owners and modes: not left to fail at
// making what lies below with "Permission denied". A folder the user may
// write is taken. Needs root to act as another user.
TEST(HomeGuardTest, AFolderThisUserCannotEnterOrWriteIsRefusedWithItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const struct Case {
    const char* name;
    const char* made;     // the folder made, root's unless under "mine"
    mode_t mode;          // of the folder made
    const char* home;     // below the test's folder
    const char* refusal;  // "{top}" for the test's folder; null: none
  } cases[] = {
      {"a folder above the home it cannot enter", "locked", 0700, "locked/home",
       "{top}/locked, a folder above the home, cannot be entered by this user (it belongs to root (uid 0), mode 0700)"},
      {"the folder the home is to be made in, which it cannot write", "shut", 0755, "shut/new/home",
       "{top}/shut, a folder above the home, cannot be written by this user (it belongs to root (uid 0), mode 0755), "
       "so "
       "{top}/shut/new/home cannot be made there"},
      {"its own home it cannot write, the program's folder to be made", "mine", 0500, "mine",
       "the home folder {top}/mine cannot be written by this user (it belongs to nobody (uid 65534), mode 0500), so "
       "{top}/mine/Velmar.Pilot cannot be made there"},
      {"a shared folder with the sticky bit, the home to be made in it", "shared", 01777, "shared/home", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testdata::TempFolder top("home-guard");
    ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    const std::string made = top.File(c.made);
    ASSERT_EQ(mkdir(made.c_str(), c.mode), 0);
    ASSERT_EQ(chmod(made.c_str(), c.mode), 0);
    if (std::string(c.made) == "mine") {
      ASSERT_EQ(chown(made.c_str(), 65534, 65534), 0);
    }
    const std::string home = top.File(c.home);
    std::string expected = c.refusal ? c.refusal : "";
    for (size_t at; (at = expected.find("{top}")) != std::string::npos;) expected.replace(at, 5, top.path());
    const std::string named = UserName(65534);
    if (std::string(c.made) == "mine") expected.replace(expected.find("nobody (uid 65534)"), 18, named);
    const bool passed = PassesInChild(true, [&] {
      const std::string refusal = HomeControlRefusal(home, home + "/Velmar.Pilot");
      if (c.refusal) {
        EXPECT_NE(refusal.find(expected), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("PELORIN_HOME"), std::string::npos) << refusal;
      } else {
        EXPECT_EQ(refusal, "");
      }
    });
    EXPECT_TRUE(passed) << "see the child's failures above";
  }
}

}  // namespace
}  // namespace Velmar
