// The position source given on the command line takes the hosts and ports the
// position server form takes, and nothing else.
#include "app/pelorin_app.h"

#include <gtest/gtest.h>

#include <string>

namespace Velmar {
namespace {

TEST(SourceOptionTest, TcpSourcesTakeTheServerFormsHostsAndPorts) {
  const struct {
    const char* text;
    bool ok;
    const char* host;
    int32_t port;
  } cases[] = {
      {"tcp:127.0.0.1:4001", true, "127.0.0.1", 4001},
      {"tcp:::1:65535", true, "::1", 65535},
      {"tcp:gps.local:99999", false, "", 0},
      {"tcp:gps.local:0", false, "", 0},
      {"tcp:gps.local:80.5", false, "", 0},
      {"tcp::4001", false, "", 0},
      {"tcp:gps local:4001", false, "", 0},
      {"tcp:gps.local", false, "", 0},
      {"tcp:user:S3cret@127.0.0.1:4001", false, "", 0},
      {"tcp:a:S3cret:4001", false, "", 0},
  };
  for (const auto& c : cases) {
    AppOptions options;
    std::string why;
    EXPECT_EQ(ParseSourceOption(c.text, options, why), c.ok) << c.text;
    EXPECT_EQ(options.sourceHost, c.host) << c.text;
    EXPECT_EQ(options.sourcePort, c.port) << c.text;
    EXPECT_EQ(why.empty(), c.ok) << c.text;
    EXPECT_EQ(why.find("S3cret"), std::string::npos) << why;
  }
  // A refused source is named without the user part a password may be in.
  AppOptions options;
  std::string why;
  EXPECT_FALSE(ParseSourceOption("tcp:user:S3cret@127.0.0.1:4001", options, why));
  EXPECT_EQ(why, "--source: \"tcp:***@127.0.0.1:4001\" is not tcp:HOST:PORT");
}

}  // namespace
}  // namespace Velmar
