#include "net/storage_requests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "core/engine_state.h"
#include "core/text_util.h"
#include "net/cloud_config.h"
#include "net/device_platform.h"
#include "net/le_field_reader.h"
#include "net/mapped_file.h"
#include "net/raw_http.h"
#include "net/sized_string.h"
#include "net/storage_file_list.h"
#include "net/storage_frame_reader.h"
#include "net/storage_request_body.h"

namespace Velmar {

namespace {

// Returns the reply text's integer "result" as a signed 32-bit value, or 13.
// Throws nlohmann::json::exception for text that is not JSON.
int32_t ResultOf(const std::string& replyText) {
  const nlohmann::json reply = nlohmann::json::parse(replyText);
  if (!reply.is_object()) return kStorageNoReply;
  const auto it = reply.find("result");
  if (it == reply.end()) return kStorageNoReply;
  if (it->is_number_unsigned()) return static_cast<int32_t>(static_cast<uint32_t>(it->get<uint64_t>()));
  if (it->is_number_integer()) return static_cast<int32_t>(static_cast<uint32_t>(it->get<int64_t>()));
  return kStorageNoReply;
}

// Writes the enciphered JSON body and the request line of a storage request.
// Returns false when the body cannot be built.
bool PrepareRequest(RawHttp& http, std::string_view path, const nlohmann::json& body) {
  std::string text;
  try {
    text = body.dump();  // compact, members in ascending key order
  } catch (const nlohmann::json::exception&) {
    return false;  // a text that is not UTF-8
  }
  if (!EncodeStorageRequestBody(text, http.requestBody)) return false;
  http.method = HttpMethod::kPost;
  http.tls = false;
  http.host = StorageHost();
  http.port = StoragePort();
  http.path = std::string(path);
  return true;
}

bool ValidDevice(std::string_view deviceId) { return Shoal::DevicePlatform(deviceId) != 0; }

// Returns true when nothing is left at path: nothing was there, or what was
// there (a file or a link, never a folder) has been deleted.
bool ClearPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (ToWide(path).empty()) return false;
  return ::unlink(path.c_str()) == 0;
}

bool WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int32_t ParseStorageListReply(const uint8_t* data, size_t size, std::vector<StorageListedEntry>& entries) {
  entries.clear();
  std::string replyText;
  size_t remaining = 0;
  const uint8_t* rest = TakeSizedString(data, size, replyText, remaining);
  if (rest != nullptr) {
    LeFieldReader in(rest, remaining);
    uint64_t count = 0;
    if (!in.Le(count, 4)) return kStorageNoReply;
    // Appended one by one, never reserved from the count.
    for (uint64_t i = 0; i < count; ++i) {
      StorageListedEntry e;
      if (!ReadListedFileFields(in, e)) {
        entries.clear();
        return kStorageNoReply;
      }
      entries.push_back(std::move(e));
    }
  }
  try {
    return ResultOf(replyText);
  } catch (const nlohmann::json::exception&) {
    entries.clear();
    return kStorageNoReply;
  }
}

int32_t StorageListFiles(RawHttp& http, std::string_view spaceName, std::vector<StorageListedEntry>* entries,
                         std::string_view deviceId) {
  if (entries == nullptr) return kStorageBadArguments;
  entries->clear();
  if (!IsValidSpaceName(spaceName) || !ValidDevice(deviceId)) return kStorageBadArguments;
  nlohmann::json body = nlohmann::json::object();
  body["hwid"] = std::string(deviceId);
  body["spaceName"] = std::string(spaceName);
  if (!PrepareRequest(http, kStorageListPath, body)) return kStorageBadArguments;

  int32_t code = kStorageNoReply;
  std::vector<uint8_t> reply;
  http.OnBody = [&reply](HttpCli& h, const uint8_t* data, uint32_t count) {
    if (data == nullptr || count == 0) return;
    if (reply.size() + count > kMaxStorageListReplyBytes) {
      h.cancel.store(true);
      return;
    }
    reply.insert(reply.end(), data, data + count);
  };
  http.OnComplete = [&](HttpCli& h) {
    if (h.status != 200 || h.contentLength < 0 || static_cast<size_t>(h.contentLength) != reply.size()) {
      return;
    }
    code = ParseStorageListReply(reply.data(), reply.size(), *entries);
  };
  http.Perform();
  http.OnBody = nullptr;
  http.OnComplete = nullptr;
  return code;
}

int32_t StorageDownloadFile(RawHttp& http, std::string_view spaceName, std::string_view fileName, uint64_t fileHash,
                            const std::string& localPath, std::string_view deviceId) {
  if (!IsValidSpaceName(spaceName) || !IsValidSpaceName(fileName) || !IsSafeStorageFileName(fileName) ||
      !ValidDevice(deviceId)) {
    return kStorageBadArguments;
  }
  if (!ClearPath(localPath)) return kStorageLocalFileError;
  // O_NOFOLLOW: a link put in the file's place is never written through.
  const int fd = ::open(localPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return kStorageLocalFileError;

  nlohmann::json body = nlohmann::json::object();
  body["fileHash"] = fileHash;
  body["fromNum"] = uint64_t{0};
  body["hwid"] = std::string(deviceId);
  body["name"] = std::string(fileName);
  body["spaceName"] = std::string(spaceName);
  if (!PrepareRequest(http, kStorageDownloadPath, body)) {
    ::close(fd);
    DeleteStorageLocalFile(localPath);
    return kStorageBadArguments;
  }

  int32_t code = kStorageNoReply;
  bool writeFailed = false;
  StorageFrameReader frames([&](const uint8_t* data, size_t count) {
    if (writeFailed) return;
    if (!WriteAll(fd, data, count)) {
      writeFailed = true;
      http.cancel.store(true);
    }
  });
  http.OnBody = [&frames](HttpCli& h, const uint8_t* data, uint32_t count) {
    if (!frames.Feed(data, count)) h.cancel.store(true);
  };
  http.OnComplete = [&](HttpCli& h) {
    if (h.status != 200) return;
    try {
      code = ResultOf(frames.replyText());
    } catch (const nlohmann::json::exception&) {
    }
  };
  http.Perform();
  http.OnBody = nullptr;
  http.OnComplete = nullptr;
  if (::close(fd) != 0) writeFailed = true;
  if (frames.refused()) code = kStorageNoReply;  // whatever came after the refusal was dropped
  if (writeFailed) code = kStorageLocalFileError;
  if (code != kStorageOk) {
    DeleteStorageLocalFile(localPath);
    return code;
  }

  MappedFile mapped;
  if (!mapped.Open(localPath)) {
    DeleteStorageLocalFile(localPath);
    return kStorageLocalFileError;
  }
  uint64_t hash = 0;
  if (mapped.fileSize() == 0) {
    // Nothing can be mapped, but zero bytes have a hash like any content.
    hash = XXH64("", 0, 0);
  } else if (mapped.Map()) {
    hash = XXH64(mapped.data(), mapped.viewSize(), 0);
  } else {
    mapped.Close();
    DeleteStorageLocalFile(localPath);
    return kStorageLocalFileError;
  }
  mapped.Close();
  if (hash != fileHash) {
    DeleteStorageLocalFile(localPath);
    return kStorageHashMismatch;
  }
  return kStorageOk;
}

std::string StorageDataFolder() { return WithTrailingBackslash(EngineBaseFolder() + "data"); }

std::string StorageLocalPath(std::string_view fileName) {
  if (!IsSafeStorageFileName(fileName)) return {};
  return StorageDataFolder() + std::string(fileName);
}

void DeleteStorageLocalFile(const std::string& localPath) {
  if (localPath.empty() || ToWide(localPath).empty()) return;
  ::unlink(localPath.c_str());
}

}  // namespace Velmar
