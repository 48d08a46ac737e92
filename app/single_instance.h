#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

// What a knock on a running instance learnt.
enum class KnockAnswer {
  kNone,      // nobody of this user answered for this home within the wait
  kRunning,   // the instance's window is up; it raises it
  kStarting,  // the instance is still starting; its window is not up yet
  kEnding,    // the instance is ending; its lock comes free soon
  kFailed,    // the instance's start failed; it ends and lets its lock go
};

// Makes sure one program runs per home. The home and the program's folder
// in it ("Velmar.Pilot/") must be this user's alone: a home another user
// could change (its own, one others may write, one reached through another
// user's link, or a folder above it so) is refused before anything is made
// or written there (HomeControlRefusal). The instance holds an exclusive
// flock on the lock file "instance.lock" in the program's folder, opened for
// writing as NFS asks of an exclusive flock. The file must be a regular file
// of this user that others cannot open, with no other name: anything else
// in its place (another user's file, a folder, a link, an earlier version's
// 0644 file, a hard link to another file, whose bytes the owner's mark
// would overwrite), and a file whose lock only processes of other users
// hold, is replaced by a fresh one, so no other user keeps the owner's
// program from running; a file a process of this user holds is never
// replaced (nor written: only the owner writes, once it holds the lock on
// a file of one name). On a file system
// without owners (OnFileSystemWithoutOwners) the file cannot tell whose it
// is: it is never replaced there for its owner, mode or holder, and a lock
// only another user's processes hold means that user has the home in use.
// The owner writes its run's mark and a random token, new at each start,
// into the file and listens on the abstract socket the token names
// (TokenAddressOf). The name is no secret (/proc/net/unix shows it once
// bound), but it is written before it is bound, to a file only this user
// can read, so no other user binds it first; where others can read the
// file (a file system without owners) a name another user holds is given
// up for a fresh token. Its answers carry the token, and a start counts an
// answer only from a process of this user (the socket's peer credentials)
// whose token is the one in the file it locked. On a file system that
// refuses the flock the claim is this machine's instead: the abstract Unix
// socket named after this user and the lock file's device and inode (the
// first of kKnockNames no other user holds), which the kernel lets one
// process bind at a time. Either way the instance listens from the moment
// it holds the claim and answers every knock of a process of this user at
// once (knocks of other users are closed unanswered and count for nothing);
// the window is raised once for all the knocks since the UI last looked.
//
// What a start may conclude, and what it says:
//   home another user could change,   -> kRefused: which folder, whose, what to do
//   or this user cannot enter or
//   write where it is to be made
//   lock held only by other users'    -> kRefused: the home is in use, naming that user
//   processes, on a file system          and process; nothing replaced
//   without owners
//   home or lock file cannot be made  -> kUnavailable: the folder and the system's reason
//   lock free                         -> kOwner
//   lock held, owner answers "ok"     -> kOtherRaised once it says "raised": its window
//                                        came to the front (an owner that goes first
//                                        is no answer; one busy for 2 s is knocked again)
//   ... answers "starting"            -> knocked again until it runs (kOtherRaised)
//                                        or kStartingWaitMs passes (kFailed)
//   ... answers "ending" or "failed"  -> waits for the lock (kEndingWaitMs), then kOwner
//   ... no answer                     -> kFailed after kMaxRounds, naming the holder
//                                        (a process, or one that cannot be named; never
//                                        a process that has ended)
class SingleInstance {
 public:
  enum class Outcome {
    kOwner,        // this process holds the claim
    kOtherRaised,  // the running instance answered the knock; its window comes to the front
    kFailed,       // the claim stayed held and no window was raised: why says what was found
    kUnavailable,  // the home or the lock file cannot be made or opened
    kRefused,      // another user could change the home, or has it in use (a lock where owners are not kept), or
                   // this user cannot enter it: nothing was made or written there (why says which folder or user)
  };

  static constexpr const char* kLockFileName = "instance.lock";
  // How many socket names a home has: the owner binds the first that is
  // free, so another user binding one first never silences it.
  static constexpr int kKnockNames = 4;
  static constexpr int kMaxRounds = 10;
  static constexpr int kLockWaitMs = 100;
  static constexpr int kKnockAnswerMs = 500;
  // How long a start waits for an instance that said it is ending or that
  // its start failed (its shutdown waits at most 5 s for its tasks).
  static constexpr int kEndingWaitMs = 30000;
  // How long a start knocks (every kStartingKnockMs) on an instance that is
  // still starting before it gives up on its window.
  static constexpr int kStartingWaitMs = 60000;
  static constexpr int kStartingKnockMs = 200;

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

  // A home another user could change (HomeControlRefusal), looked at before
  // anything is made and again once the folders are there, is kRefused with
  // the refusal in why. Else takes the claim when it is free; else knocks:
  // an answer "running" ends
  // it (kOtherRaised); "starting" is knocked on again until it runs, fails
  // or kStartingWaitMs passes (kFailed); "ending" or "failed" is waited for
  // (kEndingWaitMs at most) and the claim taken; no answer means rounds of
  // waiting kLockWaitMs for the claim and knocking again, failing after more
  // than kMaxRounds, with the holder found in /proc/locks named in why. The
  // home is made when missing, with every missing folder above it, and the
  // program's folder in it (a file in its place set aside, as the engine
  // does); one that cannot be made (a file in the home's place, left as it
  // is) is kUnavailable, named in why. A home whose file system refuses the
  // flock is said in the log with the system's reason, and this machine's
  // claim is taken instead.
  Outcome Acquire(const std::string& folder, std::string* why = nullptr);

  // The UI's side of the knocks, from its loop: calls onKnock once when any
  // start knocked since the last call (the answers went out at once), and
  // then tells the starts that heard "ok" that the window was raised: a
  // start hands over only on that, so a program that ends between its
  // answer and its raise is never taken for one that raised its window.
  // Returns how many knocked; never waits. The first call marks the window
  // up, so later knocks are answered kRunning (until Ending or Failed).
  int AnswerKnocks(const std::function<void()>& onKnock);

  // Knocks from now on hear that this instance ends: a later start waits
  // for its lock instead of handing over. Any thread.
  void Ending() { phase_.store(kPhaseEnding); }
  // Knocks from now on hear that this start failed before its window was
  // up: a later start waits for its lock and then starts itself. Any thread.
  void Failed() { phase_.store(kPhaseFailed); }

  // Stops listening and lets the claim go (a waiting start then takes it).
  void Release();
  bool owner() const { return lockFd_ >= 0 || machineClaim_; }
  // The abstract socket's name this owner listens on (without its leading
  // NUL), for knocks; empty when it does not listen.
  const std::string& knockAddress() const { return knockAddress_; }
  // The token this owner's answers carry (also in its lock file).
  const std::string& token() const { return token_; }
  // The lock file's path.
  const std::string& lockPath() const { return lockPath_; }

  // The abstract socket name (index 0 .. kKnockNames-1) of the home whose
  // lock file has this device and inode, for this user: this machine's
  // claim where the file system refuses the flock.
  static std::string KnockAddressOf(uid_t user, dev_t device, ino_t inode, int index);
  // The abstract socket name an owner holding the flock listens on: its
  // token, new at each start and written to its lock file (0600 in the 0700
  // folder) before it is bound, so no other user takes it first.
  static std::string TokenAddressOf(uid_t user, const std::string& token);

 private:
  // kRefused: the file system refuses the flock; kInUse: only another
  // user's processes hold it where the lock file cannot tell whose it is.
  enum class Claim { kHeld, kBusy, kRefused, kInUse };
  bool OpenLockFile(const std::string& appDir, std::string& why);
  enum class Unwritable { kNo, kMadeUsable, kClaimOtherwise };
  Unwritable LockFileUnwritable(int openError);
  bool ReplaceLockFile(const std::string& reason);
  Claim TryFileLock(int waitMs, std::string& why);
  Claim TryMachineClaim(std::string& why);
  Outcome KnockRounds(bool machineClaim, std::string* why);
  Outcome Settled(Claim claim, const std::string& refusal, std::string* why);
  std::string InUseByAnotherUser() const;
  void TakeOwnership();
  KnockAnswer Knock(bool machine) const;
  KnockAnswer KnockOnHolder(const std::string& token) const;
  std::string Unanswered(bool machine, KnockAnswer heard) const;
  bool Listen(bool machine, std::string& why);
  void AnswerLoop();
  bool ThisUserListensOn(const std::string& name, KnockAnswer* answer) const;
  void AnswerOne(int fd);
  enum class Accepted { kTaken, kNone, kFailing };
  Accepted AcceptFailed(int error, bool& failing);

  LockCall lockCall_;
  std::string appDir_;
  std::string lockPath_;
  std::string knockAddress_;
  std::string token_;
  int dirFd_ = -1;
  int fileFd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int lockFd_ = -1;  // fileFd_ once the flock on it is held
  bool machineClaim_ = false;
  mutable bool holderSaid_ = false;  // KnockOnHolder said the lock file names no answering socket
  bool noOwners_ = false;            // the program's folder keeps no owners or modes (OnFileSystemWithoutOwners)
  // The lock file is this user's but cannot be opened for writing, nor made
  // so (immutable, or missing in a folder that cannot be written): the home
  // is claimed by this machine's socket instead, named from the file (or
  // the folder), and unwritable_ says why.
  std::string unwritable_;
  bool modeSet_ = false;                     // the lock file's mode was set once this start
  KnockAnswer probed_ = KnockAnswer::kNone;  // the answer of the machine claim's holder
  int listenFd_ = -1;
  int wakeFd_ = -1;     // an eventfd that ends the answering thread
  int reserveFd_ = -1;  // given up to take a knock when out of descriptors
  std::thread answerer_;
  std::atomic<int> knocks_{0};
  // Knocks answered "ok", waiting for the window's raise (AnswerKnocks).
  Mutex pendingMutex_;
  std::vector<int> pendingRaises_ GUARDED_BY(pendingMutex_);
  static constexpr int kPhaseStarting = 0, kPhaseRunning = 1, kPhaseEnding = 2, kPhaseFailed = 3;
  std::atomic<int> phase_{kPhaseStarting};
};

// Knocks on the instance listening at the abstract address: what it
// answered first within answerMs ("ok" is kRunning without waiting for the
// raise). Only a process of this user (by the socket's peer credentials)
// whose answer carries the token counts.
KnockAnswer KnockOnInstance(const std::string& address, const std::string& token, int answerMs);

// A knock's reply "WORD TOKEN\n": its word and the token after it (both
// empty for an empty reply; the token empty when none came).
struct KnockReply {
  std::string word;
  std::string token;
};
KnockReply ParseKnockReply(std::string_view reply);

// The token in a lock file's text "MARK TOKEN\n"; empty while the line is
// not written whole.
std::string LockFileToken(std::string_view text);

// The process id of a line of /proc/locks when it is an FLOCK held on the
// file of this device (major, minor) and inode (0: a holder of another
// process namespace); -1 for any other line.
long FlockLineHolder(const std::string& line, unsigned devMajor, unsigned devMinor, unsigned long long inode);

// Who holds a flock on the file with this device and inode, as /proc/locks
// lists it: "process N (NAME) of this user" or "… of user U"; empty when no
// holder is listed on this machine. The holders' user ids go to users.
std::string FlockHolderOf(dev_t device, ino_t inode, std::vector<uid_t>* users = nullptr);

}  // namespace Velmar
