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
#include "core/held_folder.h"
#include "core/log.h"
#include "core/mutex.h"
#include "core/pending_file.h"
#include "core/thread_annotations.h"

namespace Velmar {

namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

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
  int error = errno;
  if (out >= 0 && close(out) != 0 && copied) {
    copied = false;
    error = errno;
  }
  close(in);
  std::string why;
  if (copied && !PutInPlace(temp, native, why)) {
    copied = false;
    error = errno != 0 ? errno : EIO;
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
// File systems of the kernel that keep Unix owners and modes per file,
// taken at their word without a look at the mount (the walk from "/"
// crosses them at every start): ext2/3/4, XFS, Btrfs, tmpfs (devtmpfs),
// F2FS, overlay, ramfs, JFS, ReiserFS, ZFS, NILFS, bcachefs, EROFS, NFS,
// SquashFS, ISO 9660, and the kernel's own (proc, sysfs, devpts, cgroup,
// debugfs, tracefs, securityfs, bpf, hugetlbfs, mqueue, pstore, configfs,
// efivarfs, autofs), where a trial chmod has no business.
constexpr unsigned long kUnixOwners[] = {
    0xef53UL,     0x58465342UL, 0x9123683eUL, 0x01021994UL, 0xf2f52010UL, 0x794c7630UL, 0x858458f6UL, 0x3153464aUL,
    0x52654973UL, 0x2fc12fc1UL, 0x3434UL,     0xca451a4eUL, 0xe0f5e1e2UL, 0x6969UL,     0x73717368UL, 0x9660UL,
    0x9fa0UL,     0x62656572UL, 0x1cd1UL,     0x27e0ebUL,   0x63677270UL, 0x64626720UL, 0x74726163UL, 0x73636673UL,
    0xcafe4a11UL, 0x958458f6UL, 0x19800202UL, 0x6165676cUL, 0x62656570UL, 0xde5e81e4UL, 0x0187UL};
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
  std::string id, point, fstype, source;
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
    return true;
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

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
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
    // Named by an absolute path, or by relative ones (servers go to "/"
    // once mounted, so these are told by their ends) naming both the folder
    // and the source.
    bool names = false, pointEnds = false, sourceEnds = false;
    for (size_t at = line.find('\0'); !names && at != std::string::npos && at + 1 < line.size();) {
      const size_t end = line.find('\0', at + 1);
      std::string arg = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      at = end;
      if (arg.empty() || arg[0] == '-') continue;
      if (arg[0] == '/') {
        names = arg == mount.point || (!mount.source.empty() && arg == mount.source);
        continue;
      }
      while (arg.rfind("./", 0) == 0) arg.erase(0, 2);
      while (arg.size() > 1 && arg.back() == '/') arg.pop_back();
      if (arg.empty() || arg == "." || arg.find("..") != std::string::npos) continue;
      pointEnds = pointEnds || EndsWith(mount.point, "/" + arg);
      sourceEnds = sourceEnds || EndsWith(mount.source, "/" + arg);
      names = pointEnds && sourceEnds;
    }
    if (!names) continue;
    const std::string first = line.substr(0, line.find('\0'));
    server = first.substr(first.rfind('/') == std::string::npos ? 0 : first.rfind('/') + 1);
  }
  closedir(proc);
  return server;
}

// What a trial on the file system showed of the modes it keeps.
enum class Trial { kKept, kNotKept, kUntold };

// Whether chmod's failure says the file system keeps no modes (it has no
// chmod, or refuses every one), rather than something of this file.
bool ChmodRefusedByFileSystem(int error) {
  return error == ENOSYS || error == EPERM || error == EOPNOTSUPP;  // EOPNOTSUPP is ENOTSUP here
}

// Gives the file or folder at path (this user's) the mode, and says what
// became of it: kKept when it shows that mode, kNotKept when the file
// system refused or ignored it, kUntold for any other failure.
Trial TryMode(int dirFd, const char* name, mode_t mode) {
  if (fchmodat(dirFd, name, mode, 0) != 0) return ChmodRefusedByFileSystem(errno) ? Trial::kNotKept : Trial::kUntold;
  struct stat after {};
  if (fstatat(dirFd, name, &after, 0) != 0) return Trial::kUntold;
  return (after.st_mode & 07777) == mode ? Trial::kKept : Trial::kNotKept;
}

// A fresh folder of this run in the folder at dirFd, made and removed at
// once: one this user's chmod cannot give 0700 and then 0750, or that shows
// another owner, says the file system keeps no modes. kUntold when no
// folder can be made there.
Trial TryFreshFolder(int dirFd) {
  const std::string name = MakeRunTemporaryName(RunTemporaryKind::kBeside, "owners-probe");
  if (mkdirat(dirFd, name.c_str(), 0700) != 0) return Trial::kUntold;
  struct stat st {};
  Trial trial = Trial::kUntold;
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    trial = st.st_uid != geteuid() ? Trial::kNotKept : TryMode(dirFd, name.c_str(), 0700);
    if (trial == Trial::kKept) trial = TryMode(dirFd, name.c_str(), 0750);
  }
  (void)unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
  return trial;
}

// What the file system at fd does with modes, tried only where what is
// there shows bits for its group or others, or another owner: a file or
// folder of this user is given its owner's bits only (and put back when
// they stay); where it is another user's, a fresh folder is made beside
// (a file) or inside (a folder) and removed. kUntold where nothing could
// be tried, and for a file or folder of this user private already, which
// shows nothing to doubt.
Trial TryModesAt(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) return Trial::kUntold;
  const std::string through = kOwnDescriptorFolder + std::to_string(fd);
  if (st.st_uid == geteuid()) {
    if ((st.st_mode & kOthersBits) == 0) return Trial::kUntold;
    const Trial trial = TryMode(AT_FDCWD, through.c_str(), st.st_mode & 07777 & ~kOthersBits);
    if (trial == Trial::kKept) (void)chmod(through.c_str(), st.st_mode & 07777);
    return trial;
  }
  if (S_ISDIR(st.st_mode)) return TryFreshFolder(fd);
  // The folder a file of another owner lies in, by the name the kernel
  // gives its descriptor; on the same file system.
  char where[PATH_MAX];
  const ssize_t n = readlink(through.c_str(), where, sizeof where - 1);
  if (n <= 0 || where[0] != '/') return Trial::kUntold;
  std::string folder(where, static_cast<size_t>(n));
  folder.erase(std::max<size_t>(folder.rfind('/'), 1));
  const int dirFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return Trial::kUntold;
  struct stat parent {};
  const Trial trial = fstat(dirFd, &parent) == 0 && parent.st_dev == st.st_dev ? TryFreshFolder(dirFd) : Trial::kUntold;
  close(dirFd);
  return trial;
}

// The driver's or file system's name without "mount." and in lower case.
std::string DriverName(std::string_view driver) {
  std::string name(driver.substr(driver.rfind('/') == std::string_view::npos ? 0 : driver.rfind('/') + 1));
  if (name.rfind("mount.", 0) == 0) name.erase(0, 6);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool IsFuseType(std::string_view fstype) {
  const std::string type = DriverName(fstype);
  return type == "fuse" || type.rfind("fuse.", 0) == 0 || type == "fuseblk" || type.rfind("fuseblk.", 0) == 0;
}

// What a file system without owners is, for the log: named by its driver
// where one is known, else by its type.
std::string NoOwnersKindName(std::string_view fstype, std::string_view driver) {
  const std::string name = DriverName(driver);
  const bool fuse = IsFuseType(fstype);
  const char* known = name.find("exfat") != std::string::npos                    ? "exFAT"
                      : name.find("ntfs") != std::string::npos                   ? "NTFS"
                      : name.find("fat") != std::string::npos || name == "msdos" ? "FAT"
                                                                                 : nullptr;
  if (known) return std::string(known) + (fuse ? " through FUSE" : "");
  std::string kind = fuse ? "FUSE, " + std::string(fstype) : std::string(fstype);
  if (!name.empty() && name != "?" && kind.find(name) == std::string::npos) kind += " (" + name + ")";
  return kind + ", which keeps no modes";
}

// What is known of each mount looked at so far, by "ID FOLDER SOURCE":
// its driver (a FUSE mount's server is found by looking at every process)
// and, once decided, whether it keeps owners. Kept for the process.
constexpr size_t kMaxMountsKept = 64;
struct MountKnown {
  std::string key, driver;
  bool decided = false;
  std::string kind;  // empty where owners are kept
};
struct KnownMounts {
  Mutex mutex;
  std::vector<MountKnown> known GUARDED_BY(mutex);
};

KnownMounts& TheKnownMounts() {
  // Never destroyed: a recorder may look while the process ends.
  static KnownMounts& mounts = *new KnownMounts();
  return mounts;
}

void Remember(const MountKnown& found) {
  KnownMounts& mounts = TheKnownMounts();
  MutexLock lock(mounts.mutex);
  for (MountKnown& known : mounts.known) {
    if (known.key == found.key) {
      known = found;
      return;
    }
  }
  if (mounts.known.size() < kMaxMountsKept) mounts.known.push_back(found);
}

// A FUSE mount's driver: its subtype, udev's type of its device, or the
// program serving it; "?" when none tells.
std::string FuseDriverOf(const MountSeen& mount) {
  const size_t dot = mount.fstype.find('.');
  if (dot != std::string::npos) return mount.fstype.substr(dot + 1);
  std::string driver = UdevTypeOf(mount.source);
  if (driver.empty()) driver = FuseServerOf(mount);
  return driver.empty() ? "?" : driver;
}

// What a no-owners file system is, for the log; empty when it keeps owners.
// Decided by the kernel's magic where it tells, else once per mount by its
// type and driver (UnixOwnersOfMount) or, where they do not tell, by what a
// chmod does there (TryModesAt). Undecided (nothing there shows bits to
// doubt, or nothing could be tried): owners kept, asked again next time.
std::string NoOwnersKind(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return std::string();
  const unsigned long magic = static_cast<unsigned long>(fs.f_type);
  for (const unsigned long type : kNoUnixOwners) {
    if (magic == type) return magic == 0x4d44UL ? "FAT" : magic == 0x2011bab0UL ? "exFAT" : "NTFS";
  }
  for (const unsigned long type : kUnixOwners) {
    if (magic == type) return std::string();
  }
  MountSeen mount;
  if (!MountOf(fd, mount)) return std::string();
  MountKnown found;
  found.key = mount.id + " " + mount.point + " " + mount.source;
  {
    KnownMounts& mounts = TheKnownMounts();
    MutexLock lock(mounts.mutex);
    for (const MountKnown& known : mounts.known) {
      if (known.key == found.key) found = known;
    }
  }
  if (found.decided) return found.kind;
  if (found.driver.empty()) {
    found.driver = magic == kFuseMagic ? FuseDriverOf(mount) : mount.fstype;
    Remember(found);
  }
  switch (UnixOwnersOfMount(mount.fstype, found.driver)) {
    case UnixOwners::kKept: found.decided = true; break;
    case UnixOwners::kNotKept:
      found.decided = true;
      found.kind = NoOwnersKindName(mount.fstype, found.driver);
      break;
    case UnixOwners::kUnknown:
      switch (TryModesAt(fd)) {
        case Trial::kKept: found.decided = true; break;
        case Trial::kNotKept:
          found.decided = true;
          found.kind = NoOwnersKindName(mount.fstype, found.driver);
          break;
        case Trial::kUntold: return std::string();
      }
      break;
  }
  Remember(found);
  return found.kind;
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
          "): who else may change the home is not checked there, and its files are still given their owner's bits "
          "alone (0600), whatever the mount shows");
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

// How a folder is named in a refusal: by its role, or as one above the
// home.
std::string Named(const std::string& path, const char* role, const std::string& home) {
  if (!role && path == home) role = "the home folder";
  return role ? std::string(role) + " " + Excerpt(path, kLoggedPathBytes)
              : Excerpt(path, kLoggedPathBytes) + ", a folder above the home,";
}

// Whose the folder is, as its mode shows it: on a file system without
// owners both are the mount's, and so is what to do.
std::string WhoseFolder(const struct stat& st, const std::string& noOwnersKind) {
  const std::string mode = "mode " + Octal(st.st_mode);
  if (noOwnersKind.empty()) return "it belongs to " + UserName(st.st_uid) + ", " + mode;
  return "it lies on " + noOwnersKind + ", whose owner and modes are the mount's: it is mounted for " +
         UserName(st.st_uid) + ", " + mode;
}

std::string WhatToDo(const std::string& noOwnersKind) {
  return noOwnersKind.empty() ? std::string(kChooseAnotherHome)
                              : "have it mounted for this user (uid=" + std::to_string(geteuid()) +
                                    ") or start the program with PELORIN_HOME set to a folder of your own";
}

// True when this user lacks the access to the folder at fd (EACCES; a
// read-only file system or a failed look is no refusal).
bool Denied(int fd, int access) {
  const std::string through = kOwnDescriptorFolder + std::to_string(fd);
  return faccessat(AT_FDCWD, through.c_str(), access, AT_EACCESS) != 0 && errno == EACCES;
}

// The most links of a loop named in its refusal.
constexpr size_t kLoopLinksNamed = 8;

// How a link on the way is named in a refusal.
std::string LinkNamed(const std::string& path, const std::string& home) {
  return path == home ? "the home folder " + Excerpt(path, kLoggedPathBytes)
                      : Excerpt(path, kLoggedPathBytes) + ", on the way to the home,";
}

// The refusal of links that lead back to themselves (chain: the links of
// the loop, the first again at its end), or, without a loop, of more links
// than the kernel follows in one path: either way the kernel's ELOOP.
std::string LoopRefusal(const std::vector<std::string>& chain, bool loop, const std::string& home) {
  std::string links;
  for (size_t i = 0; i < chain.size() && i < kLoopLinksNamed; ++i) {
    links += (i ? " -> " : "") + Excerpt(chain[i], kLoggedPathBytes / 4);
  }
  if (chain.size() > kLoopLinksNamed) links += " -> ...";
  return LinkNamed(chain.front(), home) +
         (loop ? " is a loop of symbolic links (" + links + ")"
               : " leads through more than " + std::to_string(kMaxLinksFollowed) +
                     " symbolic links, more than the system follows (" + links + ")") +
         ": " + std::strerror(ELOOP) + "; it leads to no folder, so nothing is written there; point the link at a " +
         "folder, or " + kChooseAnotherHome;
}

// The refusal of a path that goes back ("..") from a folder that is not
// there (missing, below reached): the kernel resolves ".." from the folder
// before it, so it cannot be taken, and making that folder would make it
// outside the home.
std::string GoesBackFromMissing(const std::string& path, const std::string& missing, const char* role) {
  return std::string(role ? role : "the home folder") + " " + Excerpt(path, kLoggedPathBytes) +
         " cannot be reached: " + Excerpt(missing, kLoggedPathBytes) +
         " does not exist, and the \"..\" after it goes back from a folder that is not there (" +
         std::strerror(ENOENT) + "): nothing is made; name the home by a path without \"..\" after a missing folder";
}

bool GoesBack(const std::vector<std::string>& pending) {
  return std::find(pending.begin(), pending.end(), "..") != pending.end();
}

// Walks path from "/" as the kernel would, checking each folder and link
// before going through it; the last folder is held to role. Stops quietly
// where the path leads to something that is not a folder (said where it is
// made); where it ends, the rest is this user's to make, in the deepest
// folder there, which this user must be able to write, unless the rest
// goes back ("..") from a folder that is not there, which the kernel would
// not resolve. A folder on the way this user cannot enter is refused, named
// with its owner (on a file system without owners, the mount's), rather
// than left to fail later. With loopsRefused, links that lead back to
// themselves (or more than the kernel follows) are refused naming them;
// else the walk stops there (what stands in the program's folder's place is
// set aside where it is made). On a file system without owners, said once,
// owners and modes are not held to anything.
std::string WalkRefusal(const std::string& path, const char* role, const std::string& home, bool loopsRefused) {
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
  struct stat reachedSt {};
  if (fd >= 0 && fstat(fd, &reachedSt) != 0) {
    close(fd);
    fd = -1;
  }
  std::string noOwners;  // the kind of the file system without owners reached
  std::string refusal;
  std::vector<std::pair<dev_t, ino_t>> linksSeen;  // each link followed, to tell a loop
  std::vector<std::string> linkNames;              // and where it was met
  for (int links = 0; fd >= 0 && refusal.empty() && !pending.empty();) {
    const std::string name = pending.back();
    pending.pop_back();
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error == EACCES) {
        refusal = Named(reached, nullptr, home) + " cannot be entered by this user (" +
                  WhoseFolder(reachedSt, noOwners) + "): nothing is written there; " + WhatToDo(noOwners);
      } else if (error == ENOENT && GoesBack(pending)) {
        refusal = GoesBackFromMissing(path, Joined(reached, name), role);
      } else if (error == ENOENT && Denied(fd, W_OK | X_OK)) {
        refusal = Named(reached, nullptr, home) + " cannot be written by this user (" +
                  WhoseFolder(reachedSt, noOwners) + "), so " + Excerpt(absolute, kLoggedPathBytes) +
                  " cannot be made there: " + WhatToDo(noOwners);
      }
      break;
    }
    const std::string here = Joined(reached, name);
    if (S_ISLNK(st.st_mode)) {
      if (noOwners.empty() && st.st_uid != geteuid() && st.st_uid != 0) {
        return Excerpt(here, kLoggedPathBytes) + ", on the way to the home, is a link of another user, " +
               UserName(st.st_uid) + ", who could point it elsewhere: nothing is written there; " + kChooseAnotherHome;
      }
      // A link met again is a loop: named from its first time on.
      const auto again = std::find(linksSeen.begin(), linksSeen.end(), std::make_pair(st.st_dev, st.st_ino));
      linkNames.push_back(here);
      if (again != linksSeen.end() || links + 1 > kMaxLinksFollowed) {
        if (!loopsRefused) break;
        const size_t first = again != linksSeen.end() ? static_cast<size_t>(again - linksSeen.begin()) : 0;
        return LoopRefusal(
            std::vector<std::string>(linkNames.begin() + static_cast<std::ptrdiff_t>(first), linkNames.end()),
            again != linksSeen.end(), home);
      }
      linksSeen.emplace_back(st.st_dev, st.st_ino);
      char target[PATH_MAX];
      const ssize_t n = readlinkat(fd, name.c_str(), target, sizeof target - 1);
      if (n <= 0 || ++links > kMaxLinksFollowed) break;
      const std::string to(target, static_cast<size_t>(n));
      PushParts(to, pending);
      if (to[0] == '/') {
        close(fd);
        fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        reached = "/";
        if (fd >= 0 && fstat(fd, &reachedSt) != 0) break;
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
    if (fd < 0 || fstat(fd, &reachedSt) != 0) break;
    if (noOwners.empty()) {
      noOwners = NoOwnersKind(fd);
      if (!noOwners.empty()) SayNoUnixOwners(reached);
    }
    if (noOwners.empty()) refusal = FolderRefusal(reachedSt, reached, pending.empty() ? role : nullptr);
  }
  if (fd >= 0) close(fd);
  return refusal;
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

UnixOwners UnixOwnersOfMount(std::string_view fstype, std::string_view driver) {
  const std::string type = DriverName(fstype);
  if (IsFuseType(type)) {
    const std::string name = DriverName(driver);
    // Names tell only what keeps no owners: ntfs-3g keeps modes in its
    // "permissions" mode alone, which its mount's options do not show.
    const bool fat = name.find("exfat") != std::string::npos || name == "vfat" || name == "msdos" || name == "fat";
    return fat ? UnixOwners::kNotKept : UnixOwners::kUnknown;
  }
  static constexpr std::string_view kNotKept[] = {"vfat", "msdos", "exfat", "ntfs", "ntfs3", "umsdos"};
  static constexpr std::string_view kKept[] = {
      "ext2",       "ext3",    "ext4",      "xfs",    "btrfs",  "tmpfs",    "devtmpfs", "ramfs",   "f2fs",
      "overlay",    "jfs",     "reiserfs",  "zfs",    "nilfs2", "bcachefs", "erofs",    "nfs",     "nfs4",
      "squashfs",   "iso9660", "proc",      "sysfs",  "devpts", "cgroup",   "cgroup2",  "debugfs", "tracefs",
      "securityfs", "bpf",     "hugetlbfs", "mqueue", "pstore", "configfs", "efivarfs", "autofs"};
  if (std::find(std::begin(kNotKept), std::end(kNotKept), type) != std::end(kNotKept)) return UnixOwners::kNotKept;
  if (std::find(std::begin(kKept), std::end(kKept), type) != std::end(kKept)) return UnixOwners::kKept;
  return UnixOwners::kUnknown;
}

namespace {

// On a file system judged to keep no modes: the file 0600, the folder 0700
// (the owner's bits), whatever the mount shows. A chmod that changes
// nothing, or that the mount refuses, costs nothing and is said nowhere.
void SetOwnerOnlyQuietly(const std::string& path, const struct stat& st) {
  if (S_ISREG(st.st_mode)) {
    (void)chmod(path.c_str(), 0600);
  } else if (S_ISDIR(st.st_mode)) {
    (void)chmod(path.c_str(), 0700);
  }
}

}  // namespace

bool MakePrivate(const std::string& path, bool quietly) {
  const std::string native = WithoutTrailingSlash(path);
  struct stat st {};
  // Not through a link: its target may be anything of the user's.
  if (lstat(native.c_str(), &st) != 0) return errno == ENOENT;
  // Its mode and owner there are the mount's: a copy would show the same.
  // The owner's bits are still set, said nowhere: a mount may show modes it
  // does not keep (bindfs --perms) over a disk that keeps them beneath.
  if (PathWithoutOwners(native)) {
    SetOwnerOnlyQuietly(native, st);
    return true;
  }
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
  const std::string homePath = WithoutTrailingSlash(home);
  std::string refusal = WalkRefusal(homePath, "the home folder", homePath, true);
  // A loop in the program's folder's place stands where nothing leads: set
  // aside as a link to nothing is, where the folder is made.
  if (refusal.empty() && !appFolder.empty())
    refusal = WalkRefusal(WithoutTrailingSlash(appFolder), "the program's folder", homePath, false);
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
    if (lookedWithoutOwners) {
      SetOwnerOnlyQuietly(path, st);
      continue;
    }
    if (st.st_uid != geteuid() || (st.st_mode & kOthersBits) == 0) continue;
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

}  // namespace Velmar
