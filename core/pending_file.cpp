#include "core/pending_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/file_util.h"

namespace Velmar {

namespace {

// The system's words for a failed step, but a full disk named plainly: it
// is what a user can mend.
std::string StepWhy(int error) {
  if (error == ENOSPC) return "the disk is full";
  if (error == EDQUOT) return "the disk quota is used up";
  return std::strerror(error);
}

}  // namespace

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Open(std::string path, std::string& why) {
  Discard();
  failed_ = false;
  bytes_ = 0;
  why_.clear();
  // A leftover of an earlier run, or a link someone put there, goes first.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    why = StepWhy(errno);
    why_ = why;
    return false;
  }
  errno = 0;
  fd_ = OpenFileForWriting(path, true, why);
  if (fd_ < 0) {
    // Its own words, but a full disk named plainly.
    if (errno == ENOSPC || errno == EDQUOT) why = StepWhy(errno);
    why_ = why;
    return false;
  }
  path_ = std::move(path);
  // The lock lives on the file's own description, kept by a second
  // descriptor until the file is moved or deleted; a file system without
  // such locks only loses the mark.
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  return true;
}

bool PendingFile::Write(const void* data, size_t count) {
  if (fd_ < 0 || failed_) return false;
  if (!WriteAllBytes(fd_, data, count)) {
    Fail(errno);
    return false;
  }
  bytes_ += count;
  return true;
}

bool PendingFile::SetMode(uint32_t mode) {
  if (fd_ < 0 || ::fchmod(fd_, static_cast<mode_t>(mode)) != 0) {
    Fail(fd_ < 0 ? EBADF : errno);
    return false;
  }
  return true;
}

bool PendingFile::Finish(bool sync) {
  if (fd_ < 0) return false;
  // A full disk may only show when the bytes reach it.
  if (!failed_ && sync && ::fsync(fd_) != 0) Fail(errno);
  if (::close(fd_) != 0 && !failed_) Fail(errno);
  fd_ = -1;
  return !failed_;
}

bool PendingFile::MoveTo(const std::string& destination) {
  if (fd_ >= 0 || failed_ || path_.empty()) return false;
  if (std::rename(path_.c_str(), destination.c_str()) != 0) {
    why_ = StepWhy(errno);
    return false;
  }
  path_.clear();
  ReleaseLock();
  return true;
}

void PendingFile::Fail(int error) {
  if (!failed_) why_ = StepWhy(error);
  failed_ = true;
}

void PendingFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  ReleaseLock();
}

void PendingFile::ReleaseLock() {
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

bool PendingFileBeingWritten(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace Velmar
