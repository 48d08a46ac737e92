#pragma once

// A file system on a loop device, made in an image file of the test's own
// and mounted at a folder; unmounted at the end. A power cut is a copy of
// the image taken while it is mounted, without a sync: what the disk held
// at that instant. Needs root.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace Velmar::test {

inline int QuietShell(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

// A kind of file system: its name, the command that makes one in an image,
// the image's size (XFS takes no less than 300 MB) and what mounting a copy
// of one needs (XFS refuses a second file system of the same UUID).
struct FileSystemKind {
  const char* name;
  const char* make;
  const char* size;
  const char* mountOptions;
};

inline const FileSystemKind kExt4{"ext4", "mkfs.ext4 -q -F", "64M", ""};
inline const FileSystemKind kXfs{"xfs", "mkfs.xfs -q -f", "320M", ",nouuid"};
inline const FileSystemKind kBtrfs{"btrfs", "mkfs.btrfs -q -f", "320M", ""};

// Why a disk of the kind cannot be made here, empty when it can: not root,
// a kernel without the kind, or no tool to make one.
inline std::string WhyNoDiskOfKind(const FileSystemKind& kind) {
  if (QuietShell("test \"$(id -u)\" = 0") != 0) return "needs root to mount";
  const std::string tool = std::string(kind.make).substr(0, std::string(kind.make).find(' '));
  if (QuietShell("command -v " + tool) != 0) return tool + " is not installed (tools/install-deps.sh)";
  const auto known = [&] {
    std::ifstream in("/proc/filesystems");
    for (std::string line; std::getline(in, line);) {
      if (line.size() > std::string(kind.name).size() && line.substr(line.rfind('\t') + 1) == kind.name) return true;
    }
    return false;
  };
  if (!known() && (QuietShell(std::string("modprobe ") + kind.name) != 0 || !known())) {
    return std::string("the kernel has no ") + kind.name;
  }
  return {};
}

class LoopDisk {
 public:
  // Mounts the image at mountAt (made when missing), after making a file
  // system of the kind in it when make is set.
  LoopDisk(std::string image, std::string mountAt, bool make, const FileSystemKind& kind = kExt4)
      : image_(std::move(image)), mountAt_(std::move(mountAt)) {
    std::filesystem::create_directories(mountAt_);
    if (make && (QuietShell("truncate -s " + std::string(kind.size) + " '" + image_ + "'") != 0 ||
                 QuietShell(std::string(kind.make) + " '" + image_ + "'") != 0)) {
      return;
    }
    mounted_ =
        QuietShell("mount -o loop" + std::string(kind.mountOptions) + " '" + image_ + "' '" + mountAt_ + "'") == 0;
  }
  ~LoopDisk() {
    if (mounted_ && QuietShell("umount '" + mountAt_ + "'") != 0) QuietShell("umount -l '" + mountAt_ + "'");
  }
  LoopDisk(const LoopDisk&) = delete;
  LoopDisk& operator=(const LoopDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& path() const { return mountAt_; }

  // The power goes now: the image as the disk holds it, copied unsynced.
  bool CutInto(const std::string& copy) const {
    return QuietShell("cp --sparse=always '" + image_ + "' '" + copy + "'") == 0;
  }

 private:
  std::string image_, mountAt_;
  bool mounted_ = false;
};

// The file system mounted at a folder frozen (fsfreeze, as a snapshot or a
// backup agent does: every write to it waits in the kernel, reads go on)
// while it lives, or until Thaw: never left frozen.
class FrozenFileSystem {
 public:
  explicit FrozenFileSystem(std::string mounted) : mounted_(std::move(mounted)) {
    frozen_ = QuietShell("fsfreeze -f '" + mounted_ + "'") == 0;
  }
  ~FrozenFileSystem() { Thaw(); }
  FrozenFileSystem(const FrozenFileSystem&) = delete;
  FrozenFileSystem& operator=(const FrozenFileSystem&) = delete;
  bool frozen() const { return frozen_; }
  // False when fsfreeze refused to thaw it.
  bool Thaw() {
    if (frozen_ && QuietShell("fsfreeze -u '" + mounted_ + "'") != 0) return false;
    frozen_ = false;
    return true;
  }

 private:
  std::string mounted_;
  bool frozen_ = false;
};

}  // namespace Velmar::test
