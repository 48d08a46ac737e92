/*
 * Turns rows of the mark file into marks in memory and carries each change to both places. Loading
 * rebuilds the list and its id index from the rows, part of each mark coming from JSON text and
 * part from columns. Insert, Update and Delete each build two closures, one that changes memory
 * and one that writes the table, and hand both to ListWrites, so neither may assume that the other
 * has run. Ids handed out earlier pass through movedIds_ wherever a mark or row is looked up.
 */
#include "nav/user_mark.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/engine_state.h"
#include "core/feature_cursor.h"
#include "core/feature_geometry.h"
#include "core/feature_table.h"
#include "core/file_util.h"
#include "core/home.h"
#include "core/list_writer.h"
#include "core/server_address.h"
#include "core/planar.h"
#include "core/time_util.h"
#include "nav/list_file.h"

namespace Velmar {

namespace {

using Json = nlohmann::json;

// A missing field gives false, which ends the && chains of the callers before they commit.
bool SetTextField(FeatureTable& table, const char* field, std::string_view text) {
  int32_t at = -1;
  return table.FieldIndex(field, at) && table.SetText(at, text);
}

bool SetIntField(FeatureTable& table, const char* field, int32_t value) {
  int32_t at = -1;
  return table.FieldIndex(field, at) && table.SetInt(at, value);
}

bool SetBlobField(FeatureTable& table, const char* field, const std::vector<uint8_t>& bytes) {
  int32_t at = -1;
  return table.FieldIndex(field, at) && table.SetBlob(at, bytes);
}

std::vector<uint8_t> PointsBlob(const std::vector<IntPoint>& points) {
  std::vector<uint8_t> blob;
  blob.reserve(points.size() * 8);
  for (const IntPoint& p : points) AppendListPoint(blob, p);
  return blob;
}

// Reads one row into a mark; null when its "Json" is empty or malformed.
std::unique_ptr<UserMark> ReadRow(const FeatureCursor& cursor, const FieldList& fields) {
  auto mark = std::make_unique<UserMark>();
  if (!ReadUserMarkJson(cursor.GetText("Json"), *mark)) return nullptr;
  mark->id = cursor.Id();
  mark->kind = static_cast<uint8_t>(cursor.GetInt("PRIM"));
  mark->name = cursor.GetText("Name");
  mark->last = cursor.GetInt64At(fields.IndexOf("Last"));
  mark->points = DecodeListPoints(cursor.GetBlobAt(fields.IndexOf("GEOM")));
  // The column wins over the JSON's "rad" for a circle, because Update rewrites Reserved1 and
  // leaves the JSON as Insert wrote it.
  if (mark->kind == 4) mark->radius = cursor.GetDoubleAt(fields.IndexOf("Reserved1"));
  mark->bounds = PointsBounds(mark->points);
  return mark;
}

}  // namespace

std::string UserMarkJson(const UserMark& mark) {
  const Json value = {{"active", mark.active},     {"centertX", mark.centreX},     {"centertY", mark.centreY},
                      {"markName", mark.markName}, {"markType", mark.markType},    {"minScale", mark.minScale},
                      {"rad", mark.radius},        {"toDistance", mark.toDistance}};
  // The replace handler puts U+FFFD in place of invalid UTF-8 in a label; the default handler
  // would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool ReadUserMarkJson(std::string_view text, UserMark& mark) {
  if (text.empty()) return false;
  // With exceptions turned off, malformed text comes back as a discarded value, tested before mark
  // is touched.
  const Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return false;
  // Text that parses but is no object, such as [] or 5, finds no member: the call still succeeds
  // and the defaults below apply. A missing or mistyped markName keeps the value mark already had,
  // while the other fields are reset.
  auto member = [&](const char* key) -> const Json* {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  };
  const Json* v = member("markName");
  if (v != nullptr && v->is_string()) mark.markName = v->get<std::string>();
  v = member("markType");
  mark.markType = v != nullptr && v->is_number_integer() ? static_cast<int32_t>(v->get<int64_t>()) : -1;
  v = member("toDistance");
  mark.toDistance = v != nullptr && v->is_number() ? v->get<double>() : 500.0;
  v = member("minScale");
  mark.minScale = v != nullptr && v->is_number_integer() ? static_cast<uint32_t>(v->get<int64_t>()) : 0;
  v = member("active");
  mark.active = v != nullptr && v->is_boolean() && v->get<bool>();
  v = member("rad");
  mark.radius = v != nullptr && v->is_number() ? v->get<double>() : 0.0;
  return true;
}

bool HitTestShape(const UserMark& mark, double tolerance, IntPoint p) {
  if (mark.points.empty() || mark.kind < 1 || mark.kind > 3) return false;
  if (mark.kind != 1 && mark.points.size() < 2) return false;
  FeatureGeometry g;
  g.kind = mark.kind == 1   ? FeatureGeometry::kPoints
           : mark.kind == 2 ? FeatureGeometry::kLines
                            : FeatureGeometry::kAreas;
  g.pointCount = static_cast<int32_t>(mark.points.size());
  // The geometry borrows the mark's own points, so they must not change until the test returns.
  g.points = mark.points.data();
  return g.HitTest(tolerance, p);
}

UserMarkStore::UserMarkStore(std::string folder)
    : folder_(folder.empty() ? InAppFolder("userdb/") : std::move(folder)) {}

UserMarkStore::~UserMarkStore() = default;

bool UserMarkStore::open() const {
  MutexLock lock(mutex);
  return open_;
}

bool UserMarkStore::Open(bool create) {
  if (open()) return true;
  if (create) {
    bool made = false;
    if (!ListFile::Ready(FilePath(), &made)) return false;
    // A new file is empty: the first load can wait for the first use.
    if (made) return true;
  }
  Load();
  return open();
}

void UserMarkStore::Insert(const UserMark& mark, const std::string& style, int32_t& id) {
  // A store left unloaded over a new file loads first: a later load would
  // drop a mark whose row is still on its way to the file.
  if (!open()) Load();
  const std::string file = FilePath();
  if (file.empty() || !open()) return;
  const int64_t now = NowSeconds();
  // The id is picked here, above every id the store knows of, so that the
  // window has it at once; the file's row takes it, or a free one.
  auto row = std::make_shared<int32_t>(0);
  {
    // Only the read needs the lock here; highestId_ itself advances when the mark enters memory or
    // its row moves. Both closures share row, so whichever runs second sees the id the first one
    // settled on.
    MutexLock lock(mutex);
    *row = highestId_ + 1;
  }
  auto stored = std::make_shared<UserMark>();
  stored->kind = mark.kind;
  stored->name = style;
  stored->markType = mark.markType;
  stored->markName = mark.markName;
  stored->toDistance = mark.toDistance;
  stored->active = mark.active;
  stored->last = now;
  // This closure captures locals and the caller's id by reference, so it has to run before Insert
  // returns.
  const auto inMemory = [&] {
    RunWithRenderPaused([&] {
      auto copy = std::make_unique<UserMark>(*stored);
      MutexLock lock(mutex);
      copy->id = *row;
      highestId_ = std::max(highestId_, *row);
      // The index holds plain pointers into marks. They survive growth of the vector because each
      // mark is a separate allocation.
      byId[*row] = copy.get();
      marks.push_back(std::move(copy));
      id = *row;
    });
  };
  // Everything is captured by value, since the writer thread may run this after Insert has
  // returned.
  const auto work = [this, row, style, json = UserMarkJson(mark), kind = mark.kind, now](DataSource& list,
                                                                                         FeatureTable& table) {
    const int32_t free = FreeRowId(list, table, *row);
    const bool set = free > 0 && table.BeginInsertAs(free) && SetTextField(table, "Name", style) &&
                     SetTextField(table, "Json", json) && SetIntField(table, "PRIM", kind) &&
                     table.SetInt64ByName("Last", now);
    if (!set || table.Commit() != free) return false;
    MutexLock lock(mutex);
    // With highestId_ at 7 the mark asks for row 8; if the file gives 9 instead, movedIds_ maps 8
    // to 9 and the next new mark asks for 10.
    if (free != *row) MoveRow(*row, free);
    *row = free;
    return true;
  };
  ListWrites().Change(file, mark.markName.empty() ? "a new mark" : "the new mark " + QuotedNameForLog(mark.markName),
                      inMemory, [file, work] { return WriteListTable(file, "", work); });
}

void UserMarkStore::MoveRow(int32_t from, int32_t to) {
  highestId_ = std::max(highestId_, to);
  movedIds_[from] = to;
  const auto it = byId.find(from);
  // When the file is written before memory, the mark is not indexed yet; the mapping is recorded
  // all the same, and the mark then enters under its final id.
  if (it == byId.end()) return;
  UserMark* mark = it->second;
  byId.erase(it);
  mark->id = to;
  byId[to] = mark;
}

int32_t UserMarkStore::RowOf(int32_t id) const {
  MutexLock lock(mutex);
  return MovedRowId(movedIds_, id);
}

bool UserMarkStore::Update(double radius, int32_t id, const std::vector<IntPoint>& points) {
  if (!open()) Load();
  if (!open()) return false;
  const std::string file = FilePath();
  bool circle = false;
  {
    MutexLock lock(mutex);
    const auto it = byId.find(MovedRowId(movedIds_, id));
    if (it == byId.end()) return false;
    // Remembered here so that the file write need not look at the mark in memory.
    circle = it->second->kind == 4;
  }
  const int64_t now = NowSeconds();
  const auto inMemory = [&] {
    RunWithRenderPaused([&] {
      MutexLock lock(mutex);
      // The lock was released after the first check, so the mark is looked up again and may be
      // gone.
      const auto it = byId.find(MovedRowId(movedIds_, id));
      if (it == byId.end()) return;
      UserMark& mark = *it->second;
      mark.last = now;
      mark.points = points;
      mark.bounds = PointsBounds(points);
      if (mark.kind == 4) mark.radius = radius;
    });
  };
  const auto work = [this, id, now, circle, blob = PointsBlob(points), radius](DataSource&, FeatureTable& table) {
    // The row is resolved at writing time, not when the change is queued: an insert still waiting
    // ahead of it may move the mark to another row.
    const int32_t row = RowOf(id);
    bool set = table.BeginUpdate(row) && table.SetInt64ByName("Last", now) && SetBlobField(table, "GEOM", blob);
    if (set && circle) set = SetTextField(table, "Reserved1", StoredDoubleText(radius));
    return set && table.Commit() == row;
  };
  return ListWrites().Change(file, "the mark " + std::to_string(id) + " as moved", inMemory,
                             [file, work] { return WriteListTable(file, "", work); });
}

bool UserMarkStore::Delete(const std::set<int32_t>& ids) {
  const std::string file = FilePath();
  {
    // All ids are checked before anything changes, so one unknown id refuses the whole set. Unlike
    // Insert and Update, this does not load the store first, and an unloaded store knows no ids.
    MutexLock lock(mutex);
    for (const int32_t id : ids) {
      if (file.empty() || byId.count(MovedRowId(movedIds_, id)) == 0) return false;
    }
  }
  const auto inMemory = [&] {
    RunWithRenderPaused([&] {
      MutexLock lock(mutex);
      for (const int32_t id : ids) {
        const auto it = byId.find(MovedRowId(movedIds_, id));
        if (it == byId.end()) continue;
        const UserMark* mark = it->second;
        byId.erase(it);
        // The index entry goes first, as this frees the mark; the pointer is merely compared,
        // never followed.
        std::erase_if(marks, [&](const auto& m) { return m.get() == mark; });
      }
    });
  };
  const auto work = [this, ids](DataSource&, FeatureTable& table) {
    for (const int32_t id : ids) {
      if (!table.Delete(RowOf(id))) return false;
    }
    return true;
  };
  std::string named;
  for (const int32_t id : ids) named += (named.empty() ? "" : ", ") + std::to_string(id);
  return ListWrites().Change(file, "the deletion of the mark" + std::string(ids.size() > 1 ? "s " : " ") + named,
                             inMemory, [file, work] { return WriteListTable(file, "", work); });
}

void UserMarkStore::Load() {
  // Rendering is paused before the mutex is taken, the same order as in the in-memory changes.
  // LoadFile locks the mutex itself, so callers must not hold it.
  RunWithRenderPaused([&] { LoadFile(); });
}

void UserMarkStore::LoadFile() {
  MutexLock lock(mutex);
  // Everything is reset before the file is opened, so a failed open cannot leave old marks behind.
  // Dropping movedIds_ means that ids from before a move are no longer translated after a load.
  byId.clear();
  marks.clear();
  open_ = false;
  highestId_ = 0;
  movedIds_.clear();
  ListFile list;
  FeatureCursor cursor;
  if (!list.Open(FilePath()) || !list.QueryAll(cursor)) return;
  const FieldList& fields = *list.table()->Fields();
  while (cursor.Next()) {
    // New marks take ids above every row's, a skipped one's too.
    highestId_ = std::max(highestId_, cursor.Id());
    std::unique_ptr<UserMark> mark = ReadRow(cursor, fields);
    if (mark == nullptr) continue;
    byId[mark->id] = mark.get();
    marks.push_back(std::move(mark));
  }
  open_ = true;
}

// Since open_ becomes false, the next Insert or Update reads the file again.
void UserMarkStore::Clear() {
  MutexLock lock(mutex);
  byId.clear();
  marks.clear();
  open_ = false;
}

UserMarkStore& UserMarks() {
  // Constructed on the first call, which C++ makes safe when several threads arrive at once.
  static UserMarkStore store;
  return store;
}

}  // namespace Velmar
