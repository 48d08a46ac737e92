// http_get N URL: performs N GET requests of one http:// or https:// URL, one
// after another, with the program's HTTP client over its pooled keep-alive
// connection, and prints the completed requests, their body bytes, the elapsed
// time and the rate. Exits with 1 when any request failed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/arg_parser.h"
#include "core/log.h"
#include "core/server_address.h"
#include "net/raw_http.h"

namespace {

constexpr const char kHelp[] = R"(usage: http_get N http[s]://host[:port]/path

Makes N GET requests of the URL, one after another, over one kept-alive
connection, and prints how many completed (status 200), their body bytes, the
elapsed time and the requests per second. Each failed request is named with
its status or its error. An IPv6 host is written in brackets:
http://[::1]:8080/path. Exits with 1 when any request failed.
)";

struct Url {
  bool tls = false;
  std::string host;
  uint16_t port = 80;
  std::string path = "/";
};

// Splits "host", "host:port", "[v6]" or "[v6]:port" into url; false when
// malformed.
bool ParseAuthority(const std::string& authority, Url& url) {
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    url.host = authority.substr(1, close - 1);
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      portText = rest.substr(1);
    }
  } else {
    const size_t colon = authority.rfind(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (!portText.empty() || authority.back() == ':') {
    const auto port = Velmar::ArgParser::ToInteger(portText, 1, 65535);
    if (!port) return false;
    url.port = static_cast<uint16_t>(*port);
  }
  return !url.host.empty();
}

bool ParseUrl(const std::string& text, Url& url) {
  std::string rest;
  if (text.rfind("http://", 0) == 0) {
    rest = text.substr(7);
  } else if (text.rfind("https://", 0) == 0) {
    url.tls = true;
    url.port = 443;
    rest = text.substr(8);
  } else {
    return false;
  }
  const size_t slash = rest.find('/');
  if (slash != std::string::npos) url.path = rest.substr(slash);
  return ParseAuthority(rest.substr(0, slash), url);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t count = 0;
  std::string urlText;
  Velmar::ArgParser args("http_get", kHelp);
  args.AddPositionalInteger("N", &count, 1, INT32_MAX);
  args.AddPositional("URL", &urlText);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  Url url;
  if (!ParseUrl(urlText, url)) {
    std::fprintf(stderr, "http_get: URL: \"%s\" is not http[s]://host[:port]/path\n",
                 Velmar::QuoteControls(Velmar::WithoutCredentials(urlText)).c_str());
    return 2;
  }

  int64_t completed = 0;
  unsigned long long bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < count; ++i) {
    Velmar::RawHttp http(30);
    http.tls = url.tls;
    http.host = url.host;
    http.port = url.port;
    http.path = url.path;
    unsigned long long bodyBytes = 0;
    http.OnBody = [&bodyBytes](Velmar::HttpCli&, const uint8_t*, uint32_t n) { bodyBytes += n; };
    http.OnComplete = [&](Velmar::HttpCli& h) {
      if (h.status == 200) {
        ++completed;
        bytes += bodyBytes;
      } else {
        std::fprintf(stderr, "request %lld: status %d\n", static_cast<long long>(i + 1), h.status);
      }
    };
    http.OnError = [&](Velmar::HttpCli& h) {
      std::fprintf(stderr, "request %lld: %s\n", static_cast<long long>(i + 1),
                   h.failure.empty() ? "failed" : h.failure.c_str());
    };
    http.Perform();
  }
  const double elapsedS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld of %lld requests completed, %llu body bytes, %.3f s, %.1f requests/s\n",
              static_cast<long long>(completed), static_cast<long long>(count), bytes, elapsedS,
              elapsedS > 0 ? static_cast<double>(count) / elapsedS : 0.0);
  return completed == count ? 0 : 1;
}
