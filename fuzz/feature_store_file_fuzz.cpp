// Builds a hostile feature store from the input and reads it as a delivered
// file: up to four tables, each with a registry row (name, type, count,
// FIELDS and STYLE bytes taken from the input), its table and box index, and
// up to eight rows of geometry bytes, boxes and attribute values; optionally
// a meta row with coverage bytes. DataSource::Open must accept or refuse it
// cleanly, and every table must read through the cursor without a fault.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/data_source.h"
#include "core/feature_cursor.h"
#include "core/feature_geometry.h"
#include "core/feature_table.h"
#include "core/field_list.h"
#include "fuzz/fuzz_home.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes values off the front of the input; zeros once it runs out.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint8_t Byte() { return n_ > 0 ? (--n_, *p_++) : 0; }
  int32_t I32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return static_cast<int32_t>(v);
  }
  Bytes Blob(size_t most) {
    const size_t len = std::min<size_t>(Byte() % (most + 1), n_);
    Bytes b(p_, p_ + len);
    p_ += len;
    n_ -= len;
    return b;
  }
  std::string Text(size_t most) {
    const Bytes b = Blob(most);
    return std::string(b.begin(), b.end());
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

bool Run(sqlite3* db, const std::string& sql, const std::vector<Bytes>& blobs) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return false;
  }
  for (size_t i = 0; i < blobs.size(); ++i) {
    sqlite3_bind_blob(st, static_cast<int>(i + 1), blobs[i].data(), static_cast<int>(blobs[i].size()),
                      SQLITE_TRANSIENT);
  }
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

// A registry row; the name is bound as text so that it may hold anything.
void AddRegistryRow(sqlite3* db, const std::string& name, int type, int32_t count, const Bytes& fields,
                    const Bytes& style, const Bytes& reserved) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO VELMAR_REGISTRY VALUES(NULL,0,0,0,0,?,?,?,?,?,0,0,0,NULL,?)", -1, &st,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return;
  }
  sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(st, 2, type);
  sqlite3_bind_int(st, 3, count);
  if (!fields.empty()) sqlite3_bind_blob(st, 4, fields.data(), static_cast<int>(fields.size()), SQLITE_TRANSIENT);
  if (!style.empty()) sqlite3_bind_blob(st, 5, style.data(), static_cast<int>(style.size()), SQLITE_TRANSIENT);
  if (!reserved.empty()) {
    sqlite3_bind_blob(st, 6, reserved.data(), static_cast<int>(reserved.size()), SQLITE_TRANSIENT);
  }
  sqlite3_step(st);
  sqlite3_finalize(st);
}

// The FIELDS blob: a well-formed schema of A (integer) and B (text) most of
// the time, or the input's own bytes.
Bytes FieldsBlob(Input& in) {
  if (in.Byte() % 4 != 0) return in.Blob(64);
  Velmar::FieldList list;
  list.Add("A", 1);
  list.Add("B", 4);
  Bytes blob;
  Velmar::BuildFieldsBlob(list, blob);
  return blob;
}

void AddTable(sqlite3* db, Input& in, int index) {
  static const int kTypes[] = {1, 2, 3, 100, 101};
  const uint8_t pick = in.Byte();
  const int type = pick < 250 ? kTypes[pick % 5] : pick;
  const std::string table = "T" + std::to_string(index);
  const bool geometry = Velmar::IsGeometryTableType(static_cast<uint8_t>(type));
  std::string sql = "CREATE TABLE " + table + "(VELMAR_ID INTEGER PRIMARY KEY";
  if (geometry && type != 1) sql += ",VELMAR_GE BLOB";
  Run(db, sql + ",A INTEGER,B TEXT)", {});
  if (geometry) {
    Run(db,
        "CREATE VIRTUAL TABLE " + table + "_RTREE USING rtree_i32(VELMAR_RD,VELMAR_X1,VELMAR_X2,VELMAR_Y1,VELMAR_Y2)",
        {});
  }
  // The registry name usually matches the table; now and then it is the
  // input's own text (empty, repeated, with a zero byte ...).
  const std::string name = in.Byte() % 4 != 0 ? table : in.Text(12);
  const int32_t count = in.I32();
  const Bytes fields = FieldsBlob(in);
  const Bytes style = in.Blob(48);
  AddRegistryRow(db, name, type, count, fields, style, {});

  const int rows = in.Byte() % 9;
  for (int r = 1; r <= rows; ++r) {
    const std::string id = std::to_string(r);
    const std::string a = std::to_string(in.I32());
    if (geometry && type != 1) {
      Run(db, "INSERT INTO " + table + " VALUES(" + id + ",?," + a + ",?)", {in.Blob(96), in.Blob(8)});
    } else {
      Run(db, "INSERT INTO " + table + " VALUES(" + id + "," + a + ",?)", {in.Blob(8)});
    }
    if (geometry) {
      Run(db,
          "INSERT INTO " + table + "_RTREE VALUES(" + id + "," + std::to_string(in.I32()) + "," +
              std::to_string(in.I32()) + "," + std::to_string(in.I32()) + "," + std::to_string(in.I32()) + ")",
          {});
    }
  }
}

// Builds the store at path from the input; false when it cannot be made.
bool BuildStore(const std::string& path, Input& in) {
  {
    Velmar::DataSource fresh;
    if (!fresh.Create(path)) return false;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  // Nothing here needs to survive a crash: skip the syncs that would make
  // each input cost a disk flush.
  Run(db, "PRAGMA synchronous=OFF", {});
  Run(db, "PRAGMA journal_mode=MEMORY", {});
  Run(db, "BEGIN", {});
  const int tables = 1 + in.Byte() % 4;
  for (int t = 0; t < tables; ++t) AddTable(db, in, t);
  if (in.Byte() % 2 == 0) AddRegistryRow(db, "VELMAR_META", 0, 0, {}, {}, in.Blob(96));
  Run(db, "COMMIT", {});
  sqlite3_close(db);
  return true;
}

void ReadRows(Velmar::FeatureTable& table, const Velmar::FeatureFilter& filter) {
  Velmar::FeatureCursor cursor;
  const Velmar::FieldList* columns = table.Fields();
  const bool boxes = Velmar::IsGeometryTableType(table.type);
  if (!table.Query(filter, cursor, columns, true, boxes)) return;
  for (int n = 0; n < 64 && cursor.Next(); ++n) {
    volatile int64_t touch = cursor.Id();
    Velmar::RectI box;
    if (cursor.GetBounds(box)) touch = touch + box.left;
    Velmar::IntPoint point;
    if (cursor.GetPoint(point)) touch = touch + point.x;
    Velmar::FeatureGeometry view;
    if (cursor.GetGeometry(view)) {
      for (int32_t i = 0; i < view.pointCount; ++i) touch = touch + view.points[i].x + view.points[i].y;
      for (int32_t i = 0; i < view.partCount; ++i) touch = touch + view.partSizes[i];
    }
    if (columns != nullptr) {
      for (int32_t c = 0; c < columns->size(); ++c) touch = touch + static_cast<int64_t>(cursor.GetTextAt(c).size());
    }
    touch = touch + cursor.GetInt("A") + static_cast<int64_t>(cursor.GetText("B").size());
  }
}

void ReadStore(const std::string& path, Input& in) {
  Velmar::DataSource store;
  if (!store.Open(path)) return;
  for (const auto& table : store.tables()) {
    std::vector<uint8_t> style;
    table->ReadStyle(style);
    table->RefreshStats();
    Velmar::FeatureFilter all;
    ReadRows(*table, all);
    Velmar::FeatureFilter boxed;
    boxed.mode = Velmar::FeatureFilter::kBox;
    boxed.box = {in.I32(), in.I32(), in.I32(), in.I32()};
    ReadRows(*table, boxed);
    Velmar::FeatureFilter hit;
    hit.mode = Velmar::FeatureFilter::kHit;
    hit.hitPoint = {in.I32(), in.I32()};
    hit.tolerance = in.Byte();
    ReadRows(*table, hit);
  }
  store.LoadCoverage();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // In the run's own folder, memory-backed where there is one: a file is
  // made per input.
  static const std::string path = Velmar::fuzzing::FuzzHome() + "/store.db";
  Input in(data, size);
  if (BuildStore(path, in)) ReadStore(path, in);
  std::remove(path.c_str());
  std::remove((path + "-journal").c_str());
  return 0;
}
