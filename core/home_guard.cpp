#include "core/home_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/file_util.h"
#include "core/log.h"
#include "core/mutex.h"
#include "core/pending_file.h"
#include "core/thread_annotations.h"

namespace Velmar {

namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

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

std::string WithoutTrailingSlash(std::string_view path) {
  std::string native(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

std::string UserOf(uid_t uid) { return UserName(uid); }

// Makes the regular file at native, seen as seen, anew as this user's
// private file: copied beside it (a run temporary) and renamed over it, so
// a descriptor another user opened while it was readable reads on the old
// one. False, with errno, when it cannot; the file is then as it was.
bool RemakePrivate(const std::string& native, const struct stat& seen) {
  const size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string("./") : native.substr(0, slash + 1);
  const std::string temp = RunTemporaryPath(folder, native.substr(slash == std::string::npos ? 0 : slash + 1));
  const int in = open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (in < 0) return false;
  struct stat st {};
  if (fstat(in, &st) != 0 || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
    close(in);
    errno = EAGAIN;  // replaced meanwhile: whoever did so made it
    return false;
  }
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool copied = out >= 0 && fchmod(out, (st.st_mode & S_IRWXU) | S_IRUSR | S_IWUSR) == 0;
  char buffer[1 << 16];
  for (ssize_t n = 1; copied && n > 0;) {
    n = read(in, buffer, sizeof buffer);
    copied = n >= 0 && WriteAllBytes(out, buffer, static_cast<size_t>(n));
  }
  copied = copied && fsync(out) == 0;
  int error = errno;
  if (out >= 0 && close(out) != 0 && copied) {
    copied = false;
    error = errno;
  }
  close(in);
  if (copied && rename(temp.c_str(), native.c_str()) != 0) {
    copied = false;
    error = errno;
  }
  if (!copied && out >= 0) unlink(temp.c_str());
  errno = error;
  return copied;
}

// The most entries a sweep of the program's folder looks at.
constexpr size_t kMaxTreeEntries = 200000;

// As the kernel's path walk allows.
constexpr int kMaxLinksFollowed = 40;
// File systems whose owners and modes are set for the whole mount, not
// kept per file: FAT, exFAT and NTFS (the kernel's own drivers).
constexpr unsigned long kNoUnixOwners[] = {0x4d44UL, 0x2011bab0UL, 0x5346544eUL, 0x7366746eUL};
constexpr unsigned long kFuseMagic = 0x65735546UL;
// The most of /proc/self/mountinfo, of a udev record and of a process's
// command line read, and the most processes looked at for a FUSE server.
constexpr size_t kMountInfoBytes = 4 << 20;
constexpr size_t kSmallFileBytes = 16 << 10;
constexpr size_t kCommandLineBytes = 4096;
constexpr size_t kMaxProcessesLooked = 100000;

// Up to maxBytes of a file of /proc or /run; empty when it cannot be read.
std::string ReadBounded(const std::string& path, size_t maxBytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::string();
  std::string text;
  char buffer[4096];
  for (ssize_t n = 1; n > 0 && text.size() < maxBytes;) {
    n = read(fd, buffer, std::min(sizeof buffer, maxBytes - text.size()));
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

// A mountinfo field with its octal escapes ("\040" for a space) undone.
std::string Unescaped(std::string_view field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits(field.substr(i + 1, 3));
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        text += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    text += field[i];
  }
  return text;
}

// The mount a descriptor lies on, as /proc/self/mountinfo shows it.
struct MountSeen {
  std::string id, point, fstype, source, options;
};

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t at = 0; at < line.size();) {
    const size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

bool MountOf(int fd, MountSeen& mount) {
  const std::string info = ReadBounded("/proc/self/fdinfo/" + std::to_string(fd), kSmallFileBytes);
  const size_t at = info.find("mnt_id:");
  if (at == std::string::npos) return false;
  mount.id = std::to_string(std::strtoull(info.c_str() + at + 7, nullptr, 10));
  const std::string table = ReadBounded("/proc/self/mountinfo", kMountInfoBytes);
  for (size_t start = 0; start < table.size();) {
    const size_t end = std::min(table.find('\n', start), table.size());
    const std::vector<std::string_view> fields = Fields(std::string_view(table).substr(start, end - start));
    start = end + 1;
    const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    if (fields.size() < 6 || fields[0] != mount.id || fields.end() - dash < 4) continue;
    mount.point = Unescaped(fields[4]);
    mount.fstype = std::string(dash[1]);
    mount.source = Unescaped(dash[2]);
    mount.options = std::string(dash[3]);
    return true;
  }
  return false;
}

bool HasOption(std::string_view options, std::string_view name) {
  size_t at = 0;
  while (at <= options.size()) {
    const size_t end = std::min(options.find(',', at), options.size());
    if (options.substr(at, end - at) == name) return true;
    at = end + 1;
  }
  return false;
}

// The file system type udev found on a block device ("exfat", "ntfs"),
// when udev keeps a record of it.
std::string UdevTypeOf(const std::string& source) {
  struct stat st {};
  if (source.rfind("/dev/", 0) != 0 || stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::string();
  const std::string record =
      ReadBounded("/run/udev/data/b" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)),
                  kSmallFileBytes);
  const size_t at = record.find("E:ID_FS_TYPE=");
  if (at == std::string::npos) return std::string();
  return record.substr(at + 13, record.find('\n', at) - at - 13);
}

// The program serving a FUSE mount, found among the processes by its
// command line, which names the mount's folder or its source: its name
// without folders ("mount.exfat-fuse", "ntfs-3g"); empty when none is seen.
std::string FuseServerOf(const MountSeen& mount) {
  DIR* proc = opendir("/proc");
  if (!proc) return std::string();
  std::string server;
  size_t looked = 0;
  for (const dirent* e; server.empty() && looked < kMaxProcessesLooked && (e = readdir(proc)) != nullptr;) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    ++looked;
    const std::string line = ReadBounded(std::string("/proc/") + e->d_name + "/cmdline", kCommandLineBytes);
    bool names = false;
    for (size_t at = line.find('\0'); !names && at != std::string::npos && at + 1 < line.size();) {
      const size_t end = line.find('\0', at + 1);
      const std::string arg = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      names = arg == mount.point || (!mount.source.empty() && arg == mount.source);
      at = end;
    }
    if (!names) continue;
    const std::string first = line.substr(0, line.find('\0'));
    server = first.substr(first.rfind('/') == std::string::npos ? 0 : first.rfind('/') + 1);
  }
  closedir(proc);
  return server;
}

// A FUSE mount that names neither its driver nor udev its file system: a
// folder of this user that others may use is given its owner's bits only;
// when the call succeeds and the mode stays, modes are not kept there. A
// mode that changed is put back as it was.
bool ChmodDoesNotStay(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || !S_ISDIR(st.st_mode) || (st.st_mode & kOthersBits) == 0) {
    return false;
  }
  const std::string through = kOwnDescriptorFolder + std::to_string(fd);
  if (chmod(through.c_str(), st.st_mode & 07777 & ~kOthersBits) != 0) return false;
  struct stat after {};
  const bool stayed = fstat(fd, &after) == 0 && (after.st_mode & 07777) != (st.st_mode & 07777);
  if (stayed) (void)chmod(through.c_str(), st.st_mode & 07777);
  return !stayed;
}

// The driver's or file system's name without "mount." and in lower case.
std::string DriverName(std::string_view driver) {
  std::string name(driver.substr(driver.rfind('/') == std::string_view::npos ? 0 : driver.rfind('/') + 1));
  if (name.rfind("mount.", 0) == 0) name.erase(0, 6);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::string UnixOwnersKindName(std::string_view driver) {
  const std::string name = DriverName(driver);
  return name.find("exfat") != std::string::npos ? "exFAT" : name.find("ntfs") != std::string::npos ? "NTFS" : "FAT";
}

// The drivers of the FUSE mounts found so far, by "ID FOLDER SOURCE": told
// once per mount, since finding a mount's server looks at every process.
constexpr size_t kMaxFuseMountsKept = 64;
struct FuseDrivers {
  Mutex mutex;
  std::vector<std::pair<std::string, std::string>> known GUARDED_BY(mutex);
};

FuseDrivers& KnownFuseDrivers() {
  // Never destroyed: a recorder may look while the process ends.
  static FuseDrivers& drivers = *new FuseDrivers();
  return drivers;
}

// What a no-owners file system is, for the log; empty when it keeps owners.
std::string NoOwnersKind(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return std::string();
  const unsigned long magic = static_cast<unsigned long>(fs.f_type);
  for (const unsigned long type : kNoUnixOwners) {
    if (magic == type) return magic == 0x4d44UL ? "FAT" : magic == 0x2011bab0UL ? "exFAT" : "NTFS";
  }
  if (magic != kFuseMagic) return std::string();
  MountSeen mount;
  if (!MountOf(fd, mount)) return std::string();
  const size_t dot = mount.fstype.find('.');
  std::string driver = dot == std::string::npos ? std::string() : mount.fstype.substr(dot + 1);
  const std::string key = mount.id + " " + mount.point + " " + mount.source;
  FuseDrivers& drivers = KnownFuseDrivers();
  if (driver.empty()) {
    MutexLock lock(drivers.mutex);
    for (const auto& [mountKey, found] : drivers.known) {
      if (mountKey == key) driver = found;
    }
  }
  if (driver.empty()) {
    driver = UdevTypeOf(mount.source);
    if (driver.empty()) driver = FuseServerOf(mount);
    if (driver.empty()) driver = "?";
    MutexLock lock(drivers.mutex);
    if (drivers.known.size() < kMaxFuseMountsKept) drivers.known.emplace_back(key, driver);
  }
  switch (UnixOwnersOfMount(mount.fstype, driver, mount.options)) {
    case UnixOwners::kKept: return std::string();
    case UnixOwners::kNotKept: return UnixOwnersKindName(driver) + " through FUSE";
    case UnixOwners::kUnknown: break;
  }
  return ChmodDoesNotStay(fd) ? "FUSE, " + mount.fstype + ", which keeps no modes" : std::string();
}

bool HasNoUnixOwners(int fd) { return !NoOwnersKind(fd).empty(); }

// The same for what lies at path (not through a link).
bool PathWithoutOwners(const std::string& path) {
  const int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool without = HasNoUnixOwners(fd);
  close(fd);
  return without;
}

// Said once a run: the check cannot tell who else may change such a folder.
void SayNoUnixOwners(const std::string& path) {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  std::string kind = fd >= 0 ? NoOwnersKind(fd) : std::string();
  if (fd >= 0) close(fd);
  LogLine(Excerpt(path, kLoggedPathBytes) + " lies on a file system that keeps no Unix owners or permissions (" +
          (kind.empty() ? std::string("such as FAT") : kind) +
          "): who else may change the home is not checked there, and its files' modes are left as they are");
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// What the user may do about a home it cannot use.
constexpr char kChooseAnotherHome[] =
    "start the program with PELORIN_HOME set to a folder of your own, or have that folder given to you";

// The users of a group other than this one, and whether this user is in
// it (as its own group or a listed member).
struct GroupMembers {
  bool known = false;  // the group could be looked up
  std::string name;
  bool mine = false;
  std::vector<std::string> others;
};

// The most users a look at a group's members reads of the user database.
constexpr int kMaxUsersLooked = 100000;

// The user database's enumeration is one stream for the process.
Mutex& UserListMutex() {
  static Mutex& mutex = *new Mutex();
  return mutex;
}

// Reads the user database once (under its mutex) for the users whose own
// group gid is, adding those other than me to members.
void AddUsersOfOwnGroup(gid_t gid, uid_t me, GroupMembers& members) {
  MutexLock lock(UserListMutex());
  setpwent();
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  for (int n = 0; n < kMaxUsersLooked && getpwent_r(&entry, buffer.data(), buffer.size(), &found) == 0 && found; ++n) {
    if (found->pw_gid != gid) continue;
    if (found->pw_uid == me) {
      members.mine = true;
    } else if (std::find(members.others.begin(), members.others.end(), found->pw_name) == members.others.end()) {
      members.others.emplace_back(found->pw_name);
    }
  }
  endpwent();
}

GroupMembers MembersOf(gid_t gid) {
  GroupMembers members;
  const uid_t me = geteuid();
  std::string myName;
  {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(me, &entry, buffer, sizeof buffer, &found) == 0 && found) myName = found->pw_name;
  }
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> buffer(16384);
  int rc = 0;
  // A large group's list needs a larger buffer; bounded all the same.
  while ((rc = getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 22)) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0 || found == nullptr) return members;
  members.known = true;
  members.name = found->gr_name;
  for (char** member = found->gr_mem; member && *member; ++member) {
    if (!myName.empty() && myName == *member) {
      members.mine = true;
    } else {
      members.others.emplace_back(*member);
    }
  }
  AddUsersOfOwnGroup(gid, me, members);
  return members;
}

// At most a few names, then how many more.
std::string NamesOf(const std::vector<std::string>& names) {
  constexpr size_t kNamed = 5;
  std::string text;
  for (size_t i = 0; i < names.size() && i < kNamed; ++i) text += (i ? ", " : "") + names[i];
  if (names.size() > kNamed) text += " and " + std::to_string(names.size() - kNamed) + " more";
  return text;
}

// Empty when nobody but this user can write through the folder's group: a
// private group (the user's own, as desktops give each user) whose only
// member is this user. Else who else could, for the refusal.
std::string OthersOfGroup(gid_t gid) {
  const GroupMembers members = MembersOf(gid);
  if (!members.known) return "its group, gid " + std::to_string(gid) + ", which cannot be looked up";
  const std::string group = "its group " + members.name + " (gid " + std::to_string(gid) + ")";
  if (!members.others.empty()) return "the other members of " + group + ": " + NamesOf(members.others);
  // A group without this user may be the group of a program that runs
  // with it.
  if (!members.mine) return "the programs and users of " + group + ", which this user is not in";
  return std::string();
}

// Why the folder (role: "the home folder", "the program's folder", or null
// for one above them) is not this user's to rely on; empty when it is. A
// folder its group may write is taken when that group is this user's alone.
std::string FolderRefusal(const struct stat& st, const std::string& path, const char* role) {
  const uid_t me = geteuid();
  const std::string named = role ? std::string(role) + " " + Excerpt(path, kLoggedPathBytes)
                                 : Excerpt(path, kLoggedPathBytes) + ", a folder above the home,";
  const bool ownerTrusted = role ? st.st_uid == me : st.st_uid == me || st.st_uid == 0;
  if (!ownerTrusted) {
    return named + " belongs to another user, " + UserName(st.st_uid) +
           ", who could change what the program keeps there: nothing is written there; " + kChooseAnotherHome;
  }
  // Another user's files may be deleted from a sticky folder above the home
  // by their owners only.
  if (!role && (st.st_mode & S_ISVTX) != 0) return std::string();
  if ((st.st_mode & S_IWOTH) != 0) {
    return named + " may be changed by other users (mode " + Octal(st.st_mode) +
           (role ? "" : ", without the sticky bit") +
           "): nothing is written there; take their write permission away (chmod go-w) or " + kChooseAnotherHome;
  }
  if ((st.st_mode & S_IWGRP) != 0) {
    if (const std::string others = OthersOfGroup(st.st_gid); !others.empty()) {
      return named + " may be changed by " + others + " (mode " + Octal(st.st_mode) +
             (role ? "" : ", without the sticky bit") +
             "): nothing is written there; take the group's write permission away (chmod g-w) or " + kChooseAnotherHome;
    }
  }
  return std::string();
}

// The path's parts, pushed so that the first is on top.
void PushParts(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> parts;
  for (size_t at = 0; at < path.size();) {
    const size_t end = std::min(path.find('/', at), path.size());
    if (end > at && path.substr(at, end - at) != ".") parts.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

std::string Joined(const std::string& folder, const std::string& name) {
  if (name == "..") {
    const size_t slash = folder.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
  }
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Walks path from "/" as the kernel would, checking each folder and link
// before going through it; the last folder is held to role. Stops quietly
// where the path ends (what is missing is made by this user) or leads to
// something that is not a folder (said where it is made).
std::string WalkRefusal(const std::string& path, const char* role) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return std::string();
    absolute = std::string(cwd) + "/" + absolute;
  }
  std::vector<std::string> pending;
  PushParts(absolute, pending);
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::string reached = "/";
  std::string refusal;
  for (int links = 0; fd >= 0 && refusal.empty() && !pending.empty();) {
    const std::string name = pending.back();
    pending.pop_back();
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
    const std::string here = Joined(reached, name);
    if (S_ISLNK(st.st_mode)) {
      if (st.st_uid != geteuid() && st.st_uid != 0) {
        return Excerpt(here, kLoggedPathBytes) + ", on the way to the home, is a link of another user, " +
               UserName(st.st_uid) + ", who could point it elsewhere: nothing is written there; " + kChooseAnotherHome;
      }
      char target[PATH_MAX];
      const ssize_t n = readlinkat(fd, name.c_str(), target, sizeof target - 1);
      if (n <= 0 || ++links > kMaxLinksFollowed) break;
      const std::string to(target, static_cast<size_t>(n));
      PushParts(to, pending);
      if (to[0] == '/') {
        close(fd);
        fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        reached = "/";
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) break;
    // Opened without following, and looked at through the handle: what was
    // checked is what the walk goes on from.
    const int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
    reached = here;
    if (fd < 0 || fstat(fd, &st) != 0) break;
    if (HasNoUnixOwners(fd)) {
      SayNoUnixOwners(reached);
      break;
    }
    refusal = FolderRefusal(st, reached, pending.empty() ? role : nullptr);
  }
  if (fd >= 0) close(fd);
  return refusal;
}

// True when `inner` is `outer`, or lies below it.
bool IsAtOrBelow(std::string_view inner, std::string_view outer) {
  if (inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || inner[outer.size()] == '/' || outer == "/";
}

}  // namespace

bool OnFileSystemWithoutOwners(int fd) { return HasNoUnixOwners(fd); }

std::string FileSystemWithoutOwnersKind(const std::string& path) {
  const int fd = open(WithoutTrailingSlash(path).c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string kind = NoOwnersKind(fd);
  close(fd);
  return kind;
}

UnixOwners UnixOwnersOfMount(std::string_view fstype, std::string_view driver, std::string_view superOptions) {
  const std::string type = DriverName(fstype);
  if (type != "fuse" && type.rfind("fuse.", 0) != 0 && type != "fuseblk" && type.rfind("fuseblk.", 0) != 0) {
    return UnixOwners::kUnknown;
  }
  const std::string name = DriverName(driver);
  if (name.find("exfat") != std::string::npos || name == "vfat" || name == "msdos" || name == "fat") {
    return UnixOwners::kNotKept;
  }
  // ntfs-3g keeps modes only in its "permissions" mode (or with a user
  // mapping), and has the kernel check them then.
  if (name.find("ntfs") != std::string::npos) {
    return HasOption(superOptions, "default_permissions") ? UnixOwners::kKept : UnixOwners::kNotKept;
  }
  return UnixOwners::kUnknown;
}

bool MakePrivate(const std::string& path, bool quietly) {
  const std::string native = WithoutTrailingSlash(path);
  struct stat st {};
  // Not through a link: its target may be anything of the user's.
  if (lstat(native.c_str(), &st) != 0) return errno == ENOENT;
  // Its mode and owner there are the mount's: a chmod would not stay, and
  // a copy would show the same.
  if (PathWithoutOwners(native)) return true;
  const bool mine = st.st_uid == geteuid();
  if (mine && (st.st_mode & kOthersBits) == 0) return true;
  // A file found readable may be open in another user's process: a chmod
  // would leave that descriptor reading what is written next.
  if (S_ISREG(st.st_mode) && !quietly) {
    if (RemakePrivate(native, st)) {
      LogLine(Excerpt(native, kLoggedPathBytes) +
              (mine ? " was readable by other users; made private"
                    : " belonged to another user, " + UserOf(st.st_uid) + "; made anew as this user's own"));
      return true;
    }
    if (mine) {
      const int error = errno;
      LogLine(Excerpt(native, kLoggedPathBytes) + " is readable by other users and cannot be made anew as a " +
              "private file (" + SystemWhy(native, error) + ")");
      return false;
    }
  }
  if (!mine) {
    LogLine(Excerpt(native, kLoggedPathBytes) + " belongs to another user, " + UserOf(st.st_uid) +
            ", and may be readable by others: its permissions are left as they are");
    return false;
  }
  if (S_ISLNK(st.st_mode)) return true;  // a link's own bits mean nothing
  if (chmod(native.c_str(), st.st_mode & 07777 & ~kOthersBits) != 0) {
    const int error = errno;
    LogLine(Excerpt(native, kLoggedPathBytes) + " is readable by other users and cannot be made private (" +
            SystemWhy(native, error) + ")");
    return false;
  }
  if (!quietly) LogLine(Excerpt(native, kLoggedPathBytes) + " was readable by other users; made private");
  return true;
}

std::string UserName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[1024];
  const std::string id = "uid " + std::to_string(uid);
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return id;
  return std::string(found->pw_name) + " (" + id + ")";
}

std::string HomeControlRefusal(const std::string& home, const std::string& appFolder) {
  std::string refusal = WalkRefusal(WithoutTrailingSlash(home), "the home folder");
  if (refusal.empty() && !appFolder.empty())
    refusal = WalkRefusal(WithoutTrailingSlash(appFolder), "the program's folder");
  return refusal;
}

void MakeTreePrivate(const std::string& folder, std::string_view remade) {
  const std::string top = WithoutTrailingSlash(folder);
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(top, std::filesystem::directory_options::skip_permission_denied, ec);
  size_t looked = 0, made = 0, failed = 0;
  std::string firstFailure;
  bool devicesLooked = false, lookedWithoutOwners = false;
  dev_t lookedDevice = 0;
  for (; !ec && it != std::filesystem::recursive_directory_iterator() && looked < kMaxTreeEntries;
       it.increment(ec), ++looked) {
    const std::string path = it->path().string();
    struct stat st {};
    // Not through a link, and never another user's: said where it is used.
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    // Looked at again where the tree crosses onto another mount.
    if (!devicesLooked || st.st_dev != lookedDevice) {
      devicesLooked = true;
      lookedDevice = st.st_dev;
      lookedWithoutOwners = PathWithoutOwners(path);
    }
    if (lookedWithoutOwners || st.st_uid != geteuid() || (st.st_mode & kOthersBits) == 0) continue;
    const bool remake = S_ISREG(st.st_mode) && !remade.empty() && IsAtOrBelow(path, WithoutTrailingSlash(remade));
    const bool done = remake ? RemakePrivate(path, st) : chmod(path.c_str(), st.st_mode & 07777 & ~kOthersBits) == 0;
    if (done) {
      ++made;
    } else if (failed++ == 0) {
      firstFailure = SystemWhy(path, errno);
    }
  }
  if (made > 0) {
    LogLine("what other users could read under " + Excerpt(top, kLoggedPathBytes) + " (" + std::to_string(made) +
            " files and folders) was made private");
  }
  if (failed > 0) {
    LogLine("what other users can read under " + Excerpt(top, kLoggedPathBytes) + " (" + std::to_string(failed) +
            " files and folders) cannot all be made private (" + firstFailure + ")");
  }
}

bool HoldAppFolder(const std::string& folder) {
  ReleaseAppFolder();
  const std::string native = WithoutTrailingSlash(folder);
  const int fd = open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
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
  if (stat(held.path.c_str(), &st) == 0 && st.st_dev == held.device && st.st_ino == held.inode) return std::string();
  std::string text =
      "the home folder " + Excerpt(held.path, kLoggedPathBytes) + " was moved or deleted while the program ran";
  // The kernel names where the held folder lies now, or marks it deleted.
  char now[PATH_MAX];
  const std::string link = kOwnDescriptorFolder + std::to_string(held.fd);
  const ssize_t n = readlink(link.c_str(), now, sizeof now - 1);
  if (n > 0) {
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
    Held& held = HeldFolder();
    MutexLock lock(held.mutex);
    if (held.fd < 0) return false;
    if (!IsAtOrBelow(native, held.path) && !IsAtOrBelow(held.path, native)) return false;
  }
  return !HeldAppFolderGone().empty();
}

}  // namespace Velmar
