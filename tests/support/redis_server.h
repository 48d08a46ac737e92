#pragma once

// A real redis-server of the test's own on a free loopback port, and the
// request encoding to talk to it.

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/net_thread_support.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace Velmar::test {

// Encodes a command as a RESP array of bulk strings: the test's own writer,
// independent of the code under test.
inline std::string Command(const std::vector<std::string>& words) {
  std::string out = "*" + std::to_string(words.size()) + "\r\n";
  for (const std::string& w : words) {
    out += "$" + std::to_string(w.size()) + "\r\n" + w + "\r\n";
  }
  return out;
}

// A redis-server of the test's own on a free loopback port.
class RedisServer {
 public:
  RedisServer(uint16_t port, std::string password) : port_(port), password_(std::move(password)) {}
  // Stops the server before its folder goes.
  ~RedisServer() { Kill(); }

  // Starts the server and waits until it answers. Returns false on failure.
  bool Start() {
    const std::string port = std::to_string(port_);
    const std::string dir = dir_.path();
    const std::string log = dir_.File("redis.log");
    std::vector<std::string> args = {"redis-server", "--port", port, "--bind",       "127.0.0.1", "--requirepass",
                                     password_,      "--save", "",   "--appendonly", "no",        "--daemonize",
                                     "no",           "--dir",  dir,  "--logfile",    log};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (dir.empty() || posix_spawnp(&pid_, "redis-server", nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      return false;
    }
    return WaitFor([&] { return Call({"PING"}) == "+PONG"; }, 10000);
  }

  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  // Authenticates, runs one command and returns its reply's first line
  // (without CR LF), or "" when the server cannot be reached.
  std::string Call(const std::vector<std::string>& words) {
    const std::string reply = Exchange(words);
    const size_t first = reply.find("\r\n");
    if (first == std::string::npos || reply.compare(0, first, "+OK") != 0) return "";
    const size_t second = reply.find("\r\n", first + 2);
    return second == std::string::npos ? "" : reply.substr(first + 2, second - first - 2);
  }

  // Authenticates, runs one command whose reply is a bulk string and
  // returns that string, or "" when the server cannot be reached or the
  // reply is something else (e.g. "CLIENT LIST": one line per connection).
  std::string CallBulk(const std::vector<std::string>& words) {
    const std::string reply = Exchange(words);
    const size_t first = reply.find("\r\n");
    if (first == std::string::npos || reply.compare(0, first, "+OK") != 0 || reply[first + 2] != '$') return "";
    const size_t head = reply.find("\r\n", first + 2);
    const long length = std::strtol(reply.c_str() + first + 3, nullptr, 10);
    if (head == std::string::npos || length < 0 || reply.size() < head + 2 + size_t(length)) return "";
    return reply.substr(head + 2, size_t(length));
  }

  // Publishes until a subscriber has heard it (subscribing takes a moment).
  bool PublishToSubscriber(const std::string& channel, const std::string& text) {
    return WaitFor([&] { return Call({"PUBLISH", channel, text}) == ":1"; }, 10000);
  }

 private:
  // Sends AUTH and the command on a connection of its own; returns what came
  // back once the AUTH status and the whole reply are in ("$<length>" and
  // that many bytes, or one line of another kind), "" when nothing did.
  std::string Exchange(const std::vector<std::string>& words) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto whole = [](const std::string& s) {
      const size_t first = s.find("\r\n");
      const size_t head = first == std::string::npos ? first : s.find("\r\n", first + 2);
      if (head == std::string::npos) return false;
      if (s[first + 2] != '$') return true;
      const long length = std::strtol(s.c_str() + first + 3, nullptr, 10);
      return length < 0 || s.size() >= head + 2 + size_t(length) + 2;
    };
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        WriteAll(fd, Command({"AUTH", password_}) + Command(words))) {
      ReadUntil(fd, reply, whole, 2000);
    }
    ::close(fd);
    return reply;
  }

  uint16_t port_;
  std::string password_;
  testdata::TempFolder dir_{"pelorin-redis"};
  pid_t pid_ = -1;
};

}  // namespace Velmar::test
