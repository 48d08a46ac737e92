#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace Velmar {

// An advisory lock (flock) on a folder itself, so that the writers of a data
// folder's index files (converters, and the program making its catalogue
// whole) read, merge and write them in turn. Held until the object goes.
// One thread at a time.
class FolderLock {
 public:
  enum class Result : uint8_t {
    kHeld,         // taken
    kUnsupported,  // the file system takes no such lock: the caller goes on without it
    kBusy,         // another holder kept it until the deadline
    kFailed,       // the folder cannot be opened
  };

  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Tries for the lock until deadline, every 20 ms; why gets the system's
  // words for kUnsupported and kFailed (the latter naming the folder).
  Result Take(const std::string& folder, std::chrono::steady_clock::time_point deadline, std::string& why);

 private:
  int fd_ = -1;
};

}  // namespace Velmar
