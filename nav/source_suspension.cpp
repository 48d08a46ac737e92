#include "nav/source_suspension.h"

#include <cstdint>

#include "nav/ais_client.h"
#include "nav/serial_port.h"
#include "nav/wifi_client.h"
#include "net/net_manager.h"

namespace Velmar {

void SayLiveSourcesSuspended(const std::string& why) {
  // A Wi-Fi source the settings suspended (no position source chosen) is
  // not live, although its watch still names it.
  int32_t state = kNetClosed;
  if (NetManager::Instance().GetState(&g_wifiClient, state) && state != kNetSuspended) {
    g_wifiClient.watch().Suspend(why);
  }
  // The serial port's watch watches only while the port is open.
  g_comPort.watch().Suspend(why);
  // The target server's watch watches once it has been connected.
  g_aisClient.watch().Suspend(why);
}

void SayLiveSourcesResumed() {
  g_wifiClient.watch().Resume();
  g_comPort.watch().Resume();
  g_aisClient.watch().Resume();
}

}  // namespace Velmar
