#pragma once

// Loopback HTTP peers for the HTTP client, task and cloud tests: a scripted
// server that can misbehave, a server that misbehaves the way real networks
// do (a reply that trickles after a valid head, a connection taken and never
// answered, garbage, an error status), a real nginx with a configuration of
// the test's own, and a throwaway certificate authority that the client is
// told to trust.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"

extern char** environ;

namespace Velmar::http_test {

// Polls pred every 2 ms until it holds or timeoutMs of real time passed.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

using testdata::TempFolder;

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A loopback port bound and not listened on: a connection to it is refused,
// and while it is held no other socket, of this process or another, can take
// it (a port merely found free may be taken by a parallel test's server).
class HeldLoopbackPort {
 public:
  HeldLoopbackPort() {
    // No SO_REUSEADDR: a later bind to the port fails, whoever tries.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~HeldLoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldLoopbackPort(const HeldLoopbackPort&) = delete;
  HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;

  uint16_t port() const { return port_; }
  // Hands the bound socket over, to be listened on; -1 once handed over.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Returns `count` distinct loopback ports that nothing listened on a moment ago
// (all held at once, then let go).
inline std::vector<uint16_t> FreeLoopbackPorts(size_t count) {
  const std::vector<HeldLoopbackPort> held(count);
  std::vector<uint16_t> ports;
  for (const HeldLoopbackPort& port : held) ports.push_back(port.port());
  return ports;
}

inline uint16_t FreeLoopbackPort() { return FreeLoopbackPorts(1)[0]; }

// Returns true once something accepts connections on 127.0.0.1:port.
inline bool CanConnect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

inline bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// One request as the scripted server read it.
struct ReceivedRequest {
  std::string head;  // request line and headers, up to the blank line
  std::string body;
  // Returns the value of the first header of that exact name, or "".
  std::string Header(const std::string& name) const {
    const std::string key = "\r\n" + name + ": ";
    const size_t at = head.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return head.substr(start, head.find("\r\n", start) - start);
  }
  bool HasHeader(const std::string& name) const { return head.find("\r\n" + name + ": ") != std::string::npos; }
};

// Reads one request (head and Content-Length body) from fd. Returns false when
// the peer closed, nothing complete came within timeoutMs, or stop (when
// given) was set.
inline bool ReadRequest(int fd, ReceivedRequest& out, int timeoutMs = 10000, const std::atomic<bool>* stop = nullptr) {
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t headEnd = std::string::npos;
  size_t need = 0;
  char buf[4096];
  for (;;) {
    if (headEnd == std::string::npos) {
      headEnd = data.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        out.head = data.substr(0, headEnd);
        const std::string length = out.Header("Content-Length");
        need = headEnd + 4 + (length.empty() ? 0 : std::stoul(length));
      }
    }
    if (headEnd != std::string::npos && data.size() >= need) {
      out.body = data.substr(headEnd + 4, need - headEnd - 4);
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || (stop != nullptr && stop->load())) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(stop != nullptr ? std::min<int64_t>(left, 20) : left));
    if (ready == 0 && stop != nullptr) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
}

// A scripted HTTP server on 127.0.0.1. Each accepted connection is handed to
// the handler on the server's thread, one after another, or each on a thread
// of its own (kConcurrently: the handler must then be safe to run on several
// at once); the server closes the connection when the handler returns.
class ScriptedServer {
 public:
  using Handler = std::function<void(int fd, int connectionIndex)>;
  enum class Serving { kOneAtATime, kConcurrently };

  // Listens on the given loopback port, or on a free one for 0.
  explicit ScriptedServer(Handler handler, Serving serving = Serving::kOneAtATime, uint16_t port = 0)
      : handler_(std::move(handler)), serving_(serving) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) Listen();
    thread_ = std::thread([this] { Serve(); });
  }
  // Listens on the held port's own socket: no moment between the hold and
  // the listening leaves the port to another.
  ScriptedServer(Handler handler, Serving serving, HeldLoopbackPort& held)
      : handler_(std::move(handler)), serving_(serving), listenFd_(held.Release()) {
    Listen();
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    for (std::thread& t : connectionThreads_) t.join();
    ::close(listenFd_);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }
  // True once the handler of every accepted connection has returned and its
  // socket is closed.
  bool Idle() const { return finished_.load() == connections_.load(); }
  bool stopping() const { return stop_.load(); }
  // Set once the server stops: a handler's reads may wait on it (ReadRequest).
  const std::atomic<bool>* stopFlag() const { return &stop_; }

 private:
  // Listens on the bound socket and learns its port (0 when that failed).
  void Listen() {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::listen(listenFd_, 16) == 0 && ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  void Serve() {
    while (!stop_) {
      pollfd p{listenFd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int index = connections_++;
      auto serve = [this, fd, index] {
        handler_(fd, index);
        ::close(fd);
        ++finished_;
      };
      if (serving_ == Serving::kConcurrently) {
        connectionThreads_.emplace_back(serve);  // joined by the destructor, after this thread
      } else {
        serve();
      }
    }
  }

  Handler handler_;
  const Serving serving_;
  std::vector<std::thread> connectionThreads_;  // the server's thread only, until it is joined
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> finished_{0};
  std::thread thread_;
};

// Waits until the peer closes fd or the server stops (the handler's way of
// keeping a connection open without answering).
inline void HoldUntilClosed(int fd, const ScriptedServer& server) {
  char buf[1024];
  while (!server.stopping()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
}

// Runs a command through the shell; returns true when it exits with 0.
inline bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

// A throwaway certificate authority with a server certificate for "localhost"
// and 127.0.0.1 and one for another name. Made once per test program;
// Install() points SSL_CERT_FILE at the authority, so only it is trusted.
class TestCertificates {
 public:
  static const TestCertificates& Get() {
    static TestCertificates certs;
    return certs;
  }
  void Install() const { setenv("SSL_CERT_FILE", caFile.c_str(), 1); }

  bool ok = false;
  std::string caFile;
  std::string serverCert, serverKey;  // localhost, 127.0.0.1
  std::string wrongCert, wrongKey;    // wrong.example only

 private:
  TestCertificates() {
    const std::string d = folder_.path();
    caFile = d + "/ca.pem";
    serverCert = d + "/server.pem";
    serverKey = d + "/server.key";
    wrongCert = d + "/wrong.pem";
    wrongKey = d + "/wrong.key";
    WriteFile(d + "/server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    WriteFile(d + "/wrong.ext", "subjectAltName=DNS:wrong.example\n");
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string quiet = " >/dev/null 2>&1";
    ok = RunCommand("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + caFile +
                    " -days 2 -subj '/CN=Loopback Test CA'"
                    " -addext basicConstraints=critical,CA:TRUE"
                    " -addext keyUsage=critical,keyCertSign,cRLSign" +
                    quiet) &&
         Issue(d, "server", "localhost", ec, quiet) && Issue(d, "wrong", "wrong.example", ec, quiet);
  }
  bool Issue(const std::string& d, const std::string& name, const std::string& cn, const std::string& ec,
             const std::string& quiet) {
    return RunCommand("openssl req" + ec + " -keyout " + d + "/" + name + ".key -out " + d + "/" + name +
                      ".csr -subj '/CN=" + cn + "'" + quiet) &&
           RunCommand("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + caFile + " -CAkey " + d +
                      "/ca.key -CAcreateserial -days 2 -out " + d + "/" + name + ".pem -extfile " + d + "/" + name +
                      ".ext" + quiet);
  }
  TempFolder folder_;
};

// A real nginx on loopback, serving the files of its root folder over plain
// HTTP, over TLS with the localhost certificate, and over TLS with the
// certificate of another name. Every response carries "X-Conn" (nginx's
// connection number) so tests can tell a reused connection. Requests are logged
// as "<status> <If-None-Match> <If-Modified-Since>" lines, and again as
// "<request URI> <status> <body bytes sent> <Host>" lines (RequestLog).
// plainExtra adds directives to the plain server ("location = /x { return
// 500; }").
class Nginx {
 public:
  explicit Nginx(const std::string& plainExtra = "") {
    std::filesystem::create_directories(folder_.path() + "/www");
    std::filesystem::create_directories(folder_.path() + "/tmp");
    // Ports found free may be taken by a parallel test before nginx binds
    // them: nginx then cannot bind and ends, and it starts again on others.
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) Start(plainExtra);
  }

 private:
  // Configures nginx on three ports found free and starts it; ok once it
  // serves on all of them.
  void Start(const std::string& plainExtra) {
    const TestCertificates& certs = TestCertificates::Get();
    const std::string d = folder_.path();
    const std::vector<uint16_t> ports = FreeLoopbackPorts(3);
    plainPort = ports[0];
    tlsPort = ports[1];
    wrongTlsPort = ports[2];
    const std::string common = "    root " + d +
                               "/www;\n"
                               "    add_header X-Conn $connection always;\n"
                               "    keepalive_requests 100000;\n"
                               "    gzip on; gzip_types text/plain; gzip_min_length 1;\n";
    const std::string conf =
        "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        "pid " +
        d + "/nginx.pid;\nerror_log " + d +
        "/error.log;\n"
        "events { worker_connections 512; }\n"
        "http {\n"
        "  types { text/plain txt; application/json json; }\n"
        "  log_format probe escape=none '$status \"$http_if_none_match\" \"$http_if_modified_since\"';\n"
        "  access_log " +
        d +
        "/access.log probe;\n"
        "  log_format requests escape=json '$request_uri $status $body_bytes_sent $http_host';\n"
        "  access_log " +
        d +
        "/requests.log requests;\n"
        "  client_body_temp_path " +
        d + "/tmp/body; proxy_temp_path " + d +
        "/tmp/proxy;\n"
        "  fastcgi_temp_path " +
        d + "/tmp/fcgi; uwsgi_temp_path " + d +
        "/tmp/uwsgi;\n"
        "  scgi_temp_path " +
        d +
        "/tmp/scgi;\n"
        "  server {\n    listen 127.0.0.1:" +
        std::to_string(plainPort) + ";\n" + common + plainExtra +
        "  }\n"
        "  server {\n    listen 127.0.0.1:" +
        std::to_string(tlsPort) + " ssl;\n" + common + "    ssl_certificate " + certs.serverCert +
        ";\n    ssl_certificate_key " + certs.serverKey +
        ";\n  }\n"
        "  server {\n    listen 127.0.0.1:" +
        std::to_string(wrongTlsPort) + " ssl;\n" + common + "    ssl_certificate " + certs.wrongCert +
        ";\n    ssl_certificate_key " + certs.wrongKey +
        ";\n  }\n"
        "}\n";
    WriteFile(d + "/nginx.conf", conf);
    if (!certs.ok) return;
    const std::string confPath = d + "/nginx.conf";
    const std::string errorLog = d + "/error.log";
    std::vector<std::string> args = {"nginx", "-p", d, "-e", errorLog, "-c", confPath};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // nginx writes its pid file once it has bound every port: a port that
    // some other server answers on is no sign of it.
    const std::string pidFile = d + "/nginx.pid";
    std::filesystem::remove(pidFile);
    // A user's PATH on Debian leaves out /usr/sbin, where nginx lies.
    const char* program = access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
    if (posix_spawnp(&pid_, program, nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      return;
    }
    bool ended = false;
    const bool serving = WaitUntil([&] {
      int status = 0;
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      return ended || (std::filesystem::exists(pidFile) && CanConnect(plainPort) && CanConnect(tlsPort) &&
                       CanConnect(wrongTlsPort));
    });
    ok = serving && !ended;
    if (ok) return;
    if (!ended) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 public:
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  // Writes a file under the served root, making the folders on its way.
  void Serve(const std::string& name, const std::string& content) const {
    const std::filesystem::path path = folder_.path() + "/www/" + name;
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path.string(), content);
  }
  std::string AccessLog() const { return ReadFile(folder_.path() + "/access.log"); }
  // The second log's lines; nginx writes a line once its response is gone.
  std::string RequestLog() const { return ReadFile(folder_.path() + "/requests.log"); }
  // The access log once it holds at least `lines` lines, or as it stands after
  // five seconds: nginx writes a request's line after the response has gone
  // out, so a client may read the log before its own request is in it.
  std::string AccessLogLines(size_t lines) const {
    std::string log;
    for (int tries = 0; tries < 500; ++tries) {
      log = AccessLog();
      if (static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return log;
  }
  std::string ErrorLog() const { return ReadFile(folder_.path() + "/error.log"); }

  bool ok = false;
  uint16_t plainPort = 0;
  uint16_t tlsPort = 0;
  uint16_t wrongTlsPort = 0;

 private:
  TempFolder folder_;
  pid_t pid_ = -1;
};

}  // namespace Velmar::http_test
