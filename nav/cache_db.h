#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/data_source.h"
#include "nav/ship_block.h"

namespace Velmar {

// The local ships database "cacheDb/cache.db": vessel particulars by MMSI
// (table "ships") and the version of every block held (table "ver"), in a
// feature store. Not shared: each user opens its own instance on the file on
// its own thread, does its work and closes it; SQLite's locking keeps the
// instances apart.
class CacheDb : public DataSource {
 public:
  CacheDb() = default;
  ~CacheDb() override;

  // Opens the database at path. Without create, a missing file or one
  // without both tables fails without being touched. With create the file is
  // readied first (DataSource::ReadyFile): made whole with both tables and
  // the MMSI index when missing or left without rows by a crash, set aside
  // (logged) and made anew when it does not open for damage; a file holding
  // other tables with rows fails and is kept.
  bool Open(const std::string& path, bool create);
  using DataSource::Open;

  // Writes one block in a transaction: its "ver" row (db = block number)
  // first, then every record in the row whose `id` is the record's, or a new
  // row. Any failure rolls the whole block back and returns false.
  bool SaveShips(const ShipBlockData& block, uint32_t blockNumber);
  // Writes one block as SaveShips does, its records handed in one at a time:
  // readShips calls the writer it is given for each record and returns
  // false to give the block up (all of it is rolled back then), so that a
  // block is never held whole to be stored.
  using ShipWriter = std::function<bool(const ShipBlock&)>;
  bool SaveShips(int64_t version, uint32_t blockNumber, const std::function<bool(const ShipWriter&)>& readShips);

  // The name and call sign of the first row of the MMSI; true when a row was
  // found and one of the two texts is not empty.
  bool FindShip(uint32_t mmsi, std::string& name, std::string& callSign);

  // The "ver" value of the row whose db is the block number, or -1.
  int64_t BlockVersion(uint32_t blockNumber);
  // Every "ver" row as (db, ver), in row order.
  std::vector<std::pair<int64_t, int64_t>> BlockVersions();

  void Close() override;

  const std::string& path() const { return path_; }

 private:
  // Writes one record; false when its row cannot be started, filled or
  // written.
  bool SaveShip(const ShipBlock& s);
  bool SaveVersion(int64_t version, uint32_t blockNumber);

  FeatureTable* ships_ = nullptr;
  FeatureTable* versions_ = nullptr;
  std::string path_;
};

// The path of the ships database under the data folder, "cacheDb/cache.db";
// ensureFolder creates "cacheDb/" when missing (a file in its place is set
// aside, EnsureDirectory).
std::string ShipsDbPath(bool ensureFolder);

}  // namespace Velmar
