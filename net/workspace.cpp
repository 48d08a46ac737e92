#include "net/workspace.h"

#include <memory>
#include <utility>

#include "core/clock.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/kv_table.h"
#include "core/log.h"
#include "core/text_util.h"
#include "net/cloud_config.h"
#include "net/db_batch.h"
#include "net/source_watch.h"
#include "net/storage_fetch_task.h"
#include "net/storage_list_task.h"
#include "net/task_manager.h"

namespace Velmar {

namespace {

// The service's own "the space changed": a new list is asked for at once.
constexpr int32_t kStorageSpaceChanged = 1;

// True when a request's result says the service failed it (no usable reply,
// content that is not the listed file, a refusal of its own), false for
// success, the space having changed and the program's own trouble.
bool ServiceFailed(int32_t result) {
  switch (result) {
    case kStorageOk:
    case kStorageSpaceChanged:
    case kStorageBadArguments:
    case kStorageLocalFileError: return false;
    default: return true;
  }
}

// A stored list larger than any list reply could bring is no list.
constexpr size_t kMaxStoredListBytes = kMaxStorageListReplyBytes;
// At most this many local copies are taken from the data folder.
constexpr uint32_t kMaxLocalCopies = 100000;

// Whether a file of that name may belong to a space: the catalogue files,
// the shared lists and the cells with their companions.
bool IsSpaceFileName(std::string_view name) {
  const std::string key = StorageNameKey(name);
  for (const char* fixed : {"CELLS.CAT", "GLOBAL.SMC", "GLOBAL.FTB", "ROUTE.LST", "ANNOUNCE.LST", "CORRECT.LST"}) {
    if (key == fixed) return true;
  }
  // A cell has a name before its extension.
  return key.size() > 4 && (key.ends_with(".VEC") || key.ends_with(".VDE"));
}

}  // namespace

Workspace& Workspace::Instance() {
  static Workspace workspace(SettingsStore(), TaskManager::Instance());
  return workspace;
}

Workspace::Workspace(KvTable& store, TaskManager& tasks) : store_(store), tasks_(tasks) {}

void Workspace::Load(bool askAtOnce) {
  Reset();
  spaceName_ = store_.Get(kWorkspaceNameKey);
  if (spaceName_.empty()) {
    stateChanged.Emit();
    return;
  }
  state_ = kStateReady;
  if (askAtOnce) {
    RefreshFileList();
  } else {
    refreshWanted_ = true;
  }
  std::vector<uint8_t> stored;
  const int32_t read = store_.GetBinary(kWorkspaceFileListKey, stored, kMaxStoredListBytes);
  if (read == KvTable::kValueTooLarge) {
    TakeLocalCopies("it holds " + std::to_string(store_.ValueBytes(kWorkspaceFileListKey)) +
                    " bytes, more than any list");
  } else if (read <= 0) {
    stateChanged.Emit();
    return;
  } else if (!ParseFileList(stored.data(), stored.size(), files_, trailer_)) {
    TakeLocalCopies("its checksum or its length does not match");
  }
  RebuildIndex();
  stateChanged.Emit();
  if (!files_.empty()) listLoaded.Emit();
}

void Workspace::Reset() {
  spaceName_.clear();
  if (state_ != kStateNone) {
    state_ = kStateNone;
    stateChanged.Emit();
  }
  refreshWanted_ = false;
  retry_.Answered();
  const bool hadFiles = !files_.empty();
  files_.clear();
  index_.clear();
  trailer_ = StorageListTrailer{};
  if (hadFiles) listCleared.Emit();
}

void Workspace::RefreshFileList() {
  if (state_ != kStateReady) return;
  refreshWanted_ = true;
  // Without a storage service the stored list serves; the wish stays, so the
  // tick asks once a configuration document names a service.
  if (StorageHost().empty()) return;
  if (tasks_.HasTask(StorageListTask::kKind)) return;  // its completion applies
  tasks_.Cancel(StorageFetchTask::kKind, false);
  tasks_.Post(std::make_unique<StorageListTask>(*this, spaceName_));
}

bool Workspace::Download(std::string_view name, int32_t tag) {
  if (name.empty() || state_ != kStateReady || files_.empty()) return false;
  const size_t at = Find(name);
  if (at >= files_.size() || files_[at].state != StorageFile::kNotLocal || refreshWanted_) return false;
  const StorageFile& entry = files_[at];
  if (!IsSafeStorageFileName(entry.name)) return false;
  auto task = std::make_unique<StorageFetchTask>(*this, tag, spaceName_, entry.name, entry.fileHash);
  if (tasks_.HasSameTask(task.get())) return false;
  return tasks_.Post(std::move(task));
}

bool Workspace::GetFile(std::string_view name, StorageFile& out) const {
  const size_t at = Find(name);
  if (at >= files_.size()) return false;
  out = files_[at];
  return true;
}

size_t Workspace::Find(std::string_view name) const {
  const auto it = index_.find(StorageNameKey(name));
  if (it == index_.end() || it->second >= files_.size()) return files_.size();
  return it->second;
}

bool Workspace::IsFileAvailable(std::string_view name) const {
  const size_t at = Find(name);
  return at < files_.size() && files_[at].IsAvailable();
}

std::string Workspace::DataPath(std::string_view name) const { return StorageLocalPath(name); }

bool Workspace::HoldingOff() const { return retry_.Waiting(GetClock().SteadyMs()); }

void Workspace::NoteServiceResult(int32_t result) {
  if (ServiceFailed(result)) {
    retry_.Failed(GetClock().SteadyMs());
  } else if (result == kStorageOk || result == kStorageSpaceChanged) {
    retry_.Answered();
  }
}

void Workspace::MergeListed(const std::vector<StorageListedEntry>& listed, ListMerge& merge) const {
  for (const StorageListedEntry& e : listed) {
    // A name that is not a plain file name could reach outside the data
    // folder; such a file is not taken into the list at all.
    if (!IsSafeStorageFileName(e.name)) continue;
    std::string key = StorageNameKey(e.name);
    if (merge.seen.count(key) != 0) continue;  // the first of names differing in case wins
    StorageFile f{e.name, e.fileHash, e.checkValue, e.extraValue, e.hashText, StorageFile::kNotLocal};
    const size_t old = Find(e.name);
    if (old >= files_.size()) {
      merge.changed = true;
      merge.waiting = true;
    } else if (files_[old].fileHash == e.fileHash && files_[old].checkValue == e.checkValue) {
      f.state = files_[old].state;
    } else {
      merge.changed = true;
      switch (files_[old].state) {
        case StorageFile::kCurrent:
          merge.doomed.insert(files_[old].name);
          merge.replaced.insert(files_[old].name);
          f.state = StorageFile::kNotLocal;
          merge.waiting = true;
          break;
        case StorageFile::kKeptUnlisted: f.state = StorageFile::kKeptChanged; break;
        default: f.state = files_[old].state; break;
      }
    }
    merge.seen.insert(std::move(key));
    merge.merged.push_back(std::move(f));
  }
}

void Workspace::MergeUnlisted(ListMerge& merge) const {
  for (const StorageFile& old : files_) {
    std::string key = StorageNameKey(old.name);
    if (merge.seen.count(key) != 0) continue;
    switch (old.state) {
      case StorageFile::kCurrent:
        merge.changed = true;
        merge.doomed.insert(old.name);
        break;
      case StorageFile::kKeptChanged: {
        merge.changed = true;
        StorageFile kept = old;
        kept.state = StorageFile::kKeptUnlisted;
        merge.merged.push_back(std::move(kept));
        merge.seen.insert(std::move(key));
        break;
      }
      case StorageFile::kKeptUnlisted:
        merge.merged.push_back(old);
        merge.seen.insert(std::move(key));
        break;
      default: merge.changed = true; break;
    }
  }
}

void Workspace::ApplyListResult(const std::string& spaceName, int32_t result,
                                const std::vector<StorageListedEntry>& listed) {
  constexpr int32_t kKind = StorageListTask::kKind;
  NoteServiceResult(result);
  if (state_ != kStateReady || spaceName != spaceName_) {
    failed.Emit(kWorkspaceStale, kKind);
    return;
  }
  if (result != kStorageOk) {
    failed.Emit(result, kKind);  // the refresh stays wanted and is retried
    return;
  }

  ListMerge merge;
  MergeListed(listed, merge);
  MergeUnlisted(merge);
  std::vector<StorageFile>& merged = merge.merged;
  const std::set<std::string>& doomed = merge.doomed;
  const bool changed = merge.changed;
  const bool waiting = merge.waiting;
  if (!changed) {
    refreshWanted_ = false;
    listRefreshed.Emit(false);
    return;
  }
  std::vector<uint8_t> bytes;
  SerializeFileList(merged, trailer_, bytes);
  if (!StoreList(bytes)) {
    failed.Emit(kWorkspaceStoreFailed, kKind);
    return;
  }
  if (!doomed.empty()) {
    filesChanged.Emit(doomed, false);
    for (const std::string& name : doomed) {
      DeleteLocalCopy(name, merge.replaced.count(name) != 0 ? "the storage space lists another version of it"
                                                            : "the storage space no longer lists it");
    }
  }
  files_ = std::move(merged);
  RebuildIndex();
  refreshWanted_ = false;
  listRefreshed.Emit(waiting);
}

void Workspace::ApplyDownloadResult(const std::string& spaceName, const std::string& fileName, uint64_t fileHash,
                                    int32_t result) {
  constexpr int32_t kKind = StorageFetchTask::kKind;
  NoteServiceResult(result);
  if (state_ != kStateReady || spaceName != spaceName_) {
    if (result == kStorageOk) DeleteLocalCopy(fileName, "the storage space changed while it was downloaded");
    failed.Emit(kWorkspaceStale, kKind);
    return;
  }
  if (result != kStorageOk) {
    if (result == kStorageSpaceChanged) RefreshFileList();
    failed.Emit(result, kKind);
    return;
  }
  const size_t at = Find(fileName);
  if (at >= files_.size() || files_[at].state != StorageFile::kNotLocal || files_[at].fileHash != fileHash) {
    DeleteLocalCopy(fileName, "the storage space no longer lists the version downloaded");
    failed.Emit(kWorkspaceStale, kKind);
    return;
  }
  std::vector<uint8_t> bytes;
  SerializeFileListWithStates(files_, {{StorageNameKey(fileName), StorageFile::kCurrent}}, trailer_, bytes);
  if (!StoreList(bytes)) {
    DeleteLocalCopy(fileName, "the file list could not be stored");
    failed.Emit(kWorkspaceStoreFailed, kKind);
    return;
  }
  files_[at].state = StorageFile::kCurrent;
  filesChanged.Emit(std::set<std::string>{fileName}, true);
}

void Workspace::TakeLocalCopies(const std::string& damage) {
  files_.clear();
  trailer_ = StorageListTrailer{};
  // Without the engine's base folder there is no data folder to look in.
  const std::string folder = EngineBaseFolder().empty() ? std::string() : StorageDataFolder();
  std::vector<std::u16string> paths;
  if (!folder.empty()) ListFiles(ToWide(folder), u"*.*", paths, kListFiles, false, kMaxLocalCopies);
  for (const std::u16string& path : paths) {
    const std::string full = ToNarrow(path);
    const std::string name = full.substr(full.find_last_of('/') + 1);
    // Only what a space holds, not what was set aside or left half-made.
    if (!IsSafeStorageFileName(name) || !IsSpaceFileName(name)) continue;
    StorageFile file;
    file.name = name;
    file.state = StorageFile::kCurrent;
    files_.push_back(std::move(file));
  }
  const std::string what = "the stored file list of the storage space";
  const std::string kept = store_.SetValueAside(kWorkspaceFileListKey, what, damage);
  std::vector<uint8_t> bytes;
  SerializeFileList(files_, trailer_, bytes);
  // Stored only once the damaged value is kept elsewhere; else it stays for
  // the next start, and this list serves this run.
  const bool stored = !kept.empty() && StoreList(bytes);
  const std::string taken = folder.empty()
                                ? "no data folder is known: no file is"
                                : std::to_string(files_.size()) + " chart and list files in " + folder + " are";
  LogLine(taken + " taken as present until the storage service lists its files" +
          (stored ? std::string() : " (this list is not stored)"));
}

void Workspace::RebuildIndex() {
  index_.clear();
  for (size_t i = 0; i < files_.size(); ++i) index_[StorageNameKey(files_[i].name)] = i;
}

bool Workspace::StoreList(const std::vector<uint8_t>& bytes) {
  DbBatch batch(store_.Database());
  batch.Add([this, &bytes] { return store_.SetBinary(kWorkspaceFileListKey, bytes.data(), bytes.size()); });
  return batch.Run();
}

void Workspace::DeleteLocalCopy(std::string_view name, std::string_view why) const {
  const std::string path = StorageLocalPath(name);
  if (path.empty() || !FileExists(path)) return;  // nothing there to delete
  DeleteStorageLocalFile(path);
  // Named from the home's base folder: "data/US4MD81M.vec".
  const std::string& base = EngineBaseFolder();
  const std::string shown = path.compare(0, base.size(), base) == 0 ? path.substr(base.size()) : path;
  const std::string reason(why);
  StorageServiceWatch().Note(FileExists(path) ? shown + " could not be deleted (" + reason + ")"
                                              : shown + " deleted: " + reason);
}

}  // namespace Velmar
