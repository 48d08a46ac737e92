#include "core/store_health.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/file_util.h"
#include "core/log.h"
#include "core/sql_statement.h"
#include "core/sqlite_base.h"
#include "core/pending_file.h"

namespace Velmar {

namespace {

// Why the entry at path cannot be used as a file; empty when nothing is there.
std::string WhyEntryUnusable(const std::string& path) {
  // A journal comes and goes as other connections write: what vanished or
  // was made anew between the looks is looked at again.
  for (int look = 0;; ++look) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::string() : SystemWhy(path, errno);
    const std::string why = WhyUnreadable(path);
    struct stat again {};
    const bool same = lstat(path.c_str(), &again) == 0 && again.st_ino == st.st_ino && again.st_dev == st.st_dev;
    if (!why.empty() && !same && look < 5) continue;
    if (why.empty() || !S_ISLNK(st.st_mode)) return why;
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    const std::string link = "a symbolic link to " + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?");
    // A link to a missing file is no missing store: the file behind it would
    // be made elsewhere, or the link replaced.
    struct stat behind {};
    if (stat(path.c_str(), &behind) != 0) return errno == ENOENT ? link + ", which does not exist" : why;
    return link + ": " + why;
  }
}

}  // namespace

std::string WhyNotAStore(const std::string& path) {
  if (path.empty()) return "no file was named";
  if (std::string why = WhyEntryUnusable(path); !why.empty()) return why;
  // SQLite reads a journal it finds beside the file before the file itself.
  if (std::string why = WhyEntryUnusable(path + "-journal"); !why.empty()) {
    return "its journal " + path + "-journal: " + why;
  }
  return {};
}

StoreHealth CheckStoreHealth(const std::string& path, std::string& problem) {
  // A folder in the file's place, or a file this user may not read, proves
  // nothing about what a file there would hold.
  if (const std::string unreadable = WhyUnreadable(path); !unreadable.empty()) {
    problem = "it cannot be read (" + unreadable + ")";
    return StoreHealth::kUnknown;
  }
  SqliteBase db;
  if (!db.Open(path)) {
    problem = "it cannot be opened: " + SqliteBase::LastFailure();
    return StoreHealth::kUnknown;
  }
  SqlStatement st(db.db(), "PRAGMA quick_check");
  const int rc = st.ok() ? st.Step() : sqlite3_errcode(db.db());
  if (rc == SQLITE_ROW) {
    const std::string_view first = st.Text(0);
    if (first == "ok") return StoreHealth::kHealthy;
    problem = std::string(first);
    return StoreHealth::kDamaged;
  }
  const int code = sqlite3_errcode(db.db()) & 0xFF;
  problem = sqlite3_errmsg(db.db());
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? StoreHealth::kDamaged : StoreHealth::kUnknown;
}

std::string SetStoreAside(const std::string& path, std::string& why, std::string_view kind) {
  const std::string target = AsideName(path, kind);
  if (!PutInPlace(path, target, why)) return {};
  std::string journalWhy;
  if (FileExists(path + "-journal")) PutInPlace(path + "-journal", target + "-journal", journalWhy);
  return target;
}

bool StorePlaceUsable(const std::string& path, std::string_view what) {
  const std::string unusable = WhyNotAStore(path);
  if (unusable.empty()) return true;
  LogLine(std::string(what) + " " + path + " cannot be used (" + unusable + "); it is left as it is and not used");
  return false;
}

bool SetAsideIfDamaged(const std::string& path, std::string_view what) {
  if (!StorePlaceUsable(path, what)) return false;
  const std::string name = std::string(what) + " " + path;
  std::string problem;
  if (!FileExists(path) || CheckStoreHealth(path, problem) != StoreHealth::kDamaged) return true;
  std::string why;
  const std::string kept = SetStoreAside(path, why);
  if (kept.empty()) {
    LogLine(name + " is damaged (" + problem + ") and could not be moved aside (" + why + "); move it away by hand");
    return false;
  }
  LogLine(name + " was damaged (" + problem + ") and was moved aside to " + kept);
  return true;
}

}  // namespace Velmar
