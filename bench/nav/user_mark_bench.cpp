// User marks: loading 10 000 marks from "usermark.lst" through the store
// against plain SQLite reading the same rows (the cost of the store over the
// bare reads).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/sql_statement.h"
#include "nav/list_file.h"
#include "nav/user_mark.h"
#include "tests/support/temp_folder.h"

namespace {

// Both benchmarks read one mark file, which Folder() builds on its first call. They call it ahead
// of their loops, so writing the file is never timed. One loads it through UserMarkStore, the
// other steps through the rows with bare SQLite and copies out the blob and texts. Each checks its
// count against kMarks, so a short read is reported as an error.
constexpr int kMarks = 10000;

// A folder with a "usermark.lst" of 10 000 marks of three points, made once
// per process and removed at its end.
struct MarkFolder {
  Velmar::testdata::TempFolder folder{"pelorin-mark-bench"};
  // Declared after folder because it reads it: members are initialised in order of declaration,
  // and both are ready before the constructor body runs.
  std::string path = folder.path() + "/";
  MarkFolder() {
    Velmar::ListFile list;
    list.Create(path + Velmar::kUserMarkFile);
    list.Exec("begin");
    Velmar::UserMark m;
    for (int i = 0; i < kMarks; ++i) {
      // Kinds run 1, 2, 3, 4 and start over: i = 3 gives 4, i = 4 gives 1.
      m.kind = static_cast<uint8_t>(1 + i % 4);
      m.markName = "Mark " + std::to_string(i);
      m.markType = i % 2;
      // Starts empty for each mark, so a blob holds just its own three points. The largest first
      // coordinate, 1300999902, still fits a signed 32-bit integer.
      std::vector<uint8_t> geom;
      for (int k = 0; k < 3; ++k)
        Velmar::AppendListPoint(geom, Velmar::IntPoint{1300000000 + i * 100 + k, 400000000 + k});
      Velmar::SqlStatement st(list.db(),
                              "INSERT INTO `Default`(Name,PRIM,GEOM,Last,Json,Reserved1) VALUES(?,?,?,?,?,?)");
      st.BindText(1, "STYLE");
      st.BindInt(2, m.kind);
      st.BindBlob(3, geom);
      st.BindInt64(4, 1700000000 + i);
      st.BindText(5, Velmar::UserMarkJson(m));
      st.BindText(6, "1500.0");
      st.RunToDone();
    }
    list.Exec("commit");
  }
};

const std::string& Folder() {
  static const MarkFolder folder;
  return folder.path;
}

void BM_LoadUserMarks(benchmark::State& state) {
  Velmar::UserMarkStore store(Folder());
  for (auto _ : state) {
    store.Load();
    // Taken after Load() and released at the end of the pass, so this thread never holds it while
    // loading.
    Velmar::MutexLock lock(store.mutex);
    if (store.marks.size() != kMarks) state.SkipWithError("marks missing");
  }
  state.SetItemsProcessed(state.iterations() * kMarks);
}
BENCHMARK(BM_LoadUserMarks)->Unit(benchmark::kMillisecond);

void BM_ReadUserMarkRowsPlainSqlite(benchmark::State& state) {
  const std::string file = Folder() + Velmar::kUserMarkFile;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT VELMAR_ID,Name,PRIM,GEOM,Last,Json,Reserved1 FROM `Default` ORDER BY OrderNumber",
                       -1, &st, nullptr);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* geom = static_cast<const uint8_t*>(sqlite3_column_blob(st, 3));
      // Copied because SQLite's pointer is good only until the next step.
      std::vector<uint8_t> points(geom, geom + sqlite3_column_bytes(st, 3));
      std::string name(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      std::string json(reinterpret_cast<const char*>(sqlite3_column_text(st, 5)));
      // The sum draws on all seven columns, so no read can be optimised away. Reserved1 was bound
      // as the text "1500.0" and is converted to a number here.
      benchmark::DoNotOptimize(sqlite3_column_int(st, 0) + sqlite3_column_int(st, 2) + sqlite3_column_int64(st, 4) +
                               sqlite3_column_double(st, 6) + points.size() + name.size() + json.size());
      ++rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    // A failed open or prepare also ends up here: stepping a null statement gives no row, so rows
    // stays 0.
    if (rows != kMarks) state.SkipWithError("rows missing");
  }
  state.SetItemsProcessed(state.iterations() * kMarks);
}
BENCHMARK(BM_ReadUserMarkRowsPlainSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
