#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "chart/cell_cipher_key.h"
#include "core/server_address.h"

namespace Velmar {

// Every setting of a deployment, read from the environment in this one
// place: the remote services the program reaches (cloud data service, cloud
// configuration, storage service, AIS target server, base-map tiles,
// pilotage plans, ships data, updates) and the key of enciphered chart
// cells. A service that is not set is never contacted, its name never
// looked up. The README's table lists the variables.
// A value that cannot be used is refused with a log line naming its
// variable and repeating only the plain scheme, host and port of the value
// (everything else written as "***"; a refused account not at all), and its
// service stays unset; the program goes on.
struct DeploymentSettings {
  // One remote service: its address (an empty host: not set) and, when its
  // variable's value was refused, the variable's name.
  struct Service {
    ServerAddress address;
    std::string refusedVariable;
  };

  Service cloud;    // PELORIN_CLOUD_HOST (port 9917), PELORIN_CLOUD_ACCOUNT
  Service config;   // PELORIN_CONFIG_HOST (port 80)
  Service storage;  // PELORIN_STORAGE_HOST (port 8089), until the configuration names one
  Service target;   // PELORIN_TARGET_HOST (port 6801)
  Service tiles;    // PELORIN_TILE_HOST (each base map's own port)
  Service plans;    // PELORIN_PLAN_HOST (port 6379)
  Service ships;    // PELORIN_SHIPS_HOST (port 8080)
  Service update;   // PELORIN_UPDATE_HOST, _PORT (80, 443 with TLS), _TLS
  std::string cloudAccount;
  bool updateTls = false;
  // The file the cell key came from (empty: no key) and the key.
  std::string cellKeyFile;
  std::string cellKeyRefusal;  // why PELORIN_CELL_KEY_FILE was refused
  std::array<uint8_t, CellCipherKey::kKeySize> cellKey{};

  // Reads every variable; each refusal is said in the log as it is met.
  static DeploymentSettings FromEnvironment();

  // Hands each setting to the part that uses it: an unset service is unset
  // there too, so that composing again follows the environment. REQUIRES:
  // the UI thread, the render thread not running.
  void Apply() const;

  // The start-up report's lines: each remote service with its address, or
  // "not set" (with the refused variable); the cell key's file, never the
  // key.
  std::vector<std::string> ReportLines() const;
};

}  // namespace Velmar
