#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/pending_file.h"
#include "net/download_record.h"
#include "net/retry_delay.h"
#include "net/signal.h"
#include "net/storage_file_list.h"
#include "net/storage_list_task.h"
#include "net/storage_requests.h"

namespace Velmar {

class KvTable;
enum class KvRead : uint8_t;
class TaskManager;

// Settings-store keys of the storage space: its name (text, written elsewhere)
// and its file list (bytes, see ParseFileList).
inline constexpr std::string_view kWorkspaceNameKey = "VELMAR.WSNM";
inline constexpr std::string_view kWorkspaceFileListKey = "VELMAR.FLST";

// The most bytes the stored file list takes: a list reply's worth with a
// state byte per entry, and the user's own entries beside the space's;
// twice a reply's bound holds both. A larger value is refused unread.
inline constexpr uint64_t kMaxStoredFileListBytes = 2 * kMaxStorageListReplyBytes;

// What the stored file list of a settings store is.
enum class StoredFileList { kNone, kRead, kDamaged, kTooLarge };

// Reads the stored file list of the store and parses it; one larger than
// kMaxStoredFileListBytes is refused unread (its length is asked first),
// and one that counts more than kMaxStoredListFiles is too large as well.
// bytes receives the value as stored when it was read. For kDamaged and
// kTooLarge, why says what was found. kNone: no list, or it cannot be read.
StoredFileList ReadStoredFileList(const KvTable& store, std::vector<uint8_t>& bytes, std::vector<StorageFile>& files,
                                  StorageListTrailer& trailer, std::string& why);
// Sets a stored list that ReadStoredFileList found damaged or too large
// aside (KvTable::SetValueAside), said in the log as found. Returns the file
// it went to; empty when it could not be moved (the list stays then).
std::string SetStoredFileListAside(KvTable& store, StoredFileList found, const std::string& why);

// Codes of the failed signal besides the request result codes.
inline constexpr int32_t kWorkspaceStoreFailed = 16;  // the list could not be stored
inline constexpr int32_t kWorkspaceStale = 17;        // the result no longer fits the workspace

// The user's storage space on the cloud host: its name, the files it holds with
// the state of each local copy under "data/" in the engine's base folder, and
// the signals other subsystems listen to. The list is kept in the settings
// store, refreshed from the service by a list task and single files fetched by
// download tasks. Only the storage service in use counts: when another takes
// its place, what was asked of the replaced one is given up and never
// applied, and the new one's list is asked at once; while the configuration
// document, which may name another, is being asked, the list waits for it.
// A local copy is never deleted for a new version: it stays in use until
// that version has arrived whole and checked, and is then replaced in one
// rename; only a file taken from the space that the space no longer lists
// is deleted (never a copy taken from data/ in place of a stored list that
// could not be read), and one that
// cannot be deleted stays listed and is tried again after a growing delay
// (RetryDeletions). Files kept by the user (states 2 and 3, such as the
// charts `enc_convert --home` writes) are never deleted or replaced. Another
// process may write the stored list and data/ while this one runs (the
// converter): every write of the list, every move into data/ and every
// deletion there is done in one write transaction of the settings store
// ("begin immediate", the converter's too), after taking up what the other
// stored since this program last read or wrote the list, so that its
// entries are kept and its files are never replaced or deleted. Every
// deletion and replacement is said in the log with the file's name and why,
// and so is each listed name passed over (one that cannot be a file of the
// data folder, a name listed twice or a second spelling of one file; a few
// lines a list, then their count) and each version of the user's own file
// not taken. What downloads of an earlier run left half written is deleted
// at Load. A service that fails is left alone for a growing delay
// (RetryDelay), and so is each file whose download failed: Download refuses
// it until its delay has passed, and the engine tick and the cell downloads
// ask HoldingOff before they ask again by themselves. One process-wide
// instance; every operation and every signal runs on the UI thread, so it
// holds no lock of its own; the store's lock waits at most the store's busy
// timeout.
class Workspace {
 public:
  static constexpr int32_t kStateNone = 0;
  static constexpr int32_t kStateReady = 2;
  // A result handed in without the service it came from: taken as from the
  // service in use.
  static constexpr uint64_t kServiceInUse = UINT64_MAX;

  // Returns the process-wide workspace, on the settings store and the
  // process-wide task manager.
  static Workspace& Instance();

  // A workspace of its own (the program uses Instance()). store and tasks must
  // outlive it.
  Workspace(KvTable& store, TaskManager& tasks);
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Deletes what downloads of an earlier run left half written in the data
  // folder (each said; one a running program still writes is left), then reads the space name and its stored list; with
  // a name, asks for a refresh,
  // at once unless askAtOnce is false (then the refresh is only wanted, and
  // the engine tick asks for it). A stored list that does not parse is
  // damaged, one larger than a stored list holds (ReadStoredFileList) too
  // large: either is set aside (SetStoredFileListAside, a log line names it
  // as found) and the chart and list files of the data folder are listed as
  // present in its place, so the local charts still draw until the
  // service's list comes; those it does not list are then kept as the
  // user's own, since whose they are cannot be known. A download an earlier
  // run kept whole and checked beside its place with its record (it waited
  // for the store when that run ended or was killed) is put in place with
  // its record, not fetched again, once its bytes hash to the version the
  // stored list wants; one that does not is deleted, said with why.
  void Load(bool askAtOnce = true);
  // Forgets space and list. Says each download still waiting for the store
  // (the end's last word on it): one whole beside its place is left there
  // with its record for the next start to put in place.
  void Reset();
  // Asks the service for a new list, cancelling every download. Does nothing
  // without a space; posts nothing (the refresh stays wanted) while no storage
  // service is set, while a list task is pending or running, while a list
  // that came is held for the store (ApplyHeldList), or while the
  // configuration document is being asked (it may name another service).
  void RefreshFileList();
  // Takes up a switch of storage service (CurrentStorageService): the list
  // and downloads under way, asked of the replaced service, are cancelled
  // (none of them is applied, no half-written file stays) and said, its
  // failures forgotten, and the new service's list asked at once. Nothing
  // when the service in use is the one followed. The engine's housekeeping
  // calls it; so does every operation that asks or applies.
  void FollowStorageService();
  // Takes up what another process (the converter) stored in the list since
  // this program last read or wrote it: its entries replace the held ones
  // and its files are taken up (filesChanged), the user's own said once; a
  // list it cannot read is said once and left to this program's next write.
  // Loaded without a space, it takes up the name another process stored
  // (the converter names one in a home that had none), said, as Load
  // would: ready (stateChanged), a refresh wanted, and the stored list's
  // files taken up as above. Looks only when the settings store has been
  // written by another connection since the last look, and only between
  // Load and Reset. The engine's housekeeping calls it.
  void FollowStoredList();
  // Applies the service's list that came while another process held the
  // settings store (ApplyListResult kept it), when the store is free now;
  // else it stays for a later tick. The engine's housekeeping calls it.
  void ApplyHeldList();
  // Puts in place, with their record, the checked downloads that wait for
  // the settings store (ApplyDownloadResult kept them), when it is free
  // now; else they stay for a later tick (one whose record failed for
  // another reason after its delay, unless atEnd). The engine's
  // housekeeping calls it, and its shutdown once more (atEnd), waiting for
  // the store as the end does. Reset says each one still beside its place.
  void ApplyHeldDownloads(bool atEnd = false);
  // Tries again to delete the local copies of files the space no longer
  // lists whose deletion failed, each once its delay has passed; one that
  // goes leaves the stored list. The engine's housekeeping calls it.
  void RetryDeletions();
  // Queues the download of a listed file in state 0. Returns false without a
  // space, for a name not listed, present or kept, unsafe as a local file name,
  // while a refresh is wanted, while the same file is already queued or has
  // arrived and waits for the store, and while the service or this file is
  // left alone after a failure.
  bool Download(std::string_view name, int32_t tag);

  // Copies the entry of that name (ASCII case ignored). False when not listed.
  bool GetFile(std::string_view name, StorageFile& out) const;
  // Returns the position of the name in files(), or files().size().
  size_t Find(std::string_view name) const;
  // Returns true when the file is listed with state 1, 2 or 3, or with state
  // 0 while an older local copy serves until the listed version arrives;
  // false for a file the space no longer lists whose copy is still to be
  // deleted.
  bool IsFileAvailable(std::string_view name) const;
  // Returns the local path of a file (StorageLocalPath: one file whatever
  // the letter case of its name); empty for a name that could leave the
  // data folder.
  std::string DataPath(std::string_view name) const;
  // True while the storage service failed the last request and its delay has
  // not passed (GetClock): no request should be repeated by itself until then.
  bool HoldingOff() const;
  // The delay the last failure set; 0 once the service answers.
  int64_t retryDelayMs() const { return retry_.delayMs(); }

  // Applies a finished list request (the list task's completion). local
  // says what stands at the local paths of the files the list brings anew
  // or in another version; a file it does not name is looked at here, a
  // copy present taken as another version. serviceSwitches names the
  // service asked (StorageServiceInUse::switches): a list of a replaced
  // service is not applied (failed 17). A list the store cannot take
  // because another process holds it is kept, said once, and applied at a
  // later tick once the store is free (ApplyHeldList): the service is not
  // asked again meanwhile, and the window never waits for the store.
  // stamps: those of the copies the list's task looked at; a copy recorded
  // as in place whose look finds it not the recorded version is set aside
  // and fetched again only while its stamp is still the one looked at.
  void ApplyListResult(const std::string& spaceName, int32_t result, const std::vector<StorageListedEntry>& listed,
                       const LocalCopies& local = {}, uint64_t serviceSwitches = kServiceInUse,
                       const LocalStamps& stamps = {});
  // Applies a finished download (the download task's completion): on
  // success content, the checked download, is moved over the local copy
  // when the service asked is still in use and the workspace still wants
  // that version (not when another process has meanwhile made the file the
  // user's own); else it is deleted and the local copy stays. Move and
  // record are made under the list's lock: while another process holds the
  // settings store the content is kept whole beside its place (said once),
  // and a copy moved whose record could not be written is in use; either
  // waits for the store (ApplyHeldDownloads), never fetched again.
  // localWhy says what failed here on 14.
  void ApplyDownloadResult(const std::string& spaceName, const std::string& fileName, uint64_t fileHash, int32_t result,
                           std::unique_ptr<PendingFile> content = nullptr, uint64_t serviceSwitches = kServiceInUse,
                           std::string_view localWhy = {});

  const std::string& spaceName() const { return spaceName_; }
  int32_t state() const { return state_; }
  bool refreshWanted() const { return refreshWanted_; }
  const std::vector<StorageFile>& files() const { return files_; }
  const StorageListTrailer& trailer() const { return trailer_; }

  // (error code, task kind 3 or 4): a refresh or download could not be applied.
  Signal<int32_t, int32_t> failed;
  Signal<> stateChanged;
  Signal<> listLoaded;
  Signal<> listCleared;
  // (local file names, StorageLocalName, present): local copies that
  // appeared, or that are about to go; a replaced copy is said gone, then
  // present.
  Signal<const std::set<std::string>&, bool> filesChanged;
  // (the applied list holds files waiting for download).
  Signal<bool> listRefreshed;

 private:
  // A listed name passed over: the name taken before it for the same file
  // (the same spelling or another), or why it cannot be a file of data/.
  struct PassedOver {
    std::string name;
    std::string taken;
    std::string refusal;
  };
  // A new list merged with the held one: the files it keeps, the names seen
  // (upper-cased, with their position in merged), the local copies that
  // must go (the space no longer lists them; by name, with their held
  // entry), the files in state 0 whose older copy serves meanwhile and
  // those listed anew or in another version (upper-cased), whether anything
  // changed and whether files wait for download, and what the log says,
  // once the list is applied, of the listed names passed over (once a
  // load) and of the versions of the user's own files not taken.
  struct ListMerge {
    std::vector<StorageFile> merged;
    std::map<std::string, size_t> seen;
    std::map<std::string, StorageFile> doomed;
    std::set<std::string> older;
    std::set<std::string> renewed;
    std::vector<PassedOver> passedOver;
    std::map<std::string, std::string> notTaken;  // upper-cased name -> line
    // Recorded as in place, found by the list's look not to be the recorded
    // version (cut, emptied, changed) or gone: upper-cased name -> whether a
    // copy stands there.
    std::map<std::string, bool> mended;
    bool changed = false;
    bool waiting = false;
  };
  // The listed files, each with the state its held entry and its local copy
  // give it; names that cannot be files of the data folder, and a second
  // spelling of one file, are passed over.
  void MergeListed(const std::vector<StorageListedEntry>& listed, const LocalCopies& local, ListMerge& merge) const;
  // The state of a listed file that wants its listed version, from what
  // stands at its local path (noted in merge).
  int32_t StateFromLocalCopy(const std::string& key, const StorageListedEntry& e, const LocalCopies& local,
                             ListMerge& merge) const;
  // The held files the list no longer names: kept copies stay, others go.
  void MergeUnlisted(ListMerge& merge) const;
  // Keeps a held copy the list does not name as the user's own (state 3);
  // key, its upper-cased name, is moved into merge.
  static void KeepUnlisted(const StorageFile& old, std::string& key, ListMerge& merge);
  // True when the listed entry (key: its upper-cased name) is passed over;
  // notes why in merge.
  bool PassOver(const StorageListedEntry& e, const std::string& key, ListMerge& merge) const;
  // The log's line on a listed name passed over.
  std::string PassedOverNote(const PassedOver& p) const;
  // Says what a list applied passed over (a few lines, then their count)
  // or did not take.
  void SayMergeNotes(const ListMerge& merge);
  // Stores the merged list and deletes the local copies that must go; a copy
  // that cannot be deleted keeps its entry, to be tried again. Under the
  // list's lock. False when the list could not be written.
  bool StoreMergeAndDelete(ListMerge& merge);
  // Runs work in one write transaction of the settings store ("begin
  // immediate": the other writer of the list waits for its end; this one
  // waits at most the store's busy timeout for the other's, and not at all
  // on the window's thread once it runs), first taking up what the other
  // stored (TakeUpStoredList) unless takeUp is false. work returns false to
  // roll back. False when the lock could not be had (heldByAnother, may be
  // null, then says whether another process holds the store), work failed
  // or the commit failed.
  bool WithListLock(const std::function<bool()>& work, bool takeUp = true, bool* heldByAnother = nullptr);
  // The space name stored in the settings; empty when none is, or when the
  // storage requests would refuse it (said once for each name refused).
  // read (may be null) tells how its read went.
  std::string StoredSpaceName(KvRead* read = nullptr);
  // Takes up the space name another process stored while none was held
  // (FollowStoredList); false when none is stored that can be used, or
  // when it could not be read (read says kBusy then: asked again later).
  bool TakeUpSpaceName(KvRead& read);
  // Reads the stored list and, when another process has written it since
  // this program last read or wrote it, takes up its entries that differ
  // from the held ones (TakeUpEntries). False when another process's lock
  // kept it from being read (asked again later).
  bool TakeUpStoredList();
  // Takes the stored entries that differ from the held ones (and the
  // trailer) as another writer left them: the user's own said once, their
  // files taken up (a replaced copy said gone, then present).
  void TakeUpEntries(const std::vector<StorageFile>& stored, const StorageListTrailer& trailer);
  // Reads a stored list that was found damaged or too large again under the
  // list's lock (another writer may just have stored a whole one), and takes
  // the data folder's copies in its place when it still is refused.
  void LoadRefusedList(StoredFileList found, const std::string& why);
  // A download an earlier run left whole and checked beside its place: its
  // temporary file and its record (DownloadRecord).
  struct EarlierDownload {
    std::string tempPath;
    std::string recordPath;
  };
  // Deletes the temporary files of downloads an earlier run did not finish,
  // records without their download, and the temporaries of converter runs
  // that ended (RemoveTemporariesOfEndedRuns). Returns the downloads left
  // whole with their record, for TakeUpEarlierDownloads.
  std::vector<EarlierDownload> RemoveUnfinishedDownloads() const;
  // Reads the space name and its stored list (Load's work); true when a
  // list was read whole.
  bool LoadSpace(bool askAtOnce);
  // Puts each download an earlier run left in place with its record when
  // its bytes are the version the stored list wants (listRead: one was
  // read); else deletes it and its record, saying why.
  void TakeUpEarlierDownloads(const std::vector<EarlierDownload>& earlier, bool listRead);
  // Why an earlier run's download cannot be put in place; empty when it
  // can (at: its entry in files_).
  std::string EarlierDownloadRefusal(const EarlierDownload& e, const DownloadRecord& record, bool listRead,
                                     size_t& at) const;
  // Posts a list task for the space to the service in use.
  void PostListTask();
  // True, after taking up any switch, when a result asked of serviceSwitches
  // came from a replaced service.
  bool FromReplacedService(uint64_t serviceSwitches);
  // Sets the refused stored list aside (found and why say why) and lists
  // every chart and list file of the data folder as a local copy of unknown
  // version (StorageFile::VersionUnknown), stored as the new list when store
  // is set (under the list's lock). Whose each copy is cannot be known: one
  // the space does not list is kept as the user's own, never deleted.
  void TakeLocalCopies(StoredFileList found, const std::string& why, bool store);
  void RebuildIndex();
  // Notes the files in state 0 whose older copy is on disk (Load).
  void FindOlderCopies();
  // Looks at each file recorded as in place (Load): one missing is said so,
  // one found empty is set aside and said; either is fetched again.
  void CheckRecordedCopies();
  // After a list's look at the copies: those that held the recorded version
  // are remembered by their stamp, those that did not (merge.mended) are set
  // aside and said, to be fetched again.
  void TakeUpLookedCopies(const LocalCopies& local, const std::map<std::string, bool>& mended);
  // Whether the list's look at the copy of key still holds: the copy's stamp
  // is the one it had when looked at.
  bool LookStillHolds(const std::string& key, const std::string& path) const;
  // Whether the copy of a file recorded as in place was found this run to
  // hold its recorded version and has not changed since (same file, size and
  // time): then a list's look passes over it.
  bool VerifiedThisRun(const StorageFile& f) const;
  // Returns what the task checks: the files held present, or kept whatever
  // is listed.
  StorageListTask::HeldVersions HeldFiles() const;
  // Writes the list under its key and notes it as this program's last
  // write. Under the list's lock.
  bool StoreList(const std::vector<StorageFile>& files, const StorageListTrailer& trailer);
  bool StoreListBytes(const std::vector<uint8_t>& bytes);
  // The record kept beside a download's content (DownloadRecord): deleted
  // with it, unless left for a later run (path cleared).
  struct KeptRecord {
    std::string path;
    KeptRecord() = default;
    KeptRecord(KeptRecord&& other) noexcept : path(std::exchange(other.path, {})) {}
    KeptRecord& operator=(KeptRecord&& other) noexcept;
    KeptRecord(const KeptRecord&) = delete;
    KeptRecord& operator=(const KeptRecord&) = delete;
    ~KeptRecord() { Drop(); }
    void Drop();
  };
  // A checked download whose move or record waits for the settings store:
  // its content beside its place, or (placed) the copy moved into place
  // whose record is still to be written.
  struct HeldDownload {
    std::string spaceName;
    std::string fileName;
    uint64_t fileHash = 0;
    uint64_t serviceSwitches = kServiceInUse;
    std::unique_ptr<PendingFile> content;
    // Beside content while it waits, so that a kill loses nothing.
    KeptRecord record;
    bool placed = false;
    bool fromEarlierRun = false;  // taken up at Load
    bool said = false;            // that it waits, in the log
    bool recordFailureSaid = false;  // that its record beside it could not be written
    // The store's last refusal: held by another process, and its code.
    bool held = false;
    int32_t sqliteCode = 0;
    // Tried again after a growing delay when the record failed otherwise
    // than for another process's lock (a full disk).
    RetryDelay delay;
  };
  // Moves the download into place and records it, under the list's lock;
  // keeps it (heldDownloads_) when the store is held or the record fails.
  // Returns true when it was moved into place.
  bool PlaceAndRecord(HeldDownload download);
  // Keeps the download for a later tick: at once while another process
  // holds the store (said once), after its delay when the record failed
  // otherwise.
  void KeepWaiting(HeldDownload download, bool held, int32_t sqliteCode);
  void SayHeld(HeldDownload& download, int32_t sqliteCode);
  // Writes the record beside content kept to wait (once), so that a run
  // killed meanwhile is followed by a start that puts it in place.
  void KeepRecord(HeldDownload& download);
  // Says a download that still waits as the workspace lets it go, leaving
  // one whole beside its place with its record for the next start.
  void LetGoWaiting(HeldDownload& download);
  // Moves a checked download over the local copy of the entry at `at`,
  // saying a replacement (replacing), and writes the stored list with it
  // present; under the list's lock. False when it could not be moved.
  bool PlaceDownload(size_t at, PendingFile& content, bool& replacing);
  // Deletes a local file, saying so in the log with why; true once nothing
  // is there. A failure is said with the system's reason, unless error is
  // given: it then receives the system's error for the caller to say.
  bool DeleteLocalFile(const std::string& path, std::string_view why, int* error = nullptr) const;
  // Deletes the local copy of a file the space no longer lists; on failure
  // leaves it to be tried again after its delay.
  bool DeleteUnlisted(const std::string& name);
  // Deletes a copy of the file under the listed spelling of its name when it
  // is not the local copy at path (left by a sync that kept letter case).
  void DeleteOtherCaseCopy(const std::string& listedName, const std::string& path) const;
  // Counts a finished request's result towards the service's retry delay.
  void NoteServiceResult(int32_t result);
  // Leaves the file alone for its delay, and says once that its older copy
  // stays in use, or, without one, that it could not be written here.
  void NoteFailedDownload(const std::string& name, int32_t result, std::string_view localWhy = {});
  // True while the service, or this file after a failed download, is left
  // alone.
  bool Waiting(const std::string& key) const;

  KvTable& store_;
  TaskManager& tasks_;
  std::string spaceName_;
  // The last stored name refused, said once (StoredSpaceName).
  std::string refusedSpaceName_;
  // Set by Load, cleared by Reset: only a loaded workspace follows the store.
  bool loaded_ = false;
  int32_t state_ = kStateNone;
  bool refreshWanted_ = false;
  std::vector<StorageFile> files_;
  std::map<std::string, size_t> index_;  // upper-cased name -> position in files_
  StorageListTrailer trailer_;
  RetryDelay retry_;
  // Files in state 0 whose local copy, another version, serves until the
  // listed one arrives (upper-cased names).
  std::set<std::string> olderCopies_;
  // Upper-cased name -> the stamp of the copy found to hold its recorded
  // version this run ("device inode size mtime").
  std::map<std::string, std::string> verified_;
  // The stamps of the copies the list being applied looked at (UI thread,
  // set for the merge of ApplyListResult).
  LocalStamps lookStamps_;
  // The delay of each file whose download failed (upper-cased names);
  // dropped once it arrives or is listed in another version.
  std::map<std::string, RetryDelay> fileRetries_;
  // Files whose kept older copy has been said since their version was listed.
  std::set<std::string> keptSaid_;
  // The notes on listed names passed over that have been said (see
  // ListMerge).
  std::set<std::string> passedOverSaid_;
  // The storage service followed (StorageServiceInUse::switches).
  uint64_t followedSwitches_ = 0;
  // XXH64 of the stored list's bytes as this program last read or wrote
  // them (0: none); other bytes there are another writer's.
  uint64_t knownListDigest_ = 0;
  // The digest of the last list another writer left that could not be read
  // (0: none), said once.
  uint64_t refusedListDigest_ = 0;
  // The settings store's data version at the last look for another
  // writer's changes (PRAGMA data_version).
  int32_t seenDataVersion_ = 0;
  // Files the space no longer lists whose local copy could not be deleted,
  // each with its delay (upper-cased names); their entries stay listed.
  std::map<std::string, RetryDelay> undeleted_;
  // Files said as the user's own this load (upper-cased names).
  std::set<std::string> ownSaid_;
  // Set once the list's lock could not be had, until it is again: said once.
  bool lockRefusedSaid_ = false;
  // The service's last list, kept while another process holds the store
  // (ApplyListResult), applied by ApplyHeldList.
  struct HeldList {
    std::string spaceName;
    std::vector<StorageListedEntry> listed;
    LocalCopies local;
    uint64_t serviceSwitches = kServiceInUse;
  };
  std::optional<HeldList> heldList_;
  // The downloads that wait for the store, by upper-cased name.
  std::map<std::string, HeldDownload> heldDownloads_;
};

}  // namespace Velmar
