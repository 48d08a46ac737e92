/*
 * Polls for an exclusive flock on a read-only descriptor of the folder, which the destructor or
 * the next Take closes, giving up the lock.
 */
#include "core/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace Velmar {

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

FolderLock::Result FolderLock::Take(const std::string& folder, std::chrono::steady_clock::time_point deadline,
                                    std::string& why) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    why = "cannot open " + folder + ": " + std::strerror(errno);
    return Result::kFailed;
  }
  // LOCK_NB returns at once, so the deadline is checked after each failed try; one already past
  // still gets one try.
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      why = std::strerror(errno);
      return Result::kUnsupported;
    }
    if (std::chrono::steady_clock::now() >= deadline) return Result::kBusy;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Result::kHeld;
}

}  // namespace Velmar
