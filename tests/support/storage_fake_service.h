#pragma once

// A fake storage service on loopback for the storage-space tests and the
// storage_space tool. It speaks the two requests as the client expects them:
// "/storage/1" answers a sized JSON reply text, a count and the listed
// entries; "/storage/2" answers frames of a 32-bit length, the reply text
// first and then gzip pieces of the file. Request bodies are opened with the
// client's own decoder. Each connection carries one request and is closed
// after the reply.

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <xxhash.h>

#include "core/engine_state.h"
#include "net/base64_table.h"
#include "net/cloud_config.h"
#include "net/storage_request_body.h"
#include "tests/support/http_test_peers.h"

namespace Velmar::storage_test {

// Returns data as one gzip member.
inline std::string Gzip(const std::string& data) {
  z_stream zs{};
  std::string out;
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
  out.resize(deflateBound(&zs, data.size()) + 64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline uint64_t Hash64(const std::string& data) { return XXH64(data.data(), data.size(), 0); }

inline void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

inline std::string Frame(const std::string& payload) {
  std::string out;
  PutLe(out, payload.size(), 4);
  return out + payload;
}

// One listed file of the fake space.
struct FakeFile {
  FakeFile(std::string n, std::string c, int32_t check = 1, int64_t extra = 0, std::string text = "",
           std::optional<uint64_t> hash = std::nullopt)
      : name(std::move(n)),
        content(std::move(c)),
        checkValue(check),
        extraValue(extra),
        hashText(std::move(text)),
        listedHash(hash) {}

  std::string name;
  std::string content;
  int32_t checkValue = 1;
  int64_t extraValue = 0;
  std::string hashText;
  // The hash the list announces; the content's own hash when not set.
  std::optional<uint64_t> listedHash;

  uint64_t ListedHash() const { return listedHash ? *listedHash : Hash64(content); }
};

// One list entry on the wire: 16-bit name length and name, hash, check value,
// extra value, 16-bit hash-text length and hash text.
inline std::string WireEntry(const FakeFile& f) {
  std::string out;
  PutLe(out, f.name.size(), 2);
  out += f.name;
  PutLe(out, f.ListedHash(), 8);
  PutLe(out, static_cast<uint32_t>(f.checkValue), 4);
  PutLe(out, static_cast<uint64_t>(f.extraValue), 8);
  PutLe(out, f.hashText.size(), 2);
  out += f.hashText;
  return out;
}

inline std::string HttpOk(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A request as the service decoded it.
struct StorageRequest {
  std::string head;
  std::string path;
  std::string rawBody;
  bool opened = false;  // the body decoded with the storage key
  std::string json;     // the opened body text
};

class FakeStorageService {
 public:
  // Returns the whole HTTP reply for a request; an empty text falls back to the
  // service's own answer.
  using Script = std::function<std::string(const StorageRequest&)>;

  // Listens on the given loopback port, or on a free one for 0.
  explicit FakeStorageService(uint16_t port = 0)
      : server_(
            [this](int fd, int) {
              http_test::ReceivedRequest r;
              if (!http_test::ReadRequest(fd, r)) return;
              StorageRequest req;
              req.head = r.head;
              const size_t sp = r.head.find(' ');
              req.path = r.head.substr(sp + 1, r.head.find(' ', sp + 1) - sp - 1);
              req.rawBody = r.body;
              req.opened =
                  DecodeStorageRequestBody(reinterpret_cast<const uint8_t*>(r.body.data()), r.body.size(), req.json);
              std::string reply;
              uint64_t bytesPerSecond = 0;
              {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(req);
                if (script_) reply = script_(req);
                if (reply.empty()) reply = Answer(req);
                bytesPerSecond = bytesPerSecond_;
              }
              SendAtRate(fd, reply, bytesPerSecond);
            },
            http_test::ScriptedServer::Serving::kOneAtATime, port) {}

  uint16_t port() const { return server_.port(); }
  // True once every accepted connection has been answered and closed.
  bool Idle() const { return server_.Idle(); }

  void SetFiles(std::vector<FakeFile> files) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_ = std::move(files);
  }
  void SetResults(int32_t listResult, int32_t downloadResult) {
    std::lock_guard<std::mutex> lock(mutex_);
    listResult_ = listResult;
    downloadResult_ = downloadResult;
  }
  void SetScript(Script script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
  }
  // Cuts the last frame of every download short by this many bytes.
  void SetLastFrameCut(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastFrameCut_ = bytes;
  }
  // Lists the regular files of a folder in place of SetFiles' list, read
  // anew at each request, so that they may change while the service runs.
  void SetFolder(std::string folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_ = std::move(folder);
  }
  // Ends every download mid-body: its whole length is announced, the reply
  // text and half of its frames are sent, and the connection is closed.
  void SetCutMidBody(bool cut) {
    std::lock_guard<std::mutex> lock(mutex_);
    cutMidBody_ = cut;
  }
  // Every download brings its file with the last byte changed: content that
  // does not hash to the listed hash.
  void SetWrongContent(bool wrong) {
    std::lock_guard<std::mutex> lock(mutex_);
    wrongContent_ = wrong;
  }
  // Sends every reply at most this many bytes a second (0: as fast as the
  // connection takes them), as a slow link would.
  void SetBytesPerSecond(uint64_t bytesPerSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytesPerSecond_ = bytesPerSecond;
  }
  std::vector<StorageRequest> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Pieces each downloaded file is cut into before compression.
  static constexpr size_t kPieceBytes = 700;

 private:
  // Sends the reply in twentieths of a second's bytes, one every 50 ms.
  static void SendAtRate(int fd, const std::string& reply, uint64_t bytesPerSecond) {
    if (bytesPerSecond == 0) {
      http_test::SendAll(fd, reply);
      return;
    }
    const size_t piece = std::max<size_t>(1, static_cast<size_t>(bytesPerSecond / 20));
    for (size_t at = 0; at < reply.size(); at += piece) {
      if (!http_test::SendAll(fd, reply.substr(at, piece))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // The files listed now. REQUIRES: mutex_ held.
  std::vector<FakeFile> Files() const {
    if (folder_.empty()) return files_;
    std::vector<FakeFile> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
      if (!entry.is_regular_file(ec)) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files.emplace_back(entry.path().filename().string(), std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::sort(files.begin(), files.end(), [](const FakeFile& a, const FakeFile& b) { return a.name < b.name; });
    return files;
  }

  // Returns the list reply body for the service's files. REQUIRES: mutex_ held.
  std::string ListBody() const {
    const std::vector<FakeFile> files = Files();
    std::string body = Frame(R"({"result":)" + std::to_string(listResult_) + "}");
    PutLe(body, files.size(), 4);
    for (const FakeFile& f : files) body += WireEntry(f);
    return body;
  }

  // The service's own answer. REQUIRES: mutex_ held.
  std::string Answer(const StorageRequest& req) const {
    if (!req.opened) return "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const nlohmann::json body = nlohmann::json::parse(req.json, nullptr, false);
    if (req.path == "/storage/1") return HttpOk(ListBody());
    if (req.path != "/storage/2" || !body.is_object()) {
      return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    const std::string name = body.value("name", "");
    const std::vector<FakeFile> files = Files();
    const FakeFile* file = nullptr;
    // The first of a name listed twice, as the client takes it.
    for (const FakeFile& f : files) {
      if (f.name == name && file == nullptr) file = &f;
    }
    if (file == nullptr || downloadResult_ != 0) {
      return HttpOk(Frame(R"({"result":)" + std::to_string(downloadResult_ != 0 ? downloadResult_ : 2) + "}"));
    }
    std::string content = file->content;
    if (wrongContent_) {
      if (content.empty()) content = "x";
      content.back() = static_cast<char>(content.back() ^ 1);
    }
    std::string out = Frame(R"({"result":0})");
    std::vector<std::string> frames;
    for (size_t at = 0; at < content.size(); at += kPieceBytes) {
      frames.push_back(Frame(Gzip(content.substr(at, kPieceBytes))));
    }
    std::string sent = out;
    for (size_t i = 0; i < frames.size(); ++i) {
      if (i + 1 == frames.size() && lastFrameCut_ > 0) {
        frames[i].resize(frames[i].size() > lastFrameCut_ ? frames[i].size() - lastFrameCut_ : 0);
      }
      out += frames[i];
      if (i < (frames.size() + 1) / 2) sent += frames[i];
    }
    if (!cutMidBody_) return HttpOk(out);
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(out.size()) + "\r\nConnection: close\r\n\r\n" + sent;
  }

  mutable std::mutex mutex_;
  std::vector<FakeFile> files_;           // mutex_
  int32_t listResult_ = 0;                // mutex_
  int32_t downloadResult_ = 0;            // mutex_
  size_t lastFrameCut_ = 0;               // mutex_
  std::string folder_;                    // mutex_
  bool cutMidBody_ = false;               // mutex_
  bool wrongContent_ = false;             // mutex_
  uint64_t bytesPerSecond_ = 0;           // mutex_
  Script script_;                         // mutex_
  std::vector<StorageRequest> requests_;  // mutex_
  http_test::ScriptedServer server_;      // last: its thread uses the members above
};

// The process-wide values a storage test relies on, set for its lifetime: the
// engine's base folder (a fresh temporary folder with "data/" in it), a valid
// device identifier, the storage endpoint of a fake service and the request
// encoding. Everything is put back afterwards, the standard base64 table too.
class StorageEnvironment {
 public:
  static constexpr const char* kDeviceId = "0123456789ABCDEF";

  explicit StorageEnvironment(uint16_t servicePort) : oldBase_(EngineBaseFolder()), oldDevice_(EngineDeviceId()) {
    std::filesystem::create_directories(folder_.path() + "/data");
    SetEngineBaseFolder(folder_.path() + "/");
    SetEngineDeviceId(kDeviceId);
    SetStorageEndpoint("127.0.0.1", servicePort);
    InitStorageRequestEncoding();
  }
  ~StorageEnvironment() {
    SetEngineBaseFolder(oldBase_);
    SetEngineDeviceId(oldDevice_);
    SetStorageEndpoint("", kDefaultStoragePort);
    Base64EncodingTable() = Base64Table();
  }
  StorageEnvironment(const StorageEnvironment&) = delete;
  StorageEnvironment& operator=(const StorageEnvironment&) = delete;

  const std::string& folder() const { return folder_.path(); }
  std::string DataFile(const std::string& name) const { return folder_.path() + "/data/" + name; }

 private:
  http_test::TempFolder folder_;
  std::string oldBase_;
  std::string oldDevice_;
};

}  // namespace Velmar::storage_test
