#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/net_cli.h"
#include "nav/sentence_buffer.h"

namespace Velmar {

// The positioning source reached over TCP: the same NMEA/AIS byte stream a
// serial device gives, received by the network thread into this client's own
// sentence buffer and dispatched from there. It sends nothing. Every
// connection attempt starts with an empty buffer, so a sentence cut by a drop
// is never joined with bytes of the next connection.
class WIFIClient : public NetCli {
 public:
  static constexpr int32_t kIdleTimeoutS = 180;

  // Frames go to the input dispatcher unless another sink is given (tests).
  WIFIClient();
  explicit WIFIClient(SentenceBuffer::FrameSink sink);

  bool BeforeConnect() override;
  void OnConnected() override;
  void OnData(const uint8_t* data, size_t length) override;
  // Says in the log why the source cannot be reached, once per new reason.
  void OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) override;
  // True once a connection has been made. Any thread.
  bool Reached() const { return reached_.load(); }

 private:
  SentenceBuffer buffer_;    // network thread only
  std::string lastFailure_;  // network thread only: the last failure said; empty once connected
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
