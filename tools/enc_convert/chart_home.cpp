#include "tools/enc_convert/chart_home.h"

#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <sstream>
#include <utility>

#include "core/file_util.h"
#include "core/kv_table.h"
#include "core/log.h"
#include "core/pending_file.h"
#include "core/sqlite_base.h"
#include "core/text_util.h"
#include "net/db_batch.h"
#include "net/storage_file_list.h"
#include "net/workspace.h"
#include "s52/s57_dictionary.h"
#include "tools/enc_convert/enc_converter.h"
#include "tools/enc_convert/home_indexes.h"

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

// The index files a converted cell joins, merged with those of its folder.
struct IndexFiles {
  std::vector<uint8_t> catalog, smc, ftb;
};

bool BuildIndexFiles(const std::string& folder, const CellEntry& entry,
                     const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                     IndexFiles& out, std::string& why) {
  HomeIndexes indexes;
  if (!indexes.Read(folder, why)) return false;
  indexes.Add(entry, scamins, mask);
  return indexes.Build(out.catalog, out.smc, out.ftb, why);
}

// One file a converted cell brings, by name, in the order they are placed:
// the cell, then the three index files.
using NamedBytes = std::pair<std::string, const std::vector<uint8_t>*>;

std::vector<NamedBytes> FilesOf(const CellEntry& entry, const std::vector<uint8_t>& cell, const IndexFiles& indexes) {
  return {{entry.FileName(), &cell},
          {"cells.cat", &indexes.catalog},
          {"global.smc", &indexes.smc},
          {"global.ftb", &indexes.ftb}};
}

// Every converter's temporary file name, as a listing pattern.
constexpr std::u16string_view kTemporaryPattern = u".*.converting";
// At most this many leftovers are looked at in one run.
constexpr uint32_t kMaxLeftovers = 10000;

// A part of the temporary names that this run alone writes under: no other
// run on the home, nor another placement in this process, takes its files.
std::string RunTag() {
  static const std::string process = [] {
    std::random_device random;
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(random()));
    return std::to_string(::getpid()) + "-" + text;
  }();
  static std::atomic<uint32_t> placements{0};
  return process + "-" + std::to_string(placements.fetch_add(1));
}

// Writes the bytes beside their place in folder under this run's own name: a
// program reading the folder never sees a file half written, another run
// never writes over it, and one given up leaves nothing behind.
bool WriteBeside(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes,
                 const std::string& tag, PendingFile& file, std::string& why) {
  const std::string path = folder + "." + name + "." + tag + ".converting";
  std::string reason;
  if (!file.Open(path, reason) || !file.Write(bytes.data(), bytes.size()) || !file.Finish(true)) {
    why = "cannot write " + path + ": " + (reason.empty() ? file.why() : reason);
    return false;
  }
  return true;
}

// Deletes what converters that were killed left beside the files of folder:
// a temporary no run holds and none has just made.
void RemoveLeftovers(const std::string& folder) {
  std::vector<std::u16string> found;
  ListFiles(ToWide(folder), kTemporaryPattern, found, kListFiles, false, kMaxLeftovers);
  const int64_t nowS = static_cast<int64_t>(std::time(nullptr));
  for (const std::u16string& wide : found) {
    const std::string path = ToNarrow(wide);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (nowS - static_cast<int64_t>(st.st_mtime) < ChartHome::kLeftoverAgeS || PendingFileBeingWritten(path)) continue;
    if (::unlink(path.c_str()) == 0) {
      LogLine(path + " deleted: a conversion that did not finish left it (" +
              ByteCountText(static_cast<uint64_t>(st.st_size)) + ")");
    }
  }
}

// Lists the file in the stored list as the user's own conversion, not a
// copy of the space's file, in place of any entry of its name: content is
// what was moved into place.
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

// Moves each written file into place, in order, and marks each one placed;
// false with why at the first that cannot be moved.
bool MoveIn(const std::string& data, const std::vector<NamedBytes>& files, const std::vector<PendingFile*>& pending,
            std::vector<StorageFile>& listed, std::vector<std::string>& placed, std::string& why) {
  for (size_t i = 0; i < pending.size(); ++i) {
    const auto& [name, bytes] = files[i];
    if (!pending[i]->MoveTo(data + name)) {
      why = "cannot move " + pending[i]->path() + " into place: " + pending[i]->why();
      return false;
    }
    placed.push_back(name);
    MarkOwn(listed, name, *bytes);
  }
  return true;
}

// Reads the stored list the files are to be marked in; one that cannot be
// read is set aside first. False with why when it can be neither read nor
// set aside, or when the files would make it count more than a stored list
// holds.
bool ReadListForMarks(KvTable& store, const std::string& root, const std::vector<std::string>& names,
                      std::vector<StorageFile>& listed, StorageListTrailer& trailer, std::string& why) {
  std::vector<uint8_t> bytes;
  std::string found;
  const std::string list = "the stored file list in " + root + ".velmar.cfg";
  const StoredFileList read = ReadStoredFileList(store, bytes, listed, trailer, found);
  if ((read == StoredFileList::kDamaged || read == StoredFileList::kTooLarge) &&
      SetStoredFileListAside(store, read, found).empty()) {
    why = list + " can be neither read (" + found + ") nor moved aside: the cell is not added";
    return false;
  }
  size_t added = 0;
  for (const std::string& name : names) {
    const std::string key = StorageNameKey(name);
    added +=
        std::none_of(listed.begin(), listed.end(), [&](const StorageFile& f) { return StorageNameKey(f.name) == key; });
  }
  if (listed.size() + added > kMaxStoredListFiles) {
    why = list + " names " + std::to_string(listed.size()) + " files; with this cell's it would name more than a " +
          "stored list holds (" + std::to_string(kMaxStoredListFiles) + "): the cell is not added";
    return false;
  }
  return true;
}

// Under the open settings store's write lock: merges the index files with
// those in place, writes them beside their places, moves every file into
// place and lists each one placed as the user's own. cellFile holds the
// cell's bytes, written beside its place already.
bool MoveAndMark(const std::string& root, const CellEntry& entry, const std::vector<uint8_t>& cell,
                 const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                 const std::string& tag, PendingFile& cellFile, std::vector<std::string>& placed, std::string& why) {
  KvTable& store = SettingsStore();
  SqliteBase& db = store.Database();
  db.SetBusyTimeout(ChartHome::kStoreLockWaitMs);
  if (!db.Exec("begin immediate")) {
    why = "cannot lock the settings store " + root + ".velmar.cfg: " + SqliteBase::LastFailure();
    return false;
  }
  DbTransaction transaction(db);
  const std::string data = root + "data/";
  IndexFiles indexes;
  const std::vector<NamedBytes> files = FilesOf(entry, cell, indexes);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  std::vector<StorageFile> listed;
  StorageListTrailer trailer;
  // The list first: a cell it cannot take leaves the index files as they are.
  if (!ReadListForMarks(store, root, names, listed, trailer, why)) return false;
  if (!BuildIndexFiles(data, entry, scamins, mask, indexes, why)) return false;
  std::vector<std::unique_ptr<PendingFile>> written;
  std::vector<PendingFile*> pending = {&cellFile};
  for (size_t i = 1; i < files.size(); ++i) {
    written.push_back(std::make_unique<PendingFile>());
    if (!WriteBeside(data, files[i].first, *files[i].second, tag, *written.back(), why)) return false;
    pending.push_back(written.back().get());
  }
  const bool allMoved = MoveIn(data, files, pending, listed, placed, why);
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
  const std::string dir = WithTrailingBackslash(folder);
  IndexFiles indexes;
  if (!BuildIndexFiles(dir, entry, scamins, mask, indexes, why)) return false;
  written.clear();
  for (const auto& [name, bytes] : FilesOf(entry, cell, indexes)) {
    if (!ChartIndexWriter::WriteFile(dir + name, *bytes, why)) return false;
    written.push_back(name);
  }
  return true;
}

bool ChartHome::PlaceInHome(const std::string& home, const CellEntry& entry, const std::vector<uint8_t>& cell,
                            const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                            std::vector<std::string>& placed, std::string& why) {
  placed.clear();
  const std::string root = WithTrailingBackslash(home);
  RemoveLeftovers(root + "data/");
  // The cell, the large file, is written before the lock: the lock holds up
  // the running program's sync.
  const std::string tag = RunTag();
  PendingFile cellFile;
  if (!WriteBeside(root + "data/", entry.FileName(), cell, tag, cellFile, why)) return false;
  const SettingsOpenResult opened = OpenSettingsStoreAt(root + ".velmar.cfg");
  if (!opened.opened) {
    why = "cannot open the settings store in " + home + (opened.note.empty() ? "" : ": " + opened.note);
    return false;
  }
  const bool ok = MoveAndMark(root, entry, cell, scamins, mask, tag, cellFile, placed, why);
  CloseSettingsStore();
  return ok;
}

}  // namespace Velmar
