/*
 * Keeps one folder open and remembers its path, device and inode, so that it can later tell
 * whether the path still leads to that folder. HoldAppFolder fills the record, HeldAppFolderGone
 * compares it with what stat finds now, and MakingLeavesHeldFolder asks that only for paths
 * related to the held one. The record is a single process-wide object, used under its mutex.
 */
#include "core/held_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "core/log.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

namespace {

// The folder the engine holds; fd is -1 while none is.
struct Held {
  Mutex mutex;
  std::string path GUARDED_BY(mutex);  // without a trailing '/'
  dev_t device GUARDED_BY(mutex) = 0;
  ino_t inode GUARDED_BY(mutex) = 0;
  int fd GUARDED_BY(mutex) = -1;
};

Held& HeldFolder() {
  // Never destroyed: a recorder may look while the process ends.
  static Held& held = *new Held();
  return held;
}

}  // namespace

std::string WithoutTrailingSlash(std::string_view path) {
  std::string native(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

bool IsAtOrBelow(std::string_view inner, std::string_view outer) {
  if (inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0) return false;
  // The prefix must end at a path boundary: "/home/ab" starts with "/home/a" but is not below it,
  // while "/home/a/b" is. An outer of "/" is its own boundary.
  return inner.size() == outer.size() || inner[outer.size()] == '/' || outer == "/";
}

bool HoldAppFolder(const std::string& folder) {
  // Released first, so a failure below leaves nothing held rather than the earlier folder.
  ReleaseAppFolder();
  const std::string native = WithoutTrailingSlash(folder);
  const int fd = open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Asked of the descriptor, so the identity is that of the folder opened even if the path changes
  // meanwhile.
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  Held& held = HeldFolder();
  MutexLock lock(held.mutex);
  held.path = native;
  held.device = st.st_dev;
  held.inode = st.st_ino;
  held.fd = fd;
  return true;
}

void ReleaseAppFolder() {
  Held& held = HeldFolder();
  MutexLock lock(held.mutex);
  if (held.fd >= 0) close(held.fd);
  held.fd = -1;
  held.path.clear();
}

std::string HeldAppFolderGone() {
  Held& held = HeldFolder();
  MutexLock lock(held.mutex);
  if (held.fd < 0) return std::string();
  struct stat st {};
  // A failed stat counts as gone too. The open descriptor keeps the inode from being reused, so a
  // new folder at the path cannot match.
  if (stat(held.path.c_str(), &st) == 0 && st.st_dev == held.device && st.st_ino == held.inode) return std::string();
  std::string text =
      "the home folder " + Excerpt(held.path, kLoggedPathBytes) + " was moved or deleted while the program ran";
  // The kernel names where the held folder lies now, or marks it deleted.
  char now[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(held.fd);
  const ssize_t n = readlink(link.c_str(), now, sizeof now - 1);
  if (n > 0) {
    // readlink adds no terminator; n gives the length.
    const std::string where(now, static_cast<size_t>(n));
    if (where.find(" (deleted)") == std::string::npos && where != held.path) {
      text += " (it now lies at " + Excerpt(where, kLoggedPathBytes) + ")";
    }
  }
  return text;
}

bool MakingLeavesHeldFolder(std::string_view path) {
  const std::string native = WithoutTrailingSlash(path);
  {
    // This lock ends with the block because HeldAppFolderGone takes the same mutex.
    Held& held = HeldFolder();
    MutexLock lock(held.mutex);
    if (held.fd < 0) return false;
    // With "/h/app" held, "/h" and "/h/app/data" go on to the check; "/h/other" does not.
    if (!IsAtOrBelow(native, held.path) && !IsAtOrBelow(held.path, native)) return false;
  }
  return !HeldAppFolderGone().empty();
}

}  // namespace Velmar
