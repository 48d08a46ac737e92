#pragma once

#include <string>
#include <string_view>

namespace Velmar {

// How a database file on disk stands.
enum class StoreHealth {
  kHealthy,  // SQLite's quick check says "ok"
  kDamaged,  // the check found damage, or the file is no database at all
  kUnknown,  // the check could not run (a lock, an I/O error, a folder or an
             // unreadable file in its place): no proof of damage
};

// Returns why nothing can be stored at path, or empty when nothing is there
// (a store may be made) or a regular file that opens for reading: a folder, a
// pipe or a device (also behind a link), a link that loops or leads nowhere, a
// file this user may not read, the same of the journal SQLite keeps beside
// it, or a folder above it that is none. Never waits on a pipe.
std::string WhyNotAStore(const std::string& path);

// Runs SQLite's quick check on the file at path; `problem` receives what the
// check or SQLite said when the answer is not kHealthy.
StoreHealth CheckStoreHealth(const std::string& path, std::string& problem);

// Renames a damaged file (and a journal left beside it) to
// AsideName(path, kind), path + "." + kind + "-YYYYMMDD-HHMMSS" (kind
// "damaged" unless said) with "-2", "-3" ... added when that name is taken:
// never deleted, so what it
// held can still be recovered by hand. Returns the new name, or empty with
// `why` set when it cannot be moved.
std::string SetStoreAside(const std::string& path, std::string& why, std::string_view kind = "damaged");

// Returns true when a store can be kept at path (WhyNotAStore finds nothing
// in the way); otherwise a log line names `what`, the path and why, and what
// stands there is left as it is.
bool StorePlaceUsable(const std::string& path, std::string_view what);

// Checks an existing store file before its owner first uses it. A damaged one
// is set aside and a log line names `what` ("the user marks file"), the file,
// the damage and the new name; the path is then free for a new store. False,
// logged too, when a damaged file cannot be moved, and when nothing can be
// stored at the path (WhyNotAStore): what stands there is left as it is and
// the store is not to be used. A missing or healthy file, or one that cannot
// be checked now (a lock, an I/O error), gives true and stays as it is.
bool SetAsideIfDamaged(const std::string& path, std::string_view what);

}  // namespace Velmar
