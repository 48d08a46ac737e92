#pragma once

#include <functional>
#include <string>

namespace Velmar {

// Makes sure one program runs per home: the instance holds an exclusive
// lock on the file "Pelorin" in the lock folder and listens on the Unix
// socket "Pelorin.sock" beside it. A later start that finds the lock held
// knocks on the socket; the running instance answers and raises its window,
// and the later start ends. UI thread only.
class SingleInstance {
 public:
  enum class Outcome {
    kOwner,        // this process holds the lock
    kOtherRaised,  // the running instance answered the knock
    kFailed,       // neither after more than the allowed rounds
    kUnavailable,  // the lock file cannot be made (the folder is unusable)
  };

  static constexpr int kMaxRounds = 10;
  static constexpr int kLockWaitMs = 100;
  static constexpr int kKnockAnswerMs = 500;

  SingleInstance() = default;
  // Releases the lock when still held.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Returns the home itself (DataFolder): the lock is a file of the home's,
  // so every start on one home meets it however the home is named
  // ($PELORIN_HOME, $XDG_DATA_HOME, a link, a relative path).
  static std::string DefaultFolder();

  // Takes the lock when it is free; else knocks and ends when answered; else
  // rounds of waiting kLockWaitMs for the lock and knocking again, failing
  // after more than kMaxRounds. The folder is made when missing, with every
  // missing folder above it; one that cannot be made (a file in its place,
  // left as it is) is kUnavailable, named in why. What is no
  // regular file in the lock file's place (a pipe, a link, a device, a
  // folder) is never opened or waited on: kUnavailable, named in why and
  // left as it is; a file that holds bytes (a lock file holds none) is set
  // aside as "Pelorin.not-a-lock-YYYYMMDD-HHMMSS" with a log line. why says
  // what failed.
  Outcome Acquire(const std::string& folder, std::string* why = nullptr);

  // The owner's side of a knock: answers every waiting knock and calls
  // onKnock for each. Returns how many there were; never waits.
  int AnswerKnocks(const std::function<void()>& onKnock);

  // Stops listening and lets the lock go (a waiting start then takes it).
  void Release();
  bool owner() const { return lockFd_ >= 0; }
  const std::string& socketPath() const { return socketPath_; }

 private:
  // False, with why naming the lock file, when it cannot be used; a file of
  // someone else's there is set aside first.
  bool LockFileUsable(std::string& why);
  bool TryLock(int waitMs, std::string& why);
  void Listen();

  std::string lockPath_;
  std::string socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
};

// Knocks on the socket at path: true when an instance answered within
// answerMs.
bool KnockOnInstance(const std::string& socketPath, int answerMs);

}  // namespace Velmar
