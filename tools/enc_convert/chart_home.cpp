#include "tools/enc_convert/chart_home.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "chart/catalog_coverage.h"
#include "core/file_util.h"
#include "core/folder_lock.h"
#include "core/kv_table.h"
#include "core/log.h"
#include "core/pending_file.h"
#include "core/sqlite_base.h"
#include "core/store_busy_wait.h"
#include "core/store_health.h"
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
                     const CoverageReads& coverage, HomeIndexes& indexes, IndexFiles& out, std::string& why) {
  if (!indexes.Read(folder, why)) {
    why += "; nothing in the folder was changed";
    return false;
  }
  indexes.Add(entry, scamins, mask);
  // Every cell's coverage goes into the catalogue, not only this cell's: a
  // catalogue an earlier converter wrote is made whole with this write.
  indexes.FillCoverage(folder, coverage, entry.name);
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

// Writes the bytes beside their place in folder under this run's own name
// (RunTemporaryPath): a program reading the folder never sees a file half
// written, another run never writes over it, and one given up leaves
// nothing behind.
bool WriteBeside(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes,
                 PendingFile& file, std::string& why) {
  const std::string path = RunTemporaryPath(folder, name);
  std::string reason;
  // Made the owner's alone from its first byte (OpenFileForWriting).
  const bool written = file.Open(path, reason);
  if (!written || !file.Write(bytes.data(), bytes.size()) || !file.Finish()) {
    why = "cannot write " + path + ": " + (reason.empty() ? file.why() : reason);
    return false;
  }
  return true;
}

// The entry with the coverage of the cell written at path, for the
// catalogue: outlines and coverage masks then never open the cell. A cell
// that does not open leaves the entry as it is (its coverage is then read
// from the cell where it is drawn).
CellEntry WithCoverage(const CellEntry& entry, const std::string& path) {
  CellEntry out = entry;
  CoverageRead read;
  if (ReadCellCoverage(path, nullptr, read, nullptr)) out.coverage = std::move(read.outline);
  return out;
}

// The coverage of the other cells the folder's catalogue lists without it
// (or with coverage "cells.src" does not vouch for as their file's), read
// before the locks are taken (the cells are the large files): under
// them only a cell whose file changed since is read again.
CoverageReads OtherCellsCoverage(const std::string& folder, const CellEntry& entry) {
  std::vector<std::string> names = CellsWithCoverageToReadIn(folder);
  names.erase(std::remove(names.begin(), names.end(), entry.name), names.end());
  return ReadCoverageOf(folder, names, nullptr, nullptr);
}

// How long since a wait began, in milliseconds.
int64_t WaitedSince(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
}

// What a run says when the settings store at path was held past its wait.
std::string StoreBusy(const std::string& path, std::chrono::steady_clock::time_point began) {
  return StoreBusySentence("the settings store " + path, WaitedSince(began), "",
                           "the cell was not added, nothing was changed: try again once it is done");
}

// Takes the data folder's own lock (core/folder_lock.h): converters into one
// folder read, merge and write its index files in turn, with or without a
// settings store. Waits until deadline; false with why when another run
// holds it all that time or the folder cannot be opened. A file system that
// takes no such lock is said and the run goes on without it. The wait said
// counts from began, when the run's wait for its locks began.
bool TakeFolderLock(FolderLock& lock, const std::string& folder, std::chrono::steady_clock::time_point began,
                    std::chrono::steady_clock::time_point deadline, std::string& why) {
  std::string reason;
  switch (lock.Take(folder, deadline, reason)) {
    case FolderLock::Result::kHeld: return true;
    case FolderLock::Result::kUnsupported:
      LogLine(folder + " cannot be locked (" + reason +
              "): a converter writing into it at the same time may leave this cell out of its catalogue");
      return true;
    case FolderLock::Result::kBusy:
      why = StoreBusySentence(folder, WaitedSince(began), "",
                              "the cell was not added, nothing was changed: try again once it is done",
                              "another converter");
      return false;
    case FolderLock::Result::kFailed: why = reason + "; nothing was changed"; return false;
  }
  return false;
}

// A damaged index file kept under its aside name while its place is taken
// by the file that replaces it: a second name (a hard link), so nothing of
// the folder changes until the new file is moved in; on a file system
// without hard links it is renamed just before the move.
struct KeptAside {
  std::string path, aside;
  bool linked = false;
  const HomeIndexes::Damaged* damaged = nullptr;
};

// Gives each damaged file of the folder its aside name, before anything is
// moved; false with why (the names given taken back) when one cannot be.
bool KeepDamagedAside(const std::string& folder, const HomeIndexes& indexes, std::vector<KeptAside>& kept,
                      std::string& why) {
  for (const HomeIndexes::Damaged& d : indexes.damaged()) {
    KeptAside k{folder + d.name, AsideName(folder + d.name, "damaged"), true, &d};
    if (::link(k.path.c_str(), k.aside.c_str()) != 0) {
      const int error = errno;
      k.linked = false;
      if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS && error != EMLINK) {
        for (const KeptAside& back : kept) {
          if (back.linked) ::unlink(back.aside.c_str());
        }
        why = k.path + " is damaged (" + d.found + ") and cannot be kept aside as " + k.aside + " (" +
              std::strerror(error) + "); nothing in the folder was changed";
        return false;
      }
    }
    kept.push_back(std::move(k));
  }
  return true;
}

// Moves the pending file onto path; a damaged file there (kept, may be
// null) keeps its aside name, and is said once the new one is in.
bool MoveOnto(PendingFile& file, const std::string& path, const KeptAside* kept, std::string& why) {
  std::string asideWhy;
  if (kept != nullptr && !kept->linked && !PutInPlace(kept->path, kept->aside, asideWhy)) {
    why = kept->path + " is damaged (" + kept->damaged->found + ") and cannot be moved aside to " + kept->aside + " (" +
          asideWhy + ")";
    return false;
  }
  if (!file.MoveTo(path)) {
    why = "cannot move " + file.path() + " into place: " + file.why();
    if (kept != nullptr && kept->linked) ::unlink(kept->aside.c_str());
    if (kept != nullptr && !kept->linked) PutInPlace(kept->aside, kept->path, asideWhy);
    return false;
  }
  if (kept != nullptr) {
    LogLine(path + " was damaged (" + kept->damaged->found + ") and was moved aside to " + kept->aside + "; " +
            kept->damaged->takenBy);
  }
  return true;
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

// A conversion's files written beside their places, not yet moved in: the
// index files merged with those in place, and the damaged ones among those
// given their aside names.
struct StagedFiles {
  HomeIndexes read;
  IndexFiles indexes;
  std::vector<std::unique_ptr<PendingFile>> written;
  // In the order of FilesOf: the cell (written before) first.
  std::vector<PendingFile*> pending;
  std::vector<KeptAside> kept;
};

// Under the folder's lock: merges the index files with those in place
// (HomeIndexes) and writes them beside their places; nothing in the folder
// changes. False with why at the first step that fails.
bool StageIndexFiles(const std::string& data, const CellEntry& entry,
                     const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                     const CoverageReads& coverage, PendingFile& cellFile, StagedFiles& staged, std::string& why) {
  if (!BuildIndexFiles(data, entry, scamins, mask, coverage, staged.read, staged.indexes, why)) return false;
  static const std::vector<uint8_t> kNoCell;
  const std::vector<NamedBytes> files = FilesOf(entry, kNoCell, staged.indexes);
  staged.pending = {&cellFile};
  for (size_t i = 1; i < files.size(); ++i) {
    staged.written.push_back(std::make_unique<PendingFile>());
    if (!WriteBeside(data, files[i].first, *files[i].second, *staged.written.back(), why)) return false;
    staged.pending.push_back(staged.written.back().get());
  }
  return KeepDamagedAside(data, staged.read, staged.kept, why);
}

// Takes back the aside names given to damaged files that were not replaced.
void ForgetAsideNames(const StagedFiles& staged, const std::vector<std::string>& placed, const KeptAside* failed) {
  for (const KeptAside& rest : staged.kept) {
    const bool moved = std::find(placed.begin(), placed.end(), rest.damaged->name) != placed.end();
    if (!moved && &rest != failed && rest.linked) ::unlink(rest.aside.c_str());
  }
}

// Moves every staged file in, the cell first; a damaged index file keeps its
// aside name as its new one is moved in. placed gets the names moved in, in
// order; false with why at the first move that fails.
bool MoveStagedIn(const std::string& data, const CellEntry& entry, StagedFiles& staged,
                  std::vector<std::string>& placed, std::string& why) {
  static const std::vector<uint8_t> kNoCell;
  const std::vector<NamedBytes> files = FilesOf(entry, kNoCell, staged.indexes);
  for (size_t i = 0; i < staged.pending.size(); ++i) {
    const std::string& name = files[i].first;
    const auto k = std::find_if(staged.kept.begin(), staged.kept.end(),
                                [&](const KeptAside& a) { return a.damaged->name == name; });
    const KeptAside* kept = k == staged.kept.end() ? nullptr : &*k;
    if (!MoveOnto(*staged.pending[i], data + name, kept, why)) {
      // The damaged files not yet replaced stay as they are, under one name.
      ForgetAsideNames(staged, placed, kept);
      return false;
    }
    placed.push_back(name);
    if (name == "cells.cat") {
      for (const std::string& note : staged.read.skippedNotes()) LogLine(note);
    }
  }
  // Last, once the cell is in place under its own identity: a cut before
  // leaves the older record, which does not vouch for the new file.
  staged.read.VouchFor(data, entry.name);
  std::string sourcesWhy;
  if (!WriteCoverageSources(data, staged.read.sources(), sourcesWhy)) {
    LogLine(sourcesWhy + ": the program reads the cells' coverage from the cells once");
  }
  return true;
}

// Under the folder's lock (and in a home the settings store's): merges the
// index files with those in place, writes them beside their places and
// moves every file in, the cell (cellFile, written beside its place
// already) first. Nothing in the folder changes before every file is
// written. placed gets the names moved in, in order; false with why at the
// first step that fails.
bool MergeAndMoveIn(const std::string& data, const CellEntry& entry,
                    const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                    const CoverageReads& coverage, PendingFile& cellFile, std::vector<std::string>& placed,
                    std::string& why) {
  StagedFiles staged;
  return StageIndexFiles(data, entry, scamins, mask, coverage, cellFile, staged, why) &&
         MoveStagedIn(data, entry, staged, placed, why);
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

// What the settings store's lock failure says: a store another process
// holds is busy, not unusable.
std::string CannotLock(const std::string& store, SqliteBase& db, std::chrono::steady_clock::time_point began) {
  if (db.db() != nullptr && StoreHeldByAnother(sqlite3_errcode(db.db()))) {
    // The sentence says who holds it; SQLite's "database is locked" adds nothing.
    return StoreBusy(store, began);
  }
  return "cannot lock the settings store " + store + ": " + SqliteBase::LastFailure() + "; the cell was not added";
}

// Waits, at most until deadline, while another process holds the store at
// path against readers ("begin exclusive", as a sqlite3 shell holds it
// while it writes), so that opening it takes the same wait as its write
// lock. Only a store that is there is looked at, for reading alone. True
// when it is still held at the deadline.
bool HeldAgainstReaders(const std::string& path, std::chrono::steady_clock::time_point deadline) {
  if (!FileExists(path) || !WhyNotAStore(path).empty()) return false;
  sqlite3* db = nullptr;
  StoreWait wait(path);
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc == SQLITE_OK) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The store's one wait, as every connection of the program waits.
    wait.SetLimitMs(static_cast<int>(std::max<int64_t>(left.count(), 0)));
    wait.InstallOn(db);
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  return StoreHeldByAnother(rc);
}

// Lists the files of the conversion as the user's own in the stored list
// and commits it, in the store's open transaction; false with why.
bool ListAsOwn(KvTable& store, DbTransaction& transaction, std::vector<StorageFile> listed,
               const StorageListTrailer& trailer, const std::vector<NamedBytes>& files, size_t count) {
  for (size_t i = 0; i < count; ++i) MarkOwn(listed, files[i].first, *files[i].second);
  std::vector<uint8_t> bytes;
  SerializeFileList(listed, trailer, bytes);
  const bool named = !store.Get(kWorkspaceNameKey).empty() || store.Set(kWorkspaceNameKey, ChartHome::kLocalSpace);
  return named && store.SetBinary(kWorkspaceFileListKey, bytes.data(), bytes.size()) && transaction.Commit();
}

// After a move failed: the stored list names as the user's own only the
// files placed; the others go back to their entries before the run.
void ListOnlyPlaced(const std::string& root, const std::vector<StorageFile>& before, const StorageListTrailer& trailer,
                    const std::vector<NamedBytes>& files, const std::vector<std::string>& placed) {
  SqliteBase& db = SettingsStore().Database();
  if (db.Exec("begin immediate")) {
    DbTransaction transaction(db);
    if (ListAsOwn(SettingsStore(), transaction, before, trailer, files, placed.size())) return;
  }
  LogLine(root + ".velmar.cfg still lists " + std::to_string(files.size() - placed.size()) +
          " files as the user's own that were not moved into " + root + "data/ (" + SqliteBase::LastFailure() +
          "); the next conversion lists them anew");
}

// Under the open settings store's write lock, waited for until deadline:
// merges the index files with those in place and writes them beside their
// places, lists each one as the user's own and commits that, then moves
// every file into place. The record comes first: a cut at any instant
// leaves the user's files recorded as theirs, so that no start takes the
// new ones for a damaged download of the space's; one before the moves
// leaves the old files whole under it. cellFile holds the cell's bytes,
// written beside its place already.
bool MoveAndMark(const std::string& root, const CellEntry& entry, const std::vector<uint8_t>& cell,
                 const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                 const CoverageReads& coverage, std::chrono::steady_clock::time_point began,
                 std::chrono::steady_clock::time_point deadline, PendingFile& cellFile,
                 std::vector<std::string>& placed, std::string& why) {
  KvTable& store = SettingsStore();
  SqliteBase& db = store.Database();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  db.SetBusyTimeout(static_cast<int>(std::max<int64_t>(left.count(), 1000)));
  if (!db.Exec("begin immediate")) {
    why = CannotLock(root + ".velmar.cfg", db, began);
    return false;
  }
  DbTransaction transaction(db);
  const std::string data = root + "data/";
  StagedFiles staged;
  std::vector<std::string> names;
  for (const auto& [name, bytes] : FilesOf(entry, cell, staged.indexes)) names.push_back(name);
  std::vector<StorageFile> listed;
  StorageListTrailer trailer;
  // The list first: a cell it cannot take leaves the index files as they are.
  if (!ReadListForMarks(store, root, names, listed, trailer, why)) return false;
  // A --data run into this folder takes the folder's lock alone.
  FolderLock folderLock;
  // Within the same wait as the store's: taken inside it, counted from the
  // first try.
  if (!TakeFolderLock(folderLock, data, began, deadline, why)) return false;
  if (!StageIndexFiles(data, entry, scamins, mask, coverage, cellFile, staged, why)) return false;
  const std::vector<NamedBytes> files = FilesOf(entry, cell, staged.indexes);
  if (!ListAsOwn(store, transaction, listed, trailer, files, files.size())) {
    why = "the cell's files could not be listed as the user's own in " + root +
          ".velmar.cfg: " + SqliteBase::LastFailure() + "; the cell was not added, nothing was changed";
    ForgetAsideNames(staged, {}, nullptr);
    return false;
  }
  const bool allMoved = MoveStagedIn(data, entry, staged, placed, why);
  if (!allMoved) ListOnlyPlaced(root, listed, trailer, files, placed);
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
  written.clear();
  ::mkdir(folder.c_str(), 0700);
  const std::string dir = WithTrailingBackslash(folder);
  RemoveTemporariesOfEndedRuns(dir);
  PendingFile cellFile;
  if (!WriteBeside(dir, entry.FileName(), cell, cellFile, why)) return false;
  const CellEntry covered = WithCoverage(entry, cellFile.path());
  const CoverageReads coverage = OtherCellsCoverage(dir, entry);
  FolderLock lock;
  const auto began = std::chrono::steady_clock::now();
  if (!TakeFolderLock(lock, dir, began, began + std::chrono::milliseconds(kStoreLockWaitMs), why)) return false;
  return MergeAndMoveIn(dir, covered, scamins, mask, coverage, cellFile, written, why);
}

bool ChartHome::PlaceInHome(const std::string& home, const CellEntry& entry, const std::vector<uint8_t>& cell,
                            const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                            std::vector<std::string>& placed, std::string& why) {
  placed.clear();
  const std::string root = WithTrailingBackslash(home);
  RemoveTemporariesOfEndedRuns(root + "data/");
  // The cell, the large file, is written before the lock: the lock holds up
  // the running program's sync.
  PendingFile cellFile;
  if (!WriteBeside(root + "data/", entry.FileName(), cell, cellFile, why)) return false;
  const CellEntry covered = WithCoverage(entry, cellFile.path());
  const CoverageReads coverage = OtherCellsCoverage(root + "data/", entry);
  // A store another process holds is waited for as its write lock is: the
  // same wait in all, counted from the first try.
  const auto began = std::chrono::steady_clock::now();
  const auto deadline = began + std::chrono::milliseconds(kStoreLockWaitMs);
  SettingsOpenResult opened;
  opened.held = HeldAgainstReaders(root + ".velmar.cfg", deadline);
  if (!opened.held) opened = OpenSettingsStoreAt(root + ".velmar.cfg");
  while (!opened.opened && opened.held && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    opened = OpenSettingsStoreAt(root + ".velmar.cfg");
  }
  if (!opened.opened && opened.held) {
    why = StoreBusy(root + ".velmar.cfg", began);
    return false;
  }
  if (!opened.opened) {
    why = "cannot open the settings store in " + home + (opened.note.empty() ? "" : ": " + opened.note);
    return false;
  }
  const bool ok = MoveAndMark(root, covered, cell, scamins, mask, coverage, began, deadline, cellFile, placed, why);
  CloseSettingsStore();
  return ok;
}

}  // namespace Velmar
