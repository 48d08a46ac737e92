#pragma once

// A folder on a disk of its own, a few MiB and a few files large (a tmpfs),
// to see what the stores do when that disk has no room or no free inode
// left, or a folder mounted on itself, to make it read-only and writable
// again as a remount does: the system's own failures, with its own reasons.
// Mounting takes root; each mount is made in a mount namespace of its own
// (the disk's in a child process), so it goes with it whatever becomes of
// the test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Velmar::testdata {

// What became of a body run on a small disk.
enum class SmallDiskRun { kPassed, kFailed, kNoDisk };

// The failed parts of the running test so far.
inline int FailedTestParts() {
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed() ? 1 : 0;
  return failed;
}

// Runs body in a child process with a new tmpfs of `megabytes` MiB and
// `inodes` inodes at folder (an existing folder); kFailed when an
// expectation of the body failed (the child prints it) or the child died,
// kNoDisk when the disk cannot be made (not root, no tmpfs). REQUIRES: no
// other thread of the test holds a lock the body needs: the child has the
// calling thread only.
inline SmallDiskRun RunOnSmallDisk(const std::string& folder, int megabytes, int inodes,
                                   const std::function<void()>& body) {
  constexpr int kCannotMount = 77;
  const std::string options = "size=" + std::to_string(megabytes) + "m,nr_inodes=" + std::to_string(inodes);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) return SmallDiskRun::kFailed;
  if (child == 0) {
    // Private first: a mount under a shared one would show in the test's
    // own namespace too.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      _exit(kCannotMount);
    }
    const int failedBefore = FailedTestParts();
    body();
    const bool failed = FailedTestParts() != failedBefore;
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(failed ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return SmallDiskRun::kFailed;
  if (WEXITSTATUS(status) == kCannotMount) return SmallDiskRun::kNoDisk;
  return WEXITSTATUS(status) == 0 ? SmallDiskRun::kPassed : SmallDiskRun::kFailed;
}

// Enters the mount namespace at fd again, as a test's own mount leaves it;
// a test failure when it cannot. A thread just joined may still hold the
// namespace's file-system state for a moment.
inline void ReturnToMountNamespace(int fd) {
  bool back = false;
  for (int i = 0; i < 200 && !(back = setns(fd, CLONE_NEWNS) == 0) && errno == EINVAL; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!back) ADD_FAILURE() << "cannot return to the test's mount namespace: " << std::strerror(errno);
}

// While it lives, the calling thread, and each thread it starts, sees the
// folder (an existing folder) mounted on itself, in a mount namespace of
// their own: SetReadOnly makes the folder read-only and writable again, its
// files with it, whoever writes (root too), while the rest of the process
// sees it as it was. No child process: threads work in it as anywhere
// (ThreadSanitizer ends a child of a threaded process that starts one).
// REQUIRES: every thread started in it has ended before it goes; only then
// can the calling thread return to the namespace it came from.
class FolderOnItsOwnMount {
 public:
  explicit FolderOnItsOwnMount(const std::string& folder) : folder_(folder) {
    back_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (back_ < 0 || unshare(CLONE_NEWNS) != 0) return;
    entered_ = true;
    // Private first: a mount under a shared one would show in the test's
    // own namespace too.
    made_ = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~FolderOnItsOwnMount() {
    if (entered_) ReturnToMountNamespace(back_);
    if (back_ >= 0) ::close(back_);
  }
  FolderOnItsOwnMount(const FolderOnItsOwnMount&) = delete;
  FolderOnItsOwnMount& operator=(const FolderOnItsOwnMount&) = delete;

  // False where the mount cannot be made (not root).
  bool made() const { return made_; }
  // Makes the folder read-only, or writable again; false, errno set, when
  // the system refuses (a file in it open for writing keeps it writable).
  bool SetReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0);
    return made_ && ::mount(nullptr, folder_.c_str(), nullptr, flags, nullptr) == 0;
  }

 private:
  std::string folder_;
  int back_ = -1;  // the namespace the calling thread came from
  bool entered_ = false;
  bool made_ = false;
};

// Takes every free inode of the disk that holds a folder: makes empty files
// in it until the system says there is no room for another; they go with
// GiveBack, or with the object.
class InodeTaker {
 public:
  explicit InodeTaker(std::string folder) : folder_(std::move(folder)) {}
  ~InodeTaker() { GiveBack(); }
  InodeTaker(const InodeTaker&) = delete;
  InodeTaker& operator=(const InodeTaker&) = delete;

  // Returns how many files it made; stops at the first failure other than
  // a name already taken.
  size_t Take() {
    for (size_t n = 0;; ++n) {
      const std::string path = folder_ + "/.inode-" + std::to_string(n);
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return taken_.size();
      }
      ::close(fd);
      taken_.push_back(path);
    }
  }
  void GiveBack() {
    for (const std::string& path : taken_) ::unlink(path.c_str());
    taken_.clear();
  }

 private:
  std::string folder_;
  std::vector<std::string> taken_;
};

}  // namespace Velmar::testdata
