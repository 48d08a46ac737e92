// storage_space: a storage space on a loopback port, served from the files of
// a folder, for checking the program's storage sync by hand: its list names
// every regular file of the folder as it is at that moment, its downloads
// bring them in gzip frames, whole, cut mid-body or with other content.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xxhash.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/arg_parser.h"
#include "core/file_util.h"
#include "core/log.h"
#include "net/storage_request_body.h"

namespace {

constexpr const char kHelp[] =
    R"(usage: storage_space --folder DIR [--port P] [--cut] [--wrong] [--check N]

Listens on 127.0.0.1:P (default 0: a free port) and prints "listening
127.0.0.1:P", then one line per request: "list N files", or "download NAME:
whole", "cut" or "wrong". It answers the storage service's two requests of
any space and device: "/storage/1" lists every regular file of DIR (read
anew at each request, so files may be changed, added or removed while it
runs) with its XXH64 hash and the check value N (default 1); "/storage/2"
sends the named file in gzip frames of 700 bytes. A name the folder does not
hold is answered with the service's result 2.

  --cut    each download announces its whole length, sends the reply text
           and half of its frames, and closes: a link that drops mid-body
  --wrong  each download brings the file with its last byte changed, which
           does not hash to the listed hash
)";

constexpr size_t kPieceBytes = 700;
constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;
constexpr size_t kMaxRequestBytes = 1 << 20;

struct Options {
  std::string folder;
  bool cut = false;
  bool wrong = false;
  int64_t check = 1;
};

void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::string Frame(const std::string& payload) {
  std::string out;
  PutLe(out, payload.size(), 4);
  return out + payload;
}

std::string Gzip(const std::string& data) {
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

std::string HttpReply(const std::string& status, const std::string& body, size_t announced) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n\r\n" +
         body;
}

// The regular files of the folder: name -> content.
std::map<std::string, std::string> ReadFolder(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::vector<uint8_t> bytes;
    std::string why;
    if (Velmar::ReadFileBytes(entry.path().string(), kMaxFileBytes, bytes, why) != Velmar::FileReadResult::kRead) {
      continue;
    }
    files[entry.path().filename().string()] = std::string(bytes.begin(), bytes.end());
  }
  return files;
}

std::string ListReply(const Options& o) {
  const std::map<std::string, std::string> files = ReadFolder(o.folder);
  std::string body = Frame(R"({"result":0})");
  PutLe(body, files.size(), 4);
  for (const auto& [name, content] : files) {
    PutLe(body, name.size(), 2);
    body += name;
    PutLe(body, XXH64(content.data(), content.size(), 0), 8);
    PutLe(body, static_cast<uint32_t>(o.check), 4);
    PutLe(body, 0, 8);
    PutLe(body, 0, 2);
  }
  std::printf("list %zu files\n", files.size());
  return HttpReply("200 OK", body, body.size());
}

std::string DownloadReply(const Options& o, const std::string& name) {
  const std::map<std::string, std::string> files = ReadFolder(o.folder);
  const auto it = files.find(name);
  if (it == files.end()) {
    std::printf("download %s: not in the folder\n", Velmar::QuoteControls(name).c_str());
    const std::string body = Frame(R"({"result":2})");
    return HttpReply("200 OK", body, body.size());
  }
  std::string content = it->second;
  if (o.wrong) {
    if (content.empty()) content = "x";
    content.back() ^= 1;
  }
  std::vector<std::string> frames;
  for (size_t at = 0; at < content.size(); at += kPieceBytes) {
    frames.push_back(Frame(Gzip(content.substr(at, kPieceBytes))));
  }
  std::string body = Frame(R"({"result":0})");
  std::string whole = body;
  for (const std::string& f : frames) whole += f;
  if (o.cut) {
    for (size_t i = 0; i < (frames.size() + 1) / 2; ++i) body += frames[i];
  } else {
    body = whole;
  }
  std::printf("download %s: %s\n", Velmar::QuoteControls(name).c_str(), o.cut ? "cut" : o.wrong ? "wrong" : "whole");
  return HttpReply("200 OK", body, whole.size());
}

// Reads one request: its head and a body of its Content-Length.
bool ReadRequest(int fd, std::string& path, std::string& body) {
  std::string data;
  char buffer[4096];
  size_t headEnd = std::string::npos;
  size_t length = 0;
  while (data.size() < kMaxRequestBytes) {
    if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
      std::string head = data.substr(0, headEnd);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t at = head.find("content-length:");
      if (at != std::string::npos) length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
      const size_t space = data.find(' ');
      path = data.substr(space + 1, data.find(' ', space + 1) - space - 1);
    }
    if (headEnd != std::string::npos && data.size() >= headEnd + 4 + length) {
      body = data.substr(headEnd + 4, length);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }
  return false;
}

std::string Answer(const Options& o, const std::string& path, const std::string& sealed) {
  std::string json;
  if (!Velmar::DecodeStorageRequestBody(reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size(), json)) {
    std::printf("%s: a body that does not open\n", Velmar::QuoteControls(path).c_str());
    return HttpReply("400 Bad Request", "", 0);
  }
  if (path == "/storage/1") return ListReply(o);
  const nlohmann::json request = nlohmann::json::parse(json, nullptr, false);
  if (path == "/storage/2" && request.is_object()) {
    const auto name = request.find("name");
    if (name != request.end() && name->is_string()) return DownloadReply(o, name->get<std::string>());
  }
  return HttpReply("404 Not Found", "", 0);
}

int Listen(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int64_t port = 0;
  Velmar::ArgParser args("storage_space", kHelp);
  args.AddText("--folder", &o.folder);
  args.AddInteger("--port", &port, 0, 65535);
  args.AddFlag("--cut", &o.cut);
  args.AddFlag("--wrong", &o.wrong);
  args.AddInteger("--check", &o.check, INT32_MIN, INT32_MAX);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  if (o.folder.empty()) {
    std::fprintf(stderr, "storage_space: --folder is needed\n");
    return 2;
  }
  Velmar::InitStorageRequestEncoding();
  uint16_t bound = static_cast<uint16_t>(port);
  const int listener = Listen(bound);
  if (listener < 0) {
    std::fprintf(stderr, "storage_space: cannot listen on 127.0.0.1:%u: %s\n", unsigned(bound), std::strerror(errno));
    return 1;
  }
  std::printf("listening 127.0.0.1:%u\n", unsigned(bound));
  std::fflush(stdout);
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      break;
    }
    std::string path, body;
    if (ReadRequest(client, path, body)) {
      const std::string reply = Answer(o, path, body);
      ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    std::fflush(stdout);
    ::close(client);
  }
  ::close(listener);
  return 1;
}
