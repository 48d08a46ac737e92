// The network thread serving many clients that ping-pong small messages with
// an echo peer on loopback: round trips per second, and the network thread's
// own CPU time per message.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/net_cli.h"
#include "net/net_manager.h"

namespace {

constexpr size_t kMessageBytes = 64;
// An iteration waits for this many echoes over all clients together; with 200 clients that is
// about 100 each.
constexpr int64_t kBatchMessages = 20000;

// Answers every byte it receives with the same byte, on one thread.
class EchoPeer {
 public:
  EchoPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(listener_, 512);
    socklen_t len = sizeof(a);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoPeer() {
    stop_ = true;
    thread_.join();
    // Run puts the listener in fds_ as its first entry, so this loop closes it along with the
    // accepted sockets. The join must come first, since Run may still grow the vector until then.
    for (const pollfd& p : fds_) ::close(p.fd);
  }
  uint16_t port() const { return port_; }

 private:
  void Run() {
    fds_.push_back(pollfd{listener_, POLLIN, 0});
    std::vector<char> buf(65536);
    while (!stop_) {
      if (::poll(fds_.data(), fds_.size(), 50) <= 0) continue;
      // The count is fixed before the scan because accepting appends to fds_. A new socket has no
      // poll result yet and waits for the next round; access by index also survives the vector's
      // reallocation.
      const size_t n = fds_.size();
      for (size_t i = 0; i < n; ++i) {
        if (fds_[i].revents == 0) continue;
        if (fds_[i].fd == listener_) {
          const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
          if (fd >= 0) fds_.push_back(pollfd{fd, POLLIN, 0});
          continue;
        }
        const ssize_t got = ::recv(fds_[i].fd, buf.data(), buf.size(), 0);
        if (got > 0) {
          ssize_t sent = 0;
          // A send may take only part of the data, so the rest is offered again until all of it is
          // out or an error ends the attempt.
          while (sent < got) {
            const ssize_t s = ::send(fds_[i].fd, buf.data() + sent, got - sent, MSG_NOSIGNAL);
            if (s <= 0) break;
            sent += s;
          }
        } else {
          // After end of stream or an error, input is no longer asked for. The entry stays in the
          // vector so that the destructor still closes its socket.
          fds_[i].events = 0;
        }
      }
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<pollfd> fds_;  // owned by the peer's thread until the join
  std::thread thread_;
};

class EchoClient : public Velmar::NetCli {
 public:
  EchoClient() : NetCli(0) {}
  void OnConnected() override { connected = true; }
  void OnData(const uint8_t*, size_t length) override {
    // Data may arrive split or joined, so bytes are counted rather than calls. If 100 bytes
    // arrive, one message is done and 36 remain; 28 more complete the second. Each completed
    // message sends the next, which keeps the exchange going.
    pending_ += length;
    while (pending_ >= kMessageBytes) {
      pending_ -= kMessageBytes;
      ++done;
      if (running) SendOne();
    }
  }
  void SendOne() {
    static const char message[kMessageBytes] = {};
    Velmar::NetManager::Instance().Send(this, message, kMessageBytes);
  }

  // These three are atomic because the benchmark thread and the network callbacks share them.
  std::atomic<bool> connected{false};
  std::atomic<bool> running{true};
  std::atomic<int64_t> done{0};

 private:
  size_t pending_ = 0;  // network thread only
};

// Returns the CPU time of the thread named "pelorin-net", in nanoseconds.
int64_t NetThreadCpuNs() {
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return 0;
  int64_t result = 0;
  while (dirent* e = ::readdir(dir)) {
    // Skips the "." and ".." entries; the others are named by thread id.
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(base + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name != "pelorin-net") continue;
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in the stat line stands in parentheses and may itself hold spaces or parentheses,
    // so the last one marks its end. Parsing starts two characters on, at the state field.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) break;
    unsigned long long utime = 0, stime = 0;
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime);
    // The kernel reports these times in clock ticks. At 100 ticks a second one tick is 10,000,000
    // ns, so a difference between two readings is only meaningful over a run much longer than
    // that.
    result = static_cast<int64_t>((utime + stime) * (1000000000LL / ::sysconf(_SC_CLK_TCK)));
    break;
  }
  ::closedir(dir);
  return result;
}

int64_t Total(const std::vector<std::unique_ptr<EchoClient>>& clients) {
  int64_t sum = 0;
  // The counters are read one after another while they may still grow, so the sum is not an exact
  // snapshot; as they never go down, it can still be compared with a target.
  for (const auto& c : clients) sum += c->done;
  return sum;
}

void BM_NetThreadEcho(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  EchoPeer peer;
  Velmar::NetManager& manager = Velmar::NetManager::Instance();
  manager.Start();
  std::vector<std::unique_ptr<EchoClient>> clients;
  for (int i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<EchoClient>());
    manager.Add(clients.back().get(), "127.0.0.1", peer.port());
  }
  // One deadline covers all clients together, not 30 seconds for each. When it passes, the run
  // goes on with whatever is connected.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (const auto& c : clients) {
    while (!c->connected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Puts one message in flight per client; from here on OnData sends the following ones.
  for (const auto& c : clients) c->SendOne();

  // Both baselines are taken after the connections are made, which keeps setup out of the
  // per-message figures.
  const int64_t startMessages = Total(clients);
  const int64_t startCpuNs = NetThreadCpuNs();
  for (auto _ : state) {
    const int64_t target = Total(clients) + kBatchMessages;
    while (Total(clients) < target) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  // Uses the real count instead of iterations times the batch, because the 200 microsecond sleeps
  // let the clients run past each target.
  const int64_t messages = Total(clients) - startMessages;
  const int64_t cpuNs = NetThreadCpuNs() - startCpuNs;
  state.SetItemsProcessed(messages);
  state.counters["net_thread_cpu_ns_per_msg"] =
      messages > 0 ? static_cast<double>(cpuNs) / static_cast<double>(messages) : 0.0;
  state.counters["net_thread_cpu_s"] = static_cast<double>(cpuNs) / 1e9;

  // Clearing the flag first stops replies from starting new messages. The manager is stopped while
  // the clients still exist, because it was handed raw pointers to them; the vector frees them
  // when the function returns.
  for (const auto& c : clients) c->running = false;
  manager.Stop();
}

BENCHMARK(BM_NetThreadEcho)->Arg(200)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
