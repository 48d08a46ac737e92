// Arbitrary rows in the user-tool file (EBLs and range rings) and in the
// cloud's notice and correction list files, each cell any SQLite value (none,
// integer, real, text or bytes), loaded by their stores: loading must keep
// what fits and never crash, whatever the columns hold.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/mutex.h"
#include "fuzz/fuzz_bytes.h"
#include "fuzz/fuzz_home.h"
#include "nav/correction_store.h"
#include "nav/ebl_store.h"
#include "nav/list_file.h"
#include "nav/notice_store.h"
#include "nav/range_ring_store.h"

namespace {

using Velmar::fuzzing::Bytes;

// Binds one value of a type the input picks.
bool BindAny(sqlite3_stmt* st, int at, Bytes& in) {
  switch (in.Take<uint8_t>() % 5) {
    case 0: return sqlite3_bind_null(st, at) == SQLITE_OK;
    case 1: return sqlite3_bind_int64(st, at, in.Take<int64_t>()) == SQLITE_OK;
    case 2: return sqlite3_bind_double(st, at, in.Take<double>()) == SQLITE_OK;
    case 3: {
      const std::string text = in.Text(48);
      return sqlite3_bind_text(st, at, text.data(), int(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    default: {
      const std::string bytes = in.Text(48);
      return sqlite3_bind_blob(st, at, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
  }
}

// One table of a file: statements that empty it and add a row.
struct Table {
  sqlite3_stmt* empty = nullptr;
  sqlite3_stmt* insert = nullptr;
  size_t columns = 0;
};

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) std::abort();
  return st;
}

void Run(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// A connection to one of the files, kept for the whole run. Its writes need
// not survive a crash of the machine, so they skip the journal file and the
// syncs; the stores under test open the file on connections of their own.
class Filler {
 public:
  Filler(const std::string& path, const std::vector<std::pair<const char*, std::vector<const char*>>>& tables) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    Run(db_, "PRAGMA journal_mode=MEMORY");
    Run(db_, "PRAGMA synchronous=OFF");
    for (const auto& [name, columns] : tables) {
      std::string sql = std::string("INSERT INTO \"") + name + "\"(";
      std::string values;
      for (size_t i = 0; i < columns.size(); ++i) {
        sql += (i ? ",\"" : "\"") + std::string(columns[i]) + "\"";
        values += i ? ",?" : "?";
      }
      sql += ") VALUES(" + values + ")";
      tables_.push_back({Prepare(db_, std::string("DELETE FROM \"") + name + "\""), Prepare(db_, sql), columns.size()});
    }
  }

  ~Filler() {
    for (const Table& table : tables_) {
      sqlite3_finalize(table.empty);
      sqlite3_finalize(table.insert);
    }
    sqlite3_close(db_);
  }
  Filler(const Filler&) = delete;
  Filler& operator=(const Filler&) = delete;

  // Empties every table and fills each with up to eight rows from the input,
  // in one transaction.
  void Fill(Bytes& in) {
    Run(db_, "BEGIN");
    for (const Table& table : tables_) {
      Step(table.empty);
      const int rows = in.Take<uint8_t>() % 9;
      for (int r = 0; r < rows; ++r) {
        for (size_t i = 0; i < table.columns; ++i) {
          if (!BindAny(table.insert, int(i) + 1, in)) std::abort();
        }
        Step(table.insert);
      }
    }
    Run(db_, "COMMIT");
  }

 private:
  static void Step(sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }

  sqlite3* db_ = nullptr;
  std::vector<Table> tables_;
};

const std::vector<const char*> kListColumns = {"OrderNumber", "Name", "PRIM",      "GEOM",
                                               "Last",        "Json", "Reserved1", "Reserved2"};

// Set before the first file opens. The stores' connections share the page
// cache and schema of the fillers' (SQLite's shared-cache mode), so that a
// load need not read the file and parse its schema again; and as the files
// are this process's alone, used by one thread at a time, they are opened
// without file locks, which guard nothing here. Opening, not reading the
// rows, took most of each load.
bool ShareOneUnlockedCache() {
  sqlite3_vfs* unlocked = sqlite3_vfs_find("unix-none");
  if (sqlite3_enable_shared_cache(1) != SQLITE_OK || unlocked == nullptr ||
      sqlite3_vfs_register(unlocked, 1) != SQLITE_OK) {
    std::abort();
  }
  return true;
}

struct Files {
  // Makes the three files, before the fillers open them.
  bool Make() {
    if (!lines.Open(true)) std::abort();
    for (const std::string& list : {notices, corrections}) {
      Velmar::ListFile file;
      if (!file.Create(list)) std::abort();
    }
    return true;
  }

  bool shared = ShareOneUnlockedCache();
  std::string folder = Velmar::fuzzing::FuzzHome() + "/";
  std::string notices = folder + "announce.lst";
  std::string corrections = folder + "correct.lst";
  Velmar::FRMs rings{folder};
  Velmar::EBLs lines{folder, rings};
  bool made = Make();
  Filler toolRows{lines.FilePath(),
                  {{"EBL", {"Distance", "Azi", "GEOM", "Reserved1", "Reserved2"}},
                   {"FRM", {"Radius", "Center", "Count", "Reserved1", "Reserved2"}}}};
  Filler noticeRows{notices, {{Velmar::kListTableName, kListColumns}}};
  Filler correctionRows{corrections, {{Velmar::kListTableName, kListColumns}}};
  Velmar::NoticeStore noticeStore;
  Velmar::CorrectionStore correctionStore;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Files files;
  Bytes in{data, size};
  files.toolRows.Fill(in);
  files.noticeRows.Fill(in);
  files.correctionRows.Fill(in);

  files.lines.Load();
  files.rings.Load();
  files.noticeStore.Load(files.notices);
  files.correctionStore.Load(files.corrections);
  {
    Velmar::MutexLock lock(files.correctionStore.mutex);
    for (const auto& c : files.correctionStore.corrections) {
      if (c->label != nullptr && c->kind != 1) std::abort();
    }
  }
  return 0;
}
