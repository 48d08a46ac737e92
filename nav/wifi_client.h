#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/net_cli.h"
#include "nav/sentence_buffer.h"
#include "net/source_watch.h"

namespace Velmar {

// The positioning source reached over TCP: the same NMEA/AIS byte stream a
// serial device gives, received by the network thread into this client's own
// sentence buffer and dispatched from there. It sends nothing. Every
// connection attempt starts with an empty buffer, so a sentence cut by a drop
// is never joined with bytes of the next connection. What becomes of the
// source (connected, lost and why, unreachable, no valid sentence for a
// while) is said in the log by its watch. The first sentence a connection
// brings proves the link well to the network thread (its growing wait after
// failed connections starts afresh).
class WIFIClient : public NetCli {
 public:
  static constexpr int32_t kIdleTimeoutS = 180;
  // Takes one frame; returns whether the decoder or the parser took it.
  using FrameTaker = std::function<bool(std::string_view frame)>;

  // Frames go to the input dispatcher unless another taker is given (tests).
  WIFIClient();
  explicit WIFIClient(FrameTaker taker);

  bool BeforeConnect() override;
  void OnConnected() override;
  void OnData(const uint8_t* data, size_t length) override;
  void OnRemoved() override;
  void Tick() override;
  void OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) override;
  void OnConnectionLost(const std::string& host, uint16_t port, const std::string& reason, bool idle) override;
  // True once a connection has been made. Any thread.
  bool Reached() const { return reached_.load(); }
  // The watch that says in the log what becomes of the source.
  SourceWatch& watch() { return watch_; }

 private:
  SourceWatch watch_{"position source", true};
  SentenceBuffer buffer_;  // network thread only
  bool provenThisLink_ = false;  // network thread only
  std::atomic<bool> reached_{false};
};

// The program's one Wi-Fi source.
extern WIFIClient g_wifiClient;

// Registers the Wi-Fi source with the network manager for host:port; false
// (and the source taken out) for an empty host or a port outside 1..65535.
bool ConnectWifiSource(const std::string& host, int port);
// Takes the Wi-Fi source out of the network manager.
void DisconnectWifiSource();

}  // namespace Velmar
