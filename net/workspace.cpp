#include "net/workspace.h"

#include <sys/stat.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/clock.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/kv_table.h"
#include "core/log.h"
#include "core/pending_file.h"
#include "core/server_address.h"
#include "core/sqlite_base.h"
#include "core/store_busy_wait.h"
#include "core/store_health.h"
#include "core/text_util.h"
#include "net/cloud_config.h"
#include "net/cloud_config_task.h"
#include "net/db_batch.h"
#include "net/sized_string.h"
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

// The notes on listed names passed over said one by one for each list; the
// rest are counted in one line, so that a list of many such names neither
// floods the log nor holds up the window.
constexpr size_t kPassedOverLinesPerList = 10;

uint64_t Digest(const std::vector<uint8_t>& bytes) { return XXH64(bytes.data(), bytes.size(), 0); }

bool IsOwn(const StorageFile& f) {
  return f.state == StorageFile::kKeptChanged || f.state == StorageFile::kKeptUnlisted;
}

// How the log names the stored list.
constexpr std::string_view kStoredListName = "the stored file list of the storage space";

// Reads the stored list's bytes: kRead, kNone, or kTooLarge (refused
// unread, why saying so).
// busy (may be null) tells a list another process's lock kept from being
// read (kNone then).
StoredFileList ReadStoredListBytes(const KvTable& store, std::vector<uint8_t>& bytes, std::string& why,
                                   bool* busy = nullptr) {
  bytes.clear();
  const int32_t read = store.GetBinary(kWorkspaceFileListKey, bytes, kMaxStoredFileListBytes);
  if (busy != nullptr) *busy = read == KvTable::kReadBusy;
  if (read == KvTable::kValueTooLarge) {
    why = "it holds " + std::to_string(store.ValueBytes(kWorkspaceFileListKey)) +
          " bytes, more than a stored list holds (" + ByteCountText(kMaxStoredFileListBytes) + ")";
    return StoredFileList::kTooLarge;
  }
  return read > 0 ? StoredFileList::kRead : StoredFileList::kNone;
}

// Parses the bytes read: kRead, kDamaged or kTooLarge (why saying so).
StoredFileList ParseStoredListBytes(const std::vector<uint8_t>& bytes, std::vector<StorageFile>& files,
                                    StorageListTrailer& trailer, std::string& why) {
  switch (ParseStoredFileList(bytes.data(), bytes.size(), files, trailer, &why)) {
    case StoredListParse::kParsed: return StoredFileList::kRead;
    case StoredListParse::kTooManyFiles: return StoredFileList::kTooLarge;
    case StoredListParse::kDamaged: break;
  }
  return StoredFileList::kDamaged;
}

}  // namespace

StoredFileList ReadStoredFileList(const KvTable& store, std::vector<uint8_t>& bytes, std::vector<StorageFile>& files,
                                  StorageListTrailer& trailer, std::string& why) {
  files.clear();
  trailer = StorageListTrailer{};
  const StoredFileList read = ReadStoredListBytes(store, bytes, why);
  return read == StoredFileList::kRead ? ParseStoredListBytes(bytes, files, trailer, why) : read;
}

std::string SetStoredFileListAside(KvTable& store, StoredFileList found, const std::string& why) {
  const std::string_view verdict = found == StoredFileList::kTooLarge ? "too large" : "damaged";
  return store.SetValueAside(kWorkspaceFileListKey, kStoredListName, why, verdict);
}

Workspace& Workspace::Instance() {
  static Workspace workspace(SettingsStore(), TaskManager::Instance());
  return workspace;
}

Workspace::Workspace(KvTable& store, TaskManager& tasks) : store_(store), tasks_(tasks) {}

void Workspace::Load(bool askAtOnce) {
  Reset();
  loaded_ = true;
  followedSwitches_ = CurrentStorageService().switches;
  seenDataVersion_ = store_.DataVersion().value_or(0);
  const std::vector<EarlierDownload> earlier = RemoveUnfinishedDownloads();
  const bool listRead = LoadSpace(askAtOnce);
  // Once the readers have the list: a file put in place is a change to it.
  TakeUpEarlierDownloads(earlier, listRead);
}

bool Workspace::LoadSpace(bool askAtOnce) {
  spaceName_ = StoredSpaceName();
  if (spaceName_.empty()) {
    stateChanged.Emit();
    return false;
  }
  state_ = kStateReady;
  if (askAtOnce) {
    RefreshFileList();
  } else {
    refreshWanted_ = true;
  }
  std::vector<uint8_t> stored;
  std::string why;
  const StoredFileList found = ReadStoredFileList(store_, stored, files_, trailer_, why);
  if (found == StoredFileList::kNone) {
    stateChanged.Emit();
    return false;
  }
  if (found == StoredFileList::kRead) {
    knownListDigest_ = Digest(stored);
  } else {
    LoadRefusedList(found, why);
  }
  RebuildIndex();
  CheckRecordedCopies();
  FindOlderCopies();
  stateChanged.Emit();
  if (!files_.empty()) listLoaded.Emit();
  return found == StoredFileList::kRead;
}

void Workspace::CheckRecordedCopies() {
  for (StorageFile& f : files_) {
    if (f.state != StorageFile::kCurrent || f.VersionUnknown()) continue;
    const std::string path = DataPath(f.name);
    struct stat st {};
    if (path.empty()) continue;
    if (::stat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) continue;  // cannot be looked at now: the list's look tells
      LogLine(Shown(path) + " is recorded as in place but is not there (" + SystemWhy(path, ENOENT) +
              "); it is fetched again once the storage service answers");
      f.state = StorageFile::kNotLocal;
    } else if (S_ISREG(st.st_mode) && st.st_size == 0) {
      std::string why;
      const std::string kept = SetStoreAside(path, why, "empty");
      LogLine(Shown(path) + " is recorded as in place but is empty (a power cut before its bytes reached the disk?)" +
              (kept.empty() ? "; it cannot be set aside (" + why + ")" : "; set aside as " + Shown(kept)) +
              "; it is fetched again once the storage service answers");
      f.state = StorageFile::kNotLocal;
    }
  }
}

bool Workspace::LookStillHolds(const std::string& key, const std::string& path) const {
  const auto it = lookStamps_.find(key);
  return it != lookStamps_.end() && it->second == LocalCopyStamp(path);
}

bool Workspace::VerifiedThisRun(const StorageFile& f) const {
  const auto it = verified_.find(StorageNameKey(f.name));
  return it != verified_.end() && !it->second.empty() && it->second == LocalCopyStamp(DataPath(f.name));
}

void Workspace::TakeUpLookedCopies(const LocalCopies& local, const std::map<std::string, bool>& mended) {
  for (const StorageFile& f : files_) {
    const std::string key = StorageNameKey(f.name);
    const auto it = local.find(key);
    if (f.state == StorageFile::kCurrent && it != local.end() && it->second == LocalCopy::kListed &&
        LookStillHolds(key, DataPath(f.name))) {
      verified_[key] = LocalCopyStamp(DataPath(f.name));
    }
  }
  for (const auto& [key, standing] : mended) {
    verified_.erase(key);
    const size_t at = Find(key);
    if (at >= files_.size()) continue;
    const std::string path = DataPath(files_[at].name);
    if (!standing) {
      LogLine(Shown(path) + " is recorded as in place but is not there; it is fetched again");
      continue;
    }
    std::string why;
    const std::string kept = SetStoreAside(path, why, "changed");
    LogLine(Shown(path) + " is recorded as in place but its bytes are not the recorded version (cut, emptied or " +
            "changed)" + (kept.empty() ? "; it cannot be set aside (" + why + ")" : "; set aside as " + Shown(kept)) +
            "; it is fetched again");
  }
}

std::string Workspace::StoredSpaceName(KvRead* read) {
  std::string name = store_.Get(kWorkspaceNameKey, read);
  // Every service that takes the name (the storage requests, the plan
  // server, the cloud data service) reads it from here: a name the storage
  // requests would refuse is said once and used by none of them.
  const std::string_view refusal = SpaceNameRefusal(name);
  if (name.empty() || refusal.empty()) return name;
  if (std::exchange(refusedSpaceName_, name) != name) {
    LogLine("storage space name " + QuotedNameForLog(name) + " stored in the settings (" +
            std::string(kWorkspaceNameKey) + ") refused: " + std::string(refusal) +
            "; no storage space is used until another name is stored");
  }
  return std::string();
}

void Workspace::Reset() {
  spaceName_.clear();
  refusedSpaceName_.clear();
  loaded_ = false;
  if (state_ != kStateNone) {
    state_ = kStateNone;
    stateChanged.Emit();
  }
  refreshWanted_ = false;
  heldList_.reset();
  for (auto& [key, download] : heldDownloads_) LetGoWaiting(download);
  heldDownloads_.clear();
  retry_.Answered();
  olderCopies_.clear();
  fileRetries_.clear();
  keptSaid_.clear();
  passedOverSaid_.clear();
  undeleted_.clear();
  ownSaid_.clear();
  knownListDigest_ = 0;
  refusedListDigest_ = 0;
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
  if (heldList_) return;                               // applied once the store is free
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

std::vector<Workspace::EarlierDownload> Workspace::RemoveUnfinishedDownloads() const {
  std::vector<EarlierDownload> earlier;
  // Without a base folder there is no data folder; a download of this run
  // may be writing its own.
  if (EngineBaseFolder().empty()) return earlier;
  // What a converter run that ended left beside the files (never one of a
  // run still going, which may be converting into this home now), a
  // record's half-written temporary included.
  RemoveTemporariesOfEndedRuns(StorageDataFolder());
  if (tasks_.HasTask(StorageFetchTask::kKind)) return earlier;
  std::vector<std::u16string> records;
  ListFiles(ToWide(StorageDataFolder()), u".*.part.checked", records, kListFiles, false, kMaxLocalCopies);
  for (const std::u16string& wide : records) {
    const std::string path = ToNarrow(wide);
    if (!IsDownloadRecordName(path.substr(path.find_last_of('/') + 1))) continue;
    if (FileExists(DownloadTempOfRecord(path))) continue;
    // The download went (put in place by a run killed before it deleted
    // this, or deleted by a run of an earlier version): the record says
    // nothing now.
    DownloadRecord record;
    std::string why;
    const bool inPlace = ReadDownloadRecord(path, record, why) && !DataPath(record.fileName).empty() &&
                         CheckLocalCopy(DataPath(record.fileName), record.fileHash) == LocalCopy::kListed;
    DeleteLocalFile(path, inPlace ? "the download it records is in place already"
                                  : "the download it records is no longer beside its place; the file is fetched again");
  }
  std::vector<std::u16string> paths;
  ListFiles(ToWide(StorageDataFolder()), u".*.part", paths, kListFiles, false, kMaxLocalCopies);
  for (const std::u16string& wide : paths) {
    const std::string path = ToNarrow(wide);
    if (!IsDownloadTempName(path.substr(path.find_last_of('/') + 1))) continue;
    // A download under way in a program running on this home (this start
    // is a tool's, or one refused the lock) is not a leftover.
    if (PendingFileBeingWritten(path)) {
      StorageServiceWatch().Note(Shown(path) + " left as it is: a program running on this home is downloading it");
      continue;
    }
    // Whole and checked when its run left it: its bytes are checked again
    // against the stored list once it is read.
    if (std::string record = DownloadRecordPath(path); FileExists(record)) {
      earlier.push_back({path, std::move(record)});
      continue;
    }
    std::error_code unknown;
    const uint64_t bytes = std::filesystem::file_size(path, unknown);
    DeleteLocalFile(path, "a download an earlier run did not finish left it" +
                              (unknown ? std::string() : " (" + ByteCountText(bytes) + ")"));
  }
  return earlier;
}

std::string Workspace::EarlierDownloadRefusal(const EarlierDownload& e, const DownloadRecord& record, bool listRead,
                                              size_t& at) const {
  at = files_.size();
  if (DownloadTempPath(DataPath(record.fileName)) != e.tempPath) return "its record names another file";
  if (!listRead || state_ != kStateReady) return "no stored file list to check it against";
  if (record.spaceName != spaceName_) return "it was downloaded for another storage space";
  at = Find(record.fileName);
  if (at >= files_.size() || files_[at].fileHash != record.fileHash || files_[at].checkValue != record.checkValue) {
    return "the stored file list no longer lists the version it holds";
  }
  if (files_[at].state != StorageFile::kNotLocal) return "the stored file list has the file in place already";
  std::error_code unknown;
  const uint64_t bytes = std::filesystem::file_size(e.tempPath, unknown);
  if (unknown) return "its size cannot be read (" + unknown.message() + ")";
  if (bytes < record.contentBytes) {
    return "it is cut short (" + ByteCountText(bytes) + " of the " + ByteCountText(record.contentBytes) +
           " its record names)";
  }
  if (bytes != record.contentBytes) {
    return "it is not the size its record names (" + ByteCountText(bytes) + ", not " +
           ByteCountText(record.contentBytes) + ")";
  }
  // The record vouches for nothing: the bytes themselves must be the version.
  if (CheckLocalCopy(e.tempPath, record.fileHash) != LocalCopy::kListed) {
    return "its bytes are not the version the stored file list wants (" + ByteCountText(bytes) + ")";
  }
  return {};
}

void Workspace::TakeUpEarlierDownloads(const std::vector<EarlierDownload>& earlier, bool listRead) {
  for (const EarlierDownload& e : earlier) {
    DownloadRecord record;
    std::string why;
    size_t at = files_.size();
    if (!ReadDownloadRecord(e.recordPath, record, why)) {
      why = "its record " + Shown(e.recordPath) + " cannot be read (" + why + ")";
    } else {
      why = EarlierDownloadRefusal(e, record, listRead, at);
    }
    // What is no regular file (a link put in its place) is no download, and
    // no program holds it: it goes with its record.
    struct stat part {};
    if (why.empty() && (::lstat(e.tempPath.c_str(), &part) != 0 || !S_ISREG(part.st_mode))) {
      why = "it is not a regular file (a link or another kind of file stands in its place)";
    }
    auto content = std::make_unique<PendingFile>();
    if (why.empty() && !content->Adopt(e.tempPath)) {
      // Taken up meanwhile by a program started on this home at once.
      StorageServiceWatch().Note(Shown(e.tempPath) + " left as it is: a program running on this home holds it");
      continue;
    }
    if (!why.empty()) {
      DeleteLocalFile(e.tempPath,
                      "an earlier run kept it as a whole download, but " + why + "; the file is fetched again");
      if (!FileExists(e.tempPath)) DeleteStorageLocalFile(e.recordPath);
      continue;
    }
    HeldDownload download;
    download.spaceName = spaceName_;
    download.fileName = files_[at].name;
    download.fileHash = record.fileHash;
    download.content = std::move(content);
    download.record.path = e.recordPath;
    download.fromEarlierRun = true;
    const std::string place = Shown(DataPath(download.fileName));
    if (PlaceAndRecord(std::move(download))) {
      StorageServiceWatch().Note(place + " put in place: an earlier run downloaded it whole and checked it, and its " +
                                 ByteCountText(record.contentBytes) +
                                 " are the version the stored file list wants; it is not fetched again");
    }
  }
}

StorageListTask::HeldVersions Workspace::HeldFiles() const {
  StorageListTask::HeldVersions held;
  for (const StorageFile& f : files_) {
    const bool kept = f.state == StorageFile::kKeptChanged || f.state == StorageFile::kKeptUnlisted;
    // A copy recorded as in place is looked at once a run (and again when
    // it changed): the record alone does not say that the disk holds it.
    if (kept || (f.state == StorageFile::kCurrent && VerifiedThisRun(f))) {
      held[StorageNameKey(f.name)] = {f.fileHash, f.checkValue, kept};
    }
  }
  return held;
}

bool Workspace::Download(std::string_view name, int32_t tag) {
  FollowStorageService();
  if (name.empty() || state_ != kStateReady || files_.empty()) return false;
  const size_t at = Find(name);
  if (at >= files_.size() || files_[at].state != StorageFile::kNotLocal || refreshWanted_) return false;
  const StorageFile& entry = files_[at];
  const std::string key = StorageNameKey(entry.name);
  // A file the space no longer lists whose copy is still to go, or one that
  // arrived and waits for the store.
  if (!IsSafeStorageFileName(entry.name) || Waiting(key) || undeleted_.count(key) != 0 ||
      heldDownloads_.count(key) != 0) {
    return false;
  }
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
  const std::string key = StorageNameKey(name);
  const auto it = index_.find(key);
  if (it == index_.end() || it->second >= files_.size() || undeleted_.count(key) != 0) return false;
  return files_[it->second].IsAvailable() || olderCopies_.count(key) != 0;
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
      // Recorded as in place, looked at by the list: one that is not the
      // recorded version (a cut or emptied file, other bytes) or is gone is
      // set aside and fetched again.
      if (const auto look = local.find(key); was == StorageFile::kCurrent && look != local.end() &&
                                             look->second != LocalCopy::kListed &&
                                             LookStillHolds(key, DataPath(e.name))) {
        merge.mended[key] = look->second == LocalCopy::kOther;
        f.state = StorageFile::kNotLocal;
        merge.waiting = true;
      }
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
        merge.notTaken[key] = Shown(DataPath(e.name)) +
                              " kept: it is the user's own; the storage space's other version of it is not taken";
      }
    }
    merge.seen.emplace(std::move(key), merge.merged.size());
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
  if (std::string why = StorageFileNameRefusal(e.name); !why.empty()) {
    merge.passedOver.push_back({e.name, {}, std::move(why)});
    return true;
  }
  const auto first = merge.seen.find(key);
  if (first == merge.seen.end()) return false;
  // The first of names for one file wins.
  merge.passedOver.push_back({e.name, merge.merged[first->second].name, {}});
  return true;
}

std::string Workspace::PassedOverNote(const PassedOver& p) const {
  const std::string start = "listed name " + QuotedName(p.name) + " passed over: ";
  if (!p.refusal.empty()) return start + "it cannot be a file of data/ (" + p.refusal + ")";
  const std::string file = Shown(DataPath(p.taken));
  if (p.taken == p.name) return start + "the list names it twice; the first is taken for " + file;
  return start + "the list names " + QuotedName(p.taken) + " before it, the same file " + file +
         " in other letter case";
}

void Workspace::SayMergeNotes(const ListMerge& merge) {
  size_t twice = 0, otherCase = 0, refused = 0;
  for (size_t i = 0; i < merge.passedOver.size(); ++i) {
    const PassedOver& p = merge.passedOver[i];
    if (i < kPassedOverLinesPerList) {
      if (std::string note = PassedOverNote(p); passedOverSaid_.insert(note).second) StorageServiceWatch().Note(note);
      continue;
    }
    ++(!p.refusal.empty() ? refused : p.taken == p.name ? twice : otherCase);
  }
  if (merge.passedOver.size() > kPassedOverLinesPerList) {
    std::string kinds;
    const auto add = [&kinds](size_t n, const char* what) {
      if (n != 0) kinds += (kinds.empty() ? "" : ", ") + std::to_string(n) + what;
    };
    add(twice, " listed twice");
    add(otherCase, " a second spelling of a file listed before");
    add(refused, " not a file name of data/");
    std::string line = std::to_string(merge.passedOver.size() - kPassedOverLinesPerList) +
                       " more listed names passed over, not each said: " + kinds;
    if (passedOverSaid_.insert(line).second) StorageServiceWatch().Note(line);
  }
  for (const auto& [key, note] : merge.notTaken) {
    if (ownSaid_.insert(key).second) StorageServiceWatch().Note(note);
  }
}

void Workspace::MergeUnlisted(ListMerge& merge) const {
  for (const StorageFile& old : files_) {
    std::string key = StorageNameKey(old.name);
    if (merge.seen.count(key) != 0) continue;
    switch (old.state) {
      case StorageFile::kCurrent:
        merge.changed = true;
        if (!old.VersionUnknown()) {
          merge.doomed.emplace(old.name, old);
          break;
        }
        // Whose it is cannot be known: it may be the user's.
        merge.notTaken[key] = Shown(DataPath(old.name)) +
                              " kept as the user's own: the storage space does not list it, and the stored list "
                              "that said whose it is could not be read";
        KeepUnlisted(old, key, merge);
        break;
      case StorageFile::kNotLocal:
        merge.changed = true;
        // An older copy that served meanwhile goes with its file.
        if (olderCopies_.count(key) != 0 || undeleted_.count(key) != 0) merge.doomed.emplace(old.name, old);
        break;
      case StorageFile::kKeptChanged:
        merge.changed = true;
        KeepUnlisted(old, key, merge);
        break;
      case StorageFile::kKeptUnlisted: KeepUnlisted(old, key, merge); break;
      default: merge.changed = true; break;
    }
  }
}

void Workspace::KeepUnlisted(const StorageFile& old, std::string& key, ListMerge& merge) {
  StorageFile kept = old;
  kept.state = StorageFile::kKeptUnlisted;
  merge.seen.emplace(std::move(key), merge.merged.size());
  merge.merged.push_back(std::move(kept));
}

bool Workspace::StoreMergeAndDelete(ListMerge& merge) {
  if (!StoreList(merge.merged, trailer_)) return false;
  SayMergeNotes(merge);
  if (merge.doomed.empty()) return true;
  std::set<std::string> names;
  for (const auto& [name, held] : merge.doomed) names.insert(StorageLocalName(name));
  filesChanged.Emit(names, false);
  bool undeleted = false;
  for (const auto& [name, held] : merge.doomed) {
    if (DeleteUnlisted(name)) continue;
    // Listed still, so that it is tried again, in this run or the next.
    std::string key = StorageNameKey(name);
    if (held.state == StorageFile::kNotLocal) merge.older.insert(key);
    merge.seen.emplace(std::move(key), merge.merged.size());
    merge.merged.push_back(held);
    undeleted = true;
  }
  return !undeleted || StoreList(merge.merged, trailer_);
}

void Workspace::ApplyListResult(const std::string& spaceName, int32_t result,
                                const std::vector<StorageListedEntry>& listed, const LocalCopies& local,
                                uint64_t serviceSwitches, const LocalStamps& stamps) {
  constexpr int32_t kKind = StorageListTask::kKind;
  lookStamps_ = stamps;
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

  // Merged with what another writer stored, and stored, under the list's
  // lock: the other's entries are the held ones the merge starts from.
  ListMerge merge;
  bool held = false;
  const bool stored = WithListLock(
      [&] {
        MergeListed(listed, local, merge);
        MergeUnlisted(merge);
        return !merge.changed || StoreMergeAndDelete(merge);
      },
      true, &held);
  if (!stored && held) {
    // Kept, not asked again: the service answered, the store is what waits.
    heldList_ = HeldList{spaceName, listed, local, serviceSwitches};
    return;
  }
  if (!stored) {
    failed.Emit(kWorkspaceStoreFailed, kKind);
    return;
  }
  if (!merge.changed) {
    refreshWanted_ = false;
    TakeUpLookedCopies(local, merge.mended);
    SayMergeNotes(merge);
    listRefreshed.Emit(false);
    return;
  }
  std::set<std::string> doomed;
  for (const auto& [name, held] : merge.doomed) doomed.insert(StorageNameKey(name));
  // Files whose copy in place turned out to be of use from now on.
  std::set<std::string> arrived;
  for (const StorageFile& f : merge.merged) {
    const std::string key = StorageNameKey(f.name);
    if (doomed.count(key) == 0 && !IsFileAvailable(f.name) && (f.IsAvailable() || merge.older.count(key) != 0)) {
      arrived.insert(StorageLocalName(f.name));
    }
  }
  files_ = std::move(merge.merged);
  RebuildIndex();
  TakeUpLookedCopies(local, merge.mended);
  olderCopies_ = std::move(merge.older);
  // A copy still to go whose file the space lists again is in use again.
  std::erase_if(undeleted_, [&doomed](const auto& entry) { return doomed.count(entry.first) == 0; });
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
                                    int32_t result, std::unique_ptr<PendingFile> content, uint64_t serviceSwitches,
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
  // Content not moved into place is deleted with it: the local copy stays
  // as it was.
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
  HeldDownload download;
  download.spaceName = spaceName;
  download.fileName = fileName;
  download.fileHash = fileHash;
  download.serviceSwitches = serviceSwitches;
  download.content = std::move(content);
  PlaceAndRecord(std::move(download));
}

bool Workspace::PlaceAndRecord(HeldDownload d) {
  constexpr int32_t kKind = StorageFetchTask::kKind;
  // Moved into place and recorded under the list's lock: a file another
  // process (the converter) has meanwhile made the user's own is taken up
  // first and is not replaced.
  bool ran = false, wanted = false, moved = false, replacing = false, held = false;
  size_t at = files_.size();
  const bool recorded = WithListLock(
      [&] {
        ran = true;
        at = Find(d.fileName);
        // A copy this download put in place is wanted until its record is
        // written, whatever another writer's list said of it meanwhile.
        const int32_t state = at < files_.size() ? files_[at].state : StorageFile::kKeptUnlisted;
        wanted = at < files_.size() && files_[at].fileHash == d.fileHash &&
                 (state == StorageFile::kNotLocal || (d.placed && state == StorageFile::kCurrent));
        if (!wanted) return true;
        if (!d.placed) {
          if (d.content == nullptr) return true;
          moved = PlaceDownload(at, *d.content, replacing);
          if (!moved) return true;
        }
        std::vector<uint8_t> bytes;
        SerializeFileListWithStates(files_, {{StorageNameKey(files_[at].name), StorageFile::kCurrent}}, trailer_,
                                    bytes);
        return StoreListBytes(bytes);
      },
      true, &held);
  const int32_t lockCode = store_.Database().LastCode();
  if (!ran && (held || d.placed)) {
    // Whole and checked (or in place already): it waits for the store,
    // fetched no more.
    KeepWaiting(std::move(d), held, lockCode);
    return false;
  }
  if (ran && !wanted) {
    failed.Emit(kWorkspaceStale, kKind);
    return false;
  }
  if (!d.placed && !moved) {
    const std::string why = !ran                   ? "its record could not be written: " + SqliteBase::LastFailure()
                            : d.content == nullptr ? std::string()
                                                   : "it could not be moved into place: " + d.content->why();
    NoteFailedDownload(d.fileName, kStorageLocalFileError, why);
    failed.Emit(!ran ? kWorkspaceStoreFailed : kStorageLocalFileError, kKind);
    return false;
  }
  const std::string key = StorageNameKey(files_[at].name);
  // In place, recorded or not: in use from now on, never fetched again.
  files_[at].state = StorageFile::kCurrent;
  olderCopies_.erase(key);
  if (moved) {
    const std::set<std::string> names{StorageLocalName(files_[at].name)};
    // The readers let the replaced copy go, then take the new one.
    if (replacing) filesChanged.Emit(names, false);
    filesChanged.Emit(names, true);
  }
  if (recorded) {
    if (d.said) {
      StorageServiceWatch().Note(Shown(DataPath(d.fileName)) +
                                 " is in place and recorded: the settings store is free again");
    }
    heldDownloads_.erase(key);
    return moved;  // its kept record goes with d, after the commit
  }
  // Its record waits: tried again at a later tick. The copy beside its
  // place is gone, and its kept record with it.
  d.placed = true;
  d.content.reset();
  d.record.Drop();
  KeepWaiting(std::move(d), held, lockCode);
  if (!held) failed.Emit(kWorkspaceStoreFailed, kKind);
  return moved;
}

void Workspace::KeptRecord::Drop() {
  if (!path.empty()) DeleteStorageLocalFile(path);
  path.clear();
}

Workspace::KeptRecord& Workspace::KeptRecord::operator=(KeptRecord&& other) noexcept {
  if (this != &other) {
    Drop();
    path = std::exchange(other.path, {});
  }
  return *this;
}

void Workspace::KeepRecord(HeldDownload& d) {
  if (d.placed || d.content == nullptr || !d.record.path.empty() || d.content->path().empty()) return;
  const size_t at = Find(d.fileName);
  DownloadRecord record;
  record.spaceName = d.spaceName;
  record.fileName = d.fileName;
  record.fileHash = d.fileHash;
  record.checkValue = at < files_.size() ? files_[at].checkValue : 0;
  record.contentBytes = d.content->bytesWritten();
  const std::string path = DownloadRecordPath(d.content->path());
  std::string why;
  if (WriteDownloadRecord(path, record, why)) {
    d.record.path = path;
    return;
  }
  // Tried again at every look while the store is held: said once.
  if (std::exchange(d.recordFailureSaid, true)) return;
  StorageServiceWatch().Note(Shown(path) + " could not be written (" + why + "): were this run to end before " +
                             Shown(DataPath(d.fileName)) + " is put in place, it would be fetched again");
}

void Workspace::LetGoWaiting(HeldDownload& d) {
  const std::string file = Shown(DataPath(d.fileName));
  const std::string why = d.held ? "the settings store " + Excerpt(store_.Database().path(), kLoggedPathBytes) +
                                       " is still held: " + HeldInPlainWords(d.sqliteCode)
                                 : "its record could not be written";
  if (d.placed) {
    StorageServiceWatch().Note(file + " is in place, but not recorded at the end: " + why +
                               "; the next start finds it whole once the storage service lists its files, and "
                               "records it without fetching it again");
    return;
  }
  if (d.content != nullptr && !d.content->path().empty() && !d.record.path.empty()) {
    const std::string beside = Shown(d.content->path());
    // Left for the next start, which checks its bytes again.
    d.content->Keep();
    d.record.path.clear();
    StorageServiceWatch().Note(file + " still waits beside its place at the end (" + beside + ", whole and checked): " +
                               why + "; the next start puts it in place without fetching it again");
    return;
  }
  StorageServiceWatch().Note(file + " arrived whole but could not be put in place: " + why + "; it is fetched again");
}

void Workspace::KeepWaiting(HeldDownload d, bool held, int32_t sqliteCode) {
  d.held = held;
  d.sqliteCode = sqliteCode;
  KeepRecord(d);
  if (held) {
    SayHeld(d, sqliteCode);
  } else {
    d.delay.Failed(GetClock().SteadyMs());
  }
  std::string key = StorageNameKey(d.fileName);
  heldDownloads_.insert_or_assign(std::move(key), std::move(d));
}

void Workspace::SayHeld(HeldDownload& d, int32_t sqliteCode) {
  if (std::exchange(d.said, true)) return;
  StorageServiceWatch().Note(
      Shown(DataPath(d.fileName)) +
      (d.placed           ? " is in place, its record waits"
       : d.fromEarlierRun ? " arrived whole and checked in an earlier run"
                          : " arrived whole") +
      ": the settings store " + Excerpt(store_.Database().path(), kLoggedPathBytes) +
      " is held: " + HeldInPlainWords(sqliteCode) + ", so " +
      (d.placed ? std::string("its record is written") : std::string("it waits beside its place and is put there")) +
      " once it is free; it is not fetched again");
}

void Workspace::ApplyHeldDownloads(bool atEnd) {
  if (heldDownloads_.empty()) return;
  const int64_t nowMs = GetClock().SteadyMs();
  std::vector<std::string> due;
  for (const auto& [key, download] : heldDownloads_) {
    if (atEnd || !download.delay.Waiting(nowMs)) due.push_back(key);
  }
  for (const std::string& key : due) {
    const auto it = heldDownloads_.find(key);
    if (it == heldDownloads_.end()) continue;
    HeldDownload download = std::move(it->second);
    heldDownloads_.erase(it);
    // A switch of service or of space while it waited: the new list says
    // what is wanted.
    if (FromReplacedService(download.serviceSwitches) || state_ != kStateReady || download.spaceName != spaceName_) {
      continue;
    }
    PlaceAndRecord(std::move(download));
  }
}

bool Workspace::PlaceDownload(size_t at, PendingFile& content, bool& replacing) {
  const std::string name = files_[at].name;
  const std::string key = StorageNameKey(name);
  const std::string path = DataPath(name);
  replacing = FileExists(path);
  if (!content.MoveTo(path)) return false;
  if (replacing) StorageServiceWatch().Note(Shown(path) + " replaced: the storage space lists another version of it");
  DeleteOtherCaseCopy(name, path);
  fileRetries_.erase(key);
  keptSaid_.erase(key);
  return true;
}

void Workspace::LoadRefusedList(StoredFileList found, const std::string& why) {
  bool ran = false;
  WithListLock(
      [&] {
        ran = true;
        std::vector<uint8_t> stored;
        std::string again;
        const StoredFileList now = ReadStoredFileList(store_, stored, files_, trailer_, again);
        if (now == StoredFileList::kRead) {
          // Another process stored a whole list meanwhile.
          knownListDigest_ = Digest(stored);
          return true;
        }
        if (now == StoredFileList::kNone) {
          TakeLocalCopies(found, why, true);
        } else {
          TakeLocalCopies(now, again, true);
        }
        return true;
      },
      false);
  // Without the lock the refused value stays for the next start.
  if (!ran) TakeLocalCopies(found, why, false);
}

void Workspace::TakeLocalCopies(StoredFileList found, const std::string& why, bool store) {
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
    file.fileHash = StorageFile::kUnknownVersionHash;
    file.state = StorageFile::kCurrent;
    files_.push_back(std::move(file));
  }
  const std::string kept = store ? SetStoredFileListAside(store_, found, why) : std::string();
  // Stored only once the damaged value is kept elsewhere; else it stays for
  // the next start, and this list serves this run.
  const bool stored = !kept.empty() && StoreList(files_, trailer_);
  const std::string taken = folder.empty()
                                ? "no data folder is known: no file is"
                                : std::to_string(files_.size()) + " chart and list files in " + folder + " are";
  LogLine(taken + " taken as present until the storage service lists its files" +
          (stored ? std::string() : " (this list is not stored)") +
          (files_.empty() ? std::string() : "; those it does not list are kept as the user's own"));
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

bool Workspace::StoreList(const std::vector<StorageFile>& files, const StorageListTrailer& trailer) {
  std::vector<uint8_t> bytes;
  SerializeFileList(files, trailer, bytes);
  return StoreListBytes(bytes);
}

bool Workspace::StoreListBytes(const std::vector<uint8_t>& bytes) {
  if (!store_.SetBinary(kWorkspaceFileListKey, bytes.data(), bytes.size())) return false;
  knownListDigest_ = Digest(bytes);
  return true;
}

void Workspace::ApplyHeldList() {
  if (!heldList_) return;
  HeldList held = std::move(*heldList_);
  heldList_.reset();
  ApplyListResult(held.spaceName, kStorageOk, held.listed, held.local, held.serviceSwitches);
}

bool Workspace::WithListLock(const std::function<bool()>& work, bool takeUp, bool* heldByAnother) {
  if (heldByAnother != nullptr) *heldByAnother = false;
  SqliteBase& db = store_.Database();
  // The window's thread takes the lock when it is free, else leaves the
  // work for a later tick: it never waits for another process.
  StoreWait* wait = db.Wait();
  std::optional<BusyWaitLimit> noWait;
  if (wait != nullptr && wait->NeverWaitsOn(std::this_thread::get_id())) noWait.emplace(wait, 0);
  if (!db.Exec("begin immediate")) {
    const int code = db.LastCode();
    const bool held = StoreHeldByAnother(code);
    if (heldByAnother != nullptr) *heldByAnother = held;
    if (!lockRefusedSaid_) {
      lockRefusedSaid_ = true;
      StorageServiceWatch().Note(
          held ? "the stored file list cannot be written now: " + HeldInPlainWords(code) +
                     " (the settings store); what is to be written to it is written once it is free"
               : "the stored file list cannot be written now (" + SqliteBase::LastFailure() +
                     "); it is written with the next change");
    }
    return false;
  }
  lockRefusedSaid_ = false;
  DbTransaction transaction(db);
  if (takeUp) TakeUpStoredList();
  if (!work()) return false;  // the scope rolls back
  int failedCode = 0;
  if (transaction.Commit(&failedCode)) return true;
  // A reader of another process kept the commit from its file: the work
  // stays to be done again, as when the lock was refused.
  if (heldByAnother != nullptr) *heldByAnother = StoreHeldByAnother(failedCode);
  return false;
}

void Workspace::FollowStoredList() {
  if (!loaded_) return;
  // Another connection's commit changes the version: nothing to read else.
  // A version that cannot be read now (the store held against readers) is
  // no change; a change counts as seen once what it holds is read, so a
  // read another process's lock held off is made at a later tick.
  const std::optional<int32_t> version = store_.DataVersion();
  if (!version || *version == seenDataVersion_) return;
  if (state_ != kStateReady) {
    KvRead read = KvRead::kMissing;
    const bool takenUp = TakeUpSpaceName(read);
    if (read == KvRead::kBusy) return;
    if (!takenUp) {
      seenDataVersion_ = *version;
      return;
    }
  }
  if (TakeUpStoredList()) seenDataVersion_ = *version;
}

bool Workspace::TakeUpSpaceName(KvRead& read) {
  spaceName_ = StoredSpaceName(&read);
  if (spaceName_.empty()) return false;
  // The converter names a space in a home that had none: its files are
  // followed from now on, as a start on that home would.
  LogLine("storage space " + QuotedNameForLog(spaceName_) +
          " taken up: another program named it in the settings of this home, which had none");
  state_ = kStateReady;
  refreshWanted_ = true;
  stateChanged.Emit();
  return true;
}

bool Workspace::TakeUpStoredList() {
  std::vector<uint8_t> stored;
  std::vector<StorageFile> files;
  StorageListTrailer trailer;
  std::string why;
  bool busy = false;
  StoredFileList found = ReadStoredListBytes(store_, stored, why, &busy);
  if (found == StoredFileList::kNone) return !busy;
  // A value refused unread is known by what was said of it.
  const uint64_t digest = stored.empty() ? XXH64(why.data(), why.size(), 0) : Digest(stored);
  if (digest == knownListDigest_) return true;
  if (found == StoredFileList::kRead) found = ParseStoredListBytes(stored, files, trailer, why);
  if (found != StoredFileList::kRead) {
    // A list another writer left that cannot be read is replaced by this
    // program's next write; said once for each such list.
    if (std::exchange(refusedListDigest_, digest) != digest) {
      StorageServiceWatch().Note(std::string(kStoredListName) + ", as another program left it, cannot be read (" + why +
                                 "): this program's list stays in use and is stored over it at its next change");
    }
    return true;
  }
  knownListDigest_ = digest;
  TakeUpEntries(files, trailer);
  return true;
}

void Workspace::TakeUpEntries(const std::vector<StorageFile>& stored, const StorageListTrailer& trailer) {
  std::set<std::string> gone, present;
  for (const StorageFile& s : stored) {
    size_t at = Find(s.name);
    if (at < files_.size() && files_[at] == s) continue;
    const std::string key = StorageNameKey(s.name);
    const bool was = IsFileAvailable(s.name);
    if (at < files_.size()) {
      files_[at] = s;
    } else {
      at = files_.size();
      index_[key] = at;
      files_.push_back(s);
    }
    // The other writer's entry says what the copy is from now on.
    fileRetries_.erase(key);
    keptSaid_.erase(key);
    undeleted_.erase(key);
    const std::string path = DataPath(s.name);
    if (s.state == StorageFile::kNotLocal && FileExists(path)) {
      olderCopies_.insert(key);
    } else {
      olderCopies_.erase(key);
    }
    if (IsOwn(s) && ownSaid_.insert(key).second) {
      StorageServiceWatch().Note(Shown(path) +
                                 " kept: it is the user's own, written by another program while this "
                                 "one runs");
    }
    // A copy the other wrote over is read afresh.
    const std::string name = StorageLocalName(s.name);
    if (was) gone.insert(name);
    if (IsFileAvailable(s.name)) present.insert(name);
  }
  trailer_ = trailer;
  if (!gone.empty()) filesChanged.Emit(gone, false);
  if (!present.empty()) filesChanged.Emit(present, true);
}

void Workspace::RetryDeletions() {
  if (state_ != kStateReady || undeleted_.empty()) return;
  const int64_t nowMs = GetClock().SteadyMs();
  const auto due = [nowMs](const auto& entry) { return !entry.second.Waiting(nowMs); };
  if (std::none_of(undeleted_.begin(), undeleted_.end(), due)) return;
  std::vector<StorageFile> kept;
  std::set<std::string> gone;
  const bool stored = WithListLock([&] {
    for (const StorageFile& f : files_) {
      std::string key = StorageNameKey(f.name);
      const auto it = undeleted_.find(key);
      if (it != undeleted_.end() && due(*it) && DeleteUnlisted(f.name)) {
        gone.insert(std::move(key));
        continue;
      }
      kept.push_back(f);
    }
    return gone.empty() || StoreList(kept, trailer_);
  });
  if (gone.empty()) return;
  if (!stored) {
    // Gone from data/ but listed still: it leaves the list at the next try.
    for (const std::string& key : gone) undeleted_[key].Failed(nowMs);
    return;
  }
  files_ = std::move(kept);
  RebuildIndex();
  for (const std::string& key : gone) olderCopies_.erase(key);
}

bool Workspace::DeleteUnlisted(const std::string& name) {
  const std::string key = StorageNameKey(name);
  const std::string path = DataPath(name);
  int error = 0;
  if (DeleteLocalFile(path, "the storage space no longer lists it", &error)) {
    undeleted_.erase(key);
    return true;
  }
  const bool first = undeleted_.count(key) == 0;
  RetryDelay& wait = undeleted_[key];
  wait.Failed(GetClock().SteadyMs());
  if (first) {
    StorageServiceWatch().Note(
        Shown(path) + " could not be deleted (the storage space no longer lists it): " + SystemWhy(path, error) +
        "; it is tried again in " + std::to_string(wait.delayMs() / 1000) + " s");
  }
  return false;
}

bool Workspace::DeleteLocalFile(const std::string& path, std::string_view why, int* error) const {
  if (path.empty() || !FileExists(path)) return true;  // nothing there to delete
  const int failure = DeleteStorageLocalFile(path);
  const std::string reason(why);
  if (failure == 0 && !FileExists(path)) {
    StorageServiceWatch().Note(Shown(path) + " deleted: " + reason);
    return true;
  }
  if (error != nullptr) {
    *error = failure != 0 ? failure : EEXIST;
  } else {
    StorageServiceWatch().Note(Shown(path) + " could not be deleted (" + reason +
                               "): " + SystemWhy(path, failure != 0 ? failure : EEXIST));
  }
  return false;
}

void Workspace::DeleteOtherCaseCopy(const std::string& listedName, const std::string& path) const {
  if (!IsSafeStorageFileName(listedName)) return;
  const std::string listedPath = StorageDataFolder() + listedName;
  if (listedPath == path || !FileExists(listedPath) || SameFile(listedPath, path)) return;
  DeleteLocalFile(listedPath, "the same file as " + Shown(path) + " in other letter case");
}

}  // namespace Velmar
