// http_get N URL: performs N GET requests of one http:// or https:// URL, one
// after another, with the program's HTTP client over its pooled keep-alive
// connection, and prints the completed requests, their body bytes, the elapsed
// time and the rate. Exits with 1 when any request failed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/arg_parser.h"
#include "core/server_address.h"
#include "net/raw_http.h"
#include "net/source_watch.h"

namespace {

constexpr const char kHelp[] = R"(usage: http_get N http[s]://host[:port]/path

Makes N GET requests of the URL, one after another, over one kept-alive
connection, and prints how many completed (status 200), their body bytes, the
elapsed time and the requests per second. Each failed request is named with
its status, or with what its server did: "cannot be reached: why", "answers
wrongly: why", "stalls: why" (a reply that stopped, with how far it got,
as in: nothing received for 30 s (1018 of 4000 bytes)). An IPv6 host is
written in brackets: http://[::1]:8080/path. Exits with 1 when any request
failed.
)";

}  // namespace

int main(int argc, char** argv) {
  int64_t count = 0;
  std::string urlText;
  Velmar::ArgParser args("http_get", kHelp);
  args.AddPositionalInteger("N", &count, 1, INT32_MAX);
  args.AddPositional("URL", &urlText);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  Velmar::HttpUrl url;
  std::string why;
  if (!Velmar::ParseHttpUrl(urlText, url, why)) {
    // Named as a refused address is: no password or query it holds is repeated.
    std::fprintf(stderr, "http_get: URL %s is not http[s]://host[:port]/path: %s\n",
                 Velmar::QuotedForLog(urlText).c_str(), why.c_str());
    return 2;
  }

  int64_t completed = 0;
  unsigned long long bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < count; ++i) {
    Velmar::RawHttp http(30);
    http.tls = url.tls;
    http.host = url.address.host;
    http.port = url.address.port;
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
    // Said as the program's log says it: not reached, answering wrongly, or
    // stalling with how far the reply got.
    http.OnError = [&](Velmar::HttpCli& h) {
      std::fprintf(stderr, "request %lld: %s\n", static_cast<long long>(i + 1),
                   Velmar::RequestFailureText(h, "").c_str());
    };
    http.Perform();
  }
  const double elapsedS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld of %lld requests completed, %llu body bytes, %.3f s, %.1f requests/s\n",
              static_cast<long long>(completed), static_cast<long long>(count), bytes, elapsedS,
              elapsedS > 0 ? static_cast<double>(count) / elapsedS : 0.0);
  return completed == count ? 0 : 1;
}
