#include "core/pending_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/file_util.h"

namespace Velmar {

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Open(std::string path, std::string& why) {
  Discard();
  failed_ = false;
  bytes_ = 0;
  // A leftover of an earlier run, or a link someone put there, goes first.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    why = std::strerror(errno);
    return false;
  }
  fd_ = OpenFileForWriting(path, true, why);
  if (fd_ < 0) return false;
  path_ = std::move(path);
  return true;
}

bool PendingFile::Write(const void* data, size_t count) {
  if (fd_ < 0 || failed_) return false;
  if (!WriteAllBytes(fd_, data, count)) {
    failed_ = true;
    return false;
  }
  bytes_ += count;
  return true;
}

bool PendingFile::SetMode(uint32_t mode) {
  if (fd_ < 0 || ::fchmod(fd_, static_cast<mode_t>(mode)) != 0) {
    failed_ = true;
    return false;
  }
  return true;
}

bool PendingFile::Finish(bool sync) {
  if (fd_ < 0) return false;
  bool ok = !failed_ && (!sync || ::fsync(fd_) == 0);
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  failed_ = failed_ || !ok;
  return ok;
}

bool PendingFile::MoveTo(const std::string& destination) {
  if (fd_ >= 0 || failed_ || path_.empty()) return false;
  if (std::rename(path_.c_str(), destination.c_str()) != 0) return false;
  path_.clear();
  return true;
}

void PendingFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace Velmar
