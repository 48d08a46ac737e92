#include "core/pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/file_util.h"
#include "core/log.h"
#include "core/text_util.h"

namespace Velmar {

namespace {

// The system's words for a failed step, but a full disk named plainly: it
// is what a user can mend.
std::string StepWhy(int error) {
  if (error == ENOSPC) return "the disk is full";
  if (error == EDQUOT) return "the disk quota is used up";
  return std::strerror(error);
}

// The parts of the run temporaries' names (MakeRunTemporaryName).
constexpr std::string_view kBesideEnd = ".converting";
constexpr std::string_view kNewStorePrefix = ".new-store-";
// Every run temporary's name is hidden; at most this many hidden files are
// looked at in one pass.
constexpr std::u16string_view kHiddenPattern = u".*";
constexpr uint32_t kMaxRunTemporaries = 10000;

// What /proc says of a process: whether it is there, a zombie, and when it
// started (clock ticks after boot, 0 when unknown).
struct ProcessState {
  bool there = false;
  bool zombie = false;
  uint64_t startTicks = 0;
};

ProcessState StateOf(long pid) {
  ProcessState state;
  // EPERM: there, another user's.
  state.there = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
  if (!state.there) return state;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return state;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return state;
  // The command name, in parentheses, may hold spaces: the fields after
  // its last ')' are state (3rd) ... starttime (22nd).
  const std::string_view all(text, static_cast<size_t>(n));
  const size_t close = all.rfind(')');
  if (close == std::string_view::npos) return state;
  std::string_view rest = all.substr(close + 1);
  for (int field = 3; field <= 22 && !rest.empty(); ++field) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view word = rest.substr(0, end);
    if (field == 3) state.zombie = word == "Z" || word == "X";
    if (field == 22) std::from_chars(word.data(), word.data() + word.size(), state.startTicks);
    rest.remove_prefix(end);
  }
  return state;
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

bool PendingFile::Finish() {
  if (fd_ < 0) return false;
  // Before the rename names it: else a power cut may leave the new name on
  // an empty file. A full disk may also only show when the bytes reach it.
  if (!failed_ && ::fsync(fd_) != 0) Fail(errno);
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
  if (!FlushFolderOf(destination)) {
    why_ = "its folder could not be flushed to the disk (" + StepWhy(errno) + ")";
    return false;
  }
  return true;
}

bool PutInPlace(const std::string& from, const std::string& to, std::string& why) {
  // A link (set aside as it is) has no bytes of its own to flush.
  const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno != ELOOP) {
    why = StepWhy(errno);
    return false;
  }
  const bool flushed = fd < 0 || ::fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!flushed) {
    why = StepWhy(error);
    return false;
  }
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    why = StepWhy(errno);
    return false;
  }
  const bool sameFolder = from.substr(0, from.rfind('/') + 1) == to.substr(0, to.rfind('/') + 1);
  if (!FlushFolderOf(to) || (!sameFolder && !FlushFolderOf(from))) {
    why = "its folder could not be flushed to the disk (" + StepWhy(errno) + ")";
    return false;
  }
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

bool PendingFile::Adopt(std::string path) {
  Discard();
  failed_ = false;
  why_.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // A file system without such locks only loses the mark, as in Open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)) {
    ::close(fd);
    return false;
  }
  lockFd_ = fd;
  bytes_ = static_cast<uint64_t>(st.st_size);
  path_ = std::move(path);
  return true;
}

void PendingFile::Keep() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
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

std::string RunMark() {
  // Read each time: a child forked after a first call is a run of its own.
  const long pid = static_cast<long>(::getpid());
  const uint64_t start = StateOf(pid).startTicks;
  return std::to_string(pid) + (start == 0 ? "" : "_" + std::to_string(start));
}

bool RunOfMarkEnded(std::string_view text) {
  long pid = 0;
  const auto [pidEnd, pidError] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (pidError != std::errc() || pid <= 0 || pidEnd == text.data()) return false;
  uint64_t start = 0;
  const char* end = text.data() + text.size();
  if (pidEnd != end && *pidEnd == '_') std::from_chars(pidEnd + 1, end, start);
  const ProcessState state = StateOf(pid);
  if (!state.there || state.zombie) return true;
  // Its id taken by a later process: the start time tells them apart.
  return start != 0 && state.startTicks != 0 && state.startTicks != start;
}

std::string MakeRunTemporaryName(RunTemporaryKind kind, std::string_view place) {
  static std::atomic<uint32_t> made{0};
  const std::string run = RunMark() + "-" + std::to_string(made.fetch_add(1, std::memory_order_relaxed));
  if (kind == RunTemporaryKind::kNewStore) return std::string(kNewStorePrefix) + run;
  return "." + std::string(place) + "." + run + std::string(kBesideEnd);
}

std::optional<RunTemporaryName> ReadRunTemporaryName(std::string_view fileName) {
  RunTemporaryName read;
  if (fileName.rfind(kNewStorePrefix, 0) == 0) {
    read.kind = RunTemporaryKind::kNewStore;
    read.run = std::string(fileName.substr(kNewStorePrefix.size()));
    return read.run.empty() ? std::nullopt : std::optional(read);
  }
  if (fileName.size() <= kBesideEnd.size() + 1 || fileName.front() != '.' ||
      fileName.substr(fileName.size() - kBesideEnd.size()) != kBesideEnd) {
    return std::nullopt;
  }
  // ".NAME.MARK-N": the mark follows the last '.' (a NAME may hold dots, a
  // mark never does).
  const std::string_view rest = fileName.substr(1, fileName.size() - kBesideEnd.size() - 1);
  const size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) return std::nullopt;
  read.place = std::string(rest.substr(0, dot));
  read.run = std::string(rest.substr(dot + 1));
  return read;
}

std::string RunTemporaryPath(const std::string& folder, const std::string& name) {
  return folder + MakeRunTemporaryName(RunTemporaryKind::kBeside, name);
}

void RemoveTemporariesOfEndedRuns(const std::string& folder) {
  std::vector<std::u16string> found;
  ListFiles(ToWide(folder), kHiddenPattern, found, kListFiles, false, kMaxRunTemporaries);
  for (const std::u16string& wide : found) {
    const std::string path = ToNarrow(wide);
    const std::optional<RunTemporaryName> name =
        ReadRunTemporaryName(std::string_view(path).substr(path.rfind('/') + 1));
    if (!name) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!RunOfMarkEnded(name->run) || PendingFileBeingWritten(path)) continue;
    if (::unlink(path.c_str()) != 0) continue;
    if (name->kind == RunTemporaryKind::kNewStore) {
      LogLine(path + " deleted: a run that ended left this new store unplaced");
    } else {
      LogLine(path + " deleted: a run that ended (process " + name->run.substr(0, name->run.find_first_of("_-")) +
              ") left it unfinished (" + ByteCountText(static_cast<uint64_t>(st.st_size)) + ")");
    }
  }
}

}  // namespace Velmar
