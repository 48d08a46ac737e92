#include "net/storage_requests.h"

#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/bounded_document.h"
#include "core/engine_state.h"
#include "core/disk_wait_watch.h"
#include "core/file_util.h"
#include "core/log.h"
#include "core/pending_file.h"
#include "core/text_util.h"
#include "net/cloud_config.h"
#include "net/device_platform.h"
#include "net/le_field_reader.h"
#include "net/raw_http.h"
#include "net/sized_string.h"
#include "net/source_watch.h"
#include "net/storage_file_list.h"
#include "net/storage_frame_reader.h"
#include "net/storage_request_body.h"

namespace Velmar {

namespace {

// What each request asks for, as the log names it.
constexpr const char* kListAsked = "file list";
constexpr const char* kDownloadAsked = "file download";
// What becomes of a download while its writes wait for the disk.
constexpr const char* kWaitingDownload = "the service's reply waits on the link and is read on once the disk answers";
constexpr const char* kWaitingFlush = "the file is put in place once the disk answers";
constexpr const char* kWaitingMaking = "the service is asked once the disk answers";

// How a download is named when its own writes wait: "file download C1.vec".
std::string DownloadWords(std::string_view fileName) {
  return std::string(kDownloadAsked) + " " + Excerpt(fileName, kLoggedPathBytes);
}

// Reads the reply text's integer "result" as a signed 32-bit value into
// code: 13 for a JSON value without one, and for a text that is not JSON or
// is JSON beyond the bounds of a document from outside (why then says which).
DocumentRead ReadResult(const std::string& replyText, int32_t& code, std::string& why) {
  code = kStorageNoReply;
  nlohmann::json reply;
  const DocumentRead read = ReadBoundedJson(replyText, reply, why);
  const auto it = reply.is_object() ? reply.find("result") : reply.end();
  if (it == reply.end()) return read;
  if (it->is_number_unsigned()) code = static_cast<int32_t>(static_cast<uint32_t>(it->get<uint64_t>()));
  if (it->is_number_integer()) code = static_cast<int32_t>(static_cast<uint32_t>(it->get<int64_t>()));
  return read;
}

// Writes the enciphered JSON body, the request line and the reply's bound of
// a storage request to the service, and watches that server. Returns 0, 3
// when the body cannot be built, or 13 without a service (nothing is asked,
// no name looked up).
int32_t PrepareRequest(RawHttp& http, const StorageServiceInUse& service, std::string_view path,
                       const nlohmann::json& body, uint64_t maxReplyBytes) {
  if (service.host.empty()) return kStorageNoReply;
  std::string text;
  try {
    text = body.dump();  // compact, members in ascending key order
  } catch (const nlohmann::json::exception&) {
    return kStorageBadArguments;  // a text that is not UTF-8
  }
  if (!EncodeStorageRequestBody(text, http.requestBody)) return kStorageBadArguments;
  http.method = HttpMethod::kPost;
  http.tls = false;
  http.host = service.host;
  http.port = service.port;
  http.path = std::string(path);
  http.maxBodyBytes = maxReplyBytes;
  FollowRequest(StorageServiceWatch(), http);
  return kStorageOk;
}

// Why a complete list reply is refused; empty when it was read (code set).
std::string ListReplyRefusal(const HttpCli& h, const std::vector<uint8_t>& reply,
                             std::vector<StorageListedEntry>& entries, int32_t& code) {
  if (h.status != 200) return StatusRefusal(kListAsked, h.status);
  if (h.contentLength < 0) return std::string(kListAsked) + ": reply without a length";
  if (static_cast<size_t>(h.contentLength) != reply.size()) {
    return std::string(kListAsked) + ": " + std::to_string(reply.size()) + " bytes where " +
           std::to_string(h.contentLength) + " were announced";
  }
  std::string why;
  code = ParseStorageListReply(reply.data(), reply.size(), entries, &why);
  // The service's own codes are answers; 13 is the reply that could not be read.
  if (code == kStorageNoReply) return std::string(kListAsked) + ": " + why;
  return {};
}

// The fewest bytes an entry of a list reply takes: two lengths, the hash,
// check and extra values, with empty texts.
constexpr uint64_t kMinListedEntryBytes = 2 + 8 + 4 + 8 + 2;

bool ValidDevice(std::string_view deviceId) { return Shoal::DevicePlatform(deviceId) != 0; }

// Returns true when a download can be moved to path: nothing is there, or
// a file or a link that the rename will replace, never a folder.
bool CanReplace(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return !S_ISDIR(st.st_mode) && !ToWide(path).empty();
}

// Performs a prepared download, writing the inflated frames to file as they
// arrive and hashing them (XXH64, seed 0) on the way. Returns the reply's
// result code, 13 for no usable reply or 14 when the file could not be
// written; says what the service did, but for a success, which only the
// hash can confirm.
// A write of the download that waits for the disk is said as such (what
// names the download), never as the service stalling: the client leaves
// the time it takes out of the service's pace.
int32_t ReceiveFrames(RawHttp& http, PendingFile& file, XXH64_state_t& hash, bool& whole, const std::string& what) {
  int32_t code = kStorageNoReply;
  StorageFrameReader frames(
      [&](const uint8_t* data, size_t count) {
        if (file.failed()) return;
        XXH64_update(&hash, data, count);
        const DiskWaitWatch::Writing writing(what, file.path(), kWaitingDownload);
        if (!file.Write(data, count)) http.cancel.store(true);
      },
      kMaxStorageDownloadBytes);
  // A refused frame stops the request here; it is said once Perform returns.
  // The body of another status than 200 is an error page, never frames.
  http.OnBody = [&frames](HttpCli& h, const uint8_t* data, uint32_t count) {
    if (h.status == 200 && !frames.Feed(data, count)) h.cancel.store(true);
  };
  bool answered = false;
  std::string refusal;  // why a complete reply was wrong
  http.OnError = [](HttpCli& h) { SayRequestFailed(StorageServiceWatch(), h, kDownloadAsked); };
  http.OnComplete = [&](HttpCli& h) {
    answered = true;
    if (h.status != 200) {
      refusal = StatusRefusal(kDownloadAsked, h.status);
      return;
    }
    std::string why;
    const DocumentRead read = ReadResult(frames.replyText(), code, why);
    if (code == kStorageNoReply) {
      refusal = std::string(kDownloadAsked) + ": " + (read == DocumentRead::kRefused ? why : "no result in the reply");
    }
  };
  http.Perform();
  http.OnBody = nullptr;
  http.OnError = nullptr;
  http.OnComplete = nullptr;
  bool written = false;
  {
    const DiskWaitWatch::Writing flushing(what, file.path(), kWaitingFlush);
    written = file.Finish();
  }
  whole = frames.Whole();
  if (frames.refused()) {
    code = kStorageNoReply;  // whatever came after the refusal was dropped
    answered = true;
    refusal = std::string(kDownloadAsked) + ": " + frames.refusal();
  }
  if (answered && code != kStorageOk) SayAnswered(StorageServiceWatch(), refusal);
  return written ? code : kStorageLocalFileError;
}

// Returns 0 when the downloaded content came whole (every frame inflated,
// none cut short) and hashed to fileHash, 15 when not; says what the
// service did.
int32_t CheckDownloadedContent(bool whole, uint64_t hash, uint64_t fileHash) {
  if (!whole || hash != fileHash) {
    // A frame lost or damaged on the way, or a file that is not the listed one.
    StorageServiceWatch().Refused(std::string(kDownloadAsked) + ": content that is not the listed file");
    return kStorageHashMismatch;
  }
  StorageServiceWatch().Connected();
  return kStorageOk;
}

// The temporary name's parts around the local copy's name.
constexpr std::string_view kTempStart = ".";
constexpr std::string_view kTempEnd = ".part";

}  // namespace

std::string DownloadTempPath(const std::string& localPath) {
  // A name no listed file can have (listed names never start with '.').
  const size_t slash = localPath.find_last_of('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  return localPath.substr(0, nameAt) + std::string(kTempStart) + localPath.substr(nameAt) + std::string(kTempEnd);
}

bool IsDownloadTempName(std::string_view name) {
  if (name.size() <= kTempStart.size() + kTempEnd.size() || !name.starts_with(kTempStart) ||
      !name.ends_with(kTempEnd)) {
    return false;
  }
  return IsSafeStorageFileName(name.substr(kTempStart.size(), name.size() - kTempStart.size() - kTempEnd.size()));
}

int32_t ParseStorageListReply(const uint8_t* data, size_t size, std::vector<StorageListedEntry>& entries,
                              std::string* why) {
  entries.clear();
  std::string unused;
  std::string& reason = why != nullptr ? *why : unused;
  reason = "not a file list";
  std::string replyText;
  size_t remaining = 0;
  const uint8_t* rest = TakeSizedString(data, size, replyText, remaining);
  // The reply text is a small JSON object, held to the bound of a download's.
  if (replyText.size() > StorageFrameReader::kMaxReplyTextBytes) {
    reason = "a reply text of more than " + std::to_string(StorageFrameReader::kMaxReplyTextBytes >> 10) + " KiB";
    return kStorageNoReply;
  }
  if (rest != nullptr) {
    LeFieldReader in(rest, remaining);
    uint64_t count = 0;
    if (!in.Le(count, 4)) return kStorageNoReply;
    if (count > kMaxStorageFiles) {
      reason = std::to_string(count) + " files, more than any storage space lists (" +
               std::to_string(kMaxStorageFiles) + ")";
      return kStorageNoReply;
    }
    // Room for no more entries than the bytes can hold, whatever the count
    // says, so that the entries are not copied as they grow.
    entries.reserve(static_cast<size_t>(std::min<uint64_t>(count, (remaining - 4) / kMinListedEntryBytes)));
    for (uint64_t i = 0; i < count; ++i) {
      StorageListedEntry e;
      if (!ReadListedFileFields(in, e)) {
        entries.clear();
        return kStorageNoReply;
      }
      entries.push_back(std::move(e));
    }
  }
  int32_t code = kStorageNoReply;
  std::string refusal;
  const DocumentRead read = ReadResult(replyText, code, refusal);
  if (read == DocumentRead::kRead) return code;
  if (read == DocumentRead::kRefused) reason = refusal;
  entries.clear();
  return kStorageNoReply;
}

int32_t StorageListFiles(RawHttp& http, std::string_view spaceName, std::vector<StorageListedEntry>* entries,
                         std::string_view deviceId, const StorageServiceInUse& service) {
  if (entries == nullptr) return kStorageBadArguments;
  entries->clear();
  if (!IsValidSpaceName(spaceName) || !ValidDevice(deviceId)) return kStorageBadArguments;
  nlohmann::json body = nlohmann::json::object();
  body["hwid"] = std::string(deviceId);
  body["spaceName"] = std::string(spaceName);
  if (const int32_t prepared = PrepareRequest(http, service, kStorageListPath, body, kMaxStorageListReplyBytes);
      prepared != kStorageOk) {
    return prepared;
  }
  http.deadline = kStorageListDeadline;
  // Only a reply of its announced length is read: one that announces none
  // is refused before its body is kept.
  http.lengthRequired = true;

  int32_t code = kStorageNoReply;
  std::vector<uint8_t> reply;
  // The request's bound refuses a longer reply before it is kept.
  http.OnBody = [&reply](HttpCli& h, const uint8_t* data, uint32_t count) { KeepBodyPiece(reply, h, data, count); };
  http.OnError = [](HttpCli& h) { SayRequestFailed(StorageServiceWatch(), h, kListAsked); };
  http.OnComplete = [&](HttpCli& h) { SayAnswered(StorageServiceWatch(), ListReplyRefusal(h, reply, *entries, code)); };
  http.Perform();
  http.OnBody = nullptr;
  http.OnError = nullptr;
  http.OnComplete = nullptr;
  return code;
}

int32_t StorageDownloadContent(RawHttp& http, std::string_view spaceName, std::string_view fileName, uint64_t fileHash,
                               const std::string& localPath, PendingFile& file, std::string_view deviceId,
                               const StorageServiceInUse& service, std::string* why) {
  std::string unused;
  std::string& localWhy = why != nullptr ? *why : unused;
  localWhy.clear();
  if (!IsValidSpaceName(spaceName) || !IsValidSpaceName(fileName) || !IsSafeStorageFileName(fileName) ||
      !ValidDevice(deviceId)) {
    return kStorageBadArguments;
  }
  if (service.host.empty()) return kStorageNoReply;
  // The local copy stays in use until its new version is here and checked.
  if (!CanReplace(localPath)) {
    localWhy = "what stands in its place cannot be replaced";
    return kStorageLocalFileError;
  }
  const std::unique_ptr<XXH64_state_t, decltype(&XXH64_freeState)> hash(XXH64_createState(), XXH64_freeState);
  if (!hash || XXH64_reset(hash.get(), 0) != XXH_OK) {
    localWhy = "no memory to check it";
    return kStorageLocalFileError;
  }
  nlohmann::json body = nlohmann::json::object();
  body["fileHash"] = fileHash;
  body["fromNum"] = uint64_t{0};
  body["hwid"] = std::string(deviceId);
  body["name"] = std::string(fileName);
  body["spaceName"] = std::string(spaceName);
  int32_t code = PrepareRequest(http, service, kStorageDownloadPath, body, kMaxStorageDownloadBytes);
  if (code != kStorageOk) return code;
  http.deadline = kStorageFetchDeadline;
  std::string openWhy;
  bool opened = false;
  {
    const std::string tempPath = DownloadTempPath(localPath);
    const DiskWaitWatch::Writing making(DownloadWords(fileName), tempPath, kWaitingMaking);
    opened = file.Open(tempPath, openWhy);
  }
  if (!opened) {
    localWhy = "it could not be made: " + openWhy;
    return kStorageLocalFileError;
  }
  bool whole = false;
  code = ReceiveFrames(http, file, *hash, whole, DownloadWords(fileName));
  if (code == kStorageLocalFileError) localWhy = "it could not be written: " + file.why();
  if (code == kStorageOk) code = CheckDownloadedContent(whole, XXH64_digest(hash.get()), fileHash);
  if (code != kStorageOk) file.Discard();
  return code;
}

int32_t StorageDownloadFile(RawHttp& http, std::string_view spaceName, std::string_view fileName, uint64_t fileHash,
                            const std::string& localPath, std::string_view deviceId) {
  // Written beside the local copy as it arrives, moved into place once its
  // content is the listed one: nothing half written is ever at localPath,
  // and the temporary file goes whatever fails.
  PendingFile file;
  int32_t code =
      StorageDownloadContent(http, spaceName, fileName, fileHash, localPath, file, deviceId, CurrentStorageService());
  if (code == kStorageOk) {
    const DiskWaitWatch::Writing placing(DownloadWords(fileName), localPath, kWaitingFlush);
    if (!file.MoveTo(localPath)) code = kStorageLocalFileError;
  }
  return code;
}

std::string LocalCopyStamp(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

LocalCopy CheckLocalCopy(const std::string& localPath, uint64_t listedHash) {
  std::string why;
  FileReadResult result = FileReadResult::kRead;
  // No listed file is larger than a download can be.
  const int fd = OpenFileForReading(localPath, kMaxStorageDownloadBytes, why, &result);
  if (fd < 0)
    return result == FileReadResult::kTooLarge || FileExists(localPath) ? LocalCopy::kOther : LocalCopy::kNone;
  const std::unique_ptr<XXH64_state_t, decltype(&XXH64_freeState)> hash(XXH64_createState(), XXH64_freeState);
  bool read = hash && XXH64_reset(hash.get(), 0) == XXH_OK;
  std::vector<uint8_t> buffer(64 * 1024);
  while (read) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      read = n == 0;
      break;
    }
    XXH64_update(hash.get(), buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return read && XXH64_digest(hash.get()) == listedHash ? LocalCopy::kListed : LocalCopy::kOther;
}

SourceWatch& StorageServiceWatch() {
  // Never destroyed: a task worker may still tell it something at exit.
  static SourceWatch& watch = *new SourceWatch("storage service", false, SourceWatch::Kind::kRequests);
  return watch;
}

std::string StorageDataFolder() {
  // Without the engine's folder there is none: never "data/" of the current folder.
  const std::string base = EngineBaseFolder();
  return base.empty() ? std::string() : WithTrailingBackslash(base + "data");
}

std::string StorageLocalPath(std::string_view fileName) {
  const std::string folder = StorageDataFolder();
  if (!IsSafeStorageFileName(fileName) || folder.empty()) return {};
  return folder + StorageLocalName(fileName);
}

int DeleteStorageLocalFile(const std::string& localPath) {
  if (localPath.empty() || ToWide(localPath).empty()) return EINVAL;
  if (::unlink(localPath.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

}  // namespace Velmar
