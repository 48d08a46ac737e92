#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/feature_table.h"
#include "core/sqlite_base.h"

namespace Velmar {

class FieldList;

// A spatial feature store: one SQLite file with the registry VELMAR_REGISTRY
// and one table per registry row (points, lines and areas with an R*Tree box
// index <name>_RTREE, or plain attribute tables). Opens store files, owns one
// FeatureTable handle per table, creates attribute tables, and writes each
// table's count and box back lazily. No lock: one thread uses a store at a time.
class DataSource : public SqliteBase {
 public:
  DataSource() = default;
  ~DataSource() override;

  // Replaces any file at the path by a new store with an empty registry and
  // leaves it open; false when the old file cannot be deleted or the new one
  // cannot be made.
  bool Create(const std::string& path);
  // Opens an existing store and loads a handle per registry row (the meta row
  // excepted). Never creates a file. False, leaving the store closed, for a
  // file without a registry or a registry with an empty or repeated (ASCII
  // case ignored) table name. A table whose name holds a zero byte cannot be
  // named in SQL and is left out.
  bool Open(const std::string& path) override;
  // Writes stale statistics back, frees every handle and closes the file.
  void Close() override;

  // Returns the handle whose name matches, ignoring ASCII case; null if none.
  FeatureTable* FindTable(std::string_view name) const;
  // Creates an attribute table with the list's fields (the list stays the
  // caller's) and its registry row in one transaction. Null when the store is
  // closed, the name is empty, holds a zero byte, is the meta row's or is
  // taken, a transaction is already open, or a statement fails.
  FeatureTable* CreateTable(const std::string& name, const FieldList& list);
  // Copies the meta row's coverage polygon into g_scratchGeometry (emptied
  // first); false when there is no coverage or it cannot be decoded.
  // REQUIRES: the caller owns g_scratchGeometry (a chart drawing pass).
  bool LoadCoverage();

  // The handles in registry order, tables created since opening last.
  const std::vector<std::unique_ptr<FeatureTable>>& tables() const { return tables_; }

  // Makes a new store at path whole: `makeTables` fills a store built under
  // path + ".new", which is then closed and renamed over path, so a process
  // killed part-way leaves either no store or a complete one. Only a regular
  // file at path is replaced: anything else standing there (WhyNotAStore)
  // fails the call. False, with no temporary file left, when a step fails;
  // `why` (may be null) then names the file and gives the system's or
  // SQLite's reason.
  static bool CreateWhole(const std::string& path, const std::function<bool(DataSource&)>& makeTables,
                          std::string* why = nullptr);

  // Readies the store an owner keeps at path before its first use; `opens`
  // says whether the file opens with the owner's tables. A missing file is
  // made whole with `makeTables` (`made` is then set). An existing file is
  // first checked when checkHealth is set: a damaged one is set aside with a
  // log line naming `what` and the file. One that does not open but holds no
  // rows (empty, no tables, made only in part by a crash) is made anew; a
  // damaged one is set aside and made anew; one holding rows of another kind
  // is left as it is, and so is anything but a regular file (a folder, a
  // pipe, a link that loops or leads nowhere: StorePlaceUsable). False, with a
  // log line saying why, when no usable store is there afterwards.
  static bool ReadyFile(const std::string& path, std::string_view what, bool checkHealth,
                        const std::function<bool(const std::string&)>& opens,
                        const std::function<bool(DataSource&)>& makeTables, bool* made = nullptr);

 private:
  void AddHandle(std::unique_ptr<FeatureTable> table, std::string key);
  // Rolls back the open transaction, if one is still open.
  void RollBack();

  std::vector<std::unique_ptr<FeatureTable>> tables_;
  std::map<std::string, FeatureTable*> tablesByName_;  // lower-cased name -> handle
};

}  // namespace Velmar
