#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/held_folder.h"

namespace Velmar {

// The home goes through four states, in this order, whoever starts on it
// (the program's single-instance claim, the engine's start, a tool's
// ToolHome, any AppFolder: the judged home, core/home.h, from which alone
// their paths are made, a refused one giving none):
//   named   its path resolved (DataFolder): nothing is made or opened
//   judged  HomeControlRefusal walks it from "/": refused (another user
//           could change it, or this user cannot enter or write where it
//           is to be made), nothing is made, opened for writing or
//           changed, and the start or tool ends; on the way each mount's
//           keeping of owners is decided for the run (where its kind
//           does not tell, by a trial chmod, or a trial folder made and
//           removed at once: OnFileSystemWithoutOwners)
//   made    what is missing made (folders 0700), and judged again when
//           anything was made (another user may have made it first)
//   held    the program's folder's handle (HoldAppFolder), the instance
//           lock and its socket, for the run (on a file system without
//           owners, a lock another user's process holds refuses the start:
//           the home is in use)
// A store or file another user left inside a judged home is made anew as
// this user's own (MakePrivate) before it is opened.
//
// The program's own folder in the home ("Velmar.Pilot/") is its owner's
// alone, as are the settings store in it and the home itself when the
// program made it: the settings hold the cloud session. And a running
// program keeps to the folder it started in: a home moved or deleted while
// it runs is never made anew at its old place, where a later start would
// find a second copy of half its files.

// Makes the folder or file at path its owner's alone. A folder of this
// user that its group or others may use loses those permission bits (the
// owner's stay as they are). A regular file found so is made anew (copied
// to a private file beside it, renamed over it): a descriptor another user
// opened while it was readable then reads on the old file, never what is
// written next; a regular file of another user in its place (root's run
// made it) is made anew as this user's own when it can be read. The log
// says once "<path> was readable by other users; made private" (nothing
// when quietly is set: a file the caller has just made, which is only
// chmodded). One of another user that cannot be made anew is not changed,
// and the log says so, naming its owner. Nothing at path, or path on a file
// system without owners (OnFileSystemWithoutOwners): only the owner's bits
// set (0600, 0700), said nowhere, since a mount may show modes it does not
// keep over a disk beneath that keeps them. Returns true then, and when path
// is private afterwards. REQUIRES: no open connection of this process writes
// the file (it would write on the old one).
bool MakePrivate(const std::string& path, bool quietly = false);

// Makes everything of this user below folder its owner's alone, said in
// one log line: folders and files lose their group's and others' bits, and
// the regular files at or below remade (the history's day files, written
// on later) are made anew as MakePrivate makes them. Links are not
// followed, and what lies on a file system without owners only gets its
// owner's bits (0600, 0700), said nowhere. Looks at most at 200000 entries. REQUIRES: no connection of
// this process is open on a file below remade.
void MakeTreePrivate(const std::string& folder, std::string_view remade);

// Why the home, or the program's folder in it (appFolder; may be empty),
// is not this user's to keep its files in; empty when it is. Every folder
// from "/" down is looked at without following a link it has not checked:
// each must belong to this user or root, and one that others may write
// needs the sticky bit; the home and the program's folder must belong to
// this user and be writable by nobody else (a folder its group may write
// counts when that group's only member is this user: a desktop's private
// group under umask 002; else the refusal names the group and its other
// members); a link on the way must belong to this user or root, and is
// followed. A folder on the way this user cannot enter is refused, and so
// is the deepest folder there when the rest is to be made in it and this
// user cannot write it, each named with its owner and mode (rather than
// failing later at making or opening what lies below). Where the path
// stops existing the rest is this user's to make, unless it goes back
// ("..") from a folder that is not there: the kernel does not resolve such
// a path, and it is refused naming that folder. Links on the way to the
// home that lead back to themselves (or more than the 40 the kernel
// follows) are refused naming them (ELOOP); a loop in the program's
// folder's place is left to be set aside. Below a folder on a file
// system without Unix owners and modes (OnFileSystemWithoutOwners) owners
// and modes are not held to anything, and the log says so once per run; a
// folder there this user cannot enter is named with the mount's owner, as
// the mount's. The refusal names the folder, whose it is and what to do.
// Any thread.
std::string HomeControlRefusal(const std::string& home, const std::string& appFolder);

// True when the file or folder open at fd (O_PATH will do) lies on a file
// system that keeps no Unix owners or modes per file, whose owner and mode
// are the mount's and say nothing. Decided once per mount for the process:
// FAT, exFAT and NTFS by the kernel's drivers are without; the kernel's
// file systems known to keep them (ext4, XFS, Btrfs, tmpfs, overlay, NFS
// …) keep them; exFAT and FAT through FUSE (by the mount's subtype, udev's
// record of its device or the program serving it) are without. On any
// other mount (ntfs-3g, bindfs, fusefat, a kernel file system not known
// here) what a chmod does is tried where what is at fd shows bits for its
// group or others, or another owner: this user's file or folder is given
// its owner's bits only (put back when they stay); where it is another
// user's, a fresh folder of this run is made beside or inside, given 0700
// and 0750, and removed at once. Refused (ENOSYS, EPERM, EOPNOTSUPP),
// ignored, or a fresh folder showing another owner: without owners. Where
// nothing shows bits to doubt or nothing could be tried, owners count as
// kept, and the mount is tried again at the next look. Any thread.
bool OnFileSystemWithoutOwners(int fd);

// What the file system at path keeps, for the log: empty where it keeps
// Unix owners and modes, else its kind ("exFAT through FUSE", "NTFS"), as
// OnFileSystemWithoutOwners decides it. Nothing at path: empty. Any thread.
std::string FileSystemWithoutOwnersKind(const std::string& path);

// What a mount keeps of owners and modes by its type as mountinfo shows it
// ("ext4", "fuseblk", "fuse.sshfs") and, for FUSE, its driver (the subtype,
// udev's type of its device, or its server's name, "mount.exfat-fuse"):
// kNotKept for FAT, exFAT and NTFS by the kernel and for exFAT and FAT
// through FUSE; kKept for the kernel's file systems known to keep them;
// kUnknown for every other, left to what a chmod does there (no name or
// mount option tells that ntfs-3g runs in its "permissions" mode).
enum class UnixOwners { kKept, kNotKept, kUnknown };
UnixOwners UnixOwnersOfMount(std::string_view fstype, std::string_view driver);

// "name (uid N)", or "uid N" when the user has no name here.
std::string UserName(uid_t uid);

}  // namespace Velmar
