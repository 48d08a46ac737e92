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
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/file_util.h"

namespace Velmar {
namespace {

constexpr const char* kLockName = "Pelorin";
constexpr const char* kSocketName = "Pelorin.sock";
constexpr char kAnswer[] = "ok\n";
constexpr int kLockPollMs = 10;

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

}  // namespace

SingleInstance::~SingleInstance() { Release(); }

std::string SingleInstance::DefaultFolder() {
  if (std::string home = Env("PELORIN_HOME"); !home.empty()) return WithSlash(home);
  if (std::string runtime = Env("XDG_RUNTIME_DIR"); !runtime.empty()) return WithSlash(runtime) + "pelorin/";
  return "/tmp/pelorin-" + std::to_string(getuid()) + "/";
}

SingleInstance::Outcome SingleInstance::Acquire(const std::string& folder, std::string* why) {
  const std::string dir = WithSlash(folder);
  (void)EnsureDirectory(dir, false);
  lockPath_ = dir + kLockName;
  socketPath_ = dir + kSocketName;
  int rounds = 0;
  for (int waitMs = 0;; waitMs = kLockWaitMs) {
    if (TryLock(waitMs)) {
      Listen();
      return Outcome::kOwner;
    }
    if (lockFd_ == -2) {
      if (why) *why = "cannot open the lock file " + lockPath_ + ": " + std::strerror(errno);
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

// Polls the lock for at most waitMs. Leaves lockFd_ at -2 when the file
// cannot be opened at all.
bool SingleInstance::TryLock(int waitMs) {
  const int fd = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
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

// A socket left by an instance that did not end regularly is replaced. Without
// a socket the instance still runs; later starts then wait for its lock.
void SingleInstance::Listen() {
  sockaddr_un address;
  if (!MakeAddress(socketPath_, address)) return;
  unlink(socketPath_.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0) {
    close(fd);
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
    unlink(socketPath_.c_str());
  }
  if (lockFd_ >= 0) {
    flock(lockFd_, LOCK_UN);
    close(lockFd_);
    lockFd_ = -1;
  }
}

bool KnockOnInstance(const std::string& socketPath, int answerMs) {
  sockaddr_un address;
  if (!MakeAddress(socketPath, address)) return false;
  // Non-blocking: a listener that accepts nothing fills its backlog, and a
  // blocking connect would then wait for ever.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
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
