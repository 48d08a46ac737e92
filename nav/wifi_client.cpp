#include "nav/wifi_client.h"

#include <utility>

#include "core/log.h"
#include "nav/input_dispatcher.h"
#include "net/net_manager.h"

namespace Velmar {

WIFIClient g_wifiClient;

WIFIClient::WIFIClient() : WIFIClient([](std::string_view frame) { DispatchFrame(frame); }) {}

WIFIClient::WIFIClient(SentenceBuffer::FrameSink sink) : NetCli(kIdleTimeoutS), buffer_(std::move(sink)) {}

bool WIFIClient::BeforeConnect() {
  buffer_.Clear();
  return true;
}

void WIFIClient::OnConnected() {
  reached_.store(true);
  if (!lastFailure_.empty()) LogLine("position source reached again");
  lastFailure_.clear();
}

void WIFIClient::OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) {
  // Attempts repeat every few seconds: a failure is said when it changes.
  const std::string line =
      "position source tcp:" + host + ":" + std::to_string(port) + " cannot be reached: " + reason + " (trying again)";
  if (line == lastFailure_) return;
  lastFailure_ = line;
  LogLine(line);
}

void WIFIClient::OnData(const uint8_t* data, size_t length) { buffer_.Append(data, length); }

bool ConnectWifiSource(const std::string& host, int port) {
  if (host.empty() || port < 1 || port > 65535) {
    DisconnectWifiSource();
    return false;
  }
  return NetManager::Instance().Add(&g_wifiClient, host, static_cast<uint16_t>(port));
}

void DisconnectWifiSource() { NetManager::Instance().Remove(&g_wifiClient); }

}  // namespace Velmar
