#pragma once

// A folder on a disk of its own, a few MiB and a few files large (a tmpfs),
// to see what the stores do when that disk has no room or no free inode
// left: the system's own failures, with its own reasons. Mounting takes
// root; the disk is made in a child process, in a mount namespace of its
// own, so it goes with that process whatever becomes of it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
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
