// Arbitrary rows in the user-tool file (EBLs and range rings) and in the
// cloud's notice and correction list files, each cell any SQLite value (none,
// integer, real, text or bytes), loaded by their stores: loading must keep
// what fits and never crash, whatever the columns hold.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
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

// Empties the table and fills it with up to eight rows from the input.
void FillTable(sqlite3* db, const char* table, const std::vector<const char*>& columns, Bytes& in) {
  if (sqlite3_exec(db, (std::string("DELETE FROM \"") + table + "\"").c_str(), nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    std::abort();
  }
  std::string sql = std::string("INSERT INTO \"") + table + "\"(";
  std::string values;
  for (size_t i = 0; i < columns.size(); ++i) {
    sql += (i ? ",\"" : "\"") + std::string(columns[i]) + "\"";
    values += i ? ",?" : "?";
  }
  sql += ") VALUES(" + values + ")";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) std::abort();
  const int rows = in.Take<uint8_t>() % 9;
  for (int r = 0; r < rows; ++r) {
    sqlite3_reset(st);
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!BindAny(st, int(i) + 1, in)) std::abort();
    }
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
  }
  sqlite3_finalize(st);
}

void Fill(const std::string& path, const std::vector<std::pair<const char*, std::vector<const char*>>>& tables,
          Bytes& in) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  for (const auto& table : tables) FillTable(db, table.first, table.second, in);
  sqlite3_close(db);
}

struct Files {
  Files() : folder(Velmar::fuzzing::FuzzHome() + "/"), rings(folder), lines(folder, rings) {
    if (!lines.Open(true)) std::abort();
    for (const std::string& list : {notices, corrections}) {
      Velmar::ListFile file;
      if (!file.Create(list)) std::abort();
    }
  }
  std::string folder;
  std::string notices = folder + "announce.lst";
  std::string corrections = folder + "correct.lst";
  Velmar::FRMs rings;
  Velmar::EBLs lines;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Files files;
  Bytes in{data, size};
  Fill(files.lines.FilePath(),
       {{"EBL", {"Distance", "Azi", "GEOM", "Reserved1", "Reserved2"}},
        {"FRM", {"Radius", "Center", "Count", "Reserved1", "Reserved2"}}},
       in);
  const std::vector<const char*> listColumns = {"OrderNumber", "Name", "PRIM",      "GEOM",
                                                "Last",        "Json", "Reserved1", "Reserved2"};
  Fill(files.notices, {{Velmar::kListTableName, listColumns}}, in);
  Fill(files.corrections, {{Velmar::kListTableName, listColumns}}, in);

  files.lines.Load();
  files.rings.Load();
  static Velmar::NoticeStore notices;
  notices.Load(files.notices);
  static Velmar::CorrectionStore corrections;
  corrections.Load(files.corrections);
  {
    Velmar::MutexLock lock(corrections.mutex);
    for (const auto& c : corrections.corrections) {
      if (c->label != nullptr && c->kind != 1) std::abort();
    }
  }
  return 0;
}
