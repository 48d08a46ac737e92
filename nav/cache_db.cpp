/*
 * Keeps a local database of ships, together with the version of each numbered block they came
 * from. Open binds the two tables, and Close drops them along with the connection. SaveShips
 * writes a block's version row and its ships in one transaction, so both land or neither does.
 * FindShip, BlockVersions and BlockVersion read them back, and report nothing found while the
 * database is not open.
 */
#include "nav/cache_db.h"

#include "core/feature_cursor.h"
#include "core/field_list.h"
#include "core/file_util.h"
#include "core/home.h"

namespace Velmar {

namespace {

constexpr char kShips[] = "ships";
constexpr char kVersions[] = "ver";

// Sets one field of the pending row by name.
bool SetIntField(FeatureTable& t, std::string_view field, int64_t value) {
  // A name that FieldIndex does not find returns false before any value is set, so callers can
  // chain calls with && and stop at the first failure.
  int32_t position = -1;
  return t.FieldIndex(field, position) && t.SetInt64(position, value);
}

bool SetTextField(FeatureTable& t, std::string_view field, std::string_view value) {
  int32_t position = -1;
  return t.FieldIndex(field, position) && t.SetText(position, value);
}

bool MakeShipTables(DataSource& store) {
  FieldList ships;
  for (const char* f : {"id", "mmsi", "length", "width", "left", "trail"}) ships.Add(f, kFieldInt32);
  ships.Add("name", kFieldText);
  ships.Add("call_sign", kFieldText);
  for (const char* f : {"imo_no", "ship_type", "source"}) ships.Add(f, kFieldInt32);
  // FindShip filters on mmsi, which this index serves. It can only be created once the table
  // exists.
  if (store.CreateTable(kShips, ships) == nullptr || !store.Exec("CREATE INDEX ships_mmsi ON ships(mmsi)")) {
    return false;
  }
  FieldList versions;
  versions.Add("db", kFieldInt32);
  versions.Add("ver", kFieldInt64);
  return store.CreateTable(kVersions, versions) != nullptr;
}

bool HasShipTables(const std::string& path) {
  DataSource store;
  return store.Open(path) && store.FindTable(kShips) != nullptr && store.FindTable(kVersions) != nullptr;
}

}  // namespace

CacheDb::~CacheDb() { CacheDb::Close(); }

// Closes whatever was open first, so a failed Open leaves the object closed, not on its former
// file. Without create, a missing file is a failure. path_ is set only once both tables are found.
bool CacheDb::Open(const std::string& path, bool create) {
  Close();
  if (create && !ReadyFile(path, "the ships database", false, HasShipTables, MakeShipTables)) return false;
  if (!FileExists(path) || !DataSource::Open(path)) return false;
  ships_ = FindTable(kShips);
  versions_ = FindTable(kVersions);
  if (ships_ == nullptr || versions_ == nullptr) {
    Close();
    return false;
  }
  path_ = path;
  return true;
}

// The table pointers came from this data source, so they are cleared before it closes. The null
// values are what the readers test to see that nothing is open.
void CacheDb::Close() {
  ships_ = nullptr;
  versions_ = nullptr;
  path_.clear();
  DataSource::Close();
}

bool CacheDb::SaveShips(const ShipBlockData& block, uint32_t blockNumber) {
  return SaveShips(block.version, blockNumber, [&block](const ShipWriter& write) {
    for (const ShipBlock& ship : block.ships) {
      if (!write(ship)) return false;
    }
    return true;
  });
}

// readShips is handed a writer that stores one ship. It must return false when the writer does,
// since its result alone decides between commit and rollback. Ships already stored but absent from
// this block keep their rows.
bool CacheDb::SaveShips(int64_t version, uint32_t blockNumber,
                        const std::function<bool(const ShipWriter&)>& readShips) {
  if (!Exec("begin")) return false;
  // Records are found by their number; the index keeps that a look-up.
  bool ok = Exec("CREATE INDEX IF NOT EXISTS ships_id ON ships(id)");
  ok = ok && (versions_ == nullptr || SaveVersion(version, blockNumber));
  if (ok && ships_ != nullptr) {
    ok = readShips([this](const ShipBlock& ship) { return SaveShip(ship); });
  }
  // A version row without its ships would stop the block being fetched
  // again.
  if (!ok || !Exec("commit")) {
    Exec("rollback");
    return false;
  }
  return true;
}

// Updates the block's row when the query gives a row number of 1 or more, and inserts one
// otherwise. The block number is set only on insert, because an updated row was found by it.
bool CacheDb::SaveVersion(int64_t version, uint32_t blockNumber) {
  const int32_t row = QueryInt("SELECT VELMAR_ID FROM ver where db=" + std::to_string(blockNumber));
  if (row >= 1) {
    versions_->BeginUpdate(row);
  } else {
    versions_->BeginInsert();
    if (!SetIntField(*versions_, "db", blockNumber)) return false;
  }
  return SetIntField(*versions_, "ver", version) && versions_->Commit() != 0;
}

bool CacheDb::SaveShip(const ShipBlock& s) {
  const int32_t row = QueryInt("SELECT VELMAR_ID FROM ships WHERE id=" + std::to_string(s.id));
  FeatureTable& t = *ships_;
  if (row >= 1) {
    t.BeginUpdate(row);
  } else {
    t.BeginInsert();
  }
  // The chain stops at the first field that cannot be set, and Commit is then not reached. The
  // false result makes SaveShips roll the whole block back.
  const bool filled =
      SetIntField(t, "id", s.id) && SetIntField(t, "mmsi", s.mmsi) && SetIntField(t, "length", s.length) &&
      SetIntField(t, "width", s.width) && SetIntField(t, "left", s.left) && SetIntField(t, "trail", s.trail) &&
      SetTextField(t, "name", s.name) && SetTextField(t, "call_sign", s.callSign) && SetIntField(t, "imo_no", s.imo) &&
      SetIntField(t, "ship_type", s.shipType) && SetIntField(t, "source", s.source);
  return filled && t.Commit() != 0;
}

// Takes the first row with this MMSI. Both texts are cleared up front, so they are empty after a
// failed look-up, and a ship with neither name nor call sign counts as not found.
bool CacheDb::FindShip(uint32_t mmsi, std::string& name, std::string& callSign) {
  name.clear();
  callSign.clear();
  if (ships_ == nullptr) return false;
  FeatureFilter filter;
  filter.where = "mmsi=" + std::to_string(mmsi);
  FeatureCursor cursor;
  if (!ships_->Query(filter, cursor, ships_->Fields(), false, false) || !cursor.Next()) return false;
  name = cursor.GetText("name");
  callSign = cursor.GetText("call_sign");
  return !name.empty() || !callSign.empty();
}

std::vector<std::pair<int64_t, int64_t>> CacheDb::BlockVersions() {
  std::vector<std::pair<int64_t, int64_t>> out;
  if (versions_ == nullptr) return out;
  FeatureFilter filter;
  filter.orderBy = "ORDER BY VELMAR_ID";
  FeatureCursor cursor;
  if (!versions_->Query(filter, cursor, versions_->Fields(), false, false)) return out;
  while (cursor.Next()) out.emplace_back(cursor.GetInt64("db"), cursor.GetInt64("ver"));
  return out;
}

// Returns the version in the first matching row, or -1 when there is none. With rows (3, 120) and
// (7, 95), block 7 gives 95 and block 8 gives -1.
int64_t CacheDb::BlockVersion(uint32_t blockNumber) {
  for (const auto& [db, ver] : BlockVersions()) {
    if (db == blockNumber) return ver;
  }
  return -1;
}

std::string ShipsDbPath(bool ensureFolder) {
  const std::string folder = InAppFolder("cacheDb/");
  // A refused home has no ships database: never one in the current folder.
  if (folder.empty()) return std::string();
  if (ensureFolder) EnsureDirectory(folder, true);
  // The file name is appended as it is, so the folder has to end in a separator.
  return folder + "cache.db";
}

}  // namespace Velmar
