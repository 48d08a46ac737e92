#include "core/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/engine_state.h"
#include "core/file_bounds.h"
#include "core/held_folder.h"
#include "core/log.h"
#include "core/text_util.h"
#include "core/time_util.h"

namespace Velmar {

namespace {

constexpr uint32_t kDeleteBatch = 10000;
// Every folder the program makes (the home, its own folder, those in it) is
// its owner's alone, whatever the umask: the settings hold the cloud session.
constexpr mode_t kOwnFolderMode = 0700;

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The path as the file system wants it: UTF-8 with '/' separators.
std::string NativePath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string NativePath(std::u16string_view path) { return NativePath(ToNarrow(path)); }

std::u16string NormalisedWide(std::u16string_view path) {
  std::u16string out(path);
  for (char16_t& c : out) {
    if (c == u'\\') c = u'/';
  }
  return out;
}

bool IsFolderEmpty(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  bool empty = true;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  closedir(dir);
  return empty;
}

// Classifies a directory entry without following symbolic links.
bool EntryIsFolder(const std::string& fullPath, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st {};
  return lstat(fullPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MatchesPattern(const std::string& pattern, const char* name) {
  if (pattern == "*" || pattern == "*.*") return true;
  return fnmatch(pattern.c_str(), name, FNM_NOESCAPE | FNM_CASEFOLD) == 0;
}

struct FoundModule {
  std::string_view wanted;
  std::string path;
};

int MatchLoadedObject(dl_phdr_info* info, size_t, void* data) {
  auto* found = static_cast<FoundModule*>(data);
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
  const std::string_view path = info->dlpi_name;
  const size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (path == found->wanted || base == found->wanted) {
    found->path = path;
    return 1;
  }
  return 0;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

// The user's home folder: $HOME, else the passwd entry's. Empty, with why,
// when neither names an absolute path: a relative one would be taken against
// whatever folder the program was started from.
std::string HomeFolder(std::string& why) {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    if (home[0] == '/') return home;
    why = "HOME is \"" + QuoteControls(home) + "\", a relative path, which would be taken against the folder " +
          "this was started from; set HOME (or PELORIN_HOME) to an absolute path";
    return {};
  }
  passwd pw{};
  passwd* result = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/') {
    return result->pw_dir;
  }
  why = std::string(home == nullptr ? "HOME is not set" : "HOME is empty") + " and user id " +
        std::to_string(getuid()) +
        (result == nullptr ? " has no entry in the user database" : " has no absolute home folder there") +
        "; set HOME (or PELORIN_HOME) to an absolute path";
  return {};
}

// $PELORIN_HOME, else $<xdgVariable>/pelorin (only an absolute value counts:
// XDG's rule, a relative one is ignored), else ~/<fallback>/pelorin, ending
// in '/'. Empty, with why, when what names it is relative (PELORIN_HOME, or
// the user's home folder). Only named: the home is judged before anything is
// made there (HomeControlRefusal), by whoever makes it.
std::string ProgramFolder(const char* xdgVariable, const char* fallback, std::string& why) {
  std::string folder;
  const char* home = std::getenv("PELORIN_HOME");
  if (home != nullptr && home[0] != '\0') {
    if (home[0] != '/') {
      why = "PELORIN_HOME is \"" + QuoteControls(home) + "\", a relative path, which would be taken against " +
            "the folder this was started from; give it an absolute path";
      return {};
    }
    folder = NativePath(home);
  } else {
    const char* xdg = std::getenv(xdgVariable);
    if (xdg != nullptr && xdg[0] == '/') {
      folder = xdg;
    } else {
      const std::string user = HomeFolder(why);
      if (user.empty()) return {};
      folder = user + "/" + fallback;
    }
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    folder += "pelorin";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

bool IsFolder(const std::string& native) {
  struct stat st {};
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool FlushFolderFd(int folderFd) {
  // A file system that cannot flush a folder (EINVAL) keeps its entries as
  // it writes them: nothing more can be done there.
  return ::fsync(folderFd) == 0 || errno == EINVAL;
}

bool FlushFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = FlushFolderFd(fd);
  const int error = errno;
  ::close(fd);
  errno = error;
  return flushed;
}

namespace {

// How a set-aside went.
enum class SetAside { kDone, kChanged, kFailed };

// Takes a free aside name of native by making an empty file there, so that
// the rename onto it can never take a folder (a folder is not renamed over
// a file). Empty with errno set when none can be made.
std::string HoldAsideName(const std::string& native) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string aside = AsideName(native, "not-a-folder");
    const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return aside;
    }
    if (errno != EEXIST) return {};  // taken by another process meanwhile: the next name
  }
  return {};
}

// Moves what stands at native to its aside name, but only while it is still
// what was seen there (seen, never a folder), and makes the folder in its
// place; both steps said in the log. kChanged, with nothing moved, when what
// stands there changed since the look (another process set it aside or made
// the folder): the caller looks again.
SetAside SetAsideAndMake(const std::string& native, const struct stat& seen, std::string* keptAs) {
  const std::string aside = HoldAsideName(native);
  if (aside.empty() || rename(native.c_str(), aside.c_str()) != 0) {
    const int error = errno;
    // Gone, or a folder now (not renamed over the held name).
    if (!aside.empty()) unlink(aside.c_str());
    if (!aside.empty() && (error == ENOENT || error == ENOTDIR || error == EISDIR)) return SetAside::kChanged;
    LogLine(native + " is not a folder and cannot be moved aside (" + std::strerror(error) + "); move it away by hand");
    errno = error;
    return SetAside::kFailed;
  }
  struct stat moved {};
  if (lstat(aside.c_str(), &moved) == 0 && (moved.st_ino != seen.st_ino || moved.st_dev != seen.st_dev)) {
    // Another thing came in the place since the look: put back where it was
    // unless the place was taken again.
    if (renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, native.c_str(), RENAME_NOREPLACE) == 0) return SetAside::kChanged;
  }
  if (keptAs != nullptr) *keptAs = aside;
  // A folder another process made once the way was clear serves as well.
  const bool made = mkdir(native.c_str(), kOwnFolderMode) == 0 || (errno == EEXIST && IsFolder(native));
  const int error = errno;
  // The aside name and the new folder outlast a power cut.
  FlushFolderOf(native);
  LogLine(native + " was not a folder; it was moved aside to " + aside +
          (made ? " and a new folder was made"
                : " but no folder could be made (" + std::string(std::strerror(error)) + ")"));
  errno = error;
  return made ? SetAside::kDone : SetAside::kFailed;
}

}  // namespace

std::u16string ModuleDir(std::u16string_view name) {
  std::string path;
  if (name.empty()) {
    path = ExecutablePath();
  } else {
    const std::string wanted = ToNarrow(name);
    if (wanted.empty()) return {};
    FoundModule found{wanted, {}};
    dl_iterate_phdr(&MatchLoadedObject, &found);
    path = std::move(found.path);
  }
  if (path.empty()) return {};
  return DirectoryOf(ToWide(path));
}

std::string ModuleDirUtf8(std::string_view name) {
  const std::u16string wide = ToWide(name);
  if (wide.empty() && !name.empty()) return {};  // not UTF-8: no module has that name
  return ToNarrow(ModuleDir(wide));
}

std::u16string DirectoryOf(std::u16string_view path) {
  if (path.empty()) return {};
  size_t start = 0;
  const char16_t c0 = path[0];
  if (path.size() >= 2 && path[1] == u':' && ((c0 >= u'a' && c0 <= u'z') || (c0 >= u'A' && c0 <= u'Z'))) {
    start = 2;
  }
  if (start < path.size() && IsSeparator(path[start])) ++start;
  size_t cut = start;
  for (size_t i = start; i < path.size(); ++i) {
    if (IsSeparator(path[i])) cut = i;
  }
  std::u16string out(path.substr(0, cut));
  if (!out.empty() && !IsSeparator(out.back())) out.push_back(u'/');
  return out;
}

bool FileExists(std::string_view path) {
  if (path.empty()) return false;
  struct stat st {};
  return stat(NativePath(path).c_str(), &st) == 0;
}

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  constexpr int64_t kNsPerS = 1000000000;
  FileIdentity id;
  id.device = uint64_t(st.st_dev);
  id.inode = uint64_t(st.st_ino);
  id.sizeBytes = int64_t(st.st_size);
  id.modifiedNs = int64_t(st.st_mtim.tv_sec) * kNsPerS + st.st_mtim.tv_nsec;
  id.changedNs = int64_t(st.st_ctim.tv_sec) * kNsPerS + st.st_ctim.tv_nsec;
  return id;
}

}  // namespace

bool FileIdentityOfFd(int fd, FileIdentity& out) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  out = IdentityOf(st);
  return true;
}

bool FileIdentityOfPath(std::string_view path, FileIdentity& out) {
  struct stat st {};
  if (path.empty() || stat(NativePath(path).c_str(), &st) != 0) return false;
  out = IdentityOf(st);
  return true;
}

std::string ByteCountText(uint64_t bytes) {
  constexpr uint64_t kKiB = 1024;
  if (bytes >= kKiB * kKiB * kKiB && bytes % (kKiB * kKiB * kKiB) == 0) {
    return std::to_string(bytes / (kKiB * kKiB * kKiB)) + " GiB";
  }
  if (bytes >= kKiB * kKiB && bytes % (kKiB * kKiB) == 0) return std::to_string(bytes / (kKiB * kKiB)) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string WhyPathTooLong(std::string_view path) {
  if (path.size() >= PATH_MAX) {
    return "its path is " + std::to_string(path.size()) + " bytes long, more than the " + std::to_string(PATH_MAX - 1) +
           " bytes the system takes for a path";
  }
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (end - start > NAME_MAX) {
      return "a name in its path is " + std::to_string(end - start) + " bytes long, more than the " +
             std::to_string(NAME_MAX) + " bytes the system takes for a name";
    }
    start = end + 1;
  }
  return {};
}

std::string SystemWhy(std::string_view path, int error) {
  if (error == ENAMETOOLONG) {
    if (std::string why = WhyPathTooLong(path); !why.empty()) return why;
  }
  return std::strerror(error);
}

int OpenFolderHandle(const std::string& folder) { return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

std::string ShortPathIn(int folderFd, std::string_view name) {
  return kOwnDescriptorFolder + std::to_string(folderFd) + "/" + std::string(name);
}

int OpenFileForReading(std::string_view path, uint64_t maxBytes, std::string& why, FileReadResult* result) {
  const std::string native = NativePath(path);
  const auto refuse = [&](int fd, std::string text, FileReadResult kind) {
    if (fd >= 0) close(fd);
    why = std::move(text);
    if (result != nullptr) *result = kind;
    return -1;
  };
  // Non-blocking: a pipe or a device in the file's place opens at once and
  // is refused below before anything reads from it.
  const int fd = native.empty() ? -1 : open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return refuse(-1, SystemWhy(native, native.empty() ? ENOENT : errno), FileReadResult::kUnreadable);
  struct stat st {};
  if (fstat(fd, &st) != 0) return refuse(fd, std::strerror(errno), FileReadResult::kUnreadable);
  if (S_ISDIR(st.st_mode)) return refuse(fd, std::strerror(EISDIR), FileReadResult::kUnreadable);
  if (!S_ISREG(st.st_mode)) return refuse(fd, "not a regular file", FileReadResult::kUnreadable);
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) {
    return refuse(fd, std::to_string(st.st_size) + " bytes, larger than " + ByteCountText(maxBytes),
                  FileReadResult::kTooLarge);
  }
  return fd;
}

int OpenFileForWriting(std::string_view path, bool noFollow, std::string& why) {
  const std::string native = NativePath(path);
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0);
  // The owner's alone from its first byte, whatever the umask: the
  // program's files hold the pilot's data (a settings value moved out of
  // the store, a download, a chart) and live in its private folder.
  const int fd = native.empty() ? -1 : open(native.c_str(), flags, 0600);
  if (fd < 0) {
    why = SystemWhy(native, native.empty() ? ENOENT : errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    close(fd);
    return -1;
  }
  return fd;
}

bool WriteAllBytes(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      errno = ENOSPC;
      return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

std::string FirstLineOfSystemFile(std::string_view path) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (ReadFileBytes(path, kMaxSystemTextBytes, bytes, why) != FileReadResult::kRead) return {};
  std::string line(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t('\n')));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string WhyUnreadable(std::string_view path) {
  std::string why;
  const int fd = OpenFileForReading(path, kAnySize, why);
  if (fd >= 0) close(fd);
  return why;
}

FileReadResult ReadFileBytes(std::string_view path, uint64_t maxBytes, std::vector<uint8_t>& out, std::string& why) {
  out.clear();
  FileReadResult result = FileReadResult::kUnreadable;
  const int fd = OpenFileForReading(path, maxBytes, why, &result);
  if (fd < 0) return result;
  try {
    struct stat st {};
    if (fstat(fd, &st) == 0) out.reserve(static_cast<size_t>(st.st_size));
    uint8_t buffer[65536];
    for (;;) {
      // One byte past the bound is enough to know the file grew beyond it.
      const uint64_t left = maxBytes - out.size();
      const size_t room = left >= sizeof buffer ? sizeof buffer : static_cast<size_t>(left) + 1;
      const ssize_t n = read(fd, buffer, room);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = std::strerror(errno);
        break;
      }
      if (n == 0) {
        result = FileReadResult::kRead;
        break;
      }
      out.insert(out.end(), buffer, buffer + n);
      if (out.size() > maxBytes) {
        why = "larger than " + ByteCountText(maxBytes) + " as it was read";
        result = FileReadResult::kTooLarge;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    why = "too large to read into memory";
  } catch (const std::length_error&) {
    why = "too large to read into memory";
  }
  close(fd);
  if (result != FileReadResult::kRead) out.clear();
  return result;
}

int8_t PathKind(std::u16string_view path, bool* isEmptyFolder) {
  if (isEmptyFolder != nullptr) *isEmptyFolder = true;
  const std::string native = NativePath(path);
  if (native.empty()) return -1;
  struct stat st {};
  if (stat(native.c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) return 0;
  if (isEmptyFolder != nullptr) *isEmptyFolder = IsFolderEmpty(native);
  return 1;
}

void DeletePath(std::u16string_view path) {
  std::string native = NativePath(path);
  // A trailing '/' would make lstat look through a symbolic link.
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) return;
  struct stat st {};
  if (lstat(native.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(native.c_str());
    return;
  }
  if (!IsFolderEmpty(native)) {
    std::vector<std::u16string> entries;
    ListFiles(path, u"*.*", entries, kListAll, false, kDeleteBatch);
    for (const std::u16string& entry : entries) DeletePath(entry);
  }
  rmdir(native.c_str());
}

bool EnsureDirectory(std::string_view path, bool setAside, std::string* keptAs) {
  if (keptAs != nullptr) keptAs->clear();
  std::string native = NativePath(path);
  // Without a trailing '/', so that lstat sees a file or a link in the way.
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) return false;
  // Another process (a second start, a tool on the same home) may make the
  // folder between two looks here: a folder that is there by the next look
  // is made, whoever made it, and is never taken for something in its place.
  for (int look = 0; look < 4; ++look) {
    if (IsFolder(native)) return true;
    // A home moved or deleted while the program runs is not made anew where
    // it was: a later start would find half of its files there.
    if (MakingLeavesHeldFolder(native)) {
      errno = ENOENT;
      return false;
    }
    struct stat st {};
    if (lstat(native.c_str(), &st) != 0) {
      if (mkdir(native.c_str(), kOwnFolderMode) == 0) return true;
      if (errno != EEXIST) return false;
      continue;  // made (or something put there) since the look
    }
    if (S_ISDIR(st.st_mode) || IsFolder(native)) return true;  // made since the look
    // What stands there may be the user's: it is kept under a name that says
    // why it moved. A link that leads back to itself is said as the loop.
    if (!setAside) {
      struct stat through {};
      errno = S_ISLNK(st.st_mode) && stat(native.c_str(), &through) != 0 && errno == ELOOP ? ELOOP : ENOTDIR;
      return false;
    }
    const SetAside done = SetAsideAndMake(native, st, keptAs);
    if (done != SetAside::kChanged) return done == SetAside::kDone;
  }
  errno = EEXIST;  // something came and went at every look
  return false;
}

bool EnsureDirectoryWithParents(std::string_view path, bool setAside) {
  std::string native = NativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) return false;
  // The kernel resolves ".." from the folder before it: a level that a
  // later ".." goes back from must be there already, or the path does not
  // resolve, and making it would make a folder outside the path's end.
  size_t lastBack = 0;  // where the last ".." begins; 0: none after a level
  for (size_t at = 0; at < native.size();) {
    const size_t end = std::min(native.find('/', at), native.size());
    if (end - at == 2 && native.compare(at, 2, "..") == 0) lastBack = at;
    at = end + 1;
  }
  for (size_t pos = native.find('/', 1); pos != std::string::npos; pos = native.find('/', pos + 1)) {
    if (native[pos - 1] == '/') continue;  // "a//b" names "a/b"
    const std::string_view level = std::string_view(native).substr(0, pos);
    if (pos < lastBack && !IsFolder(std::string(level))) {
      errno = ENOENT;
      return false;
    }
    if (!EnsureDirectory(level, setAside)) return false;
  }
  return EnsureDirectory(native, setAside);
}

std::string AsideName(std::string_view path, std::string_view kind) {
  const std::string base =
      NativePath(path) + "." + std::string(kind) + "-" + FormatTime(NowSeconds(), "%Y%m%d-%H%M%S", true);
  std::string name = base;
  struct stat st {};
  for (int n = 2; lstat(name.c_str(), &st) == 0 && n < 1000; ++n) name = base + "-" + std::to_string(n);
  return name;
}

bool FindUpwards(std::string_view relativePath, std::string& prefix) {
  std::string candidate = g_programFolder;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (FileExists(candidate + std::string(relativePath))) {
      prefix = candidate;
      return true;
    }
    candidate += "../";
  }
  return false;
}

void ListFiles(std::u16string_view folder, std::u16string_view pattern, std::vector<std::u16string>& result,
               uint32_t kind, bool recursive, uint32_t limit) {
  if (kind > kListFolders || pattern.empty() || pattern == u"." || pattern == u"..") return;
  const auto full = [&] { return limit != 0 && result.size() >= limit; };
  std::u16string base = NormalisedWide(folder);
  if (!base.empty() && base.back() != u'/') base.push_back(u'/');
  const std::string nativeBase = NativePath(base);
  const std::string nativePattern = ToNarrow(pattern);
  if ((!base.empty() && nativeBase.empty()) || nativePattern.empty()) return;

  if (DIR* dir = opendir(nativeBase.empty() ? "." : nativeBase.c_str())) {
    while (!full()) {
      const dirent* entry = readdir(dir);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!MatchesPattern(nativePattern, entry->d_name)) continue;
      const bool isFolder = EntryIsFolder(nativeBase + entry->d_name, *entry);
      if ((kind == kListFiles && isFolder) || (kind == kListFolders && !isFolder)) continue;
      const std::u16string wideName = ToWide(name);
      if (wideName.empty()) continue;  // a name that is not UTF-8 cannot be handed on
      result.push_back(base + wideName);
    }
    closedir(dir);
  }

  if (!recursive || full()) return;
  std::vector<std::u16string> subFolders;
  ListFiles(base, u"*.*", subFolders, kListFolders, false, INT32_MAX);
  for (const std::u16string& sub : subFolders) {
    if (full()) break;
    ListFiles(sub, pattern, result, kind, true, limit);
  }
}

std::string DataFolder() {
  std::string why;
  return ProgramFolder("XDG_DATA_HOME", ".local/share", why);
}

std::string DataFolderRefusal() {
  std::string why;
  return ProgramFolder("XDG_DATA_HOME", ".local/share", why).empty() ? why : std::string();
}

std::string ConfigFolder() {
  std::string why;
  return ProgramFolder("XDG_CONFIG_HOME", ".config", why);
}

}  // namespace Velmar
