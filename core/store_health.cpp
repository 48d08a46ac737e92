#include "core/store_health.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "core/file_util.h"
#include "core/log.h"
#include "core/sql_statement.h"
#include "core/sqlite_base.h"
#include "core/time_util.h"

namespace Velmar {

StoreHealth CheckStoreHealth(const std::string& path, std::string& problem) {
  // A folder in the file's place, or a file this user may not read, proves
  // nothing about what a file there would hold.
  if (const std::string unreadable = WhyUnreadable(path); !unreadable.empty()) {
    problem = "it cannot be read (" + unreadable + ")";
    return StoreHealth::kUnknown;
  }
  SqliteBase db;
  if (!db.Open(path)) {
    problem = "it cannot be opened";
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
  const std::string base = path + "." + std::string(kind) + "-" + FormatTime(NowSeconds(), "%Y%m%d-%H%M%S", true);
  std::string target = base;
  for (int n = 2; FileExists(target) && n < 100; ++n) target = base + "-" + std::to_string(n);
  std::error_code ec;
  std::filesystem::rename(path, target, ec);
  if (ec) {
    why = ec.message();
    return {};
  }
  if (FileExists(path + "-journal")) std::filesystem::rename(path + "-journal", target + "-journal", ec);
  return target;
}

bool SetAsideIfDamaged(const std::string& path, std::string_view what) {
  std::string problem;
  if (!FileExists(path) || CheckStoreHealth(path, problem) != StoreHealth::kDamaged) return true;
  std::string why;
  const std::string kept = SetStoreAside(path, why);
  const std::string name = std::string(what) + " " + path;
  if (kept.empty()) {
    LogLine(name + " is damaged (" + problem + ") and could not be moved aside (" + why + "); move it away by hand");
    return false;
  }
  LogLine(name + " was damaged (" + problem + ") and was moved aside to " + kept);
  return true;
}

}  // namespace Velmar
