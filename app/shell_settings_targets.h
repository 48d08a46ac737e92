#pragma once

#include <cstdint>
#include <string>

#include "app/settings_targets.h"

namespace Velmar {

// The settings' users in the running program: the main chart and render
// driver, the presentation's display settings, the own ship and alarms, the
// ship layers' display record, the notices, the route stores, the network
// manager with the target-server and Wi-Fi clients, and the serial port.
// The screen size comes from the display (1920 x 1080 without one). One
// instance for the process: the workspace's listener it installs calls it
// at any later change.
SettingsTargets& ShellSettingsTargets();

// The target server's port until the cloud configuration names another.
inline constexpr uint16_t kDefaultTargetServerPort = 6801;

// The target server's address that the settings connect and the cloud
// configuration replaces: no host and port 6801 until the deployment or the
// configuration sets them. Any thread.
void SetTargetServerAddress(const std::string& host, uint16_t port);
std::string TargetServerHost();
uint16_t TargetServerPort();

}  // namespace Velmar
