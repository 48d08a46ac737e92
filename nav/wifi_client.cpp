/*
 * Feeds the bytes of a TCP link through a sentence buffer to a frame taker. Data runs from OnData
 * into buffer_, on to the taker lambda and then to watch_, while the connection callbacks reset
 * the state of the link before an attempt and pass failures to the watch.
 */
#include "nav/wifi_client.h"

#include <utility>

#include "nav/input_dispatcher.h"
#include "net/net_manager.h"

namespace Velmar {

WIFIClient g_wifiClient;

WIFIClient::WIFIClient() : WIFIClient([](std::string_view frame) { return DispatchFrame(frame); }) {}

WIFIClient::WIFIClient(FrameTaker taker)
    : NetCli(kIdleTimeoutS), buffer_([this, take = std::move(taker)](std::string_view frame) {
        const bool taken = take(frame);
        watch_.Frame(taken);
        // Only a taken frame counts as proof; while Proven returns false the flag stays down and
        // the next taken frame asks again.
        if (taken && !provenThisLink_) provenThisLink_ = NetManager::Instance().Proven(this);
      }) {}

bool WIFIClient::BeforeConnect() {
  buffer_.Clear();
  provenThisLink_ = false;
  watch_.Attempt();
  return true;
}

void WIFIClient::OnConnected() {
  // Nothing here sets it back, so Reached stays true after a loss.
  reached_.store(true);
  SayConnected(watch_, this);
}

void WIFIClient::OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) {
  watch_.Follow(TcpSourceName(host, port));
  watch_.Unreachable(reason);
}

void WIFIClient::OnConnectionLost(const std::string& host, uint16_t port, const std::string& reason, bool) {
  // An idle close is a loss too: a source that is connected sends all the time.
  watch_.Follow(TcpSourceName(host, port));
  watch_.Lost(reason);
}

void WIFIClient::OnData(const uint8_t* data, size_t length) {
  watch_.Received(length);
  buffer_.Append(data, length);
}

void WIFIClient::Tick() { watch_.Check(); }

void WIFIClient::OnRemoved() { watch_.Stop(); }

bool ConnectWifiSource(const std::string& host, int port) {
  if (host.empty() || port < 1 || port > 65535) {
    DisconnectWifiSource();
    return false;
  }
  // The range check has to come before this cast: 65537 would wrap to port 1.
  return NetManager::Instance().Add(&g_wifiClient, host, static_cast<uint16_t>(port));
}

void DisconnectWifiSource() { NetManager::Instance().Remove(&g_wifiClient); }

}  // namespace Velmar
