#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Velmar {

// A file written beside its destination as its bytes arrive (a download),
// checked by its writer, then put in place with one rename: the destination
// is never seen half written, and a file given up, failed or never moved is
// deleted, so nothing is left behind. It is durable before its name says it
// is there: its bytes are flushed to the disk before the rename and its
// folder after it, so that a power cut leaves either the old file or the
// whole new one (never an empty or cut one under the new name), and a
// record written after MoveTo returned never names a file the disk lacks.
// This is the one door by which the program and its tools put a file in
// place (PutInPlace for one written otherwise). It is opened and written the one way
// the program writes files (OpenFileForWriting, WriteAllBytes). From Open
// until it is moved or deleted it holds an advisory lock on the file
// (flock), so that another program on the same home (a tool's start that
// clears what a killed run left) can tell it from a leftover
// (PendingFileBeingWritten). One thread at a time.
class PendingFile {
 public:
  PendingFile() = default;
  // Deletes the file unless it was moved into place.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the temporary file at path (what was there, a file or a link,
  // is deleted first; a link is never written through). False with why in
  // the system's words (also kept, see why()).
  bool Open(std::string path, std::string& why);
  // Appends count bytes; false once any write has failed (errno says why,
  // ENOSPC for a full disk).
  bool Write(const void* data, size_t count);
  // Sets the file's permission bits while it is open.
  bool SetMode(uint32_t mode);
  // Ends the writing: flushed to the disk, then closed. False when a write,
  // the flush or the close failed.
  bool Finish();
  // Renames the finished file onto destination, replacing what is there,
  // and flushes the destination's folder. False (why() says why) when the
  // rename failed, which leaves the file to Discard, or when the folder's
  // flush failed: the file is then in place but may not survive a power
  // cut, and the caller records nothing of it.
  bool MoveTo(const std::string& destination);
  // Closes and deletes the file; nothing once it was moved.
  void Discard();
  // Takes up a finished file an earlier run left at path, to be moved or
  // deleted as one of this run's, holding its lock. False (nothing taken)
  // when it is not a regular file or a PendingFile holds it.
  bool Adopt(std::string path);
  // Leaves the finished file where it is for a later run to take up: it is
  // no longer deleted, and its lock goes.
  void Keep();

  bool isOpen() const { return fd_ >= 0; }
  bool failed() const { return failed_; }
  // Why the last step that failed (Open, Write, Finish, MoveTo) failed, in
  // the system's words, but a full disk named plainly ("the disk is full");
  // empty while none failed.
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }
  uint64_t bytesWritten() const { return bytes_; }

 private:
  // Marks the file failed, keeping the first failure's reason.
  void Fail(int error);
  // Lets the file's lock go (moved or deleted).
  void ReleaseLock();

  std::string path_;  // empty when there is nothing to delete
  std::string why_;
  int fd_ = -1;
  int lockFd_ = -1;  // holds the lock from Open until moved or deleted
  bool failed_ = false;
  uint64_t bytes_ = 0;
};

// Puts the file at from, written and closed by other means (SQLite's copy,
// a converter's output), in place at to as a PendingFile's MoveTo does: its
// bytes flushed, renamed over what is at to, the folder (both folders, when
// they differ) flushed. Also sets a file aside under a new name durably.
// False, with why in the system's words, when a step failed; from is left
// where it is when the rename did not happen.
bool PutInPlace(const std::string& from, const std::string& to, std::string& why);

// True while a PendingFile of this or another process holds the file at
// path (being written, or finished and not yet moved into place); false for
// a leftover of a run that ended, and for what cannot be opened.
bool PendingFileBeingWritten(const std::string& path);

// This process's mark for the names of its temporaries, "PID_START": START
// is when it started (clock ticks after boot, /proc/self/stat), so a later
// process given the same id is not taken for it. "PID" alone when the start
// cannot be read. A forked child has a mark of its own.
std::string RunMark();

// True when the run whose mark (RunMark) begins text has ended: no process
// of its id is there, it is a zombie, or the one there started at another
// time than the mark says (its id reused). A mark without a start time is
// judged by its id alone. False (still running) for text that begins with
// no mark: a temporary that cannot be told as a leftover is kept.
bool RunOfMarkEnded(std::string_view text);

// The kinds of temporary a run leaves under a name of its own, each named
// as below, MARK its run's (RunMark) and N counting this process's
// temporaries, so that no other run, nor another one of this run, takes it.
enum class RunTemporaryKind : uint8_t {
  // ".NAME.MARK-N.converting": a file written beside its place NAME.
  kBeside,
  // ".new-store-MARK-N": a store made whole before it is put in its place;
  // SQLite's journal of it ends in "-journal".
  kNewStore,
};

// A run temporary's file name read back.
struct RunTemporaryName {
  RunTemporaryKind kind = RunTemporaryKind::kBeside;
  std::string place;  // NAME of a kBeside; empty for a new store
  std::string run;    // "MARK-N" and what follows, as RunOfMarkEnded reads it
};

// The one codec of these names: makes a new one of this run (no folder),
// and reads one back (a file name without its folder; nothing for a name
// that is none of them). Names of earlier runs ("PID-HEX-N" marks) read as
// well: their run is judged by their process id.
std::string MakeRunTemporaryName(RunTemporaryKind kind, std::string_view place = {});
std::optional<RunTemporaryName> ReadRunTemporaryName(std::string_view fileName);

// The path a run writes name beside its place in folder (ending in a
// separator) under: folder + MakeRunTemporaryName(kBeside, name).
std::string RunTemporaryPath(const std::string& folder, const std::string& name);

// Deletes the run temporaries (ReadRunTemporaryName) in folder (ending in a
// separator) whose run has ended (RunOfMarkEnded) and that no PendingFile
// holds: a temporary of a run that is still there is never deleted,
// however long it runs and whether or not the file system takes locks.
// Each deletion is said in the log. Looks at most at 10000 hidden files.
void RemoveTemporariesOfEndedRuns(const std::string& folder);

}  // namespace Velmar
