#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace Velmar {

// What a knock on a running instance learnt.
enum class KnockAnswer {
  kNone,      // nobody answered within the wait
  kRunning,   // the instance's window is up; it raises it
  kStarting,  // the instance is still starting; its window comes up in front
  kEnding,    // the instance is ending; its lock comes free soon
};

// Makes sure one program runs per home. The instance holds an exclusive
// flock on the home folder itself, which every usable home has whatever
// stands in it and however it is named (a link, a relative path,
// $PELORIN_HOME or $XDG_DATA_HOME). On a file system that refuses locks
// (an NFS home without a lock service) the claim is this machine's instead:
// the abstract Unix socket named after the home folder's device and inode,
// which the kernel lets one process bind at a time. Either way the instance
// listens on that socket from the moment it holds the claim and answers
// every knock at once, also while it is still starting; the window is raised
// once for all the knocks that came since the UI last looked. A later start
// that finds the claim held knocks and ends when answered.
class SingleInstance {
 public:
  enum class Outcome {
    kOwner,          // this process holds the claim
    kOtherRaised,    // the running instance answered the knock; its window comes to the front
    kOtherStarting,  // the instance answered while it still starts; its window comes up in front
    kFailed,         // the claim stayed held and nobody answered within the rounds
    kUnavailable,    // the home folder cannot be made or opened
  };

  static constexpr int kMaxRounds = 10;
  static constexpr int kLockWaitMs = 100;
  static constexpr int kKnockAnswerMs = 500;
  // How long a start waits for an instance that said it is ending (its
  // shutdown waits at most 5 s for its tasks).
  static constexpr int kEndingWaitMs = 30000;

  // flock(2) as the instance calls it; tests stand in a file system that
  // refuses locks.
  using LockCall = int (*)(int fd, int operation);

  explicit SingleInstance(LockCall lockCall = nullptr);
  // Releases the claim when still held.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Returns the home itself (DataFolder).
  static std::string DefaultFolder();

  // Takes the claim when it is free; else knocks and ends when answered;
  // else rounds of waiting kLockWaitMs for the claim and knocking again,
  // failing after more than kMaxRounds. The folder is made when missing,
  // with every missing folder above it; one that cannot be made (a file in
  // its place, left as it is) is kUnavailable, named in why. A home whose
  // file system refuses the flock is said in the log with the system's
  // reason, and this machine's claim is taken instead. why says what failed.
  Outcome Acquire(const std::string& folder, std::string* why = nullptr);

  // The UI's side of the knocks, from its loop: calls onKnock once when any
  // start knocked since the last call (the answers went out at once).
  // Returns how many knocked; never waits. The first call marks the window
  // up, so later knocks are answered kRunning (until Ending).
  int AnswerKnocks(const std::function<void()>& onKnock);

  // Knocks from now on hear that this instance ends: a later start waits
  // for its lock instead of handing over. Any thread.
  void Ending() { phase_.store(kPhaseEnding); }

  // Stops listening and lets the claim go (a waiting start then takes it).
  void Release();
  bool owner() const { return lockFd_ >= 0 || machineClaim_; }
  // The abstract socket's name (without its leading NUL), for knocks.
  const std::string& knockAddress() const { return knockAddress_; }

  // The abstract socket name of the home folder with this device and inode.
  static std::string KnockAddressOf(dev_t device, ino_t inode);

 private:
  enum class Claim { kHeld, kBusy, kRefused };
  Claim TryFolderLock(int waitMs, std::string& why);
  Claim TryMachineClaim(std::string& why);
  Outcome KnockRounds(bool machineClaim, const std::string& home, std::string* why);
  Outcome Settled(Claim claim, const std::string& refusal, std::string* why);
  bool Listen(std::string& why);
  void AnswerLoop();

  LockCall lockCall_;
  std::string knockAddress_;
  int folderFd_ = -1;
  int lockFd_ = -1;  // folderFd_ once the flock on it is held
  bool machineClaim_ = false;
  int listenFd_ = -1;
  int wakeFd_ = -1;  // an eventfd that ends the answering thread
  std::thread answerer_;
  std::atomic<int> knocks_{0};
  static constexpr int kPhaseStarting = 0, kPhaseRunning = 1, kPhaseEnding = 2;
  std::atomic<int> phase_{kPhaseStarting};
};

// Knocks on the instance listening at the abstract address: what it
// answered within answerMs. Only a process of this user counts.
KnockAnswer KnockOnInstance(const std::string& address, int answerMs);

}  // namespace Velmar
