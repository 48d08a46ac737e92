#include "app/single_instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/file_util.h"
#include "core/home_guard.h"
#include "core/log.h"
#include "core/mutex.h"
#include "core/pending_file.h"

namespace Velmar {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kRunningWord[] = "ok";
constexpr char kStartingWord[] = "starting";
constexpr char kEndingWord[] = "ending";
constexpr char kFailedWord[] = "failed";
// Sent after "ok" once the window was raised for the knock: a start ends
// handing over only on it, so a program that went between its answer and
// its raise is never taken for one that raised its window.
constexpr char kRaisedWord[] = "raised";
// How long a start waits for "raised" after "ok"; a live program whose UI
// is busy longer is knocked on again.
constexpr int kRaisedWaitMs = 2000;
// The most knocks that wait for the window's raise at once; more are told
// "starting" and knock again.
constexpr size_t kMaxPendingRaises = 64;
constexpr int kLockPollMs = 10;
constexpr int kListenBacklog = 64;
// A failing accept (other than running out of descriptors, which the
// reserve descriptor answers) is waited out this long before the next try.
constexpr int kAcceptPauseMs = 100;
constexpr int kTokenBytes = 16;
constexpr char kTokenNameHeld[] = "the socket's name is held by another process";
// The lock file's bits that let others open it.
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;
// The most of the lock file and of /proc/locks read.
constexpr size_t kLockTextBytes = 256;
constexpr size_t kProcLocksBytes = 1 << 20;
// The most open files looked at to find who holds a lock now.
constexpr size_t kMaxDescriptorsLooked = 200000;
// How long a replacement of the lock file waits for another start replacing it.
constexpr int kReplaceWaitMs = 2000;
// How often a lock file that changed under the flock is opened afresh.
constexpr int kMaxReopens = 4;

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
std::string Logged(const std::string& path) { return Excerpt(path, kLoggedPathBytes); }

// The process and user of the peer of a connected Unix socket (of a
// listener, the one that listened).
bool PeerCredentials(int fd, ucred& credentials) {
  socklen_t size = sizeof(credentials);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0;
}

bool PeerIsThisUser(int fd) {
  ucred credentials{};
  return PeerCredentials(fd, credentials) && credentials.uid == geteuid();
}

std::string RandomToken() {
  unsigned char bytes[kTokenBytes] = {};
  size_t got = 0;
  while (got < sizeof(bytes)) {
    const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, GRND_NONBLOCK);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // Without the kernel's randomness the run's mark and the clock still tell
  // two owners apart.
  if (got < sizeof(bytes)) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::snprintf(reinterpret_cast<char*>(bytes), sizeof(bytes), "%llx", static_cast<unsigned long long>(now));
  }
  std::string token;
  char hex[3];
  for (const unsigned char b : bytes) {
    std::snprintf(hex, sizeof(hex), "%02x", b);
    token += hex;
  }
  return token;
}

// The token in the lock file's line "MARK TOKEN"; empty when none is written.
std::string TokenIn(int fd) {
  char text[kLockTextBytes] = {};
  const ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
  if (n <= 0) return {};
  return LockFileToken(std::string_view(text, static_cast<size_t>(n)));
}

// Up to the end of the next line of fd into text, waiting at most until
// deadline. 1 when a line came, 0 at the end of the connection, -1 when
// the wait passed (or the line grew too long).
int ReadLine(int fd, std::string& text, Clock::time_point deadline) {
  constexpr size_t kMaxReplyBytes = 256;
  for (;;) {
    if (text.find('\n') != std::string::npos) return 1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || text.size() >= kMaxReplyBytes || poll(&p, 1, static_cast<int>(left)) != 1) return -1;
    char reply[128];
    const ssize_t n = recv(fd, reply, std::min(sizeof reply, kMaxReplyBytes - text.size()), 0);
    if (n == 0) return 0;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return 0;
    if (n > 0) text.append(reply, static_cast<size_t>(n));
  }
}

// The answer on a connected knock: its word and token, within answerMs.
// With untilRaised, "ok" counts only once "raised" follows it (within
// kRaisedWaitMs): a connection that ends first is no answer (closedAfterOk
// set, may be null, with the word and token heard), and a wait that passes
// is heard as "starting" (the program lives; knock again).
bool ReadAnswer(int fd, int answerMs, bool untilRaised, std::string& word, std::string& token,
                bool* closedAfterOk = nullptr) {
  std::string text;
  if (ReadLine(fd, text, Clock::now() + std::chrono::milliseconds(answerMs)) != 1) return false;
  KnockReply parsed = ParseKnockReply(text);
  if (parsed.word.empty()) return false;
  if (untilRaised && parsed.word == kRunningWord) {
    text.erase(0, text.find('\n') + 1);
    const int got = ReadLine(fd, text, Clock::now() + std::chrono::milliseconds(kRaisedWaitMs));
    if (got == 0) {
      if (closedAfterOk) *closedAfterOk = true;
      word = std::move(parsed.word);
      token = std::move(parsed.token);
      return false;
    }
    const KnockReply raised = ParseKnockReply(text);
    if (got < 0 || raised.word != kRaisedWord || raised.token != parsed.token) parsed.word = kStartingWord;
  }
  word = std::move(parsed.word);
  token = std::move(parsed.token);
  return true;
}

// One knock on the name: the answer's word and token, from a process of
// this user only (by the socket's peer credentials, never by the token
// alone), and when peer is set, of that process only. False when none came
// within answerMs. untilRaised and closedAfterOk as ReadAnswer.
bool KnockOnce(const std::string& address, int answerMs, bool untilRaised, std::string& word, std::string& token,
               pid_t peer, bool* closedAfterOk) {
  sockaddr_un socketAddress;
  const socklen_t length = MakeAbstractAddress(address, socketAddress);
  // Non-blocking: a listener whose backlog is full is no answer, and a
  // blocking connect would wait for it.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = false;
  ucred credentials{};
  if (connect(fd, reinterpret_cast<sockaddr*>(&socketAddress), length) == 0 && PeerCredentials(fd, credentials) &&
      credentials.uid == geteuid() && (peer == 0 || credentials.pid == peer)) {
    answered = ReadAnswer(fd, answerMs, untilRaised, word, token, closedAfterOk);
  }
  close(fd);
  return answered;
}

// How long a start waits before it asks again a program whose connection
// ended after "ok".
constexpr int kAskAgainMs = 100;

// KnockOnce, where a program that ended its connection after "ok" is asked
// once more: a program of an earlier version answers every knock so (its
// window raised, without "raised"), and is handed over to; one that went
// away between its answer and its raise answers nothing more.
bool KnockName(const std::string& address, int answerMs, bool untilRaised, std::string& word, std::string& token,
               pid_t peer = 0) {
  bool closedAfterOk = false;
  if (KnockOnce(address, answerMs, untilRaised, word, token, peer, &closedAfterOk)) return true;
  if (!closedAfterOk) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(kAskAgainMs));
  closedAfterOk = false;
  std::string firstToken = token;
  if (KnockOnce(address, answerMs, untilRaised, word, token, peer, &closedAfterOk)) return true;
  return closedAfterOk && token == firstToken && word == kRunningWord;
}

KnockAnswer AnswerOfWord(const std::string& word) {
  if (word == kRunningWord) return KnockAnswer::kRunning;
  if (word == kStartingWord) return KnockAnswer::kStarting;
  if (word == kEndingWord) return KnockAnswer::kEnding;
  if (word == kFailedWord) return KnockAnswer::kFailed;
  return KnockAnswer::kNone;
}

// "process N (NAME) of this user" or "… of user U" for a process id.
std::string DescribeProcess(long pid, uid_t& user, bool& known) {
  const std::string proc = "/proc/" + std::to_string(pid) + "/";
  std::string comm;
  std::getline(std::ifstream(proc + "comm"), comm);
  std::ifstream status(proc + "status");
  known = false;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) != 0) continue;
    unsigned long real = 0;
    known = std::sscanf(line.c_str() + 4, "%lu", &real) == 1;
    user = static_cast<uid_t>(real);
    break;
  }
  std::string text = "process " + std::to_string(pid);
  if (!comm.empty()) text += " (" + QuoteControls(Excerpt(comm, 64)) + ")";
  if (known) text += user == geteuid() ? " of this user" : " of user " + std::to_string(user);
  return text;
}

// Whether process pid holds a flock on the file with this device and inode
// through one of its descriptors (its fdinfo lists the locks held through
// it). 0 when it has ended; -1 when its descriptors cannot be looked at
// (another user's).
int HoldsLockOn(long pid, dev_t device, ino_t inode, size_t& budget) {
  const std::string proc = "/proc/" + std::to_string(pid) + "/";
  DIR* fds = opendir((proc + "fd").c_str());
  if (!fds) return errno == ENOENT ? 0 : -1;  // ended, or not to be looked at
  bool holds = false;
  struct stat st {};
  for (const dirent* e; !holds && budget > 0 && (e = readdir(fds)) != nullptr; --budget) {
    if (fstatat(dirfd(fds), e->d_name, &st, 0) != 0 || st.st_dev != device || st.st_ino != inode) continue;
    std::ifstream info(proc + "fdinfo/" + e->d_name);
    for (std::string line; !holds && std::getline(info, line);) {
      holds = line.rfind("lock:", 0) == 0 && line.find("FLOCK") != std::string::npos;
    }
  }
  closedir(fds);
  return holds ? 1 : 0;
}

// The process that holds a flock now: /proc/locks lists the one that took
// it, which may have ended and left it to a child (flock(1) does); then the
// holder is looked for among the processes whose descriptors can be seen.
// The listed one when it lives and its descriptors cannot be looked at; 0
// when the holder cannot be named (the listed one no longer holds it, and
// the one that does is another user's).
long HolderNow(long listed, dev_t device, ino_t inode) {
  size_t budget = kMaxDescriptorsLooked;
  if (listed > 0 && HoldsLockOn(listed, device, inode, budget) != 0) return listed;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  long holder = 0;
  for (const dirent* e; budget > 0 && (e = readdir(proc)) != nullptr;) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == getpid()) continue;
    if (HoldsLockOn(pid, device, inode, budget) == 1) {
      holder = pid;
      break;
    }
  }
  closedir(proc);
  return holder;
}

// True when a process of this user holds a flock on the file.
bool ThisUserHolds(dev_t device, ino_t inode) {
  std::vector<uid_t> users;
  FlockHolderOf(device, inode, &users);
  return std::find(users.begin(), users.end(), geteuid()) != users.end();
}

// Why the lock file seen (st, when seen) is replaced, for the log.
std::string ReplacedBecause(const struct stat& st, bool seen, bool noOwners) {
  const bool mine = seen && S_ISREG(st.st_mode) && (noOwners || st.st_uid == geteuid());
  if (mine && st.st_nlink > 1) {
    return "it had " + std::to_string(st.st_nlink) +
           " names (a hard link, as a copy with links leaves), so its mark would have been written into the file of " +
           "its other name, which is left as it is";
  }
  return mine ? "other users could open it" : "it was not a file of this user";
}

// The process of this user that holds a flock on the file now, as
// /proc/locks lists it; 0 when none is seen.
long ThisUsersHolder(dev_t device, ino_t inode) {
  std::ifstream locks("/proc/locks");
  size_t read = 0;
  for (std::string line; read < kProcLocksBytes && std::getline(locks, line);) {
    read += line.size() + 1;
    const long listed = FlockLineHolder(line, major(device), minor(device), static_cast<unsigned long long>(inode));
    const long pid = listed > 0 ? HolderNow(listed, device, inode) : 0;
    if (pid <= 0) continue;
    uid_t user = 0;
    bool known = false;
    DescribeProcess(pid, user, known);
    if (known && user == geteuid()) return pid;
  }
  return 0;
}

// The names of this user's program sockets ("pelorin-UID-…") that process
// pid listens on: /proc/net/unix lists the listening ones with their
// inodes, and its descriptors show which are its own.
std::vector<std::string> ListenedNames(long pid) {
  const std::string prefix = "@" + SingleInstance::TokenAddressOf(geteuid(), "");
  std::vector<std::pair<unsigned long long, std::string>> listening;
  std::ifstream table("/proc/net/unix");
  size_t read = 0;
  for (std::string line; read < kProcLocksBytes && std::getline(table, line);) {
    read += line.size() + 1;
    std::istringstream fields(line);
    std::string slot, references, protocol, flags, type, state, path;
    unsigned long long inode = 0;
    if (!(fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path)) continue;
    constexpr unsigned long kListening = 0x10000;
    if ((std::strtoul(flags.c_str(), nullptr, 16) & kListening) != 0 && path.rfind(prefix, 0) == 0) {
      listening.emplace_back(inode, path.substr(1));
    }
  }
  std::vector<std::string> names;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = listening.empty() ? nullptr : opendir(fds.c_str());
  if (!dir) return names;
  size_t looked = 0;
  for (const dirent* e; looked < kMaxDescriptorsLooked && (e = readdir(dir)) != nullptr; ++looked) {
    char target[64] = {};
    const ssize_t n = readlinkat(dirfd(dir), e->d_name, target, sizeof(target) - 1);
    unsigned long long inode = 0;
    if (n <= 0 || std::sscanf(target, "socket:[%llu]", &inode) != 1) continue;
    for (const auto& [listened, name] : listening) {
      if (listened == inode) names.push_back(name);
    }
  }
  closedir(dir);
  return names;
}

}  // namespace

SingleInstance::SingleInstance(LockCall lockCall) : lockCall_(lockCall ? lockCall : &::flock) {}

SingleInstance::~SingleInstance() { Release(); }

std::string SingleInstance::DefaultFolder() { return DataFolder(); }

std::string SingleInstance::TokenAddressOf(uid_t user, const std::string& token) {
  return "pelorin-" + std::to_string(user) + "-" + token;
}

std::string SingleInstance::KnockAddressOf(uid_t user, dev_t device, ino_t inode, int index) {
  char name[96];
  std::snprintf(name, sizeof(name), "pelorin-home-%lu-%llx-%llx", static_cast<unsigned long>(user),
                static_cast<unsigned long long>(device), static_cast<unsigned long long>(inode));
  std::string address = name;
  if (index > 0) address += "-" + std::to_string(index);
  return address;
}

KnockReply ParseKnockReply(std::string_view reply) {
  KnockReply parsed;
  const size_t end = std::min(reply.find('\n'), reply.size());
  const std::string_view line = reply.substr(0, end);
  const size_t space = line.find(' ');
  parsed.word = std::string(line.substr(0, space));
  if (space != std::string_view::npos) parsed.token = std::string(line.substr(space + 1));
  return parsed;
}

std::string LockFileToken(std::string_view text) {
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return {};
  const size_t end = text.find('\n', space);
  if (end == std::string_view::npos) return {};  // half written
  return std::string(text.substr(space + 1, end - space - 1));
}

long FlockLineHolder(const std::string& line, unsigned devMajor, unsigned devMinor, unsigned long long inode) {
  std::istringstream fields(line);
  std::string number, kind, mode, access, where;
  long pid = 0;
  // A waiter's line has "->" before its kind: it holds nothing.
  if (!(fields >> number >> kind) || kind != "FLOCK") return -1;
  if (!(fields >> mode >> access >> pid >> where) || pid < 0) return -1;
  unsigned lineMajor = 0, lineMinor = 0;
  unsigned long long node = 0;
  if (std::sscanf(where.c_str(), "%x:%x:%llu", &lineMajor, &lineMinor, &node) != 3) return -1;
  return lineMajor == devMajor && lineMinor == devMinor && node == inode ? pid : -1;
}

std::string FlockHolderOf(dev_t device, ino_t inode, std::vector<uid_t>* users) {
  std::ifstream locks("/proc/locks");
  std::string found;
  size_t read = 0;
  for (std::string line; read < kProcLocksBytes && std::getline(locks, line);) {
    read += line.size() + 1;
    const long pid = FlockLineHolder(line, major(device), minor(device), static_cast<unsigned long long>(inode));
    if (pid < 0) continue;
    uid_t user = 0;
    bool known = false;
    // A holder of another process namespace is listed without a process id.
    const long now = HolderNow(pid, device, inode);
    const std::string who = now > 0   ? DescribeProcess(now, user, known)
                            : pid > 0 ? "a process that cannot be named (the one that took the lock has let it "
                                        "go to another, whose open files this user cannot look at)"
                                      : "a process not visible here";
    if (found.empty()) found = who;
    if (users && known) users->push_back(user);
  }
  return found;
}

SingleInstance::Outcome SingleInstance::Acquire(const std::string& folder, std::string* why) {
  Release();
  holderSaid_ = false;
  const std::string dir = WithSlash(folder);
  // Nothing is made or written in a home another user could change.
  std::string refusal = HomeControlRefusal(dir, dir + kAppId);
  if (!refusal.empty()) {
    if (why) *why = refusal;
    return Outcome::kRefused;
  }
  // A new home may lie several folders deep: made whole before the claim, so
  // that a first start holds it too. What stands in a folder's place is left
  // as it is (the engine's start then says why it cannot run there).
  if (!EnsureDirectoryWithParents(dir, false)) {
    const int error = errno;
    if (why) *why = "cannot make the lock folder " + Logged(dir) + ": " + SystemWhy(dir, error);
    return Outcome::kUnavailable;
  }
  appDir_ = dir + kAppId + "/";
  // Another user may have made a missing folder first, where others may
  // make folders (a sticky one): looked at again once all are there.
  refusal = HomeControlRefusal(dir, appDir_);
  if (!refusal.empty()) {
    if (why) *why = refusal;
    return Outcome::kRefused;
  }
  if (!OpenLockFile(appDir_, refusal)) {
    if (why) *why = refusal;
    Release();
    return Outcome::kUnavailable;
  }
  // A lock file that can only be read still takes the lock (a flock needs
  // no write): its token stays the one it holds.
  const bool readOnly = !unwritable_.empty() && fileFd_ >= 0;
  if (readOnly) {
    LogLine("the lock file " + Logged(lockPath_) + " of " + Named(dir) + " " + unwritable_ +
            "; its lock is taken on it as it is, read-only");
  }
  Claim claim = unwritable_.empty() || readOnly ? TryFileLock(0, refusal) : Claim::kRefused;
  const bool machine = claim == Claim::kRefused;
  if (!unwritable_.empty() && !readOnly) {
    LogLine("the lock file " + Logged(lockPath_) + " of " + Named(dir) + " " + unwritable_ +
            "; one program runs on it per machine, kept by the socket \"@" +
            KnockAddressOf(geteuid(), device_, inode_, 0) +
            "\" (programs on other machines sharing this home are not kept apart)");
    claim = TryMachineClaim(refusal);
  } else if (machine) {
    LogLine("the lock file " + Logged(lockPath_) + " of " + Named(dir) + " cannot be locked (" + refusal +
            "); one program runs on it per machine, kept by the socket \"@" +
            KnockAddressOf(geteuid(), device_, inode_, 0) +
            "\" (programs on other machines sharing this home are not kept apart)");
    claim = TryMachineClaim(refusal);
  }
  return claim == Claim::kBusy ? KnockRounds(machine, why) : Settled(claim, refusal, why);
}

// The program's own folder, made its owner's alone when new (a file in its
// place set aside, as the engine does), and the lock file in it: a regular
// file of this user, anything else in its place replaced.
bool SingleInstance::OpenLockFile(const std::string& appDir, std::string& why) {
  std::string keptAs;
  if (mkdir(appDir.c_str(), 0700) != 0 && (errno != EEXIST || !EnsureDirectory(appDir, true, &keptAs))) {
    const int error = errno;
    why = "cannot make the lock folder " + Logged(appDir) + ": " + SystemWhy(appDir, error);
    return false;
  }
  if (!keptAs.empty()) {
    (void)chmod(appDir.c_str(), 0700);
    // Said as the engine's start says it, which no longer sees the file.
    LogLine(appDir.substr(0, appDir.size() - 1) + " was not a folder; it was kept as " + keptAs +
            ": the settings start from their defaults.");
  }
  lockPath_ = appDir + kLockFileName;
  dirFd_ = open(appDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (dirFd_ < 0) {
    const int error = errno;
    why = "cannot open the lock folder " + Logged(appDir) + ": " + SystemWhy(appDir, error);
    return false;
  }
  noOwners_ = OnFileSystemWithoutOwners(dirFd_);
  for (int attempt = 0; attempt < kMaxReopens; ++attempt) {
    int fd = openat(dirFd_, kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    int error = errno;
    // A home on a read-only file system still finds the program of a
    // writable mount of it.
    if (fd < 0 && error == EROFS) {
      fd = openat(dirFd_, kLockFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      error = errno;
    }
    if (fd < 0 && (error == EACCES || error == EPERM)) {
      const Unwritable unwritable = LockFileUnwritable(error);
      if (unwritable == Unwritable::kMadeUsable) continue;
      if (unwritable == Unwritable::kClaimOtherwise) return true;
    }
    struct stat st {};
    const bool regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Where owners and modes are the mount's, they say nothing of the file:
    // a new one would show the same.
    const bool mine = regular && (noOwners_ || st.st_uid == geteuid());
    // One that others could open (an earlier version's) is made anew, and so
    // is one with other names (a hard link): its token would be written into
    // the file of those names too. One a process of this user holds is never
    // replaced: that program is knocked on, and nothing written.
    const bool sound = st.st_nlink <= 1 && (noOwners_ || (st.st_mode & kOthersBits) == 0);
    if (mine && (sound || ThisUserHolds(st.st_dev, st.st_ino))) {
      fileFd_ = fd;
      device_ = st.st_dev;
      inode_ = st.st_ino;
      return true;
    }
    if (fd >= 0) close(fd);
    const bool foreign = fd >= 0 || error == ELOOP || error == EISDIR || error == EACCES || error == ENXIO;
    if (!foreign) {
      why = "cannot open the lock file " + Logged(lockPath_) + ": " + SystemWhy(lockPath_, error);
      return false;
    }
    const bool seen = fd >= 0 || fstatat(dirFd_, kLockFileName, &st, AT_SYMLINK_NOFOLLOW) == 0;
    const std::string reason = ReplacedBecause(st, seen, noOwners_);
    if (!ReplaceLockFile(reason)) {
      error = errno;
      why = "cannot replace the lock file " + Logged(lockPath_) + " (" + reason + "): " + SystemWhy(lockPath_, error);
      return false;
    }
  }
  why = "the lock file " + Logged(lockPath_) + " changed at every look";
  return false;
}

// The lock file could not be opened for writing (openError): when it is a
// regular file of this user whose mode refuses it (a restore or a copy from
// a read-only medium leaves 0400 or 0444), its mode is set to 0600 and it is
// opened again. One that stays unwritable (immutable), or a missing one in a
// folder that cannot be written, leaves the claim to this machine's socket,
// named from the file, or from the folder when there is none; the file is
// then opened for reading where it can be, so that knocks read its token.
// kNo: not this user's file, or one with other names; the caller replaces
// it.
SingleInstance::Unwritable SingleInstance::LockFileUnwritable(int openError) {
  struct stat st {};
  const bool present = fstatat(dirFd_, kLockFileName, &st, AT_SYMLINK_NOFOLLOW) == 0;
  // One with other names is replaced: its mode is the other file's too.
  if (present && !(S_ISREG(st.st_mode) && (noOwners_ || st.st_uid == geteuid()) && st.st_nlink <= 1)) {
    return Unwritable::kNo;
  }
  if (!present && errno != ENOENT) return Unwritable::kNo;
  std::string cause = std::strerror(openError);
  if (present) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if (!modeSet_ && fchmodat(dirFd_, kLockFileName, 0600, 0) == 0) {
      modeSet_ = true;
      LogLine("the lock file " + Logged(lockPath_) + " could not be opened for writing (" + cause + ", mode " + mode +
              "): its mode was set to 0600");
      return Unwritable::kMadeUsable;
    }
    const int chmodError = errno;
    cause += std::string(", mode ") + mode + "; its mode cannot be set: " + std::strerror(chmodError);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    fileFd_ = openat(dirFd_, kLockFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } else {
    struct stat folder {};
    if (fstat(dirFd_, &folder) != 0) return Unwritable::kNo;
    device_ = folder.st_dev;
    inode_ = folder.st_ino;
    cause += "; it cannot be made in the folder";
  }
  unwritable_ = "cannot be opened for writing (" + cause + ")";
  return Unwritable::kClaimOtherwise;
}

// Puts a fresh file of this user in the lock file's place, when what is
// there still needs it once the folder's own lock is held (another start
// may have replaced it meanwhile). False, with errno, when it cannot.
bool SingleInstance::ReplaceLockFile(const std::string& reason) {
  // The folder's lock lets one start at a time look and replace; a file
  // system that refuses it still gets the replacement.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplaceWaitMs);
  bool folderLocked = false;
  while (!(folderLocked = lockCall_(dirFd_, LOCK_EX | LOCK_NB) == 0) && errno == EWOULDBLOCK &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
  }
  struct stat st {};
  bool needed = fstatat(dirFd_, kLockFileName, &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (needed && S_ISREG(st.st_mode) && (noOwners_ || st.st_uid == geteuid())) {
    std::vector<uid_t> users;
    FlockHolderOf(st.st_dev, st.st_ino, &users);
    const bool thisUserHolds = std::find(users.begin(), users.end(), geteuid()) != users.end();
    needed = !thisUserHolds && (!users.empty() || st.st_nlink > 1 || (!noOwners_ && (st.st_mode & kOthersBits) != 0));
  }
  bool done = true;
  if (needed) {
    // A run temporary: a killed start's is deleted as the store's start
    // deletes what ended runs left.
    const std::string fresh = MakeRunTemporaryName(RunTemporaryKind::kBeside, kLockFileName);
    const int fd = openat(dirFd_, fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    done = fd >= 0;
    if (fd >= 0) close(fd);
    int moved = done ? renameat(dirFd_, fresh.c_str(), dirFd_, kLockFileName) : -1;
    std::string keptAs;
    if (done && moved != 0 && (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST)) {
      // A folder in its place, maybe the user's: kept under a name of its own.
      keptAs = AsideName(lockPath_, "set-aside").substr(appDir_.size());
      if (renameat(dirFd_, kLockFileName, dirFd_, keptAs.c_str()) == 0) {
        moved = renameat(dirFd_, fresh.c_str(), dirFd_, kLockFileName);
      }
    }
    const int error = errno;
    if (done && moved != 0) (void)unlinkat(dirFd_, fresh.c_str(), 0);
    done = done && moved == 0;
    // The new lock file's name outlasts a power cut, as every name put in place.
    if (done) FlushFolderFd(dirFd_);
    if (done) {
      LogLine("the lock file " + Logged(lockPath_) + " was replaced: " + reason +
              (keptAs.empty() ? "" : "; what stood there is kept as " + Logged(appDir_ + keptAs)));
    }
    errno = error;
  }
  const int error = errno;
  if (folderLocked) lockCall_(dirFd_, LOCK_UN);
  errno = error;
  return done;
}

SingleInstance::Outcome SingleInstance::Settled(Claim claim, const std::string& refusal, std::string* why) {
  if (claim == Claim::kHeld) return Outcome::kOwner;
  if (why) *why = refusal;
  Release();
  return claim == Claim::kInUse ? Outcome::kRefused : Outcome::kUnavailable;
}

// Why a start on a file system without owners ends where only another
// user's processes hold the lock: who holds it, and what to do.
std::string SingleInstance::InUseByAnotherUser() const {
  std::vector<uid_t> users;
  const std::string holder = FlockHolderOf(device_, inode_, &users);
  const std::string home = appDir_.substr(0, appDir_.size() - std::strlen(kAppId) - 2);
  const std::string kind = FileSystemWithoutOwnersKind(appDir_);
  std::string text = Named(home) + " is in use by another user";
  if (!users.empty()) text += ", " + UserName(users.front());
  text += ": " + (holder.empty() ? std::string("a process of another user") : holder) + " holds the lock on " +
          Logged(lockPath_) + ". It lies on a file system that keeps no Unix owners (" +
          (kind.empty() ? std::string("such as FAT") : kind) +
          "), where the lock file cannot tell whose it is, so it is not taken from that user: this start ends; " +
          "start again once that program has ended, or start the program with PELORIN_HOME set to a folder of " +
          "your own";
  return text;
}

// Whether a process of this user listens on the name (a listener's
// credentials are the listening process's); its answer, when its token is
// the lock file's, goes to answer. A knock like any other.
bool SingleInstance::ThisUserListensOn(const std::string& name, KnockAnswer* answer) const {
  sockaddr_un address;
  const socklen_t length = MakeAbstractAddress(name, address);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ours = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && PeerIsThisUser(fd);
  if (ours && answer) *answer = KnockAnswer::kNone;
  std::string word, token;
  if (ours && answer && ReadAnswer(fd, kKnockAnswerMs, true, word, token) && token == TokenIn(fileFd_)) {
    *answer = AnswerOfWord(word);
  }
  close(fd);
  return ours;
}

// Knocks on the name the lock file's token gives (on every name of the
// home for this machine's claim): the first answer of a process of this
// user whose token is the lock file's.
KnockAnswer SingleInstance::Knock(bool machine) const {
  if (!machine) {
    const std::string token = TokenIn(fileFd_);
    std::string word, answered;
    if (!token.empty() && KnockName(TokenAddressOf(geteuid(), token), kKnockAnswerMs, true, word, answered)) {
      return answered == token ? AnswerOfWord(word) : KnockAnswer::kNone;
    }
    return KnockOnHolder(token);
  }
  for (int i = 0; i < kKnockNames; ++i) {
    std::string word, token;
    if (!KnockName(KnockAddressOf(geteuid(), device_, inode_, i), kKnockAnswerMs, true, word, token)) continue;
    // Read after the answer, which the owner gives only once it wrote it.
    if (token == TokenIn(fileFd_)) return AnswerOfWord(word);
  }
  return KnockAnswer::kNone;
}

// Nobody answers on the socket the lock file names: a lock file written
// over while its program runs (restored from a copy) names an old one. The
// process of this user that holds the lock is knocked on at the sockets it
// listens on itself; its answer counts by its peer credentials (this user,
// that process), as the token in the file can no longer say. Said once.
KnockAnswer SingleInstance::KnockOnHolder(const std::string& token) const {
  const long holder = ThisUsersHolder(device_, inode_);
  if (holder <= 0) return KnockAnswer::kNone;
  for (const std::string& name : ListenedNames(holder)) {
    std::string word, answered;
    if (name == TokenAddressOf(geteuid(), token) ||
        !KnockName(name, kKnockAnswerMs, true, word, answered, static_cast<pid_t>(holder))) {
      continue;
    }
    if (!holderSaid_) {
      uid_t user = 0;
      bool known = false;
      LogLine("the lock file " + Logged(lockPath_) + " names a socket nobody answers on (it was written over while " +
              DescribeProcess(holder, user, known) + ", which holds its lock, ran): that program answered on " +
              "its own socket");
      holderSaid_ = true;
    }
    return AnswerOfWord(word);
  }
  return KnockAnswer::kNone;
}

// Knocks; a starting owner is knocked on again until it runs, fails or
// kStartingWaitMs passes; an ending or failed one is waited for; unanswered,
// waits up to kLockWaitMs for the claim and knocks again, failing after more
// than kMaxRounds rounds.
SingleInstance::Outcome SingleInstance::KnockRounds(bool machine, std::string* why) {
  std::string refusal;
  const auto start = std::chrono::steady_clock::now();
  const auto endingDeadline = start + std::chrono::milliseconds(kEndingWaitMs);
  const auto startingDeadline = start + std::chrono::milliseconds(kStartingWaitMs);
  KnockAnswer heard = KnockAnswer::kNone;
  for (int round = 0;; ++round) {
    // This machine's claim found its holder by a knock: its answer counts.
    const KnockAnswer answer = probed_ != KnockAnswer::kNone ? probed_ : Knock(machine);
    probed_ = KnockAnswer::kNone;
    const auto now = std::chrono::steady_clock::now();
    int waitMs = kLockWaitMs;
    if (answer != KnockAnswer::kNone) heard = answer;
    switch (answer) {
      case KnockAnswer::kRunning: Release(); return Outcome::kOtherRaised;
      case KnockAnswer::kStarting:
        if (now >= startingDeadline) {
          if (why) {
            *why = "another program runs on " + Named(appDir_.substr(0, appDir_.size() - std::strlen(kAppId) - 1)) +
                   " and has not opened its window in " + std::to_string(kStartingWaitMs / 1000) +
                   " s; this start ends";
          }
          Release();
          return Outcome::kFailed;
        }
        round = 0;
        waitMs = kStartingKnockMs;
        break;
      // An instance that ends, or whose start failed, lets its lock go soon:
      // its rounds are not counted while the wait for it is bounded.
      case KnockAnswer::kEnding:
      case KnockAnswer::kFailed:
        if (now < endingDeadline) round = 0;
        break;
      case KnockAnswer::kNone: break;
    }
    if (round > kMaxRounds) {
      if (why) *why = Unanswered(machine, heard);
      Release();
      return Outcome::kFailed;
    }
    Claim claim = Claim::kBusy;
    if (machine) {
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
      claim = TryMachineClaim(refusal);
    } else {
      claim = TryFileLock(waitMs, refusal);
    }
    if (claim != Claim::kBusy) return Settled(claim, refusal, why);
  }
}

// Why a start whose knocks went unanswered ends: what was found holding
// the claim, on this machine when /proc/locks lists it.
std::string SingleInstance::Unanswered(bool machine, KnockAnswer heard) const {
  const std::string home = Named(appDir_.substr(0, appDir_.size() - std::strlen(kAppId) - 1));
  if (heard == KnockAnswer::kEnding || heard == KnockAnswer::kFailed) {
    return "another program on " + home + (heard == KnockAnswer::kEnding ? " said it ends" : " said its start failed") +
           " and has not let its lock go in " + std::to_string(kEndingWaitMs / 1000) + " s";
  }
  const std::string socket = machine ? "\"@" + KnockAddressOf(geteuid(), device_, inode_, 0) + "\""
                                     : std::string("the socket its lock file names");
  if (machine)
    return "another program of this user on this machine holds the socket " + socket + " of " + home +
           " and does not answer";
  std::vector<uid_t> users;
  const std::string holder = FlockHolderOf(device_, inode_, &users);
  if (holder.empty()) {
    return "another instance holds the lock on " + Logged(lockPath_) + " and does not answer on " + socket +
           " (it may run on another machine sharing this home)";
  }
  const bool ours = !users.empty() && users.front() == geteuid();
  return holder + " holds the lock on " + Logged(lockPath_) + " and does not answer" +
         (ours ? " (it may run in another network namespace, or be hung)" : "");
}

// Polls the flock on the lock file for up to waitMs while it is held. A
// lock only other users' processes hold gets a fresh file. The owner then
// writes its token and listens for knocks.
SingleInstance::Claim SingleInstance::TryFileLock(int waitMs, std::string& why) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  bool holderLooked = false;
  for (int reopens = 0;;) {
    if (lockCall_(fileFd_, LOCK_EX | LOCK_NB) == 0) {
      // Another start may have replaced the file since it was opened: the
      // lock counts only on the file that is in place.
      struct stat st {};
      const bool inPlace =
          fstatat(dirFd_, kLockFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device_ && st.st_ino == inode_;
      if (inPlace && st.st_nlink <= 1) break;
      lockCall_(fileFd_, LOCK_UN);
      // A file given another name since it was opened (the program that held
      // it then has ended) is never written: replaced, and opened anew.
      if (inPlace && !ReplaceLockFile(ReplacedBecause(st, true, noOwners_))) {
        const int replaceError = errno;
        why = "cannot replace the lock file " + Logged(lockPath_) +
              ", which has other names: " + SystemWhy(lockPath_, replaceError);
        return Claim::kRefused;
      }
    } else {
      const int error = errno;
      if (error != EWOULDBLOCK && error != EINTR) {
        why = std::strerror(error);
        return Claim::kRefused;
      }
      // Who holds it is looked up once a call: /proc/locks lists every lock.
      std::vector<uid_t> users;
      if (error == EWOULDBLOCK && !holderLooked) FlockHolderOf(device_, inode_, &users);
      holderLooked = true;
      const bool foreign = !users.empty() && std::find(users.begin(), users.end(), geteuid()) == users.end();
      if (!foreign) {
        if (std::chrono::steady_clock::now() >= deadline) return Claim::kBusy;
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
        continue;
      }
      // Where the file system keeps no owners the file cannot say whose it
      // is: another user holding it has the home in use.
      if (noOwners_) {
        why = InUseByAnotherUser();
        return Claim::kInUse;
      }
      if (!ReplaceLockFile("only processes of other users held its lock")) {
        const int replaceError = errno;
        why = "cannot replace the lock file " + Logged(lockPath_) +
              " that another user's process locks: " + SystemWhy(lockPath_, replaceError);
        return Claim::kRefused;
      }
    }
    if (++reopens > kMaxReopens) {
      why = "the lock file " + Logged(lockPath_) + " changed at every look";
      return Claim::kRefused;
    }
    close(fileFd_);
    fileFd_ = -1;
    close(dirFd_);
    dirFd_ = -1;
    if (!OpenLockFile(appDir_, why)) return Claim::kRefused;
  }
  lockFd_ = fileFd_;
  TakeOwnership();
  std::string listenWhy;
  bool listening = Listen(false, listenWhy);
  // Where others can read the lock file (a file system without owners),
  // another user may have bound its token's name first: a fresh token.
  for (int i = 1; !listening && i < kKnockNames && listenWhy == kTokenNameHeld; ++i) {
    TakeOwnership();
    listening = Listen(false, listenWhy);
  }
  if (!listening) {
    LogLine("this program cannot answer later starts on its socket (" + listenWhy +
            "); they wait for its lock and end saying why");
  }
  return Claim::kHeld;
}

// Writes this owner's line into the lock file: its run's mark and a fresh
// token. A file it cannot write keeps what it holds, which its answers
// then carry.
void SingleInstance::TakeOwnership() {
  token_ = RandomToken();
  const std::string line = RunMark() + " " + token_ + "\n";
  if (ftruncate(fileFd_, 0) != 0 || pwrite(fileFd_, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
    token_ = TokenIn(fileFd_);
  }
}

SingleInstance::Claim SingleInstance::TryMachineClaim(std::string& why) {
  probed_ = KnockAnswer::kNone;
  if (Listen(true, why)) {
    machineClaim_ = true;
    return Claim::kHeld;
  }
  if (why == std::strerror(EADDRINUSE)) return Claim::kBusy;
  why = "cannot take this machine's claim on the home, the socket \"@" + KnockAddressOf(geteuid(), device_, inode_, 0) +
        "\": " + why;
  return Claim::kRefused;
}

// Binds the name the lock file's token gives, or for this machine's claim
// (machine) the first of the home's names no other process holds, and
// listens on it. For this machine's claim a name a process of this user
// holds is the claim held by another (EADDRINUSE), and so is one bound
// beside this one at another name. Then answers. False, with why, when it
// cannot.
bool SingleInstance::Listen(bool machine, std::string& why) {
  int fd = -1;
  int bound = -1;
  int error = EADDRINUSE;
  bool heldByThisUser = false;
  const int names = machine ? kKnockNames : 1;
  const auto nameOf = [&](int i) {
    return machine ? KnockAddressOf(geteuid(), device_, inode_, i) : TokenAddressOf(geteuid(), token_);
  };
  for (int i = 0; i < names && bound < 0; ++i) {
    const std::string name = nameOf(i);
    sockaddr_un address;
    const socklen_t length = MakeAbstractAddress(name, address);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      bound = i;
      break;
    }
    error = errno;
    if (fd >= 0) close(fd);
    fd = -1;
    if (error != EADDRINUSE) break;
    // Another user's process holding a name never silences the owner.
    if (machine && ThisUserListensOn(name, &probed_)) {
      heldByThisUser = true;
      break;
    }
  }
  if (bound < 0 && error == EADDRINUSE && !heldByThisUser) {
    why = machine ? "every name of the home's socket is held by another user's process" : kTokenNameHeld;
    return false;
  }
  if (bound >= 0 && machine) {
    for (int j = 0; j < kKnockNames; ++j) {
      if (j != bound && ThisUserListensOn(KnockAddressOf(geteuid(), device_, inode_, j), nullptr)) {
        close(fd);
        fd = -1;
        bound = -1;
        error = EADDRINUSE;
        break;
      }
    }
  }
  if (bound >= 0 && machine) TakeOwnership();
  if (bound >= 0 && listen(fd, kListenBacklog) != 0) {
    error = errno;
    close(fd);
    fd = -1;
    bound = -1;
  }
  const int wake = bound >= 0 ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  if (bound >= 0 && wake < 0) error = errno;
  if (wake < 0) {
    if (fd >= 0) close(fd);
    why = std::strerror(error);
    return false;
  }
  knockAddress_ = nameOf(bound);
  listenFd_ = fd;
  wakeFd_ = wake;
  reserveFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  answerer_ = std::thread([this] { AnswerLoop(); });
  return true;
}

// Answers one knock of a process of this user; another user's connection
// is closed unanswered and counts for nothing.
void SingleInstance::AnswerOne(int fd) {
  if (!PeerIsThisUser(fd)) {
    close(fd);
    return;
  }
  const int phase = phase_.load();
  // Counted before the answer, so a start that heard it finds its knock
  // counted; counted, answered and put among those waiting for the raise at
  // once, so the raise that answers it follows both its count and its "ok".
  MutexLock lock(pendingMutex_);
  knocks_.fetch_add(1);
  // Past kMaxPendingRaises a running program says "starting": knock again.
  const bool waits = phase == kPhaseRunning && pendingRaises_.size() < kMaxPendingRaises;
  const char* word = waits                   ? kRunningWord
                     : phase == kPhaseEnding ? kEndingWord
                     : phase == kPhaseFailed ? kFailedWord
                                             : kStartingWord;
  const std::string answer = std::string(word) + " " + token_ + "\n";
  (void)send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (waits) pendingRaises_.push_back(fd);
  // One that waits is closed once the window was raised (AnswerKnocks).
  if (!waits) close(fd);
}

// A failed accept. Out of descriptors the reserve is given up for the knock
// (accept takes a descriptor before it looks for one: there may be none):
// kTaken when one was answered, kNone when none waited. Any other failure
// is said once (failing) and waited out (kFailing).
SingleInstance::Accepted SingleInstance::AcceptFailed(int error, bool& failing) {
  if ((error == EMFILE || error == ENFILE) && reserveFd_ >= 0) {
    close(reserveFd_);
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    error = errno;
    if (fd >= 0) AnswerOne(fd);
    reserveFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return Accepted::kTaken;
    if (error == EAGAIN || error == EWOULDBLOCK) return Accepted::kNone;
  }
  if (!failing) {
    LogLine(std::string("later starts cannot be answered now (") + std::strerror(error) + "); tried again every " +
            std::to_string(kAcceptPauseMs) + " ms");
  }
  failing = true;
  return Accepted::kFailing;
}

// Answers every knock at once, while the program starts too, so a start
// beside it never waits on it; the UI raises the window once for them all.
// A failing accept never spins: it is waited out kAcceptPauseMs at a time.
void SingleInstance::AnswerLoop() {
  pthread_setname_np(pthread_self(), "pelorin-knocks");
  bool failing = false;
  for (;;) {
    pollfd waits[2] = {{failing ? -1 : listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(waits, 2, failing ? kAcceptPauseMs : -1) < 0) {
      if (errno == EINTR) continue;
      LogLine(std::string("later starts are no longer answered: ") + std::strerror(errno));
      return;
    }
    if (waits[1].revents != 0) return;
    for (Accepted accepted = Accepted::kTaken; accepted == Accepted::kTaken;) {
      const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      const int error = errno;
      if (fd >= 0) {
        AnswerOne(fd);
      } else if (error == EAGAIN || error == EWOULDBLOCK) {
        accepted = Accepted::kNone;
      } else if (error != EINTR && error != ECONNABORTED) {
        accepted = AcceptFailed(error, failing);
      }
      if (accepted != Accepted::kFailing && failing) {
        LogLine("later starts are answered again: accepting knocks no longer fails");
        failing = false;
      }
    }
  }
}

int SingleInstance::AnswerKnocks(const std::function<void()>& onKnock) {
  int starting = kPhaseStarting;
  phase_.compare_exchange_strong(starting, kPhaseRunning);
  // Every knock waiting for the raise was counted with it (AnswerOne).
  std::vector<int> raised;
  int count = 0;
  {
    MutexLock lock(pendingMutex_);
    raised.swap(pendingRaises_);
    count = knocks_.exchange(0);
  }
  if (count > 0 && onKnock) onKnock();
  const std::string line = std::string(kRaisedWord) + " " + token_ + "\n";
  for (const int fd : raised) {
    (void)send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
  }
  return count;
}

// The socket goes before the lock, so that the next owner binds a fresh one.
void SingleInstance::Release() {
  if (answerer_.joinable()) {
    const uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof(one));
    answerer_.join();
  }
  for (int* fd : {&listenFd_, &wakeFd_, &reserveFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  // Knocks that waited for a raise that will not come hear the end.
  {
    MutexLock lock(pendingMutex_);
    for (const int fd : pendingRaises_) close(fd);
    pendingRaises_.clear();
  }
  machineClaim_ = false;
  unwritable_.clear();
  modeSet_ = false;
  knockAddress_.clear();
  if (lockFd_ >= 0) lockCall_(lockFd_, LOCK_UN);
  lockFd_ = -1;
  for (int* fd : {&fileFd_, &dirFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  token_.clear();
  knocks_.store(0);
  phase_.store(kPhaseStarting);
}

KnockAnswer KnockOnInstance(const std::string& address, const std::string& token, int answerMs) {
  std::string word, answered;
  if (!KnockName(address, answerMs, false, word, answered) || answered != token) return KnockAnswer::kNone;
  return AnswerOfWord(word);
}

}  // namespace Velmar
