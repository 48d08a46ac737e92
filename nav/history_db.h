#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/data_source.h"

struct sqlite3_stmt;

namespace Velmar {

class FeatureCursor;

// The own ships recorded in one history day, kept beside the day file as a
// compact JSON array alternating MMSI and name ([258812000,"NAME",...]), so a
// day can be described without opening its database. Not locked: one thread
// uses a record at a time.
class HisDbShips {
 public:
  // Sets the side-file path, empties the map and reads the file. False, with
  // the map empty, for an empty path or a missing file. A damaged list (no
  // JSON, empty, any shape other than an even-sized array of (integer,
  // string) pairs, larger than kMaxHistoryShipsBytes, refused unread) and
  // anything that cannot be read (a pipe, a folder, a link that loops) are
  // named in the log and left as they are: false, and the path is emptied,
  // so that Put never writes over them.
  bool Load(const std::string& path);
  // Load for the recorder, which writes the list anew as own ships come: a
  // damaged list is first set aside (SetStoreAside) as
  // path + ".damaged-YYYYMMDD-HHMMSS", its bytes as they were, with a log
  // line naming both, and the day's names start anew (the path stays). One
  // that cannot be moved, or cannot be read, is left as Load leaves it.
  bool LoadForRecording(const std::string& path);
  // Parses side-file text into the map (emptied first); the rules of Load.
  bool Parse(std::string_view text);
  // Records an own ship's name and rewrites the side file whole (a new file
  // renamed into place, so a crash leaves the old or the new list). Refuses
  // MMSI 0 and the unknown MMSI, an empty path, and for a known MMSI an empty
  // or unchanged name. A failed write restores the map as it was.
  bool Put(uint32_t mmsi, const std::string& name);
  // Empties the path and the map.
  void Clear();

  const std::string& path() const { return path_; }
  const std::map<uint32_t, std::string>& names() const { return names_; }

 private:
  bool Write() const;
  // How reading the side file at path went; why says what was wrong.
  enum class Read { kRead, kMissing, kDamaged, kUnusable };
  Read ReadFile(const std::string& path, std::string& why);
  // Load's steps, with what a damaged list becomes.
  bool LoadAs(const std::string& path, bool setAsideDamaged);

  std::string path_;                       // empty while closed
  std::map<uint32_t, std::string> names_;  // MMSI -> name, written in this order
};

// One local day of recorded navigation: the feature store with the attribute
// tables sta (i, d: the latest 67-byte static record per MMSI), own (t, d: own
// dynamic records) and oth (i, t, d: 19-byte target records), times in
// seconds since 1970, plus its ship-name side file (the path with ".txt"
// appended). Rows are appended (own, oth) or replaced per MMSI (sta), never
// deleted. One thread uses an instance at a time.
class HistoryDb : public DataSource {
 public:
  HistoryDb() = default;
  ~HistoryDb() override;

  // Opens the day file at path. An existing file opens only when it holds all
  // three tables (it is never recreated); anything but a regular file in its
  // place (a folder, a pipe, a link that loops: WhyNotAStore) is neither
  // opened nor replaced, and failure() says so. A missing one is created when
  // create is set: built whole under a temporary name and renamed into place,
  // so a crash never leaves a half-made day file. Loads the side file
  // (HisDbShips::Load; its failure does not matter). Sets a busy time-out so
  // a reader elsewhere does not fail a commit at once.
  bool OpenDay(const std::string& path, bool create);
  // OpenDay for the recorder (create set), which must go on recording: an
  // existing file that is damaged or no day file at all (empty, not a
  // database, without the day tables) is first moved aside to
  // path + ".damaged-YYYYMMDD-HHMMSS", its side file with it (to that name
  // + ".txt"), with a log line, and a new day file is made in its place. A
  // file that only cannot be read now (a lock, an I/O error, no permission)
  // is no proof of damage and is left as it is: false, with failure() saying
  // why, as when the damaged file cannot be moved. The side file is read for
  // recording (HisDbShips::LoadForRecording: a damaged one is set aside).
  bool OpenDayForRecording(const std::string& path);
  // DataSource::Open with the day-file rules (create false).
  bool Open(const std::string& path) override { return OpenDay(path, false); }
  // Closes the store, empties the side record and forgets the failure.
  void Close() override;
  // Why the last OpenDay failed, naming the file and giving the system's or
  // SQLite's reason; empty after a success and after Close.
  const std::string& failure() const { return failure_; }

  // Writers; each returns whether its row went into the file's open
  // transaction (or into the file), false while its table is not open. A
  // failed write (no journal can be made, a full disk) leaves no row: the
  // caller keeps what it wrote to write it again (the caller's transaction
  // decides what lasts).
  bool PutStatic(uint32_t mmsi, std::span<const uint8_t> bytes);
  bool AddOwnRow(int64_t timeS, std::span<const uint8_t> bytes);
  bool AddOtherRow(uint32_t mmsi, int64_t timeS, std::span<const uint8_t> bytes);

  // Opens a cursor over the sta rows of the MMSI (columns i and d); false
  // when sta is not open or the query does not prepare.
  bool FindStatic(FeatureCursor& cursor, uint32_t mmsi);
  // Opens a cursor over own or oth rows at or after timeS in time order (rows
  // of one second in the order written); false when the table is missing.
  bool QueryFrom(std::string_view table, int64_t timeS, FeatureCursor& cursor);
  // Column 0 of the first row as a 64-bit integer; 0 when there is no row,
  // the statement fails or the store is closed.
  int64_t QueryInt64(std::string_view sql);

  // The sql text of the MMSI as its INTEGER column holds it.
  static std::string MmsiSql(uint32_t mmsi);

  HisDbShips ships;

 private:
  // OpenDay's steps; false with `why` set.
  // OpenDay, the side file read for recording when `recording` is set
  // (HisDbShips::LoadForRecording).
  bool OpenDayAs(const std::string& path, bool create, bool recording);
  bool OpenOrCreate(const std::string& path, bool create, bool recording, std::string& why);
  bool OpenExisting(const std::string& path, bool recording, std::string& why);
  void FinalizeStatements();

  FeatureTable* sta_ = nullptr;
  FeatureTable* own_ = nullptr;
  FeatureTable* oth_ = nullptr;
  sqlite3_stmt* insertOwn_ = nullptr;  // prepared once per open file
  sqlite3_stmt* insertOth_ = nullptr;
  std::string failure_;
};

}  // namespace Velmar
