#include "tools/enc_convert/chart_home.h"

#include <sys/stat.h>
#include <xxhash.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <sstream>
#include <utility>

#include "core/file_util.h"
#include "core/kv_table.h"
#include "core/pending_file.h"
#include "core/sqlite_base.h"
#include "core/text_util.h"
#include "net/db_batch.h"
#include "net/storage_file_list.h"
#include "net/workspace.h"
#include "s52/s57_dictionary.h"
#include "tools/enc_convert/enc_converter.h"

namespace Velmar {
namespace {

// Calls fn(line number, words) for every line that holds more than a comment.
template <typename Fn>
bool ForEachLine(const std::string& text, std::string& why, Fn fn) {
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (!w.empty() && !fn(w)) {
      why = "line " + std::to_string(number) + " is malformed: " + line;
      return false;
    }
  }
  return true;
}

bool ToInt(const std::string& s, int64_t& out) {
  char* end = nullptr;
  out = std::strtoll(s.c_str(), &end, 10);
  return !s.empty() && end == s.c_str() + s.size();
}

// The files a converted cell brings into a data folder, by name in the order
// they are written: the cell, then the three index files.
struct DataFiles {
  std::vector<uint8_t> catalog, smc, ftb;
  std::vector<std::pair<std::string, const std::vector<uint8_t>*>> list;
};

bool BuildDataFiles(const CellEntry& entry, const std::vector<uint8_t>& cell,
                    const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask, DataFiles& out,
                    std::string& why) {
  if (!ChartIndexWriter::BuildCatalog(0, {entry}, out.catalog, why)) return false;
  ChartIndexWriter::BuildScaminTable(scamins, out.smc);
  ChartIndexWriter::BuildFeatureMask(ChartHome::kGlobalVersion, mask, out.ftb);
  out.list = {
      {entry.FileName(), &cell}, {"cells.cat", &out.catalog}, {"global.smc", &out.smc}, {"global.ftb", &out.ftb}};
  return true;
}

// Writes each file beside its place in folder: a program reading the folder
// never sees one half written, and one given up leaves nothing behind.
bool WriteBeside(const std::string& folder, const DataFiles& files, std::vector<std::unique_ptr<PendingFile>>& pending,
                 std::string& why) {
  for (const auto& [name, bytes] : files.list) {
    auto file = std::make_unique<PendingFile>();
    const std::string path = folder + "." + name + ".converting";
    std::string reason;
    if (!file->Open(path, reason) || !file->Write(bytes->data(), bytes->size()) || !file->Finish(true)) {
      why = "cannot write " + path + ": " + (reason.empty() ? file->why() : reason);
      return false;
    }
    pending.push_back(std::move(file));
  }
  return true;
}

// Lists the file in the stored list as the user's own conversion, not a
// copy of the space's file, in place of any entry of its name.
void MarkOwn(std::vector<StorageFile>& listed, const std::string& name, const std::vector<uint8_t>& content) {
  StorageFile file;
  file.name = name;
  file.fileHash = XXH64(content.data(), content.size(), 0);
  file.state = StorageFile::kKeptChanged;
  auto it = std::find_if(listed.begin(), listed.end(),
                         [&](const StorageFile& f) { return StorageNameKey(f.name) == StorageNameKey(name); });
  if (it == listed.end()) {
    listed.push_back(std::move(file));
  } else {
    *it = std::move(file);
  }
}

// Under the open settings store's write lock: moves the written files into
// place and lists each one placed as the user's own.
bool MoveAndMark(const std::string& root, const DataFiles& files, std::vector<std::unique_ptr<PendingFile>>& pending,
                 std::vector<std::string>& placed, std::string& why) {
  KvTable& store = SettingsStore();
  SqliteBase& db = store.Database();
  db.SetBusyTimeout(ChartHome::kStoreLockWaitMs);
  if (!db.Exec("begin immediate")) {
    why = "cannot lock the settings store " + root + ".velmar.cfg: " + SqliteBase::LastFailure();
    return false;
  }
  DbTransaction transaction(db);
  std::vector<StorageFile> listed;
  StorageListTrailer trailer;
  std::vector<uint8_t> stored;
  if (store.GetBinary(kWorkspaceFileListKey, stored) > 0) ParseFileList(stored.data(), stored.size(), listed, trailer);
  bool allMoved = true;
  for (size_t i = 0; i < pending.size() && allMoved; ++i) {
    const auto& [name, bytes] = files.list[i];
    allMoved = pending[i]->MoveTo(root + "data/" + name);
    if (!allMoved) {
      why = "cannot move " + pending[i]->path() + " into place: " + pending[i]->why();
      break;
    }
    placed.push_back(name);
    MarkOwn(listed, name, *bytes);
  }
  // The files placed are listed even after a failure: unlisted, a sync would
  // take them for the space's.
  std::vector<uint8_t> bytes;
  SerializeFileList(listed, trailer, bytes);
  const bool named = !store.Get(kWorkspaceNameKey).empty() || store.Set(kWorkspaceNameKey, ChartHome::kLocalSpace);
  if (!named || !store.SetBinary(kWorkspaceFileListKey, bytes.data(), bytes.size()) || !transaction.Commit()) {
    why = std::to_string(placed.size()) + " files are in " + root +
          "data/ but could not be listed as the user's own in " + root + ".velmar.cfg: " + SqliteBase::LastFailure();
    return false;
  }
  return allMoved;
}

}  // namespace

CellEntry ChartHome::EntryOf(const S57Cell& cell) {
  CellEntry entry;
  entry.dataKind = 0;
  entry.usageBand = static_cast<uint8_t>(cell.intendedUsage);
  entry.name = cell.name;
  entry.compilationScale = static_cast<uint32_t>(cell.compilationScale);
  RectD box{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
  for (const S57Cell::Feature& f : cell.features) {
    if (f.objectClass != "M_COVR") continue;
    for (const S57Cell::SpatialRef& ref : f.refs) {
      const auto it = cell.edges.find(ref.rcid);
      if (it == cell.edges.end()) continue;
      for (const auto& [lon, lat] : it->second.pointsDeg) {
        const IntPoint p = EncConverter::ToWorld(lon, lat);
        box.left = std::min(box.left, p.x / 100.0);
        box.top = std::min(box.top, p.y / 100.0);
        box.right = std::max(box.right, p.x / 100.0);
        box.bottom = std::max(box.bottom, p.y / 100.0);
      }
    }
  }
  if (box.left <= box.right) entry.boxM = box;
  return entry;
}

bool ChartHome::ReadScaminList(const std::string& text, const S57Dictionary& dictionary,
                               std::vector<ChartIndexWriter::ScaminEntry>& out, std::string& why) {
  out.clear();
  return ForEachLine(text, why, [&](const std::vector<std::string>& w) {
    int64_t primitive = 0, scamin = 0;
    const int32_t code = w.size() == 3 ? dictionary.FindObjectClass(w[0]) : 0;
    if (code == 0 || !ToInt(w[1], primitive) || primitive < 1 || primitive > 3 || !ToInt(w[2], scamin) ||
        scamin < INT32_MIN || scamin > INT32_MAX) {
      return false;
    }
    out.push_back({code, static_cast<int32_t>(scamin), static_cast<uint8_t>(primitive)});
    return true;
  });
}

bool ChartHome::ReadMaskList(const std::string& text, FeatureMask& out, std::string& why) {
  out.Clear();
  return ForEachLine(text, why, [&](const std::vector<std::string>& w) {
    int64_t v[3];
    if (w.size() < 4 || !ToInt(w[1], v[0]) || !ToInt(w[2], v[1]) || !ToInt(w[3], v[2])) return false;
    const FeatureKey key{static_cast<uint32_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2])};
    const bool sounding = w[0] == "sounding";
    if (!sounding && w.size() != 4) return false;
    if (w[0] == "point")
      out.points.insert(key);
    else if (w[0] == "line")
      out.lines.insert(key);
    else if (w[0] == "area")
      out.areas.insert(key);
    else if (!sounding)
      return false;
    if (!sounding) return true;
    if (w.size() % 2 != 0) return false;
    std::vector<IntPoint>& positions = out.soundings[key];
    positions.clear();
    for (size_t i = 4; i + 1 < w.size(); i += 2) {
      int64_t x = 0, y = 0;
      if (!ToInt(w[i], x) || !ToInt(w[i + 1], y)) return false;
      positions.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
    }
    return true;
  });
}

bool ChartHome::WriteDataFolder(const std::string& folder, const CellEntry& entry, const std::vector<uint8_t>& cell,
                                const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                                std::vector<std::string>& written, std::string& why) {
  ::mkdir(folder.c_str(), 0755);
  DataFiles files;
  if (!BuildDataFiles(entry, cell, scamins, mask, files, why)) return false;
  written.clear();
  for (const auto& [name, bytes] : files.list) {
    if (!ChartIndexWriter::WriteFile(WithTrailingBackslash(folder) + name, *bytes, why)) return false;
    written.push_back(name);
  }
  return true;
}

bool ChartHome::PlaceInHome(const std::string& home, const CellEntry& entry, const std::vector<uint8_t>& cell,
                            const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                            std::vector<std::string>& placed, std::string& why) {
  placed.clear();
  DataFiles files;
  if (!BuildDataFiles(entry, cell, scamins, mask, files, why)) return false;
  const std::string root = WithTrailingBackslash(home);
  std::vector<std::unique_ptr<PendingFile>> pending;
  if (!WriteBeside(root + "data/", files, pending, why)) return false;
  const SettingsOpenResult opened = OpenSettingsStoreAt(root + ".velmar.cfg");
  if (!opened.opened) {
    why = "cannot open the settings store in " + home + (opened.note.empty() ? "" : ": " + opened.note);
    return false;
  }
  const bool ok = MoveAndMark(root, files, pending, placed, why);
  CloseSettingsStore();
  return ok;
}

}  // namespace Velmar
