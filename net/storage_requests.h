#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "net/cloud_config.h"
#include "net/http_cli.h"

namespace Velmar {

class PendingFile;
class RawHttp;
class SourceWatch;

// Result codes of the storage requests; any other value is the service's own
// "result".
inline constexpr int32_t kStorageOk = 0;
inline constexpr int32_t kStorageBadArguments = 3;  // space name, file name or device identifier
inline constexpr int32_t kStorageNoReply = 13;      // failed, cancelled, not 200, incomplete, no "result"
inline constexpr int32_t kStorageLocalFileError = 14;
inline constexpr int32_t kStorageHashMismatch = 15;

// Seconds without progress after which a storage request fails.
inline constexpr uint32_t kStorageRequestTimeoutS = 30;
// How long each storage request may take as a whole on a slow link
// (HttpDeadline): the list 45 s, at most 5 minutes; a file a minute, a second
// more for every KiB it brings, at most an hour.
inline constexpr HttpDeadline kStorageListDeadline{45, 5 * 60};
inline constexpr HttpDeadline kStorageFetchDeadline{60, 60 * 60};

inline constexpr std::string_view kStorageListPath = "/storage/1";
inline constexpr std::string_view kStorageDownloadPath = "/storage/2";

// The longest replies taken: a list is kept whole in memory, and no list
// of a space's files comes near 64 MiB; a download's reply, and the content
// inflated from it, are bounded by the largest file a space holds (a chart
// cell's companion or a global index: far below 256 MiB). A longer reply is
// refused while it arrives; a stored list longer than a reply can be is no
// list either.
inline constexpr uint64_t kMaxStorageListReplyBytes = uint64_t{64} << 20;
inline constexpr uint64_t kMaxStorageDownloadBytes = uint64_t{256} << 20;

// Says in the log how the storage service fares ("storage service
// http://host:port answers", "cannot be reached: why", "answers wrongly:
// why"), once per change. The service's own result codes count as answers;
// a reply the program cannot read, or a file whose content is not the
// listed one, as wrong answers.
SourceWatch& StorageServiceWatch();

// One file of a list reply.
struct StorageListedEntry {
  std::string name;
  uint64_t fileHash = 0;
  int32_t checkValue = 0;
  int64_t extraValue = 0;
  std::string hashText;

  bool operator==(const StorageListedEntry&) const = default;
};

// Asks the service for the space's file list (POST "/storage/1" to the storage
// endpoint; a task asks the service that was in use when it was made).
// Returns the result code; entries holds the listed files in reply order
// (empty unless the reply was read whole). Returns 3 without a request for a
// null entries, an invalid space name or device identifier, and 13 without
// one while no storage service is set.
// REQUIRES: InitStorageRequestEncoding has run; called on a worker thread.
int32_t StorageListFiles(RawHttp& http, std::string_view spaceName, std::vector<StorageListedEntry>* entries,
                         std::string_view deviceId, const StorageServiceInUse& service = CurrentStorageService());

// Reads a whole list reply: a sized JSON reply text, then, when bytes follow, a
// 32-bit count and that many entries. Returns the integer "result" of the
// reply text, or 13 with entries emptied when the reply is short, not JSON,
// counts more than kMaxStorageFiles, or its reply text is longer than a
// download's may be or JSON beyond the bounds of a document from outside;
// why, when given, then says which.
int32_t ParseStorageListReply(const uint8_t* data, size_t size, std::vector<StorageListedEntry>& entries,
                              std::string* why = nullptr);

// Downloads one file of the space (POST "/storage/2" to service) to
// replace localPath and checks its content against fileHash (XXH64, seed 0).
// The content is written as it arrives to file, opened here as a temporary
// file beside localPath (".NAME.part", IsDownloadTempName), and hashed on
// the way: it is never held in memory. Returns the result code; on 0 file
// holds the listed content, closed, for the caller to move into place
// (PendingFile::MoveTo), on any other code it is gone. What is at localPath
// is never touched: the local copy stays in use until its new version is
// moved over it. Returns 3
// without a request for an invalid space name, device identifier, or a file
// name that cannot be a local file name, 13 without one while no storage
// service is set, and 14 without one when a folder stands at localPath. On
// 14 why, when given, says what failed here ("it could not be written: the
// disk is full").
// REQUIRES: InitStorageRequestEncoding has run; called on a worker thread.
int32_t StorageDownloadContent(RawHttp& http, std::string_view spaceName, std::string_view fileName, uint64_t fileHash,
                               const std::string& localPath, PendingFile& file, std::string_view deviceId,
                               const StorageServiceInUse& service, std::string* why = nullptr);
// Returns true for the name of a download's temporary file beside its local
// copy (".route.lst.part"): what a run that ended mid-download leaves.
bool IsDownloadTempName(std::string_view name);
// Returns the path of the temporary file a download to localPath is written
// to (".NAME.part" beside it).
std::string DownloadTempPath(const std::string& localPath);
// As StorageDownloadContent, then moves the content into place at localPath
// (14 when the rename fails). On any code but 0 localPath holds what it held
// before, and nothing is left beside it.
int32_t StorageDownloadFile(RawHttp& http, std::string_view spaceName, std::string_view fileName, uint64_t fileHash,
                            const std::string& localPath, std::string_view deviceId);

// What stands at a listed file's local path.
enum class LocalCopy : uint8_t {
  kNone,    // nothing
  kListed,  // a file whose content hashes to the listed file hash
  kOther,   // something else: another version, or what cannot be read
};
// Compares the local copy at localPath with the listed file hash (XXH64,
// seed 0), read a piece at a time as OpenFileForReading opens it; a file
// larger than any download is another version. Any thread.
LocalCopy CheckLocalCopy(const std::string& localPath, uint64_t listedHash);
// What stands at the local paths of listed files: upper-cased name ->
// LocalCopy.
using LocalCopies = std::map<std::string, LocalCopy>;
// What tells a local copy unchanged since it was looked at: its file, size
// and time ("device inode size mtime"); empty when nothing (no regular file)
// is there.
std::string LocalCopyStamp(const std::string& path);
// Upper-cased name -> the copy's stamp when it was looked at.
using LocalStamps = std::map<std::string, std::string>;

// Returns the folder of the storage files' local copies: the engine's base
// folder and "data/"; empty while the engine has no base folder.
std::string StorageDataFolder();
// Returns the local path of a storage file: StorageDataFolder() and its
// local name (StorageLocalName). Empty for a name that could leave that
// folder, and while there is no such folder.
std::string StorageLocalPath(std::string_view fileName);

// Deletes the file at a local storage path. Returns 0 once nothing is
// there (a missing file included), else the system's error (EACCES for a
// folder that cannot be written).
int DeleteStorageLocalFile(const std::string& localPath);

}  // namespace Velmar
