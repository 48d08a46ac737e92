#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

class RawHttp;

// Result codes of the storage requests; any other value is the service's own
// "result".
inline constexpr int32_t kStorageOk = 0;
inline constexpr int32_t kStorageBadArguments = 3;  // space name, file name or device identifier
inline constexpr int32_t kStorageNoReply = 13;      // failed, cancelled, not 200, incomplete, no "result"
inline constexpr int32_t kStorageLocalFileError = 14;
inline constexpr int32_t kStorageHashMismatch = 15;

// Seconds without progress after which a storage request fails.
inline constexpr uint32_t kStorageRequestTimeoutS = 30;

inline constexpr std::string_view kStorageListPath = "/storage/1";
inline constexpr std::string_view kStorageDownloadPath = "/storage/2";

// One file of a list reply.
struct StorageListedEntry {
  std::string name;
  uint64_t fileHash = 0;
  int32_t checkValue = 0;
  int64_t extraValue = 0;
  std::string hashText;

  bool operator==(const StorageListedEntry&) const = default;
};

// A list reply is kept whole in memory; one larger than this is not a list
// (nor is a stored list of this size).
inline constexpr size_t kMaxStorageListReplyBytes = size_t{64} << 20;

// Asks the service for the space's file list (POST "/storage/1" to the storage
// endpoint). Returns the result code; entries holds the listed files in reply
// order (empty unless the reply was read whole). Returns 3 without a request
// for a null entries, an invalid space name or device identifier.
// REQUIRES: InitStorageRequestEncoding has run; called on a worker thread.
int32_t StorageListFiles(RawHttp& http, std::string_view spaceName, std::vector<StorageListedEntry>* entries,
                         std::string_view deviceId);

// Reads a whole list reply: a sized JSON reply text, then, when bytes follow, a
// 32-bit count and that many entries. Returns the integer "result" of the
// reply text, or 13 with entries emptied when the reply is short or not JSON.
int32_t ParseStorageListReply(const uint8_t* data, size_t size, std::vector<StorageListedEntry>& entries);

// Downloads one file of the space (POST "/storage/2") into localPath, which is
// replaced, and checks its content against fileHash (XXH64, seed 0). Returns
// the result code; on any code but 0 nothing is left at localPath. Returns 3
// without a request for an invalid space name, device identifier, or a file
// name that cannot be a local file name.
// REQUIRES: InitStorageRequestEncoding has run; called on a worker thread.
int32_t StorageDownloadFile(RawHttp& http, std::string_view spaceName, std::string_view fileName, uint64_t fileHash,
                            const std::string& localPath, std::string_view deviceId);

// Returns the folder of the storage files' local copies: the engine's base
// folder and "data/".
std::string StorageDataFolder();
// Returns the local path of a storage file: StorageDataFolder() and the name.
// Empty for a name that could leave that folder.
std::string StorageLocalPath(std::string_view fileName);

// Deletes the file at a local storage path; missing or locked files are not
// reported.
void DeleteStorageLocalFile(const std::string& localPath);

}  // namespace Velmar
