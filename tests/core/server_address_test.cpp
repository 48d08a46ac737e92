// The reader of the server addresses a deployment names: what it takes, the
// port it falls back to, and every malformed value it refuses with a reason.
#include "core/server_address.h"

#include <gtest/gtest.h>

#include <string>

namespace Velmar {
namespace {

TEST(ServerAddressTest, TakesHostsWithAndWithoutAPort) {
  const struct {
    const char* text;
    const char* host;
    uint16_t port;
    const char* shown;
  } cases[] = {
      {"plans.example.org", "plans.example.org", 6379, "plans.example.org:6379"},
      {"127.0.0.1:1", "127.0.0.1", 1, "127.0.0.1:1"},
      {"ships_db-2.local:65535", "ships_db-2.local", 65535, "ships_db-2.local:65535"},
      {"  10.0.0.7:8080\n", "10.0.0.7", 8080, "10.0.0.7:8080"},
      {"[::1]", "::1", 6379, "[::1]:6379"},
      {"[::1]:8080", "::1", 8080, "[::1]:8080"},
      {"[fe80::1:2]:80", "fe80::1:2", 80, "[fe80::1:2]:80"},
      {"[1:2:3:4:5:6:7:8]", "1:2:3:4:5:6:7:8", 6379, "[1:2:3:4:5:6:7:8]:6379"},
      {"[::ffff:192.0.2.1]:9", "::ffff:192.0.2.1", 9, "[::ffff:192.0.2.1]:9"},
      {"[1:2:3:4:5:6:7::]", "1:2:3:4:5:6:7::", 6379, "[1:2:3:4:5:6:7::]:6379"},
      {"[::]", "::", 6379, "[::]:6379"},
  };
  for (const auto& c : cases) {
    ServerAddress a;
    std::string why;
    ASSERT_TRUE(ServerAddress::Parse(c.text, 6379, a, why)) << c.text << ": " << why;
    EXPECT_EQ(a.host, c.host) << c.text;
    EXPECT_EQ(a.port, c.port) << c.text;
    EXPECT_EQ(a.Text(), c.shown) << c.text;
    // What Text() writes reads back the same.
    ServerAddress again;
    ASSERT_TRUE(ServerAddress::Parse(a.Text(), 1, again, why)) << a.Text();
    EXPECT_EQ(again.host, a.host);
    EXPECT_EQ(again.port, a.port);
  }
}

TEST(ServerAddressTest, NoDefaultPortLeavesTheHostAlone) {
  ServerAddress a;
  std::string why;
  ASSERT_TRUE(ServerAddress::Parse("tiles.example.org", 0, a, why));
  EXPECT_EQ(a.port, 0);
  EXPECT_EQ(a.Text(), "tiles.example.org");
}

TEST(ServerAddressTest, RefusesMalformedValuesAndSaysWhy) {
  const struct {
    const char* text;
    const char* why;  // a part of the reason
  } cases[] = {
      {"host:99999", "port \"99999\" is not a whole number within 1 to 65535"},
      {"host:65536", "within 1 to 65535"},
      {"host:0", "within 1 to 65535"},
      {"host:", "port \"\""},
      {"host:-1", "port \"-1\""},
      {"host:+80", "port \"+80\""},
      {"host:80x", "port \"80x\""},
      {"host: 80", "port \" 80\""},
      {"host:000080", "port \"000080\""},
      {"", "no host"},
      {"   ", "no host"},
      {":8080", "no host"},
      {"ho st", "is not a host name or address"},
      {"host/path", "is not a host name or address"},
      {"...", "is not a host name or address"},
      {"主机:80", "is not a host name or address"},
      {"http://host", "a scheme (such as http://) is not taken"},
      {"host:7?token=Secret1", "port \"7?***\" is not a whole number"},
      {"host/?password=Secret1", "host \"host/***\" is not a host name"},
      {"user%3ASecret1%40host", "host \"***%40host\" is not a host name"},
      {"::1", "an IPv6 address goes in brackets"},
      {"fe80::1:6379", "an IPv6 address goes in brackets"},
      {"[::1", "\"[\" without \"]\""},
      {"[::1]8080", "is not \":PORT\""},
      {"[::1]:99999", "within 1 to 65535"},
      {"[]:80", "is not an IPv6 address"},
      {"[host]:80", "is not an IPv6 address"},
      {"[127.0.0.1]", "is not an IPv6 address"},
      {"[1::2::3]", "is not an IPv6 address"},
      {"[:::]", "is not an IPv6 address"},
      {"[1:2:3:4:5:6:7:8:9]", "is not an IPv6 address"},
      {"[1:2:3:4:5:6:7:8::]", "is not an IPv6 address"},
      {"[12345::1]", "is not an IPv6 address"},
      {"[::1.2.3.256]", "is not an IPv6 address"},
      {"[::01.2.3.4]", "is not an IPv6 address"},
  };
  for (const auto& c : cases) {
    ServerAddress a{"old", 7};
    std::string why;
    EXPECT_FALSE(ServerAddress::Parse(c.text, 6379, a, why)) << c.text;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
    EXPECT_TRUE(a.host.empty()) << c.text << ": nothing of the value is taken";
  }
}

// Credentials are refused, and the reason repeats nothing of the value: the
// password never reaches the log through it.
TEST(ServerAddressTest, RefusesCredentialsWithoutRepeatingThem) {
  for (const char* text : {"http://admin:Secret1@host/", "user:Secret1@host", "redis://:Secret1@host", "Secret1@host",
                           "Secret1@host:80", "[::1]@Secret1", "host:80@Secret1"}) {
    ServerAddress a{"old", 7};
    std::string why;
    EXPECT_FALSE(ServerAddress::Parse(text, 6379, a, why)) << text;
    EXPECT_NE(why.find("user name or password"), std::string::npos) << text << ": " << why;
    EXPECT_EQ(why.find("Secret1"), std::string::npos) << text << ": " << why;
    EXPECT_TRUE(a.host.empty()) << text;
  }
  uint16_t port = 0;
  std::string why;
  EXPECT_FALSE(ServerAddress::ParsePort("user:Secret1@host", port, why));
  EXPECT_EQ(why, "port \"***@host\" is not a whole number within 1 to 65535");
}

// A value named in the log keeps its scheme and its host and port where
// they are plain, and nothing that could carry a secret: a user part in any
// encoding, a path, a query, a fragment or parameters; an endless value
// keeps its start.
TEST(ServerAddressTest, ValueForLogKeepsTheHostAndNothingThatCouldCarryASecret) {
  const std::string endless(131000, 'a');
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plans.example.org:6379", "plans.example.org:6379"},
      {"[::1]:80", "[::1]:80"},
      {"ships\nhost", "ships\nhost"},  // a mistake to see; the log writes the control out
      {"127.0.0.1:7?token=SECRET", "127.0.0.1:7?***"},
      {"http://127.0.0.1:8080/tiles?key=SECRET", "http://127.0.0.1:8080/***"},
      {"127.0.0.1#SECRET", "127.0.0.1#***"},
      {"127.0.0.1/?password=SECRET", "127.0.0.1/***"},
      {"host;password=SECRET", "host;***"},
      {"host&key=SECRET", "host&***"},
      {"http://admin:SECRET@host/", "http://***@host/***"},
      {"http://u:SEC/RET@host", "http://***"},  // a '/' in the password, or an '@' in a path
      {"user%3ASECRET%40host", "***%40host"},
      {"user%3aSECRET%40host:80/x", "***%40host:80/***"},
      {"user%3ASECRET", "***"},  // encoded, without a host after it
      {"redis://SECRET%2F@host", "redis://***@host"},
      {"host/%40SECRET", "***"},
      {endless, std::string(kShownHostBytes, 'a') + "\u2026"},
      {"http://" + endless + "/?token=SECRET", "http://" + std::string(kShownHostBytes, 'a') + "\u2026/***"},
      {std::string(40, 'x') + "://host", std::string(40, 'x') + ":/***"},  // no scheme that long
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string shown = ValueForLog(c.text);
    EXPECT_EQ(shown, c.shown) << c.text.substr(0, 80);
    if (c.text.find("SECRET") != std::string::npos && c.shown.find("SECRET") == std::string::npos) {
      EXPECT_EQ(shown.find("SECRET"), std::string::npos) << c.text;
    }
    EXPECT_LE(shown.size(), kShownHostBytes + 40) << c.text.substr(0, 80);
  }
}

TEST(ServerAddressTest, WithoutCredentialsWritesTheUserPartAsStars) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"http://admin:PASSWORD@host/", "http://***@host/"},
      {"user:PASSWORD@host", "***@host"},
      {"redis://:PASSWORD@host", "redis://***@host"},
      {"PASSWORD@host", "***@host"},
      {"https://u:p@ss@host:8443/x", "https://***@host:8443/x"},  // up to the last '@'
      {"x+y.z-1://u:p@host", "x+y.z-1://***@host"},
      {"http://u:p/w@host", "http://***@host"},  // a '/' in the password
      {"1http://u:p@host", "***@host"},          // no scheme: a digit cannot start one
      {"@host", "***@host"},
      {"host@", "***@"},
      {"plans.example.org:6379", "plans.example.org:6379"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutCredentials(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace Velmar
