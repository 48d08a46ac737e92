#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/file_util.h"
#include "core/log.h"
#include "core/store_health.h"

namespace Velmar {
namespace {

constexpr const char* kLockName = "Pelorin";
constexpr const char* kSocketName = "Pelorin.sock";
constexpr char kAnswer[] = "ok\n";
constexpr int kLockPollMs = 10;

// A socket's address holds a short path only: a longer one is reached
// through its folder's descriptor (folderFd, which the caller closes after
// the bind or connect), "/proc/self/fd/N/NAME". False when neither fits.
bool MakeAddress(const std::string& path, sockaddr_un& address, int& folderFd) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  folderFd = -1;
  std::string shortPath = path;
  if (path.size() >= sizeof(address.sun_path)) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    folderFd = OpenFolderHandle(path.substr(0, slash == 0 ? 1 : slash));
    if (folderFd < 0) return false;
    shortPath = ShortPathIn(folderFd, std::string_view(path).substr(slash + 1));
    if (shortPath.size() >= sizeof(address.sun_path)) {
      close(folderFd);
      folderFd = -1;
      return false;
    }
  }
  std::memcpy(address.sun_path, shortPath.c_str(), shortPath.size() + 1);
  return true;
}

void CloseFolder(int folderFd) {
  if (folderFd >= 0) close(folderFd);
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

}  // namespace

SingleInstance::~SingleInstance() { Release(); }

std::string SingleInstance::DefaultFolder() { return DataFolder(); }

SingleInstance::Outcome SingleInstance::Acquire(const std::string& folder, std::string* why) {
  const std::string dir = WithSlash(folder);
  lockPath_ = dir + kLockName;
  socketPath_ = dir + kSocketName;
  // A new home may lie several folders deep: made whole before the lock, so
  // that a first start holds it too. What stands in a folder's place is left
  // as it is (the engine's start then says why it cannot run there).
  if (!EnsureDirectoryWithParents(dir, false)) {
    const int error = errno;
    if (why) *why = "cannot make the lock folder " + Excerpt(dir, kLoggedPathBytes) + ": " + SystemWhy(dir, error);
    return Outcome::kUnavailable;
  }
  std::string refusal;
  if (!LockFileUsable(refusal)) {
    if (why) *why = refusal;
    return Outcome::kUnavailable;
  }
  int rounds = 0;
  for (int waitMs = 0;; waitMs = kLockWaitMs) {
    if (TryLock(waitMs, refusal)) {
      Listen();
      return Outcome::kOwner;
    }
    if (lockFd_ == -2) {
      if (why) *why = refusal;
      lockFd_ = -1;
      return Outcome::kUnavailable;
    }
    // The first look is at once; each later one waits for the lock first.
    if (waitMs == 0) {
      if (KnockOnInstance(socketPath_, kKnockAnswerMs)) return Outcome::kOtherRaised;
      continue;
    }
    if (++rounds > kMaxRounds) {
      if (why) *why = "another instance holds " + lockPath_ + " and does not answer on " + socketPath_;
      return Outcome::kFailed;
    }
    if (KnockOnInstance(socketPath_, kKnockAnswerMs)) return Outcome::kOtherRaised;
  }
}

bool SingleInstance::LockFileUsable(std::string& why) {
  const std::string named = "the lock file " + Excerpt(lockPath_, kLoggedPathBytes);
  // A pipe would hold the start, a device, a folder or a link is no lock of
  // ours: named and left as it is.
  std::string unusable = WhyNotAStore(lockPath_);
  struct stat st {};
  const bool there = lstat(lockPath_.c_str(), &st) == 0;
  if (unusable.empty() && there && S_ISLNK(st.st_mode)) unusable = "a symbolic link, where the lock file is made";
  if (!unusable.empty()) {
    why = named + " cannot be used (" + unusable + ")" + (there ? "; it is left as it is" : "");
    return false;
  }
  if (!there || st.st_size == 0) return true;  // missing: made below
  // The program never writes its lock file: one that holds bytes is a file
  // of someone else's, kept under another name.
  std::string moveWhy;
  const std::string kept = SetStoreAside(lockPath_, moveWhy, "not-a-lock");
  if (kept.empty()) {
    why = named + " holds " + std::to_string(st.st_size) +
          " bytes, which no lock file holds, and cannot be moved aside (" + moveWhy + "); it is left as it is";
    return false;
  }
  LogLine(named + " held " + std::to_string(st.st_size) + " bytes, which no lock file holds; it was moved aside to " +
          Excerpt(kept, kLoggedPathBytes) + " and a new lock file is made");
  return true;
}

// Polls the lock for at most waitMs. Leaves lockFd_ at -2, with why set,
// when the file cannot be opened at all.
bool SingleInstance::TryLock(int waitMs, std::string& why) {
  // Never through a link, never waiting on a pipe that took the file's place
  // since it was checked; only a regular file is locked.
  const int fd = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno;
    if (fd >= 0) close(fd);
    why = "cannot open the lock file " + Excerpt(lockPath_, kLoggedPathBytes) + ": " +
          (fd >= 0          ? "not a regular file"
           : error == ELOOP ? "it is a symbolic link"
                            : std::strerror(error));
    lockFd_ = -2;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lockFd_ = fd;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
  }
  close(fd);
  return false;
}

// A socket left by an instance that did not end regularly is replaced;
// anything else in its place is the user's, kept under another name. Without
// a socket the instance still runs (the log says why); later starts then wait
// for its lock.
void SingleInstance::Listen() {
  const std::string named = "the instance socket " + Excerpt(socketPath_, kLoggedPathBytes);
  struct stat st {};
  if (lstat(socketPath_.c_str(), &st) == 0) {
    if (S_ISSOCK(st.st_mode)) {
      unlink(socketPath_.c_str());
    } else {
      std::string moveWhy;
      const std::string kept = SetStoreAside(socketPath_, moveWhy, "not-a-socket");
      if (kept.empty()) {
        LogLine(named + " cannot be made: something else stands there and cannot be moved aside (" + moveWhy +
                "); a second start waits for this one's lock");
        return;
      }
      LogLine(named + " was no socket; it was moved aside to " + Excerpt(kept, kLoggedPathBytes));
    }
  }
  sockaddr_un address;
  int folderFd = -1;
  if (!MakeAddress(socketPath_, address, folderFd)) {
    LogLine(named + " cannot be made: its path is too long for a socket; a second start waits for this one's lock");
    return;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const bool listening =
      fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(fd, 8) == 0;
  const int error = errno;
  CloseFolder(folderFd);
  if (!listening) {
    if (fd >= 0) close(fd);
    LogLine(named + " cannot be made (" + std::strerror(error) + "); a second start waits for this one's lock");
    return;
  }
  listenFd_ = fd;
}

int SingleInstance::AnswerKnocks(const std::function<void()>& onKnock) {
  if (listenFd_ < 0) return 0;
  int count = 0;
  for (;;) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    (void)send(fd, kAnswer, sizeof(kAnswer) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
    ++count;
    if (onKnock) onKnock();
  }
  return count;
}

// The socket goes before the lock, so that the next owner binds a fresh one.
void SingleInstance::Release() {
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
    struct stat st {};
    if (lstat(socketPath_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(socketPath_.c_str());
  }
  if (lockFd_ >= 0) {
    flock(lockFd_, LOCK_UN);
    close(lockFd_);
    lockFd_ = -1;
  }
}

bool KnockOnInstance(const std::string& socketPath, int answerMs) {
  sockaddr_un address;
  int folderFd = -1;
  if (!MakeAddress(socketPath, address, folderFd)) return false;
  // Non-blocking: a listener that accepts nothing fills its backlog, and a
  // blocking connect would then wait for ever.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const bool connected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  CloseFolder(folderFd);
  if (fd < 0) return false;
  bool answered = false;
  if (connected) {
    pollfd p{fd, POLLIN, 0};
    char reply[sizeof(kAnswer)] = {};
    if (poll(&p, 1, answerMs) == 1 && recv(fd, reply, sizeof(reply) - 1, 0) > 0) {
      answered = std::strncmp(reply, kAnswer, 2) == 0;
    }
  }
  close(fd);
  return answered;
}

}  // namespace Velmar
