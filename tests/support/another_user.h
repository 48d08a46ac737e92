#pragma once

// Runs a check as another user, for whom a file of mode 000 cannot be read
// (root reads any file whatever its mode).

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace Velmar::testdata {

// The user the checks run as: nobody, in no group of the tester's.
inline constexpr uid_t kAnotherUser = 65534;

// Runs check as kAnotherUser in a child process, the folder (and all in it)
// given to that user for the while and given back after; as this user, in
// this process, when it is not root. True when check held.
inline bool AsAnotherUser(const std::string& folder, const std::function<bool()>& check) {
  if (geteuid() != 0) return check();
  const auto own = [&](uid_t user) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
      if (::lchown(e.path().c_str(), user, user) != 0) return false;
    }
    return !ec && ::chown(folder.c_str(), user, user) == 0;
  };
  if (!own(kAnotherUser)) return false;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const bool held = setgroups(0, nullptr) == 0 && setgid(kAnotherUser) == 0 && setuid(kAnotherUser) == 0 && check();
    std::fflush(nullptr);
    _exit(held ? 0 : 1);
  }
  int status = -1;
  const bool ended = child > 0 && waitpid(child, &status, 0) == child;
  return own(0) && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace Velmar::testdata
