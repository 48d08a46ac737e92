#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/file_util.h"
#include "core/log.h"

namespace Velmar {
namespace {

constexpr char kRunningAnswer[] = "ok\n";
constexpr char kStartingAnswer[] = "starting\n";
constexpr char kEndingAnswer[] = "ending\n";
constexpr int kLockPollMs = 10;
constexpr int kListenBacklog = 64;

// The abstract socket's address: a NUL, then the name; no file is made.
socklen_t MakeAbstractAddress(const std::string& name, sockaddr_un& address) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  const size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), length);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string Named(const std::string& dir) { return "the home folder " + Excerpt(dir, kLoggedPathBytes); }

// The peer of a connected Unix socket runs as this user.
bool PeerIsThisUser(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
}

}  // namespace

SingleInstance::SingleInstance(LockCall lockCall) : lockCall_(lockCall ? lockCall : &::flock) {}

SingleInstance::~SingleInstance() { Release(); }

std::string SingleInstance::DefaultFolder() { return DataFolder(); }

std::string SingleInstance::KnockAddressOf(dev_t device, ino_t inode) {
  char name[64];
  std::snprintf(name, sizeof(name), "pelorin-home-%llx-%llx", static_cast<unsigned long long>(device),
                static_cast<unsigned long long>(inode));
  return name;
}

SingleInstance::Outcome SingleInstance::Acquire(const std::string& folder, std::string* why) {
  Release();
  const std::string dir = WithSlash(folder);
  // A new home may lie several folders deep: made whole before the claim, so
  // that a first start holds it too. What stands in a folder's place is left
  // as it is (the engine's start then says why it cannot run there).
  if (!EnsureDirectoryWithParents(dir, false)) {
    const int error = errno;
    if (why) *why = "cannot make the lock folder " + Excerpt(dir, kLoggedPathBytes) + ": " + SystemWhy(dir, error);
    return Outcome::kUnavailable;
  }
  struct stat st {};
  folderFd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (folderFd_ < 0 || fstat(folderFd_, &st) != 0) {
    const int error = errno;
    if (why) *why = "cannot open " + Named(dir) + ": " + SystemWhy(dir, error);
    Release();
    return Outcome::kUnavailable;
  }
  knockAddress_ = KnockAddressOf(st.st_dev, st.st_ino);
  std::string refusal;
  Claim claim = TryFolderLock(0, refusal);
  const bool machine = claim == Claim::kRefused;
  if (machine) {
    LogLine(Named(dir) + " cannot be locked (" + refusal +
            "); one program runs on it per machine, kept by the socket \"@" + knockAddress_ +
            "\" (programs on other machines sharing this home are not kept apart)");
    claim = TryMachineClaim(refusal);
  }
  return claim == Claim::kBusy ? KnockRounds(machine, dir, why) : Settled(claim, refusal, why);
}

SingleInstance::Outcome SingleInstance::Settled(Claim claim, const std::string& refusal, std::string* why) {
  if (claim == Claim::kHeld) return Outcome::kOwner;
  if (why) *why = refusal;
  Release();
  return Outcome::kUnavailable;
}

// Knocks; unanswered, waits up to kLockWaitMs for the claim and knocks
// again, failing after more than kMaxRounds rounds.
SingleInstance::Outcome SingleInstance::KnockRounds(bool machine, const std::string& dir, std::string* why) {
  std::string refusal;
  const auto endingDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndingWaitMs);
  for (int round = 0;; ++round) {
    switch (KnockOnInstance(knockAddress_, kKnockAnswerMs)) {
      case KnockAnswer::kRunning: Release(); return Outcome::kOtherRaised;
      case KnockAnswer::kStarting: Release(); return Outcome::kOtherStarting;
      // An instance that ends lets its lock go soon: its rounds are not
      // counted while the wait for it is bounded.
      case KnockAnswer::kEnding:
        if (std::chrono::steady_clock::now() < endingDeadline) round = 0;
        break;
      case KnockAnswer::kNone: break;
    }
    if (round > kMaxRounds) {
      if (why) {
        *why = machine ? "another program on this machine holds the socket \"@" + knockAddress_ + "\" of " +
                             Named(dir) + " and does not answer"
                       : "another instance holds the lock on " + Named(dir) + " and does not answer on \"@" +
                             knockAddress_ + "\" (it may run on another machine sharing this home)";
      }
      Release();
      return Outcome::kFailed;
    }
    Claim claim = Claim::kBusy;
    if (machine) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kLockWaitMs));
      claim = TryMachineClaim(refusal);
    } else {
      claim = TryFolderLock(kLockWaitMs, refusal);
    }
    if (claim != Claim::kBusy) return Settled(claim, refusal, why);
  }
}

// Polls the flock on the home folder for up to waitMs while it is held. The
// owner then listens for knocks.
SingleInstance::Claim SingleInstance::TryFolderLock(int waitMs, std::string& why) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (lockCall_(folderFd_, LOCK_EX | LOCK_NB) == 0) break;
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      why = std::strerror(error);
      return Claim::kRefused;
    }
    if (std::chrono::steady_clock::now() >= deadline) return Claim::kBusy;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
  }
  lockFd_ = folderFd_;
  std::string listenWhy;
  if (!Listen(listenWhy)) {
    LogLine("this program cannot answer later starts on the socket \"@" + knockAddress_ + "\" (" + listenWhy +
            "); they wait for its lock and end saying why");
  }
  return Claim::kHeld;
}

SingleInstance::Claim SingleInstance::TryMachineClaim(std::string& why) {
  if (Listen(why)) {
    machineClaim_ = true;
    return Claim::kHeld;
  }
  if (why == std::strerror(EADDRINUSE)) return Claim::kBusy;
  why = "cannot take this machine's claim on the home, the socket \"@" + knockAddress_ + "\": " + why;
  return Claim::kRefused;
}

// Binds and listens on the knock address and starts answering. False, with
// why, when it cannot.
bool SingleInstance::Listen(std::string& why) {
  sockaddr_un address;
  const socklen_t length = MakeAbstractAddress(knockAddress_, address);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const bool listening =
      fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, kListenBacklog) == 0;
  const int error = errno;
  const int wake = listening ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  const int wakeError = errno;
  if (!listening || wake < 0) {
    if (fd >= 0) close(fd);
    why = std::strerror(listening ? wakeError : error);
    return false;
  }
  listenFd_ = fd;
  wakeFd_ = wake;
  answerer_ = std::thread([this] { AnswerLoop(); });
  return true;
}

// Answers every knock at once, while the program starts too, so a start
// beside it never waits on it; the UI raises the window once for them all.
void SingleInstance::AnswerLoop() {
  pthread_setname_np(pthread_self(), "pelorin-knocks");
  for (;;) {
    pollfd waits[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      LogLine(std::string("later starts are no longer answered: ") + std::strerror(errno));
      return;
    }
    if (waits[1].revents != 0) return;
    for (;;) {
      const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) break;
      const int phase = phase_.load();
      const char* answer = phase == kPhaseRunning  ? kRunningAnswer
                           : phase == kPhaseEnding ? kEndingAnswer
                                                   : kStartingAnswer;
      // Counted before the answer, so a start that heard it finds its knock
      // counted.
      knocks_.fetch_add(1);
      (void)send(fd, answer, std::strlen(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
    }
  }
}

int SingleInstance::AnswerKnocks(const std::function<void()>& onKnock) {
  int starting = kPhaseStarting;
  phase_.compare_exchange_strong(starting, kPhaseRunning);
  const int count = knocks_.exchange(0);
  if (count > 0 && onKnock) onKnock();
  return count;
}

// The socket goes before the lock, so that the next owner binds a fresh one.
void SingleInstance::Release() {
  if (answerer_.joinable()) {
    const uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof(one));
    answerer_.join();
  }
  for (int* fd : {&listenFd_, &wakeFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  machineClaim_ = false;
  if (lockFd_ >= 0) lockCall_(lockFd_, LOCK_UN);
  lockFd_ = -1;
  if (folderFd_ >= 0) close(folderFd_);
  folderFd_ = -1;
  knocks_.store(0);
  phase_.store(kPhaseStarting);
}

KnockAnswer KnockOnInstance(const std::string& address, int answerMs) {
  sockaddr_un socketAddress;
  const socklen_t length = MakeAbstractAddress(address, socketAddress);
  // Non-blocking: a listener whose backlog is full is no answer, and a
  // blocking connect would wait for it.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return KnockAnswer::kNone;
  KnockAnswer answer = KnockAnswer::kNone;
  if (connect(fd, reinterpret_cast<sockaddr*>(&socketAddress), length) == 0 && PeerIsThisUser(fd)) {
    pollfd p{fd, POLLIN, 0};
    char reply[16] = {};
    if (poll(&p, 1, answerMs) == 1 && recv(fd, reply, sizeof(reply) - 1, 0) > 0) {
      if (std::strcmp(reply, kRunningAnswer) == 0) answer = KnockAnswer::kRunning;
      if (std::strcmp(reply, kStartingAnswer) == 0) answer = KnockAnswer::kStarting;
      if (std::strcmp(reply, kEndingAnswer) == 0) answer = KnockAnswer::kEnding;
    }
  }
  close(fd);
  return answer;
}

}  // namespace Velmar
