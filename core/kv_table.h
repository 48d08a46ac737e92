#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite_base.h"

struct sqlite3_stmt;

namespace Velmar {

class FixedBuffer;

// How a read of one key went: a damaged file or a failed statement is an
// error of its own, never taken for a key that is not there.
enum class KvRead : uint8_t {
  kFound,    // the key has a row (also when its value is empty or NULL)
  kMissing,  // no row
  kFailed,   // the read did not complete (closed table, damaged file, I/O error)
  // The key has a row whose text is not a number of the kind read (GetInt:
  // not a whole 32-bit number): the value read is 0 and is not to be used.
  kNotANumber,
  // Another process holds the store against readers, past the wait (none
  // on the window's thread, NeverWaitOnThisThread): nothing was
  // read; the caller keeps what it knew and asks again later.
  kBusy,
};

// One SQLite table of values under unique UTF-8 keys: the settings store of the
// program and the storage under every blob cache. Values are text (numbers as
// decimal text, booleans as "1"/"0") or bytes (records, buffers, id sets). Copies
// share the connection, which closes when the last table holding it goes.
// Each table is used by one thread at a time; only the writes it keeps
// (KeepBusyWrites) are under a lock of their own.
class KvTable {
 public:
  // Opens (creating when missing) `table` in the database file at `path`.
  // Returns false, leaving the table closed, when the file cannot be read (a
  // folder, a pipe or a link that loops in its place, no permission: see
  // WhyNotAStore; none of them is touched) or opened, the table cannot be made,
  // or the file or its folder cannot be written (a store that would fail
  // every later write); `reason` (may be null) then
  // receives a sentence saying which and why. An existing file that is not a
  // database is left untouched, a file this call created is deleted again.
  // A missing store is made whole under a name of its own and then put in
  // its place, so another process opening the same path at once either finds
  // nothing or the whole store, and two such opens end on one store; such
  // temporaries that runs which ended left in the folder (".new-store-"
  // with the run's mark, RemoveTemporariesOfEndedRuns) are deleted and said first. A store
  // another process holds past the connection's busy wait is said as busy,
  // never as unusable, and `held` (may be null) is set: trying again later
  // may open it.
  bool Open(const std::string& path, const std::string& table, std::string* reason = nullptr, bool* held = nullptr);
  // Returns a table on the same connection, created when missing; closed when
  // this table is closed, `table` is empty or it cannot be made.
  KvTable OpenShared(const std::string& table) const;

  bool IsOpen() const { return database_ != nullptr; }
  const std::string& TableName() const { return table_; }
  // Returns the connection in use, or a process-wide connection that is never
  // opened (so "begin"/"commit" can be run without a test and simply fail).
  SqliteBase& Database() const;

  // Returns the value as text (empty unless found); `read` (may be null) tells
  // how the read went.
  std::string Get(std::string_view key, KvRead* read = nullptr) const;
  // Stores a text value, replacing any value of the key. On a table that
  // keeps busy writes (KeepBusyWrites) a write another process holds off is
  // kept and gives true.
  bool Set(std::string_view key, std::string_view value);

  // Makes this table and its copies keep a plain write (Set, SetBinary,
  // Remove and the writes through them, outside a transaction) that another
  // process's lock holds off: after a wait of at most kKeptWriteWaitMs (none
  // while writes are kept already, nor on the window's thread) the key's newest value is kept in memory
  // and the write gives true; reads of the key in this process (Get, the
  // typed reads, GetBinary, GetBuffer, ValueBytes, Contains) see it; the
  // listings (Count, KeysWithPrefix, IdSetsWithPrefix, ForEach) see the file
  // only. WriteKept writes them. The log says once, naming `what` and the
  // file, that writes are kept, and once that they are written. A write in a
  // transaction, or one that fails otherwise (a full disk), fails as before.
  // With each kept write is kept what the key held then: its row as read at
  // that moment without waiting, or, when the store could not even be read,
  // what this process last read or wrote for the key (nothing known: the
  // write is made whatever the key holds). For the settings store, whose
  // window must not wait on another process.
  void KeepBusyWrites(std::string what);
  static constexpr int kKeptWriteWaitMs = 20;
  // Writes the kept values in one transaction, waiting at most waitMs for
  // the store; returns how many keys are still kept (0 when none were).
  // Nothing is tried inside a transaction of this connection. Within the
  // transaction each key is compared first: a key that still holds what it
  // held when its write was kept is written; one that holds the kept value
  // already counts as written; one another process wrote meanwhile keeps
  // that newer value, the kept one is dropped (reads see the file from then
  // on) and the log names the key once ("... \"ChartScale\" was written by
  // another process meanwhile (...): its value is kept, this program's is
  // dropped").
  size_t WriteKept(int waitMs);
  // From now on no statement of the calling thread (the window's) on this
  // table and its copies waits for another process's lock (the connection's
  // StoreWait knows the thread): a read it holds off (Get and the typed
  // reads, GetBinary, GetBuffer, ValueBytes, Contains, the listings,
  // DataVersion) fails at once, said as kBusy (GetBinary: kReadBusy; the
  // others as a failed read), a plain write is kept at once. Only on a
  // table that keeps busy writes (KeepBusyWrites): the settings store once
  // the window runs; the start before it waits, and so does the end
  // (WaitOnEveryThread, once the window has closed).
  void NeverWaitOnThisThread();
  void WaitOnEveryThread();
  // From now on no plain write of the calling thread (the window's) is made
  // on it: each is kept in memory at once, read back as a kept write is, and
  // written by the store's own writer thread ("pelorin-cfgsave") on a
  // connection of its own, compared as WriteKept compares, so that a disk
  // that does not answer (a frozen file system, a stick that stalls) never
  // holds the window. The writer tries again every kWriteBehindRetryMs while
  // writes stay kept (a store another process holds, said as held). A save
  // the disk has kept waiting kSlowSaveSaidMs is said once (SayLongSave) and
  // again once it is on the disk. Only on a table that keeps busy writes
  // and has a file; StopWritingBehind ends it. Writes in a transaction are
  // made as ever.
  void WriteBehindOnThisThread();
  bool WritesBehind() const;
  static constexpr int kWriteBehindRetryMs = 1000;
  // How long each of the writer's tries waits for another connection's lock.
  static constexpr int kWriterLockWaitMs = 250;
  static constexpr int64_t kSlowSaveSaidMs = 3000;
  // Says once, while the writer has waited kSlowSaveSaidMs or more for the
  // disk, that saving waits, naming the first key kept; never waits. The
  // engine's housekeeping calls it once a second.
  void SayLongSave();
  // The housekeeping's turn at the kept writes: with a writer, it is woken
  // and a long save said; without one, WriteKept(0).
  void TendKeptWrites();
  // Ends the writer once it has written what is kept, or tried once more
  // (another process holds the store: left to WriteKeptOrSayLost). However
  // long the disk keeps it, it is waited for: once it has waited
  // kEndWaitSaidMs the end says so (SayTheEndWaitsForTheDisk). Returns how
  // many keys are still kept.
  size_t StopWritingBehind();
  // GetBinary's answer to a read another process's lock held off
  // (NeverWaitOnThisThread).
  static constexpr int32_t kReadBusy = -3;
  // SQLite's count of the commits other connections made to the file
  // ("PRAGMA data_version"); nothing when it cannot be read now (a store
  // held against readers), which is no change.
  std::optional<int32_t> DataVersion() const;
  // What this process knows of the keys it read or wrote follows the
  // commits of other connections while the store is free: once the store's
  // data version has changed, each known key is read again, without
  // waiting on the window's thread (held against readers: looked at again
  // at the next call). Every plain write (Set, SetBinary, Remove, outside
  // a transaction) of a table that keeps busy writes is made against what
  // the key is known to hold: one another process has written since keeps
  // that newer value, said once a key ("... \"ChartScale\" was written by
  // another process since this program read it: its value is kept, this
  // program's is not written"), and the write gives true. A kept write is
  // measured against what the key held when it was made. The engine's
  // housekeeping calls it.
  void FollowOthersWrites();
  // A key whose value in the store is another process's, not the one this
  // program last read or wrote: another process wrote it while the store
  // was free (found by FollowOthersWrites), or a write of this program gave
  // way to it (mineDropped: a kept write dropped at its replay, or a plain
  // write not made because the key held a newer value).
  struct OthersValue {
    std::string key;
    bool mineDropped = false;
  };
  // Returns, once each, the keys whose value another process wrote since
  // the last call, in key order (a table that keeps busy writes only): what
  // the running program holds of them is to be read again.
  std::vector<OthersValue> TakeOthersValues();
  // WriteKept, then forgets what is still kept, naming its keys and why in
  // one log line: those changes are not stored.
  void WriteKeptOrSayLost(int waitMs);

  // Returns the whole number the text holds: an optional sign and decimal
  // digits, nothing before or after them, within 32 bits. Any other text
  // ("6801abc", "6801.9", " 6801", "") reads as 0 with kNotANumber, so that
  // a hand-edited or damaged value is refused rather than taken in part.
  int32_t GetInt(std::string_view key, KvRead* read = nullptr) const;
  // Typed reads: the leading number of the text (leading white space skipped,
  // 0 when there is none), whatever the process locale.
  float GetFloat(std::string_view key, KvRead* read = nullptr) const;
  double GetDouble(std::string_view key, KvRead* read = nullptr) const;
  // True only for the exact text "1".
  bool GetBool(std::string_view key, KvRead* read = nullptr) const;
  // Stored as fixed-point text with six decimals ("0.500000").
  bool SetFloat(std::string_view key, float value);
  bool SetDouble(std::string_view key, double value);
  bool SetBool(std::string_view key, bool value);

  // Appends the value's bytes to `out`; returns how many (0 when missing or
  // empty, -1 when the read failed; `out` is left as it was then).
  int32_t GetBinary(std::string_view key, std::vector<uint8_t>& out) const;
  // GetBinary of a value that may hold at most maxBytes: a larger one is not
  // read at all (its length is asked first) and gives kValueTooLarge, `out`
  // as it was.
  static constexpr int32_t kValueTooLarge = -2;
  int32_t GetBinary(std::string_view key, std::vector<uint8_t>& out, size_t maxBytes) const;
  // Returns how many bytes the key's value holds, without reading it; 0 for
  // NULL, -1 when there is no row or the read failed.
  int64_t ValueBytes(std::string_view key) const;
  // Moves the key's value out of the table into a new file at `path` (written
  // in pieces, so a value of any size takes little memory) and deletes the
  // key. False, with `why`, when the value cannot be read, the file cannot be
  // written or the key deleted; the key keeps its value then.
  bool MoveValueToFile(std::string_view key, const std::string& path, std::string& why);
  // Sets a damaged value aside: moves it into a file beside the store,
  // AsideName(<store file> + "." + key, "damaged"), and logs a line naming
  // `what`, the key, the store, the damage and that file. Returns the file's
  // name; empty, logged too, when it cannot be moved (the key keeps its
  // value then). A value refused for another reason than damage says so with
  // its verdict ("too large": "... was too large (...)", set aside as
  // "....too-large-...").
  std::string SetValueAside(std::string_view key, std::string_view what, std::string_view damage,
                            std::string_view verdict = "damaged");
  // Stores bytes as a BLOB (kept as Set's values are). REQUIRES: data not
  // null and size > 0.
  bool SetBinary(std::string_view key, const void* data, size_t size);
  // Returns the value's bytes in a new shared buffer; empty pointer when the
  // key is missing or its value is empty.
  std::shared_ptr<FixedBuffer> GetBuffer(std::string_view key) const;

  // Deletes the key; true also when it had no row (kept as Set's values are).
  bool Remove(std::string_view key);
  // Deletes the `limit` smallest keys starting with `prefix` (0 = all of them).
  // Matching follows SQL LIKE: ASCII case is ignored and '%' or '_' inside the
  // prefix act as wildcards. An empty prefix matches every key.
  bool RemoveByPrefix(std::string_view prefix, uint32_t limit);
  // Returns the row count; -1 when closed or on failure.
  int64_t Count() const;
  // Returns whether the query ran; `hasValue` tells whether the key holds a
  // non-NULL value.
  bool Contains(std::string_view key, bool& hasValue) const;

  // Id sets: sorted sets of 64-bit ids stored in their varint encoding.
  bool AddToIdSet(std::string_view key, int64_t id);
  // False when the set cannot be read or lacks the id; the key is deleted when
  // its last id goes.
  bool RemoveFromIdSet(std::string_view key, int64_t id);
  // Adds the stored ids to `ids`; false when missing or undecodable.
  bool GetIdSet(std::string_view key, std::set<int64_t>& ids) const;

  // Adds the keys starting with `prefix` in key order, at most `limit` of them
  // (0 = no limit).
  bool KeysWithPrefix(std::string_view prefix, std::set<std::string>& keys, uint32_t limit) const;
  // Puts the id sets of keys starting with `prefix` into `sets` in key order,
  // stopping once `limit` ids are gathered (0 = no limit); the set that reaches
  // the limit keeps only its smallest ids.
  bool IdSetsWithPrefix(std::string_view prefix, std::map<std::string, std::set<int64_t>>& sets, uint32_t limit) const;

  // Calls `visit` with every row whose key and value are not empty, in the
  // database's order; false when closed, `visit` is empty or the rows could
  // not all be read (a damaged file: the rows before the damage were visited).
  bool ForEach(const std::function<void(const std::string& key, std::shared_ptr<FixedBuffer> value)>& visit) const;

 private:
  // What a key holds in the file, by its digest: compared, never shown.
  struct RowPrint {
    enum class State : uint8_t { kUnknown, kAbsent, kNull, kText, kBlob };
    State state = State::kUnknown;
    uint64_t digest = 0;  // of a text's or a blob's bytes
    bool operator==(const RowPrint&) const = default;
  };
  // A write of one key, as it is kept until the store is free, and what the
  // key held when it was first kept.
  struct KeptValue {
    enum class Kind : uint8_t { kText, kBlob, kRemoved };
    Kind kind = Kind::kText;
    std::string bytes;
    RowPrint before;
  };
  struct KeptWrites;
  // Whether the calling thread's plain writes are kept for the writer.
  bool KeepsBehindHere() const;
  // Wakes the writer to write what is kept now.
  void NudgeWriter();
  // The writer thread's loop over the kept writes, on its own connection.
  static void WriteBehind(KeptWrites& kept, std::string path, std::string table);

  // Makes the write of one key now (the bytes of a text or a blob; none to
  // remove it); SQLite's result code, SQLITE_DONE when it is made.
  int WriteNow(std::string_view key, KeptValue::Kind kind, std::string_view bytes);
  // Makes the write now, or keeps a copy of it (KeepBusyWrites); true when
  // either, and when another process's newer value stays in its place.
  bool Write(std::string_view key, KeptValue::Kind kind, std::string_view bytes);
  // What the key must hold for a write of this process to be made: what it
  // held when its kept write was made, else what this process last read or
  // wrote of it; nothing when neither is known (the write is made
  // whatever the key holds).
  std::optional<RowPrint> Expected(std::string_view key) const;
  // In one write transaction: reads what the key holds (found) and writes
  // the value when that is `expected` (or the value already); else writes
  // nothing and gives kAnotherWroteIt. SQLite's code otherwise.
  int CompareAndWriteNow(std::string_view key, const KeptValue& value, const RowPrint& expected, RowPrint& found);
  // The key holds `found`, another process's newer value: it stays, and is
  // what this process knows of the key from now on; said once a key.
  void AnotherWrote(std::string_view key, const RowPrint& found);
  // The key's kept write, when one is kept.
  std::optional<KeptValue> KeptFor(std::string_view key) const;
  // What the key holds in the file now, read without waiting; kUnknown when
  // it cannot be read.
  RowPrint PrintNow(std::string_view key) const;
  // What a statement's column holds, and what a kept write would leave.
  static RowPrint PrintOf(sqlite3_stmt* st, int column);
  static RowPrint PrintOf(const KeptValue& value);
  // Reads what the key holds into print; SQLite's result code (SQLITE_ROW
  // when found or absent).
  int ReadPrint(std::string_view key, RowPrint& print) const;
  // Reads what each key holds, in one read transaction; false when one
  // could not be read (the store held against readers).
  bool ReadPrints(const std::vector<std::string>& keys, std::map<std::string, RowPrint, std::less<>>& prints);
  // Notes what this process last read or wrote for the key (tables that
  // keep busy writes only).
  void Noted(std::string_view key, const RowPrint& print) const;
  // Whether statements of the calling thread are not to wait
  // (NeverWaitOnThisThread).
  bool ReadsWaitNot() const;

  // Where a key's value lies and what it is, from the row's header alone.
  struct ValueRow {
    int64_t rowid = 0;
    bool text = false;
    bool blob = false;
    int64_t bytes = 0;  // of a number's text; 0 for a text, a blob or NULL
  };

  bool CreateTable(SqliteBase& db, const std::string& table) const;
  // How a store missing at path was made.
  enum class NewStore {
    kPlaced,           // made whole beside it and put in its place
    kPlacedByAnother,  // another process put one there first: that one is used
    kNotPlaceable,     // the file system neither links nor renames without replacing
    kFailed,           // it cannot be made there: why says so
  };
  NewStore MakeStoreWhole(const std::string& path, const std::string& table, std::string& why) const;
  // False when closed, the key is empty or has no row, or the read failed.
  bool FindValueRow(std::string_view key, ValueRow& row) const;
  // Writes the row's value to the open file; false with why.
  bool CopyValue(const ValueRow& row, int fd, std::string& why) const;

  std::string table_;                     // empty while closed
  std::shared_ptr<SqliteBase> database_;  // null while closed
  std::shared_ptr<KeptWrites> kept_;      // null unless KeepBusyWrites ran
};

// The process-wide settings store. Closed until OpenSettingsStore runs.
// REQUIRES: used on the UI thread.
KvTable& SettingsStore();

// How opening the settings store went. `note` is a sentence for the user,
// empty when there is nothing to say: why the store could not be opened, or
// that a damaged or empty settings file was set aside and replaced.
struct SettingsOpenResult {
  bool opened = false;
  std::string note;
  bool held = false;  // not opened: another process holds the store (busy)
};

// Opens the settings store on ".velmar.cfg" in the configuration folder with
// the table "config". A file that fails SQLite's quick check (or is no
// database at all) is renamed ".velmar.cfg.damaged-YYYYMMDD-HHMMSS" beside it,
// one of zero bytes ".velmar.cfg.empty-YYYYMMDD-HHMMSS", never deleted, and a
// new store is made in its place; the note says so. A store that cannot be
// written is not opened. The store keeps the writes another process holds
// off (KeepBusyWrites: the engine's housekeeping writes them), and a wait
// on it that passes a second, at the start too, is said (SayLongWaitsOn).
SettingsOpenResult OpenSettingsStore();
// The same on a settings file given by its path (the engine keeps it in its
// application folder).
SettingsOpenResult OpenSettingsStoreAt(const std::string& path);
// The same on the program's own store, ".velmar.cfg" in the application
// folder (AppFolder), which the tools that share the program's settings open.
SettingsOpenResult OpenAppSettingsStore();

// Closes the settings store (engine shutdown), after its kept writes are
// written, waiting for the store a few seconds at most; those that still
// cannot be are named in the log (WriteKeptOrSayLost).
void CloseSettingsStore();

}  // namespace Velmar
