// http_get N URL: performs N GET requests of one http:// or https:// URL, one
// after another, with the program's HTTP client, and prints the number of
// completed requests and body bytes. Exits with 1 when any request failed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/raw_http.h"

namespace {

struct Url {
  bool tls = false;
  std::string host;
  uint16_t port = 80;
  std::string path = "/";
};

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
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) url.path = rest.substr(slash);
  const size_t colon = authority.rfind(':');
  if (colon != std::string::npos) {
    const long port = std::strtol(authority.c_str() + colon + 1, nullptr, 10);
    if (port <= 0 || port > 65535) return false;
    url.port = static_cast<uint16_t>(port);
    authority.resize(colon);
  }
  url.host = authority;
  return !url.host.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Url url;
  const long count = argc == 3 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (count <= 0 || !ParseUrl(argv[2], url)) {
    std::fprintf(stderr, "usage: http_get N http[s]://host[:port]/path\n");
    return 2;
  }
  long completed = 0;
  unsigned long long bytes = 0;
  for (long i = 0; i < count; ++i) {
    Velmar::RawHttp http(30);
    http.tls = url.tls;
    http.host = url.host;
    http.port = url.port;
    http.path = url.path;
    http.OnBody = [&bytes](Velmar::HttpCli&, const uint8_t*, uint32_t n) { bytes += n; };
    http.OnComplete = [&completed](Velmar::HttpCli& h) {
      if (h.status == 200) ++completed;
    };
    http.Perform();
  }
  std::printf("%ld of %ld requests completed, %llu body bytes\n", completed, count, bytes);
  return completed == count ? 0 : 1;
}
