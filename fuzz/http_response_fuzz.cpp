// Runs arbitrary bytes through the HTTP response path: http-parser with the
// client's callbacks, split at a chosen point, then the end of the stream; the
// body goes through gzip inflation and every header value through the date
// parser. Some runs bound the body, which must never be exceeded; some
// require a length, and a reply refused for lacking one gives no body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/http_date.h"
#include "net/http_response_parser.h"
#include "net/inflate.h"
#include "net/raw_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const size_t split = size > 2 ? data[1] % (size - 1) : 0;
  data += 2;
  size -= 2;

  Velmar::RawHttp client(30);
  client.method = (flags & 1) != 0 ? Velmar::HttpMethod::kHead : Velmar::HttpMethod::kGet;
  Velmar::HttpCli::HeaderMap headers;
  if ((flags & 2) != 0) client.responseHeaders = &headers;
  if ((flags & 4) != 0) client.maxBodyBytes = flags >> 3;
  client.lengthRequired = (flags & 0x80) != 0;
  std::string body;
  int headerCalls = 0;
  client.OnHeaders = [&headerCalls](Velmar::HttpCli&) { ++headerCalls; };
  client.OnBody = [&body](Velmar::HttpCli&, const uint8_t* piece, uint32_t count) {
    if (count == 0) __builtin_trap();  // never called without bytes
    body.append(reinterpret_cast<const char*>(piece), count);
  };

  Velmar::HttpResponseParser parser(client);
  bool ok = parser.Feed(data, split);
  if (ok && !parser.Complete()) ok = parser.Feed(data + split, size - split);
  if (ok) parser.FinishStream();
  if (headerCalls > 1) __builtin_trap();  // one response, one header event
  if (client.maxBodyBytes != 0 && body.size() > client.maxBodyBytes) __builtin_trap();
  // A refusal for a missing length takes nothing of the body.
  if (parser.LengthMissing() && !body.empty()) __builtin_trap();
  parser.Reset();
  parser.Feed(data, size);

  std::vector<uint8_t> inflated;
  Velmar::Inflate(reinterpret_cast<const uint8_t*>(body.data()), body.size(), inflated, size_t{1} << 20);
  for (const auto& [name, value] : headers) Velmar::ParseHttpDate(value);
  return 0;
}
