#include "net/workspace.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "core/clock.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/kv_table.h"
#include "core/log.h"
#include "core/pending_file.h"
#include "core/text_util.h"
#include "net/cloud_config.h"
#include "net/cloud_config_task.h"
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

// Why a download did not bring the listed version, as the log says it;
// localWhy says what failed here on 14.
std::string DownloadFailure(int32_t result, std::string_view localWhy) {
  switch (result) {
    case kStorageNoReply: return "no usable reply";
    case kStorageBadArguments: return "it could not be asked for";
    case kStorageLocalFileError:
      return localWhy.empty() ? "it could not be written or moved into place" : std::string(localWhy);
    case kStorageHashMismatch: return "its content was not the listed version";
    default: return "the storage service refused it (result " + std::to_string(result) + ")";
  }
}

// Returns the path as the log names it, from the home's base folder:
// "data/US4MD81M.vec".
std::string Shown(const std::string& path) {
  const std::string& base = EngineBaseFolder();
  return !base.empty() && path.compare(0, base.size(), base) == 0 ? path.substr(base.size()) : path;
}

// The most of a listed name the log repeats: a name from outside may be as
// long as its 16-bit length allows.
constexpr size_t kMaxShownNameBytes = 1024;

// A listed name as the log repeats it, in quotes, cut after
// kMaxShownNameBytes bytes (the line's writer spells out control bytes).
std::string QuotedName(const std::string& name) {
  if (name.size() <= kMaxShownNameBytes) return "\"" + name + "\"";
  return "\"" + name.substr(0, kMaxShownNameBytes) + "\"... (" + std::to_string(name.size()) + " bytes)";
}

// True when both paths name one file (a folder whose names ignore letter
// case).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

Workspace& Workspace::Instance() {
  static Workspace workspace(SettingsStore(), TaskManager::Instance());
  return workspace;
}

Workspace::Workspace(KvTable& store, TaskManager& tasks) : store_(store), tasks_(tasks) {}

void Workspace::Load(bool askAtOnce) {
  Reset();
  followedSwitches_ = CurrentStorageService().switches;
  RemoveUnfinishedDownloads();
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
  FindOlderCopies();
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
  olderCopies_.clear();
  fileRetries_.clear();
  keptSaid_.clear();
  passedOverSaid_.clear();
  const bool hadFiles = !files_.empty();
  files_.clear();
  index_.clear();
  trailer_ = StorageListTrailer{};
  if (hadFiles) listCleared.Emit();
}

void Workspace::RefreshFileList() {
  FollowStorageService();
  if (state_ != kStateReady) return;
  refreshWanted_ = true;
  // Without a storage service the stored list serves; the wish stays, so the
  // tick asks once a configuration document names a service.
  if (StorageHost().empty()) return;
  if (tasks_.HasTask(StorageListTask::kKind)) return;  // its completion applies
  // The document being asked may name another service: the tick asks once
  // it has come or failed.
  if (tasks_.HasTask(CloudConfigTask::kKind)) return;
  PostListTask();
}

void Workspace::PostListTask() {
  tasks_.Cancel(StorageFetchTask::kKind, false);
  tasks_.Post(std::make_unique<StorageListTask>(*this, spaceName_, HeldFiles()));
}

void Workspace::FollowStorageService() {
  const StorageServiceInUse service = CurrentStorageService();
  if (service.switches == followedSwitches_) return;
  followedSwitches_ = service.switches;
  // Nothing asked of the replaced service may apply: its list would delete
  // the files the service in use lists.
  const bool underWay = tasks_.HasTask(StorageListTask::kKind) || tasks_.HasTask(StorageFetchTask::kKind);
  tasks_.Cancel(StorageListTask::kKind, false);
  tasks_.Cancel(StorageFetchTask::kKind, false);
  // Its failures say nothing of the new one.
  retry_.Answered();
  fileRetries_.clear();
  keptSaid_.clear();
  if (underWay) {
    StorageServiceWatch().Note("the file list and downloads asked of the storage service used before are given up");
  }
  if (state_ != kStateReady) return;
  refreshWanted_ = true;
  if (!service.host.empty()) PostListTask();
}

bool Workspace::FromReplacedService(uint64_t serviceSwitches) {
  FollowStorageService();
  return serviceSwitches != kServiceInUse && serviceSwitches != followedSwitches_;
}

void Workspace::RemoveUnfinishedDownloads() const {
  // Without a base folder there is no data folder; a download of this run
  // may be writing its own.
  if (EngineBaseFolder().empty() || tasks_.HasTask(StorageFetchTask::kKind)) return;
  std::vector<std::u16string> paths;
  ListFiles(ToWide(StorageDataFolder()), u".*.part", paths, kListFiles, false, kMaxLocalCopies);
  for (const std::u16string& wide : paths) {
    const std::string path = ToNarrow(wide);
    if (!IsDownloadTempName(path.substr(path.find_last_of('/') + 1))) continue;
    std::error_code unknown;
    const uint64_t bytes = std::filesystem::file_size(path, unknown);
    DeleteLocalFile(path, "a download an earlier run did not finish left it" +
                              (unknown ? std::string() : " (" + ByteCountText(bytes) + ")"));
  }
}

StorageListTask::HeldVersions Workspace::HeldFiles() const {
  StorageListTask::HeldVersions held;
  for (const StorageFile& f : files_) {
    const bool kept = f.state == StorageFile::kKeptChanged || f.state == StorageFile::kKeptUnlisted;
    if (kept || f.state == StorageFile::kCurrent) held[StorageNameKey(f.name)] = {f.fileHash, f.checkValue, kept};
  }
  return held;
}

bool Workspace::Download(std::string_view name, int32_t tag) {
  FollowStorageService();
  if (name.empty() || state_ != kStateReady || files_.empty()) return false;
  const size_t at = Find(name);
  if (at >= files_.size() || files_[at].state != StorageFile::kNotLocal || refreshWanted_) return false;
  const StorageFile& entry = files_[at];
  if (!IsSafeStorageFileName(entry.name) || Waiting(StorageNameKey(entry.name))) return false;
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
  if (at >= files_.size()) return false;
  return files_[at].IsAvailable() || olderCopies_.count(StorageNameKey(name)) != 0;
}

std::string Workspace::DataPath(std::string_view name) const { return StorageLocalPath(name); }

bool Workspace::HoldingOff() const { return retry_.Waiting(GetClock().SteadyMs()); }

bool Workspace::Waiting(const std::string& key) const {
  const int64_t nowMs = GetClock().SteadyMs();
  if (retry_.Waiting(nowMs)) return true;
  const auto it = fileRetries_.find(key);
  return it != fileRetries_.end() && it->second.Waiting(nowMs);
}

void Workspace::NoteServiceResult(int32_t result) {
  if (ServiceFailed(result)) {
    retry_.Failed(GetClock().SteadyMs());
  } else if (result == kStorageOk || result == kStorageSpaceChanged) {
    retry_.Answered();
  }
}

void Workspace::NoteFailedDownload(const std::string& name, int32_t result, std::string_view localWhy) {
  // The space changed under it: the new list says what is wanted.
  if (result == kStorageSpaceChanged || Find(name) >= files_.size()) return;
  const std::string key = StorageNameKey(name);
  RetryDelay& wait = fileRetries_[key];
  wait.Failed(GetClock().SteadyMs());
  // The service's failures are said by its watch; the program's own
  // trouble here only by this line.
  const bool older = olderCopies_.count(key) != 0;
  if ((!older && result != kStorageLocalFileError) || !keptSaid_.insert(key).second) return;
  const std::string again = "; it is asked again in " + std::to_string(wait.delayMs() / 1000) + " s";
  if (older) {
    StorageServiceWatch().Note(Shown(DataPath(name)) + " kept: its new version did not arrive (" +
                               DownloadFailure(result, localWhy) + ")" + again);
  } else {
    StorageServiceWatch().Note(Shown(DataPath(name)) + " not fetched: " + DownloadFailure(result, localWhy) + again);
  }
}

void Workspace::MergeListed(const std::vector<StorageListedEntry>& listed, const LocalCopies& local,
                            ListMerge& merge) const {
  for (const StorageListedEntry& e : listed) {
    std::string key = StorageNameKey(e.name);
    if (PassOver(e, key, merge)) continue;
    StorageFile f{e.name, e.fileHash, e.checkValue, e.extraValue, e.hashText, StorageFile::kNotLocal};
    const size_t old = Find(e.name);
    const int32_t was = old < files_.size() ? files_[old].state : StorageFile::kNotLocal;
    if (old < files_.size() && files_[old].fileHash == e.fileHash && files_[old].checkValue == e.checkValue) {
      f.state = was;
      // Not fetched yet: a copy in place may be that version already.
      if (was == StorageFile::kNotLocal) f.state = StateFromLocalCopy(key, e, local, merge);
      merge.changed = merge.changed || f.state != was;
    } else {
      merge.changed = true;
      merge.renewed.insert(key);
      switch (was) {
        case StorageFile::kNotLocal:
        case StorageFile::kCurrent: f.state = StateFromLocalCopy(key, e, local, merge); break;
        // A copy the user keeps is never replaced.
        case StorageFile::kKeptUnlisted: f.state = StorageFile::kKeptChanged; break;
        default: f.state = was; break;
      }
      if (f.state == StorageFile::kKeptChanged) {
        merge.notTaken.push_back(Shown(DataPath(e.name)) +
                                 " kept: it is the user's own; the storage space's other version of it is not taken");
      }
    }
    merge.seen.insert(std::move(key));
    merge.merged.push_back(std::move(f));
  }
}

int32_t Workspace::StateFromLocalCopy(const std::string& key, const StorageListedEntry& e, const LocalCopies& local,
                                      ListMerge& merge) const {
  LocalCopy copy = LocalCopy::kNone;
  if (const auto it = local.find(key); it != local.end()) {
    copy = it->second;
  } else if (FileExists(DataPath(e.name))) {
    copy = LocalCopy::kOther;  // not compared: replaced once the listed version arrives
  }
  if (copy == LocalCopy::kListed) return StorageFile::kCurrent;
  // Another version serves until the listed one has arrived.
  if (copy == LocalCopy::kOther) merge.older.insert(key);
  merge.waiting = true;
  return StorageFile::kNotLocal;
}

bool Workspace::PassOver(const StorageListedEntry& e, const std::string& key, ListMerge& merge) const {
  // A name that is not a plain file name could reach outside the data
  // folder; such a file is not taken into the list at all.
  if (const std::string why = StorageFileNameRefusal(e.name); !why.empty()) {
    merge.passedOver.push_back("listed name " + QuotedName(e.name) + " passed over: it cannot be a file of data/ (" +
                               why + ")");
    return true;
  }
  if (merge.seen.count(key) == 0) return false;
  // The first of names differing in case wins.
  const auto first = std::find_if(merge.merged.begin(), merge.merged.end(),
                                  [&key](const StorageFile& f) { return StorageNameKey(f.name) == key; });
  const std::string taken = first != merge.merged.end() ? first->name : key;
  merge.passedOver.push_back("listed name " + QuotedName(e.name) + " passed over: the list names " + QuotedName(taken) +
                             " before it, the same file " + Shown(DataPath(taken)) + " in other letter case");
  return true;
}

void Workspace::SayMergeNotes(const ListMerge& merge) {
  for (const std::string& note : merge.passedOver) {
    if (passedOverSaid_.insert(note).second) StorageServiceWatch().Note(note);
  }
  for (const std::string& note : merge.notTaken) StorageServiceWatch().Note(note);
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
      case StorageFile::kNotLocal:
        merge.changed = true;
        // An older copy that served meanwhile goes with its file.
        if (olderCopies_.count(key) != 0) merge.doomed.insert(old.name);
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
                                const std::vector<StorageListedEntry>& listed, const LocalCopies& local,
                                uint64_t serviceSwitches) {
  constexpr int32_t kKind = StorageListTask::kKind;
  if (FromReplacedService(serviceSwitches)) {
    // Asked of a service no longer in use: it says nothing of this one.
    StorageServiceWatch().Note("a file list of the storage service used before is not applied");
    failed.Emit(kWorkspaceStale, kKind);
    return;
  }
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
  MergeListed(listed, local, merge);
  MergeUnlisted(merge);
  if (!merge.changed) {
    refreshWanted_ = false;
    SayMergeNotes(merge);
    listRefreshed.Emit(false);
    return;
  }
  std::vector<uint8_t> bytes;
  SerializeFileList(merge.merged, trailer_, bytes);
  if (!StoreList(bytes)) {
    failed.Emit(kWorkspaceStoreFailed, kKind);
    return;
  }
  SayMergeNotes(merge);
  if (!merge.doomed.empty()) {
    std::set<std::string> names;
    for (const std::string& name : merge.doomed) names.insert(StorageLocalName(name));
    filesChanged.Emit(names, false);
    for (const std::string& name : merge.doomed) {
      DeleteLocalFile(DataPath(name), "the storage space no longer lists it");
    }
  }
  // Files whose copy in place turned out to be of use from now on.
  std::set<std::string> arrived;
  for (const StorageFile& f : merge.merged) {
    const std::string key = StorageNameKey(f.name);
    if (!IsFileAvailable(f.name) && (f.IsAvailable() || merge.older.count(key) != 0)) {
      arrived.insert(StorageLocalName(f.name));
    }
  }
  files_ = std::move(merge.merged);
  RebuildIndex();
  olderCopies_ = std::move(merge.older);
  // A new version is asked for afresh.
  for (const std::string& key : merge.renewed) {
    fileRetries_.erase(key);
    keptSaid_.erase(key);
  }
  refreshWanted_ = false;
  if (!arrived.empty()) filesChanged.Emit(arrived, true);
  listRefreshed.Emit(merge.waiting);
}

void Workspace::ApplyDownloadResult(const std::string& spaceName, const std::string& fileName, uint64_t fileHash,
                                    int32_t result, PendingFile* content, uint64_t serviceSwitches,
                                    std::string_view localWhy) {
  constexpr int32_t kKind = StorageFetchTask::kKind;
  if (FromReplacedService(serviceSwitches)) {
    if (result == kStorageOk) {
      StorageServiceWatch().Note(Shown(DataPath(fileName)) +
                                 " not taken: it came from the storage service used before");
    }
    failed.Emit(kWorkspaceStale, kKind);
    return;
  }
  NoteServiceResult(result);
  // Content not moved into place is deleted with its task: the local copy
  // stays as it was.
  if (state_ != kStateReady || spaceName != spaceName_) {
    failed.Emit(kWorkspaceStale, kKind);
    return;
  }
  if (result != kStorageOk) {
    NoteFailedDownload(fileName, result, localWhy);
    if (result == kStorageSpaceChanged) RefreshFileList();
    failed.Emit(result, kKind);
    return;
  }
  const size_t at = Find(fileName);
  if (at >= files_.size() || files_[at].state != StorageFile::kNotLocal || files_[at].fileHash != fileHash) {
    failed.Emit(kWorkspaceStale, kKind);
    return;
  }
  if (content == nullptr || !PlaceDownload(at, *content)) {
    NoteFailedDownload(fileName, kStorageLocalFileError,
                       content == nullptr ? std::string() : "it could not be moved into place: " + content->why());
    failed.Emit(kStorageLocalFileError, kKind);
    return;
  }
  if (files_[at].state != StorageFile::kCurrent) failed.Emit(kWorkspaceStoreFailed, kKind);
}

bool Workspace::PlaceDownload(size_t at, PendingFile& content) {
  const std::string name = files_[at].name;
  const std::string key = StorageNameKey(name);
  const std::string path = DataPath(name);
  const bool replacing = FileExists(path);
  if (!content.MoveTo(path)) return false;
  if (replacing) StorageServiceWatch().Note(Shown(path) + " replaced: the storage space lists another version of it");
  DeleteOtherCaseCopy(name, path);
  fileRetries_.erase(key);
  keptSaid_.erase(key);
  std::vector<uint8_t> bytes;
  SerializeFileListWithStates(files_, {{key, StorageFile::kCurrent}}, trailer_, bytes);
  if (StoreList(bytes)) {
    files_[at].state = StorageFile::kCurrent;
    olderCopies_.erase(key);
  } else {
    // In place but not recorded: in use, and fetched again.
    olderCopies_.insert(key);
  }
  const std::set<std::string> names{StorageLocalName(name)};
  // The readers let the replaced copy go, then take the new one.
  if (replacing) filesChanged.Emit(names, false);
  filesChanged.Emit(names, true);
  return true;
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

void Workspace::FindOlderCopies() {
  olderCopies_.clear();
  for (const StorageFile& f : files_) {
    if (f.state == StorageFile::kNotLocal && FileExists(DataPath(f.name))) olderCopies_.insert(StorageNameKey(f.name));
  }
}

bool Workspace::StoreList(const std::vector<uint8_t>& bytes) {
  DbBatch batch(store_.Database());
  batch.Add([this, &bytes] { return store_.SetBinary(kWorkspaceFileListKey, bytes.data(), bytes.size()); });
  return batch.Run();
}

void Workspace::DeleteLocalFile(const std::string& path, std::string_view why) const {
  if (path.empty() || !FileExists(path)) return;  // nothing there to delete
  DeleteStorageLocalFile(path);
  const std::string reason(why);
  StorageServiceWatch().Note(FileExists(path) ? Shown(path) + " could not be deleted (" + reason + ")"
                                              : Shown(path) + " deleted: " + reason);
}

void Workspace::DeleteOtherCaseCopy(const std::string& listedName, const std::string& path) const {
  if (!IsSafeStorageFileName(listedName)) return;
  const std::string listedPath = StorageDataFolder() + listedName;
  if (listedPath == path || !FileExists(listedPath) || SameFile(listedPath, path)) return;
  DeleteLocalFile(listedPath, "the same file as " + Shown(path) + " in other letter case");
}

}  // namespace Velmar
