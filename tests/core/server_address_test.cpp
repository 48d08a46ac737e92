// The reader of the server addresses a deployment names: what it takes, the
// port it falls back to, and every malformed value it refuses with a reason.
#include "core/server_address.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
      {"host:99999", "the port is not a whole number within 1 to 65535"},
      {"host:65536", "within 1 to 65535"},
      {"host:0", "within 1 to 65535"},
      {"host:", "the port is not"},
      {"host:-1", "the port is not"},
      {"host:+80", "the port is not"},
      {"host:80x", "the port is not"},
      {"host: 80", "the port is not"},
      {"host:000080", "the port is not"},
      {"", "no host"},
      {"   ", "no host"},
      {":8080", "no host"},
      {"ho st", "is not a valid host name or address"},
      {"host/path", "is not a valid host name or address"},
      {"...", "is not a valid host name or address"},
      {"主机:80", "is not a valid host name or address"},
      {"http://host", "a scheme (such as http://) is not taken"},
      {"host:7?token=Secret1", "the port is not a whole number"},
      {"host/?password=Secret1", "the host is not a valid host name"},
      {"user%3ASecret1%40host", "the host is not a valid host name"},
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
    EXPECT_EQ(why.find("Secret1"), std::string::npos) << c.text << ": the log names the value itself";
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
    EXPECT_NE(why.find("a user part (USER@HOST)"), std::string::npos) << text << ": " << why;
    EXPECT_EQ(why.find("Secret1"), std::string::npos) << text << ": " << why;
    EXPECT_TRUE(a.host.empty()) << text;
  }
  uint16_t port = 0;
  std::string why;
  EXPECT_FALSE(ServerAddress::ParsePort("user:Secret1@host", port, why));
  EXPECT_EQ(why, "the port is not a whole number within 1 to 65535");
}

// A host a configuration document gives apart from its port is taken only
// when it is a plain name or address; everything a variable's value is
// refused for is refused here too, and so are a port, a blank or a line
// break anywhere in it. No reason repeats the host.
TEST(ServerAddressTest, AHostGivenAloneIsTakenOnlyWhenPlain) {
  const struct {
    std::string host;
    const char* taken;  // the host taken, or null
    const char* why;    // a part of the reason
  } cases[] = {
      {"storage.example.org", "storage.example.org", ""},
      {"10.0.0.7", "10.0.0.7", ""},
      {"ships_db-2.local", "ships_db-2.local", ""},
      {"::1", "::1", ""},
      {"[fe80::1:2]", "fe80::1:2", ""},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1", ""},
      {"user:Secret1@1.2.3.4", nullptr, "a user part (USER@HOST)"},
      {"Secret1@1.2.3.4", nullptr, "a user part (USER@HOST)"},
      {"http://1.2.3.4", nullptr, "a scheme (such as http://) is not taken"},
      {"1.2.3.4:6801/p?key=Secret1", nullptr, "the host is not a valid host name or address"},
      {"1.2.3.4/?password=Secret1", nullptr, "the host is not a valid host name or address"},
      {"1.2.3.4#Secret1", nullptr, "the host is not a valid host name or address"},
      {"1.2.3.4\n", nullptr, "a blank or line break around the host"},
      {" 1.2.3.4", nullptr, "a blank or line break around the host"},
      {"1.2.3.4\nSecret1", nullptr, "the host is not a valid host name or address"},
      {std::string("1.2.3.4\0Secret1", 15), nullptr, "the host is not a valid host name or address"},
      {"1.2.3.4:6801", nullptr, "its port apart"},
      {"admin:Secret1", nullptr, "its port apart"},
      {"[::1]:6801", nullptr, "\"[\" without \"]\""},
      {"[1.2.3.4]", nullptr, "is not an IPv6 address"},
      {"[]", nullptr, "is not an IPv6 address"},
      {"", nullptr, "no host"},
      {"user%3ASecret1%40host", nullptr, "the host is not a valid host name or address"},
      {std::string(254, 'a'), nullptr, "the host is not a valid host name or address"},
  };
  for (const auto& c : cases) {
    ServerAddress a{"old", 7};
    std::string why;
    const bool taken = ServerAddress::FromHost(c.host, 6801, a, why);
    EXPECT_EQ(taken, c.taken != nullptr) << c.host << ": " << why;
    EXPECT_EQ(a.host, c.taken != nullptr ? c.taken : "") << c.host;
    EXPECT_EQ(a.port, taken ? 6801 : 0) << c.host;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.host << ": " << why;
    EXPECT_EQ(why.find("Secret1"), std::string::npos) << c.host << ": " << why;
  }
  ServerAddress a;
  std::string why;
  EXPECT_FALSE(ServerAddress::FromHost("10.0.0.7", 0, a, why));
  EXPECT_EQ(why, "the port is not a whole number within 1 to 65535");
}

// A refused value named in the log repeats only a plain scheme, a plain host
// and a port of digits, and writes everything else as "***": whatever hides
// a secret (a user part in any encoding, a path, query or fragment, an
// IPv6 address or a port that is not plain) never reaches the log; an
// endless value keeps its start. The forms a secret comes in are tested in
// every variable with the deployment's settings.
TEST(ServerAddressTest, ValueForLogRepeatsOnlyAPlainSchemeHostAndPort) {
  const std::string endless(131000, 'a');
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plans.example.org:6379", "plans.example.org:6379"},
      {"[::1]:80", "[::1]:80"},
      {"host:99999", "host:99999"},
      {"  host:0\n", "host:0"},
      {"host:123456", "host:***"},  // no port has six digits: a number of another kind
      {"ships\nhost", "***"},
      {"[::1]SECRET", "[::1]***"},
      {"[::1]:SECRET", "[::1]:***"},
      {"[::ffff:SECRET]:80", "***:80"},
      {"[::1", "***"},
      {"redis://:SECRET@plans.example.org", "redis://***@plans.example.org"},
      {"127.0.0.1:7?token=SECRET", "127.0.0.1:7?***"},
      {"http://127.0.0.1:8080/tiles?key=SECRET", "http://127.0.0.1:8080/***"},
      {"127.0.0.1#SECRET", "127.0.0.1#***"},
      {"127.0.0.1/?password=SECRET", "127.0.0.1/***"},
      {"host;password=SECRET", "***"},
      {"host&key=SECRET", "***"},
      {"http://admin:SECRET@host/", "http://***@host/***"},
      {"http://u:SEC/RET@host", "http://***"},  // a '/' in the password, or an '@' in a path
      {"user%3ASECRET%40host", "***"},
      {"user%3aSECRET%40host:80/x", "***:80/***"},
      {"redis://SECRET%2F@host", "redis://***@host"},
      {"host/%40SECRET", "host/***"},
      {endless, std::string(kShownHostBytes, 'a') + "\u2026"},
      {"http://" + endless + "/?token=SECRET", "http://" + std::string(kShownHostBytes, 'a') + "\u2026/***"},
      {std::string(40, 'x') + "://host", std::string(40, 'x') + ":/***"},  // no scheme that long
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string shown = ValueForLog(c.text);
    EXPECT_EQ(shown, c.shown) << c.text.substr(0, 80);
    EXPECT_EQ(shown.find("SECRET"), std::string::npos) << c.text.substr(0, 80);
    EXPECT_LE(shown.size(), kShownHostBytes + 40) << c.text.substr(0, 80);
  }
  for (const auto& [port, shown] : {std::pair{"65536", "65536"},
                                    {"", ""},
                                    {"123456", "***"},
                                    {"SECRET", "***"},
                                    {"80 SECRET", "***"},
                                    {"-1", "***"}}) {
    EXPECT_EQ(PortForLog(port), shown) << port;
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

// The position source a pilot gives, a path a peer names and a URL a tool
// is given are held to the rule of every other address; a refusal repeats
// nothing of the value.
TEST(ServerAddressTest, SourcesPathsAndUrlsFollowTheSameRule) {
  const struct {
    const char* host;
    int64_t port;
    const char* refusal;  // the form's words; empty: taken
    const char* taken;
  } sources[] = {
      {"10.0.0.9", 2000, "", "10.0.0.9:2000"},
      {"[fe80::1]", 1, "", "[fe80::1]:1"},
      {"fe80::1", 65535, "", "[fe80::1]:65535"},
      {"", 2000, "请输入服务器地址", ""},
      {"user:Secret1@10.0.0.9", 2000, "服务器地址不合法", ""},
      {"admin:Secret1", 2000, "服务器地址不合法", ""},
      {"10.0.0.9:2000", 2000, "服务器地址不合法", ""},
      {" 10.0.0.9", 2000, "服务器地址不合法", ""},
      {"10.0.0.9", 0, "端口应为 1-65535 之间的整数", ""},
      {"10.0.0.9", 73625, "端口应为 1-65535 之间的整数", ""},
      {"10.0.0.9", -1, "端口应为 1-65535 之间的整数", ""},
  };
  for (const auto& c : sources) {
    ServerAddress out;
    std::string why;
    EXPECT_EQ(TcpSourceRefusal(c.host, c.port, out, why), c.refusal) << c.host << " " << c.port;
    EXPECT_EQ(out.Text(), c.taken) << c.host;
    EXPECT_EQ(why.empty(), *c.refusal == 0) << c.host;
    EXPECT_EQ(why.find("Secret1"), std::string::npos) << why;
  }
  for (const auto& [path, refused] : {std::pair<std::string, bool>{"/download/pelorin?v=2", false},
                                      {"/", false},
                                      {"/" + std::string(2047, 'p'), false},
                                      {"/" + std::string(2048, 'p'), true},
                                      {"", true},
                                      {"download/pelorin", true},
                                      {"/a b", true},
                                      {"/a\r\nX-Secret: Secret1", true},
                                      {"/a#Secret1", true},
                                      {"/caf\xc3\xa9", true}}) {
    const std::string_view refusal = RequestPathRefusal(path);
    EXPECT_EQ(!refusal.empty(), refused) << path.substr(0, 40);
    EXPECT_EQ(refusal.find("Secret1"), std::string_view::npos);
  }
  const struct {
    const char* text;
    const char* address;  // empty: refused
    const char* path;
    bool tls;
  } urls[] = {
      {"http://127.0.0.1:8080/t/%z/%x/%y.png", "127.0.0.1:8080", "/t/%z/%x/%y.png", false},
      {"https://tiles.example.org", "tiles.example.org:443", "/", true},
      {"http://[::1]/x?k=1", "[::1]:80", "/x?k=1", false},
      {"http://u:Secret1@127.0.0.1/x", "", "/", false},
      {"http://127.0.0.1/x@Secret1", "", "/", false},
      {"http://127.0.0.1/a b", "", "/", false},
      {"ftp://127.0.0.1/x", "", "/", false},
      {"http://127.0.0.1:99999/x", "", "/", false},
  };
  for (const auto& c : urls) {
    HttpUrl url;
    std::string why;
    EXPECT_EQ(ParseHttpUrl(c.text, url, why), *c.address != 0) << c.text << ": " << why;
    EXPECT_EQ(url.address.Text(), c.address) << c.text;
    EXPECT_EQ(url.path, c.path) << c.text;
    EXPECT_EQ(url.tls, c.tls) << c.text;
    EXPECT_EQ(why.find("Secret1"), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace Velmar
