#include "core/sqlite_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/file_util.h"
#include "core/home_guard.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {
namespace {

// The path length SQLite's Unix file system is built for (its mxPathname).
constexpr size_t kUnixVfsPathBytes = 512;
// A name at least this long reaches it by a short name: below its limit with
// room for the "-journal", "-wal" or "-shm" it adds.
constexpr size_t kShortNameFromBytes = 400;
constexpr const char* kVfsName = "pelorin";

// The folders of long paths, each held open so that "/proc/self/fd/N/NAME"
// leads into it, and the short names handed to SQLite.
class ShortNames {
 public:
  // Returns the short name of the file at the absolute path, in the form
  // SQLite gives its file system (sqlite3_create_filename), alive until the
  // process ends; null with errno set when its folder cannot be opened or
  // its name is longer than the system takes.
  const char* For(std::string_view path) EXCLUDES(mutex_);

 private:
  struct Folder {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
  };
  // The folder's descriptor; opened anew when another folder stands at that
  // path now. The one opened before stays open: files opened by its short
  // names still lead through it.
  int FolderFd(const std::string& folder) REQUIRES(mutex_);

  Mutex mutex_;
  std::map<std::string, Folder> folders_ GUARDED_BY(mutex_);
  // A short name must live while the file opened by it is open (SQLite's
  // file keeps the pointer): none is freed. One per folder and file name.
  std::map<std::string, const char*> names_ GUARDED_BY(mutex_);
};

int ShortNames::FolderFd(const std::string& folder) {
  struct stat now {};
  if (stat(folder.c_str(), &now) != 0) return -1;
  const auto it = folders_.find(folder);
  if (it != folders_.end() && it->second.device == now.st_dev && it->second.inode == now.st_ino) return it->second.fd;
  const int fd = OpenFolderHandle(folder);
  if (fd < 0) return -1;
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  folders_[folder] = Folder{fd, opened.st_dev, opened.st_ino};
  return fd;
}

const char* ShortNames::For(std::string_view path) {
  const size_t slash = path.rfind('/');
  // SQLite makes every name absolute (FullPathname) before it opens it.
  if (slash == std::string_view::npos) {
    errno = ENOENT;
    return nullptr;
  }
  const std::string_view name = path.substr(slash + 1);
  if (name.empty() || name.size() > NAME_MAX) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  const std::string folder(path.substr(0, slash == 0 ? 1 : slash));
  MutexLock lock(mutex_);
  const int fd = FolderFd(folder);
  if (fd < 0) return nullptr;
  std::string shortName = ShortPathIn(fd, name);
  const auto [it, added] = names_.try_emplace(std::move(shortName), nullptr);
  if (added) it->second = sqlite3_create_filename(it->first.c_str(), "", "", 0, nullptr);
  if (it->second == nullptr) {
    names_.erase(it);
    errno = ENOMEM;
    return nullptr;
  }
  return it->second;
}

ShortNames& Names() {
  // Never destroyed: a store may still be opened while the process ends.
  static ShortNames* names = new ShortNames;
  return *names;
}

// The file system every call is forwarded to; set once, before ours is
// registered.
std::atomic<sqlite3_vfs*> gBase{nullptr};
std::atomic<bool> gInstalled{false};

// The name the forwarded call is given: the name itself when it is short
// (or null, SQLite's temporary file), else its short name; null with errno
// set when a long name has none.
const char* Forwarded(const char* name) {
  if (name == nullptr || std::strlen(name) < kShortNameFromBytes) return name;
  return Names().For(name);
}

// Why a file could not be made: SQLite's file system, when it cannot create
// a file read-write (no free inode, a read-only disk, a full quota), tries it
// read-only too, and the "No such file or directory" of that second try is
// what errno holds. A try of the first kind finds the true reason again; a
// file it makes after all (the trouble passed meanwhile) is removed at once.
int WhyNotMade(const char* name, int seen) {
  const int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(name);
    return seen;
  }
  return errno == EEXIST ? seen : errno;
}

// Makes an empty file at name with the owner's mode alone; false when one
// is there already or it cannot be made (SQLite's open then says why).
bool MadePrivate(const char* name) {
  const int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* base = gBase.load();
  const char* use = Forwarded(name);
  if (name != nullptr && use == nullptr) {
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  // A database the program makes is its owner's alone from its first byte
  // (the settings hold the cloud session): SQLite would make it with the
  // umask's mode, so it is made empty with the owner's first (an empty
  // file is an empty database), and SQLite gives its journals the mode of
  // the database. One another process made first meanwhile is opened as it
  // stands, and made private if it is not.
  const bool making = use != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0 && (flags & SQLITE_OPEN_CREATE) != 0 &&
                      ::access(use, F_OK) != 0;
  const bool premade = making && MadePrivate(use);
  const int rc = base->xOpen(base, use, file, flags, outFlags);
  if (rc == SQLITE_OK && making && !premade) MakePrivate(use, true);
  // SQLite reads the system's reason (sqlite3_system_errno) from errno once
  // the open has failed: it is left there.
  const int seen = errno;
  // Nothing stays of a store that could not be opened.
  if (rc != SQLITE_OK && premade) ::unlink(use);
  errno = seen;
  if ((rc & 0xFF) == SQLITE_CANTOPEN && use != nullptr && (flags & SQLITE_OPEN_CREATE) != 0) {
    errno = ::access(use, F_OK) != 0 ? WhyNotMade(use, seen) : seen;
  }
  return rc;
}

// Whether the file is a rollback journal, whose unlink is a commit.
bool IsRollbackJournal(std::string_view name) {
  constexpr std::string_view kJournal = "-journal";
  return name.size() > kJournal.size() && name.substr(name.size() - kJournal.size()) == kJournal;
}

int Delete(sqlite3_vfs*, const char* name, int syncFolder) {
  sqlite3_vfs* base = gBase.load();
  const char* use = Forwarded(name);
  if (use == nullptr) return errno == ENOENT ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE;
  // A store commits by unlinking its rollback journal: unflushed, a power
  // cut brings the journal back and the next open rolls the commit back.
  // The journal's folder is flushed after the unlink on every connection
  // (as SQLite's synchronous EXTRA asks), whatever its sync level, so a
  // commit that returned is on the disk.
  if (IsRollbackJournal(name)) syncFolder |= 1;
  return base->xDelete(base, use, syncFolder);
}

int Access(sqlite3_vfs*, const char* name, int flags, int* result) {
  sqlite3_vfs* base = gBase.load();
  const char* use = Forwarded(name);
  if (use == nullptr) {
    *result = 0;  // nothing that can be reached is there
    return SQLITE_OK;
  }
  return base->xAccess(base, use, flags, result);
}

int FullPathname(sqlite3_vfs*, const char* name, int outBytes, char* out) {
  sqlite3_vfs* base = gBase.load();
  if (name[0] == '/') return base->xFullPathname(base, name, outBytes, out);
  // SQLite's own reads the working folder into a buffer of its own limit.
  char folder[PATH_MAX];
  if (getcwd(folder, sizeof folder) == nullptr) return SQLITE_CANTOPEN;
  const std::string absolute = std::string(folder) + "/" + name;
  return base->xFullPathname(base, absolute.c_str(), outBytes, out);
}

}  // namespace

void InstallSqliteFileSystem() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    // Without /proc a long path has no short name: the default stays, and
    // so does its limit.
    if (base == nullptr || access(kOwnDescriptorFolder, X_OK) != 0) return;
    static sqlite3_vfs vfs;
    // Calls that take no name go to the default's own functions, which
    // read nothing of the file system object they are given.
    vfs = *base;
    vfs.pNext = nullptr;
    vfs.zName = kVfsName;
    if (vfs.mxPathname < PATH_MAX) vfs.mxPathname = PATH_MAX;
    vfs.xOpen = &Open;
    vfs.xDelete = &Delete;
    vfs.xAccess = &Access;
    vfs.xFullPathname = &FullPathname;
    gBase.store(base);
    if (sqlite3_vfs_register(&vfs, 1) == SQLITE_OK) gInstalled.store(true);
  });
}

size_t LongestSqlitePathBytes() { return gInstalled.load() ? PATH_MAX - 1 : kUnixVfsPathBytes - 1; }

}  // namespace Velmar
