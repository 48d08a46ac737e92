#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace Velmar {

// File and folder helpers: the executable's folder, existence and kind tests,
// making sure a folder exists, recursive deletion, the upward search for data
// files, directory listings, and the program's data and configuration folders.
// Narrow paths are UTF-8, wide paths UTF-16. Every helper accepts '\' as well
// as '/' in its input and builds paths with '/'. Nothing throws; failures give
// false, -1, an empty text or no entries. No state is kept.

// Returns the folder of a loaded module's file, ending in '/': the executable's
// when name is empty, else the loaded shared object whose file name (or full
// path) is name. Empty when no such module is loaded.
std::u16string ModuleDir(std::u16string_view name);
std::string ModuleDirUtf8(std::string_view name);

// Returns the folder part of a path ending in a separator, or empty when the
// path has none: "C:\Apps\run.exe" gives "C:\Apps\", "/run.exe" gives "/",
// "run.exe" gives "".
std::u16string DirectoryOf(std::u16string_view path);

// Returns true when a file or folder exists at path.
bool FileExists(std::string_view path);

// Which file, in which state: its device and inode, its size, and its
// modification and status-change times in nanoseconds. What a reader keeps
// of a file it read holds while the identity stays equal; a file rewritten,
// replaced or touched gets another.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t sizeBytes = -1;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;

  bool operator==(const FileIdentity&) const = default;
};
// Flushes the folder holding path (its entries: names made, renamed or
// removed there) to the disk. False, with errno, when it cannot. A rename
// that PendingFile cannot make for its caller (one that must not replace,
// or made relative to a held folder) is followed by this, or by
// FlushFolderFd on the held folder, so that the name survives a power cut.
bool FlushFolderOf(const std::string& path);
bool FlushFolderFd(int folderFd);

// The identity of an open file; false (out untouched) when fstat fails.
bool FileIdentityOfFd(int fd, FileIdentity& out);
// The identity of the file at path, through links; false (out untouched)
// when there is none or it cannot be seen.
bool FileIdentityOfPath(std::string_view path, FileIdentity& out);

// How a read of a whole file ended.
enum class FileReadResult : uint8_t {
  kRead,        // the whole file was read
  kUnreadable,  // missing, a folder, not a regular file, a link loop, no
                // permission, an I/O error or no memory: no proof of damage
  kTooLarge,    // a regular file larger than its bound: no real file of its
                // kind is that large, so a store of the home is damaged
};

// No bound on a file's size: for an open that reads nothing whole.
inline constexpr uint64_t kAnySize = UINT64_MAX;

// Opens the file at path for reading the one way every reader of the
// program's files does, so that nothing in a file's place can hold the
// caller: opened non-blocking (a pipe without a writer, a device), then
// refused before a byte is read unless it is a regular file of at most
// maxBytes. Returns the descriptor, which the caller closes (reads block as
// usual: a regular file never waits on them); -1 with why set and, when
// given, result saying kUnreadable or kTooLarge. why is the system's words
// for a missing file, a folder ("Is a directory"), a link loop ("Too many
// levels of symbolic links") or no permission; "not a regular file" for a
// pipe, a device or a socket; "N bytes, larger than 16 MiB" for a file
// over its bound; WhyPathTooLong for a path the system refuses as too long.
int OpenFileForReading(std::string_view path, uint64_t maxBytes, std::string& why, FileReadResult* result = nullptr);
// Creates (or truncates) the file at path for writing, the one way the
// program's writers open a file: a file it creates is its owner's alone
// (0600) from its first byte; non-blocking, so that a pipe in its place
// without a reader fails at once instead of holding the writer; not through
// a final symbolic link when noFollow is set; and refused unless it is a
// regular file once open. Returns the descriptor (a regular file's writes
// never wait on it), which the caller closes; -1 with why in the system's
// words, or "not a regular file".
int OpenFileForWriting(std::string_view path, bool noFollow, std::string& why);
// Writes all size bytes to fd, going on after a partial write or an
// interruption. False on an error, errno saying why (ENOSPC when the file
// took no more bytes).
bool WriteAllBytes(int fd, const void* data, size_t size);
// Reads the whole file at path into out (emptied first), opened as
// OpenFileForReading opens it. A file that grows past maxBytes while it is
// read is refused as too large too, whatever its size said. Returns kRead,
// else out is empty and why says why in OpenFileForReading's words ("too
// large to read into memory" when its bytes cannot be held). Never throws.
FileReadResult ReadFileBytes(std::string_view path, uint64_t maxBytes, std::vector<uint8_t>& out, std::string& why);
// Returns the first line of a small system text file (/etc/machine-id, a
// device's "product"), without its line end; empty when it cannot be read or
// holds more than kMaxSystemTextBytes.
std::string FirstLineOfSystemFile(std::string_view path);
// Returns why the file at path cannot be read, in OpenFileForReading's
// words, or empty when it is a regular file that opens for reading (of any
// size).
std::string WhyUnreadable(std::string_view path);
// Returns a byte count as the log says it: "16 MiB", "1 KiB", "700 bytes".
std::string ByteCountText(uint64_t bytes);
// Returns why the system refuses the path as too long, naming its length
// and the limit: a path of PATH_MAX bytes or more, or a name in it longer
// than NAME_MAX; empty when it is neither.
std::string WhyPathTooLong(std::string_view path);
// Returns the system's words for a call on path that failed with error
// (strerror), but for a path too long its length and the limit
// (WhyPathTooLong).
std::string SystemWhy(std::string_view path, int error);

// The folder in which the process's descriptors appear as links, through
// which a file is reached by a short path however long its own.
inline constexpr const char* kOwnDescriptorFolder = "/proc/self/fd/";
// Opens the folder as a handle (O_PATH) for ShortPathIn, however long its
// path; -1 with errno set when it cannot be opened. The caller closes it
// once the short paths are no longer used.
int OpenFolderHandle(const std::string& folder);
// Returns "/proc/self/fd/N/NAME": the file name in the folder held open as
// folderFd (OpenFolderHandle).
std::string ShortPathIn(int folderFd, std::string_view name);

// Returns -1 when nothing is at path (or path is empty), 0 for a file, 1 for a
// folder. When isEmptyFolder is given it is set to true, and for a folder to
// whether the folder holds no entries.
int8_t PathKind(std::u16string_view path, bool* isEmptyFolder = nullptr);

// Deletes a file, or a folder with everything below it. Symbolic links are
// removed as links, never followed. At most 10000 entries of each folder go per
// call; what cannot be deleted stays, and so do the folders above it.
void DeletePath(std::u16string_view path);

// Returns true when a folder (or a link to one) exists at path afterwards,
// creating it (one level) when missing, its owner's alone (0700, whatever
// the umask). A path at, above or below the program's held folder whose
// path no longer leads to it is not made (MakingLeavesHeldFolder; errno
// ENOENT). Whatever else stands there (a file, a
// link to one or to nothing, a pipe) is never deleted: with setAside it is
// renamed to AsideName(path, "not-a-folder"), named in the log, and the folder
// made; keptAs (may be null) receives the new name, or empty when nothing was
// moved. Only the very thing seen is set aside (the same inode), and never a
// folder: two processes that find one file in the way at once move it once,
// and one that finds the other's folder there takes it as made. Without
// setAside, or when the rename or the creation fails, false (errno says
// why).
bool EnsureDirectory(std::string_view path, bool setAside, std::string* keptAs = nullptr);
// The same for path and every missing folder above it, from the top down
// (EnsureDirectory on each), so that a home several new folders deep is
// made at once. False at the first level that cannot be made (errno says
// why); the levels above it stay. A missing level that a later ".." goes
// back from is never made (ENOENT): the kernel would not resolve the path,
// and the folder would lie outside where the path ends.
bool EnsureDirectoryWithParents(std::string_view path, bool setAside);

// Returns a name beside path that nothing holds yet, for something set aside
// there: path + "." + kind + "-YYYYMMDD-HHMMSS" (local time), with "-2", "-3"
// ... added while that name is taken.
std::string AsideName(std::string_view path, std::string_view kind);

// Looks for relativePath under the program folder and its first four ancestors
// (written as one to four "../" steps after the program folder). Returns true
// and sets prefix to the folder text under which it exists.
bool FindUpwards(std::string_view relativePath, std::string& prefix);

// What ListFiles collects.
enum ListKind : uint32_t {
  kListAll = 0,      // files and folders
  kListFiles = 1,    // files only (symbolic links count as files)
  kListFolders = 2,  // folders only
};

// Appends to result the full paths of the entries of folder whose names match
// pattern ('*' and '?', case-insensitive; "*.*" matches every name), in the
// order the file system returns them. With recursive set, sub-folders are
// searched too (symbolic links are not followed). limit (0 = none) caps the
// number of paths in result, counting those already there. Nothing happens for
// a kind above 2 or a pattern that is empty, "." or "..".
void ListFiles(std::u16string_view folder, std::u16string_view pattern, std::vector<std::u16string>& result,
               uint32_t kind, bool recursive, uint32_t limit);

// Returns the data folder, ending in '/': $PELORIN_HOME when set, else
// $XDG_DATA_HOME/pelorin (default ~/.local/share/pelorin; a relative
// XDG_DATA_HOME is ignored, as XDG says). Empty when what names it is a
// relative path (PELORIN_HOME, HOME) or nothing (no HOME and no passwd
// entry): DataFolderRefusal says why. Only named, never made: nothing is
// made before the home is judged (HomeControlRefusal).
std::string DataFolder();
// Why DataFolder() is empty; empty when it names a folder.
std::string DataFolderRefusal();
// Returns the configuration folder, ending in '/': $PELORIN_HOME when set, else
// $XDG_CONFIG_HOME/pelorin (default ~/.config/pelorin), empty as DataFolder
// is. Only named, never made.
std::string ConfigFolder();

// The application id; the program keeps its files in the folder of that name.
inline constexpr const char* kAppId = "Velmar.Pilot";

}  // namespace Velmar
