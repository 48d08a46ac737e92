#pragma once

// A FUSE file system (bindfs, ntfs-3g …) mounted for a test, as a user's
// stick or share is: what the program makes of its owners and modes is the
// driver's own doing, not a stand-in's. Mounting takes root and /dev/fuse;
// the mount is made in a mount namespace of the calling thread's own, so
// it goes with it whatever becomes of the test, and is seen by the calling
// thread and the processes it starts (forked children included).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/small_disk.h"

extern char** environ;

namespace Velmar::testdata {

// Runs command (its program found on PATH) in folder, its output dropped,
// and waits for it: its exit status, or -1 when it could not be run.
inline int RunQuietly(const std::string& folder, const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// While it lives, the FUSE file system that command mounts (run in folder,
// the FUSE program going to the background once mounted, as they do) is at
// mountPoint for the calling thread. mounted() is false, with why(), where
// it cannot be made: not root, no /dev/fuse, the program missing or
// failing. REQUIRES: every thread started under it has ended before it
// goes; only then can the calling thread return to its namespace.
class FuseMount {
 public:
  FuseMount(const std::string& folder, const std::vector<std::string>& command, const std::string& mountPoint)
      : mountPoint_(mountPoint) {
    if (geteuid() != 0) {
      why_ = "mounting needs root";
      return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "no /dev/fuse to mount through";
      return;
    }
    back_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (back_ < 0 || unshare(CLONE_NEWNS) != 0) {
      why_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
      return;
    }
    entered_ = true;
    // Private first: a mount under a shared one would show in the test's
    // own namespace too.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = std::string("cannot make the mounts private: ") + std::strerror(errno);
      return;
    }
    const int status = RunQuietly(folder, command);
    struct stat below {};
    struct stat at {};
    const std::string parent = mountPoint_ + "/..";
    mounted_ = status == 0 && stat(parent.c_str(), &below) == 0 && stat(mountPoint_.c_str(), &at) == 0 &&
               below.st_dev != at.st_dev;
    if (!mounted_) why_ = command.front() + " did not mount (status " + std::to_string(status) + ")";
  }
  ~FuseMount() {
    if (mounted_ && ::umount2(mountPoint_.c_str(), 0) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    if (entered_) ReturnToMountNamespace(back_);
    if (back_ >= 0) ::close(back_);
  }
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string mountPoint_;
  std::string why_;
  int back_ = -1;
  bool entered_ = false;
  bool mounted_ = false;
};

}  // namespace Velmar::testdata
