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

// Runs SQLite's quick check on the file at path; `problem` receives what the
// check or SQLite said when the answer is not kHealthy.
StoreHealth CheckStoreHealth(const std::string& path, std::string& problem);

// Renames a damaged file (and a journal left beside it) to
// path + "." + kind + "-YYYYMMDD-HHMMSS" (kind "damaged" unless said), with
// "-2", "-3" ... added when that name is taken: never deleted, so what it
// held can still be recovered by hand. Returns the new name, or empty with
// `why` set when it cannot be moved.
std::string SetStoreAside(const std::string& path, std::string& why, std::string_view kind = "damaged");

// Checks an existing store file before its owner first uses it. A damaged one
// is set aside and a log line names `what` ("the user marks file"), the file,
// the damage and the new name; the path is then free for a new store. False
// only when a damaged file cannot be moved (logged too): the store is then not
// to be used. A missing or healthy file, or one that cannot be checked, gives
// true and stays as it is.
bool SetAsideIfDamaged(const std::string& path, std::string_view what);

}  // namespace Velmar
