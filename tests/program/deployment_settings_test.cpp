// The deployment's settings as the program's composition reads them from the
// environment: what the start-up report says of each remote service, where
// each part is sent, and every malformed value refused with a line naming
// its variable while its service stays unset.
#include "program/deployment_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/shell_hooks.h"
#include "app/shell_services.h"
#include "app/shell_settings_targets.h"
#include "chart/chart_catalog.h"
#include "core/kv_table.h"
#include "nav/ship_db_sync.h"
#include "net/base64_table.h"
#include "net/cloud_config.h"
#include "net/entry_cipher.h"
#include "screens/info/self_update.h"
#include "tests/program/deployment_environment.h"
#include "tests/support/log_text_check.h"
#include "tests/support/temp_folder.h"
#include "view/web_map.h"

namespace Velmar {
namespace {

// Each test starts from an environment without any of the variables and
// leaves the parts as an unset environment leaves them.
class DeploymentSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { cleared_ = std::make_unique<test::ClearedDeploymentEnvironment>(); }
  void TearDown() override {
    DeploymentSettings::FromEnvironment().Apply();
    cleared_.reset();
  }

  // Reads the environment with the variable set; what the log said goes to
  // log.
  DeploymentSettings ReadWith(const char* name, const std::string& value, std::string& log) {
    testdata::ScopedEnv set(name, value);
    testing::internal::CaptureStderr();
    DeploymentSettings s = DeploymentSettings::FromEnvironment();
    log = testing::internal::GetCapturedStderr();
    return s;
  }

  // Takes a configuration document whose entry member (the storage
  // service's "cloud", or the target server's enciphered "lbs") names host
  // on port 6801 as the program does: parsed, then read by the shell's
  // listener of a new document. Returns what the log said.
  static std::string TakeDocumentWith(const std::string& member, const std::string& host) {
    std::string entry = nlohmann::json{{"host", host}, {"port", 6801}}.dump();
    if (member == kTargetServiceName) {
      std::vector<uint8_t> sealed;
      EXPECT_TRUE(EncipherEntry(kTargetServiceKey, entry, sealed));
      std::string text;
      Base64EncodeText(sealed.data(), static_cast<int32_t>(sealed.size()), text);
      entry = "\"" + text + "\"";
    }
    const std::unique_ptr<ShellServices> shell = RealShellServices(ShellSettingsTargets());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(CloudConfig::Instance().Parse("", "", "{\"" + member + "\":" + entry + "}"));
    RefreshTargetServerAddress(*shell);
    return testing::internal::GetCapturedStderr();
  }

  std::unique_ptr<test::ClearedDeploymentEnvironment> cleared_;
  testdata::TempFolder folder_{"pelorin-deployment"};
};

TEST_F(DeploymentSettingsTest, WithoutTheVariablesEveryServiceIsNotSet) {
  testing::internal::CaptureStderr();
  const DeploymentSettings s = DeploymentSettings::FromEnvironment();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing to refuse";
  const std::vector<std::string> expected = {
      "cloud service:        not set", "configuration server: not set", "storage service:      not set",
      "target server:        not set", "tile server:          not set", "plan server:          not set",
      "ships data server:    not set", "update server:        not set", "cell key:             not set",
  };
  EXPECT_EQ(s.ReportLines(), expected);
  s.Apply();
  EXPECT_EQ(StorageHost(), "");
  EXPECT_EQ(GetShipsServer().host, "");
  EXPECT_EQ(TargetServerHost(), "");
  EXPECT_EQ(TargetServerPort(), kDefaultTargetServerPort);
  EXPECT_EQ(WebMapTileHost(), "");
  EXPECT_EQ(PPU::UpdateEndpoint().host, "");
  EXPECT_EQ(ChartCatalog::Instance().keyContext(), nullptr);
}

TEST_F(DeploymentSettingsTest, EachServiceGoesWhereItsVariableSays) {
  // A file name holding a line break is shown quoted: the report's line
  // stays one line.
  const std::string keyFile = folder_.File("cell\nkey");
  std::ofstream(keyFile) << std::string(48, 'a') << "\n";
  testdata::ScopedEnv cloud("PELORIN_CLOUD_HOST", "cloud.example.org");
  testdata::ScopedEnv account("PELORIN_CLOUD_ACCOUNT", "13800138000");
  testdata::ScopedEnv config("PELORIN_CONFIG_HOST", "config.example.org");
  testdata::ScopedEnv storage("PELORIN_STORAGE_HOST", "10.1.2.4");
  testdata::ScopedEnv target("PELORIN_TARGET_HOST", "10.1.2.3");
  testdata::ScopedEnv tiles("PELORIN_TILE_HOST", "tiles.example.org");
  testdata::ScopedEnv plans("PELORIN_PLAN_HOST", "[::1]");
  testdata::ScopedEnv ships("PELORIN_SHIPS_HOST", "127.0.0.1:18080");
  testdata::ScopedEnv update("PELORIN_UPDATE_HOST", "updates.example.org");
  testdata::ScopedEnv tls("PELORIN_UPDATE_TLS", "1");
  testdata::ScopedEnv key("PELORIN_CELL_KEY_FILE", keyFile);
  testing::internal::CaptureStderr();
  const DeploymentSettings s = DeploymentSettings::FromEnvironment();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::vector<std::string> expected = {
      "cloud service:        cloud.example.org:9917",
      "configuration server: config.example.org:80",
      "storage service:      10.1.2.4:8089 (until the configuration names one)",
      "target server:        10.1.2.3:6801",
      "tile server:          tiles.example.org (each base map on its own port)",
      "plan server:          [::1]:6379",
      "ships data server:    127.0.0.1:18080",
      "update server:        updates.example.org:443 (HTTPS)",
      "cell key:             from " + folder_.path() + "/cell\\nkey",
  };
  EXPECT_EQ(s.ReportLines(), expected);
  for (const std::string& line : s.ReportLines()) {
    EXPECT_EQ(line.find("aaaa"), std::string::npos) << "the key itself is never shown";
  }
  s.Apply();
  EXPECT_EQ(StorageHost(), "10.1.2.4");
  EXPECT_EQ(StoragePort(), kDefaultStoragePort);
  EXPECT_EQ(GetShipsServer().host, "127.0.0.1");
  EXPECT_EQ(GetShipsServer().port, 18080);
  EXPECT_EQ(TargetServerHost(), "10.1.2.3");
  EXPECT_EQ(TargetServerPort(), 6801);
  EXPECT_EQ(WebMapTileHost(), "tiles.example.org");
  EXPECT_EQ(PPU::UpdateEndpoint().host, "updates.example.org");
  EXPECT_EQ(PPU::UpdateEndpoint().port, 443);
  EXPECT_TRUE(PPU::UpdateEndpoint().tls);
  EXPECT_NE(ChartCatalog::Instance().keyContext(), nullptr);
}

TEST_F(DeploymentSettingsTest, TheUpdatePortVariableGivesThePortTheHostLeavesOut) {
  testdata::ScopedEnv port("PELORIN_UPDATE_PORT", "8088");
  std::string log;
  const DeploymentSettings plain = ReadWith("PELORIN_UPDATE_HOST", "updates.example.org", log);
  EXPECT_EQ(plain.update.address.Text(), "updates.example.org:8088");
  EXPECT_FALSE(plain.updateTls);
  const DeploymentSettings own = ReadWith("PELORIN_UPDATE_HOST", "updates.example.org:9000", log);
  EXPECT_EQ(own.update.address.Text(), "updates.example.org:9000");
}

TEST_F(DeploymentSettingsTest, MalformedValuesAreRefusedByNameAndTheirServiceStaysUnset) {
  const std::string shortKey = folder_.File("short.key");
  std::ofstream(shortKey) << "0123456789";
  // A pipe where the key file is named is refused at once: the start never
  // waits on it.
  const std::string pipeKey = folder_.File("pipe.key");
  ASSERT_EQ(mkfifo(pipeKey.c_str(), 0600), 0);
  const struct {
    const char* variable;
    std::string value;
    const char* reportLine;
  } cases[] = {
      {"PELORIN_SHIPS_HOST", "host:99999", "ships data server:    not set (PELORIN_SHIPS_HOST refused)"},
      {"PELORIN_SHIPS_HOST", "ships.example.org:", "ships data server:    not set (PELORIN_SHIPS_HOST refused)"},
      {"PELORIN_SHIPS_HOST", "ships.example.org\n:8080", "ships data server:    not set (PELORIN_SHIPS_HOST refused)"},
      {"PELORIN_PLAN_HOST", "::1", "plan server:          not set (PELORIN_PLAN_HOST refused)"},
      {"PELORIN_PLAN_HOST", "redis://plans", "plan server:          not set (PELORIN_PLAN_HOST refused)"},
      {"PELORIN_TARGET_HOST", "targets:0", "target server:        not set (PELORIN_TARGET_HOST refused)"},
      {"PELORIN_TILE_HOST", "tiles example", "tile server:          not set (PELORIN_TILE_HOST refused)"},
      {"PELORIN_CLOUD_HOST", ":9917", "cloud service:        not set (PELORIN_CLOUD_HOST refused)"},
      {"PELORIN_CLOUD_ACCOUNT", "12345", "cloud service:        not set (PELORIN_CLOUD_ACCOUNT refused)"},
      {"PELORIN_CONFIG_HOST", "config:0", "configuration server: not set (PELORIN_CONFIG_HOST refused)"},
      {"PELORIN_STORAGE_HOST", "storage example", "storage service:      not set (PELORIN_STORAGE_HOST refused)"},
      {"PELORIN_UPDATE_HOST", "updates:70000", "update server:        not set (PELORIN_UPDATE_HOST refused)"},
      {"PELORIN_UPDATE_PORT", "http", "update server:        not set (PELORIN_UPDATE_PORT refused)"},
      {"PELORIN_UPDATE_TLS", "yes", "update server:        not set (PELORIN_UPDATE_TLS refused)"},
      {"PELORIN_CELL_KEY_FILE", folder_.File("missing.key"),
       "cell key:             not set (PELORIN_CELL_KEY_FILE refused)"},
      {"PELORIN_CELL_KEY_FILE", shortKey, "cell key:             not set (PELORIN_CELL_KEY_FILE refused)"},
      {"PELORIN_CELL_KEY_FILE", pipeKey, "cell key:             not set (PELORIN_CELL_KEY_FILE refused)"},
  };
  // The other half of the cloud and update services is set, so that only
  // the malformed value leaves them unset.
  testdata::ScopedEnv cloud("PELORIN_CLOUD_HOST", "cloud.example.org");
  testdata::ScopedEnv update("PELORIN_UPDATE_HOST", "updates.example.org");
  for (const auto& c : cases) {
    std::string log;
    const DeploymentSettings s = ReadWith(c.variable, c.value, log);
    EXPECT_NE(log.find(std::string(c.variable) + " "), std::string::npos) << c.value << ": " << log;
    EXPECT_NE(log.find("refused"), std::string::npos) << c.value << ": " << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
    const std::vector<std::string> lines = s.ReportLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.reportLine), lines.end()) << c.value;
    s.Apply();
    EXPECT_EQ(GetShipsServer().host, "") << c.value;
    EXPECT_EQ(StorageHost(), "") << c.value;
    EXPECT_NE(TargetServerHost(), "targets") << c.value;
    EXPECT_EQ(ChartCatalog::Instance().keyContext(), nullptr) << c.value;
  }
  // A value holding a line break is never repeated, so its line stays one
  // line.
  std::string log;
  ReadWith("PELORIN_SHIPS_HOST", "ships\nforged: line", log);
  EXPECT_NE(log.find("PELORIN_SHIPS_HOST \"***:***\" refused: "), std::string::npos) << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
  ReadWith("PELORIN_SHIPS_HOST", "host:99999", log);
  EXPECT_NE(log.find("PELORIN_SHIPS_HOST \"host:99999\" refused: the port is not a whole number within 1 to 65535; "
                     "the ships data server stays unset\n"),
            std::string::npos)
      << log;
}

// A refused value repeats only a plain scheme, a plain host and a port of
// digits, and writes everything else as "***"; a refused account is named
// by its variable alone. Every variable, every form a secret comes in: the
// secret reaches neither the log nor the report, which says only that the
// variable was refused. The configuration document's two addresses, the
// version document's download host and the position source stored in the
// settings are held to the same rule: each form there is refused, named
// without its secret, and the address in use stays.
TEST_F(DeploymentSettingsTest, ARefusedValueRepeatsOnlyAPlainSchemeHostAndPort) {
  const char* const kSecret = "Pw0rd-4711";
  struct Form {
    std::string value;
    std::string shown;  // as a refused address is named
  };
  // Forms holding a secret where the port goes, after a blank, a control or
  // a look-alike of '@', or in a host that is not plain.
  std::vector<Form> allForms = {
      {"admin:Pw0rd-4711", "admin:***"},
      {":Pw0rd-4711", ":***"},
      {"127.0.0.1:8089\nPw0rd-4711", "127.0.0.1:***"},
      {"127.0.0.1:8089\tPw0rd-4711", "127.0.0.1:***"},
      {"example.org:80 Pw0rd-4711", "example.org:***"},
      {"example.org:80\x1bPw0rd-4711", "example.org:***"},
      {"example.org\x1b[2JPw0rd-4711", "***"},
      {"admin:Pw0rd-4711\xef\xbc\xa0host.example.org", "admin:***"},  // U+FF20, a full-width '@'
      {"Pw0rd-4711\xef\xb9\xabhost.example.org:6379", "***:6379"},    // U+FE6B, a small '@'
      {"redis://:Pw0rd-4711", "redis://:***"},
      {"http://admin:Pw0rd-4711", "http://admin:***"},
      {"h\xd0\xbest.Pw0rd-4711.org", "***"},  // a Cyrillic letter in the host
  };
  // Forms marked as holding a user part, a path, a query or parameters,
  // which a cell key file's path is named like.
  const std::vector<Form> markedForms = {
      {"http://admin:Pw0rd-4711@host.example.org/", "http://***@host.example.org/***"},
      {"user:Pw0rd-4711@host.example.org", "***@host.example.org"},
      {"redis://:Pw0rd-4711@host.example.org", "redis://***@host.example.org"},
      {"Pw0rd-4711@host.example.org", "***@host.example.org"},
      {"user:Pw0rd-4711@p@ss@host.example.org:6379", "***@host.example.org:6379"},
      {" user:Pw0rd-4711\n@host.example.org", "***@host.example.org"},
      {"127.0.0.1:7?token=Pw0rd-4711", "127.0.0.1:7?***"},
      {"http://127.0.0.1:8080/tiles?key=Pw0rd-4711", "http://127.0.0.1:8080/***"},
      {"127.0.0.1#Pw0rd-4711", "127.0.0.1#***"},
      {"127.0.0.1/?password=Pw0rd-4711", "127.0.0.1/***"},
      {"user%3APw0rd-4711%40host.example.org", "***"},
      {"host.example.org;password=Pw0rd-4711", "***"},
  };
  allForms.insert(allForms.end(), markedForms.begin(), markedForms.end());
  enum class Named { kAsAddress, kAsPort, kNot, kByTheDocument, kByTheVersionDocument, kByTheSettings };
  // For an address of the document: its member, and the service its
  // refusal names.
  const struct {
    const char* variable;
    const char* reportLine;
    Named named;
  } variables[] = {
      {"PELORIN_CLOUD_HOST", "cloud service:        not set (PELORIN_CLOUD_HOST refused)", Named::kAsAddress},
      {"PELORIN_CONFIG_HOST", "configuration server: not set (PELORIN_CONFIG_HOST refused)", Named::kAsAddress},
      {"PELORIN_STORAGE_HOST", "storage service:      not set (PELORIN_STORAGE_HOST refused)", Named::kAsAddress},
      {"PELORIN_TARGET_HOST", "target server:        not set (PELORIN_TARGET_HOST refused)", Named::kAsAddress},
      {"PELORIN_TILE_HOST", "tile server:          not set (PELORIN_TILE_HOST refused)", Named::kAsAddress},
      {"PELORIN_PLAN_HOST", "plan server:          not set (PELORIN_PLAN_HOST refused)", Named::kAsAddress},
      {"PELORIN_SHIPS_HOST", "ships data server:    not set (PELORIN_SHIPS_HOST refused)", Named::kAsAddress},
      {"PELORIN_UPDATE_HOST", "update server:        not set (PELORIN_UPDATE_HOST refused)", Named::kAsAddress},
      {"PELORIN_CLOUD_ACCOUNT", "cloud service:        not set (PELORIN_CLOUD_ACCOUNT refused)", Named::kNot},
      {"PELORIN_UPDATE_PORT", "update server:        not set (PELORIN_UPDATE_PORT refused)", Named::kAsPort},
      {"PELORIN_UPDATE_TLS", "update server:        not set (PELORIN_UPDATE_TLS refused)", Named::kAsAddress},
      {"PELORIN_CELL_KEY_FILE", "cell key:             not set (PELORIN_CELL_KEY_FILE refused)", Named::kAsAddress},
      {"cloud", "storage service", Named::kByTheDocument},
      {kTargetServiceName, "target server", Named::kByTheDocument},
      {"host", "the download host", Named::kByTheVersionDocument},
      {"WifiHost", "position source", Named::kByTheSettings},
  };
  // The store the settings are read from.
  ASSERT_TRUE(OpenSettingsStoreAt(folder_.File("settings.db")).opened);
  // The addresses in use, which a refused one of the document leaves.
  SetStorageEndpoint("storage.example.org", kDefaultStoragePort, "PELORIN_STORAGE_HOST");
  SetTargetServerAddress("targets.example.org", kDefaultTargetServerPort);
  // One line of the log refuses the value, named as shown, by its source.
  const auto ExpectOneRefusal = [&](const std::string& log, const std::string& what, const std::string& shown,
                                    const std::string& source) {
    EXPECT_EQ(log.find(kSecret), std::string::npos) << log;
    EXPECT_NE(log.find(what + " \"" + shown + "\" " + source + " refused: "), std::string::npos) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
  };
  for (const auto& v : variables) {
    // A key file's path is named as it is unless it looks like an address.
    const bool keyFile = std::string(v.variable) == "PELORIN_CELL_KEY_FILE";
    for (const auto& [value, shown] : keyFile ? markedForms : allForms) {
      SCOPED_TRACE(std::string(v.variable) + "=" + value);
      if (v.named == Named::kByTheVersionDocument) {
        ServerAddress host;
        std::string path, why;
        EXPECT_FALSE(PPU::DownloadSource(nlohmann::json{{"host", value}, {"path", "/p"}}.dump(), 80, host, path, why));
        EXPECT_EQ(why.find(kSecret), std::string::npos) << why;
        EXPECT_EQ(
            why.rfind(std::string(v.reportLine) + " \"" + shown + "\" named by the version document is refused: ", 0),
            0u)
            << why;
        EXPECT_EQ(host.host, "");
        continue;
      }
      if (v.named == Named::kByTheSettings) {
        SettingsStore().Set(v.variable, value);
        SettingsStore().Set("WifiPort", "23999");
        AppSettings settings;
        testing::internal::CaptureStderr();
        settings.ReadFrom(SettingsStore());
        ExpectOneRefusal(testing::internal::GetCapturedStderr(), v.reportLine, shown,
                         "(port 23999) stored in the settings (WifiHost, WifiPort)");
        EXPECT_EQ(settings.wifiHost, "") << "not used";
        continue;
      }
      if (v.named == Named::kByTheDocument) {
        ExpectOneRefusal(TakeDocumentWith(v.variable, value), v.reportLine, shown,
                         "(port 6801) named by the configuration document");
        EXPECT_EQ(StorageHost(), "storage.example.org");
        EXPECT_EQ(TargetServerHost(), "targets.example.org");
        continue;
      }
      std::string log;
      const DeploymentSettings s = ReadWith(v.variable, value, log);
      EXPECT_EQ(log.find(kSecret), std::string::npos) << log;
      const std::string named = v.named == Named::kNot      ? std::string(v.variable) + " refused: "
                                : v.named == Named::kAsPort ? std::string(v.variable) + " \"***\" refused: "
                                                            : std::string(v.variable) + " \"" + shown + "\" refused: ";
      EXPECT_NE(log.find(named), std::string::npos) << log;
      EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
      const std::vector<std::string> lines = s.ReportLines();
      EXPECT_NE(std::find(lines.begin(), lines.end(), v.reportLine), lines.end());
      for (const std::string& line : lines) EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
    }
  }
  CloseSettingsStore();
}

// A refused account, a person's mobile number or most of one, is named by
// its variable and why, without a digit of it.
TEST_F(DeploymentSettingsTest, ARefusedAccountIsNamedWithoutItsDigits) {
  for (const char* account : {"1380013800", "138001380001", "23800138000", "1380013800x", "+8613800138000"}) {
    std::string log;
    const DeploymentSettings s = ReadWith("PELORIN_CLOUD_ACCOUNT", account, log);
    const std::string line =
        "PELORIN_CLOUD_ACCOUNT refused: not an eleven-digit mobile number starting with 1; the cloud data service "
        "stays unset\n";
    EXPECT_EQ(log.size() >= line.size() ? log.substr(log.size() - line.size()) : log, line) << account;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "nothing but that line: " << log;
    EXPECT_TRUE(s.cloudAccount.empty());
  }
}

// A value of any length is named by its start and its length, on one line
// that stays short: no endless value floods the log, and a secret at its
// end stays out of it.
TEST_F(DeploymentSettingsTest, AnEndlessValueIsNamedByItsStartAndLength) {
  const std::string endless(131000, 'a');
  const std::string values[] = {endless, "http://" + endless + "/?token=Pw0rd-4711",
                                "user:Pw0rd-4711" + endless + "@host.example.org", "1" + std::string(130999, '9')};
  for (const char* variable : test::ClearedDeploymentEnvironment::kVariables) {
    // The account is named by its variable alone (above).
    const bool named = std::string(variable) != "PELORIN_CLOUD_ACCOUNT";
    for (const std::string& value : values) {
      SCOPED_TRACE(std::string(variable) + "=" + value.substr(0, 12) + "...");
      std::string log;
      const DeploymentSettings s = ReadWith(variable, value, log);
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line";
      EXPECT_LE(log.size(), 2000u) << log.substr(0, 300);
      EXPECT_EQ(log.find(std::string(variable) + " \"") != std::string::npos, named) << log;
      EXPECT_EQ(log.find(" (" + std::to_string(value.size()) + " bytes)") != std::string::npos, named) << log;
      EXPECT_EQ(log.find("Pw0rd-4711"), std::string::npos) << log;
      for (const std::string& line : s.ReportLines()) EXPECT_LE(line.size(), 200u) << line;
    }
  }
}

// Whatever bytes the values hold, the log and the report stay UTF-8 text
// without controls: no byte of a refused address outside ASCII letters,
// digits and the marks between host and port is repeated.
TEST_F(DeploymentSettingsTest, RawBytesOfAValueReachNeitherTheLogNorTheReport) {
  const std::string hostile[] = {
      "ships\x9b[2Jhost",                      // an 8-bit CSI
      "caf\xe9:80",                            // Latin-1
      "\xc0\xae\xed\xa0\x80\xf4\x90\x80\x80",  // overlong, surrogate, above U+10FFFF
      "host\xc2\x9b\xe2\x80\xa8:1\xe4\xb8",    // C1 control, line separator, cut short
  };
  for (const char* variable : test::ClearedDeploymentEnvironment::kVariables) {
    for (const std::string& value : hostile) {
      std::string log;
      const DeploymentSettings s = ReadWith(variable, value, log);
      EXPECT_NE(log.find(std::string(variable) + " "), std::string::npos) << variable << " refuses it";
      EXPECT_EQ(test::LogTextFault(log), "") << variable << ": " << log;
      std::string report;
      for (const std::string& line : s.ReportLines()) report += line + "\n";
      EXPECT_EQ(test::LogTextFault(report), "") << variable << ": " << report;
    }
  }
  std::string log;
  ReadWith("PELORIN_SHIPS_HOST", "ships\x9b[2Jhost", log);
  EXPECT_NE(log.find("PELORIN_SHIPS_HOST \"***\" refused: "), std::string::npos) << log;
}

}  // namespace
}  // namespace Velmar
