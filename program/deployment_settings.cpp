#include "program/deployment_settings.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "app/pelorin_app.h"
#include "app/shell_settings_targets.h"
#include "chart/chart_catalog.h"
#include "cloud/identity_checks.h"
#include "core/file_util.h"
#include "core/log.h"
#include "nav/plan_store.h"
#include "net/cloud_config.h"
#include "nav/ship_db_sync.h"
#include "screens/info/self_update.h"
#include "view/engine.h"
#include "view/web_map.h"

namespace Velmar {
namespace {

constexpr uint16_t kPlainUpdatePort = 80;
constexpr uint16_t kTlsUpdatePort = 443;
// The report's labels take this many columns, as the rest of the report.
constexpr size_t kLabelColumns = 22;

// The variable's value; empty when it is unset or empty.
std::string Variable(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? text : "";
}

// How the cell key file is named: its path, which the operator needs to see
// (at most its start and end), unless it looks like an address.
std::string NamedFile(const std::string& path) {
  if (path.find_first_of("@?#%;&=") != std::string::npos || path.find("://") != std::string::npos) {
    return QuotedForLog(path);
  }
  return "\"" + Excerpt(path, kLoggedPathBytes) + "\"";
}

// Says the refusal in the log: the variable, its value as named above, why
// and what follows.
void Refuse(const char* name, const std::string& named, const std::string& why, const std::string& outcome) {
  LogLine(std::string(name) + " " + named + " refused: " + why + "; " + outcome);
}

void Refuse(const char* name, const std::string& value, const std::string& why, const char* service) {
  Refuse(name, QuotedForLog(value), why, std::string("the ") + service + " stays unset");
}

// The service the variable names, on defaultPort unless it gives one; an
// unset one keeps the default port.
DeploymentSettings::Service ReadService(const char* name, uint16_t defaultPort, const char* service) {
  DeploymentSettings::Service out;
  const std::string value = Variable(name);
  std::string why;
  if (!value.empty() && !ServerAddress::Parse(value, defaultPort, out.address, why)) {
    Refuse(name, value, why, service);
    out.refusedVariable = name;
  }
  if (out.address.host.empty()) out.address.port = defaultPort;
  return out;
}

void ReadCloud(DeploymentSettings& s) {
  s.cloud = ReadService("PELORIN_CLOUD_HOST", kCloudServicePort, "cloud data service");
  s.cloudAccount = Variable("PELORIN_CLOUD_ACCOUNT");
  if (s.cloudAccount.empty() || Shoal::IsMobileNumber(s.cloudAccount)) return;
  // A person's mobile number, or most of one: named by its variable alone.
  LogLine(
      "PELORIN_CLOUD_ACCOUNT refused: not an eleven-digit mobile number starting with 1; the cloud data service "
      "stays unset");
  s.cloudAccount.clear();
  s.cloud = DeploymentSettings::Service{ServerAddress{"", kCloudServicePort}, "PELORIN_CLOUD_ACCOUNT"};
}

// The update host with its port and TLS switch: a refused switch or port
// leaves the whole service unset, never a guess at how to reach it.
void ReadUpdate(DeploymentSettings& s) {
  const std::string tls = Variable("PELORIN_UPDATE_TLS");
  const std::string port = Variable("PELORIN_UPDATE_PORT");
  s.updateTls = tls == "1";
  if (!tls.empty() && tls != "0" && tls != "1") {
    Refuse("PELORIN_UPDATE_TLS", tls, "not 1 (HTTPS) or 0 (plain HTTP)", "update server");
    s.update.refusedVariable = "PELORIN_UPDATE_TLS";
    return;
  }
  uint16_t defaultPort = s.updateTls ? kTlsUpdatePort : kPlainUpdatePort;
  std::string why;
  if (!port.empty() && !ServerAddress::ParsePort(port, defaultPort, why)) {
    Refuse("PELORIN_UPDATE_PORT", QuotedForLog(port, PortForLog(port)), why,
           std::string("the update server stays unset"));
    s.update.refusedVariable = "PELORIN_UPDATE_PORT";
    return;
  }
  s.update = ReadService("PELORIN_UPDATE_HOST", defaultPort, "update server");
}

void ReadCellKey(DeploymentSettings& s) {
  const std::string path = Variable("PELORIN_CELL_KEY_FILE");
  if (path.empty()) return;
  std::string why;
  if (ReadCellKeyFile(path, s.cellKey, why)) {
    s.cellKeyFile = path;
    return;
  }
  s.cellKeyRefusal = why;
  Refuse("PELORIN_CELL_KEY_FILE", NamedFile(path), why, std::string("enciphered chart cells stay closed"));
}

// The key the catalogue holds; replaced only by Apply, after the catalogue
// has let the old one go.
std::unique_ptr<CellCipherKey>& HeldCellKey() {
  static std::unique_ptr<CellCipherKey> key;
  return key;
}

void ApplyCellKey(const DeploymentSettings& s) {
  std::unique_ptr<CellCipherKey> key;
  if (!s.cellKeyFile.empty()) key = std::make_unique<CellCipherKey>(s.cellKey);
  ChartCatalog::Instance().SetKeyContext(key.get());
  HeldCellKey() = std::move(key);
}

// The value may hold a path from outside: it stays on its line.
std::string Line(const char* label, const std::string& value) {
  std::string line = std::string(label) + ":";
  line.resize(kLabelColumns, ' ');
  return line + QuoteControls(value);
}

std::string Shown(const DeploymentSettings::Service& service, const std::string& note = "") {
  if (!service.address.host.empty()) return service.address.Text() + note;
  if (!service.refusedVariable.empty()) return "not set (" + service.refusedVariable + " refused)";
  return "not set";
}

}  // namespace

DeploymentSettings DeploymentSettings::FromEnvironment() {
  DeploymentSettings s;
  ReadCloud(s);
  s.config = ReadService("PELORIN_CONFIG_HOST", kDefaultCloudConfigPort, "configuration server");
  s.storage = ReadService("PELORIN_STORAGE_HOST", kDefaultStoragePort, "storage service");
  s.target = ReadService("PELORIN_TARGET_HOST", kDefaultTargetServerPort, "AIS target server");
  s.tiles = ReadService("PELORIN_TILE_HOST", 0, "base-map tile server");
  s.plans = ReadService("PELORIN_PLAN_HOST", kPlanServerPort, "pilotage plan server");
  s.ships = ReadService("PELORIN_SHIPS_HOST", kShipsServerPort, "ships data server");
  ReadUpdate(s);
  ReadCellKey(s);
  return s;
}

void DeploymentSettings::Apply() const {
  CloudAccount account;
  account.host = cloud.address.host;
  account.port = cloud.address.port;
  account.mobileNumber = cloudAccount;
  SetDeploymentStart(DeploymentStart{account, ReportLines()});
  SetCloudConfigServer(config.address.host, config.address.port);
  // A stored or fetched configuration document that names a storage service
  // takes its place once parsed.
  SetStorageEndpoint(storage.address.host, storage.address.port, "PELORIN_STORAGE_HOST");
  SetTargetServerAddress(target.address.host, target.address.port);
  SetWebMapTileServer(tiles.address.host, tiles.address.port);
  SetPlanServer(PlanServer{plans.address.host, plans.address.port});
  SetShipsServer(ShipsServer{ships.address.host, ships.address.port});
  PPU::UpdateEndpoint() = PPU::UpdateHost{update.address.host, update.address.port, updateTls};
  ApplyCellKey(*this);
}

std::vector<std::string> DeploymentSettings::ReportLines() const {
  std::vector<std::string> lines;
  lines.push_back(Line("cloud service", Shown(cloud, cloudAccount.empty() ? " (no account)" : "")));
  lines.push_back(Line("configuration server", Shown(config)));
  lines.push_back(Line("storage service", Shown(storage, " (until the configuration names one)")));
  lines.push_back(Line("target server", Shown(target)));
  lines.push_back(Line("tile server", Shown(tiles, tiles.address.port == 0 ? " (each base map on its own port)" : "")));
  lines.push_back(Line("plan server", Shown(plans)));
  lines.push_back(Line("ships data server", Shown(ships)));
  lines.push_back(Line("update server", Shown(update, updateTls ? " (HTTPS)" : "")));
  std::string key = "not set";
  if (!cellKeyFile.empty()) key = "from " + Excerpt(cellKeyFile, kLoggedPathBytes);
  if (!cellKeyRefusal.empty()) key = "not set (PELORIN_CELL_KEY_FILE refused)";
  lines.push_back(Line("cell key", key));
  return lines;
}

}  // namespace Velmar
