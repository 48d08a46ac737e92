#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Velmar {

class HttpCli;

// Runs response bytes through http-parser and hands what they carry to one
// HttpCli: status, content length, collected headers, OnHeaders and OnBody.
// Parsing stops at the end of the first complete response; bytes after it are
// not delivered and mark the connection as not reusable.
class HttpResponseParser {
 public:
  explicit HttpResponseParser(HttpCli& client);
  ~HttpResponseParser();
  HttpResponseParser(const HttpResponseParser&) = delete;
  HttpResponseParser& operator=(const HttpResponseParser&) = delete;

  // Starts over for a new response: fresh parser state, header state and
  // complete flag. The client's fields are left alone.
  void Reset();

  // Returns false when the bytes do not parse (a parser error, bytes not
  // consumed, or a protocol upgrade). Bytes after a complete response are
  // ignored and do not count as a failure.
  bool Feed(const uint8_t* data, size_t count);

  // Tells the parser that the stream has ended, so a body delimited by the
  // close completes. Returns false when the end is a parse error.
  bool FinishStream();

  // True once the response is complete (for HEAD: once its headers are).
  bool Complete() const;
  // True when any byte has been fed since the last Reset.
  bool ReceivedAny() const;
  // True once the response's headers are complete.
  bool HeadersComplete() const;
  // The body bytes handed on so far (inflated ones for a gzip body).
  uint64_t BodyBytes() const;
  // True when the response was refused for a body longer than the client's
  // maxBodyBytes (announced or brought); Feed then returned false.
  bool BodyTooLong() const;
  // True when a 200 response announcing no length was refused for a client
  // that requires one (HttpCli::lengthRequired); Feed then returned false.
  bool LengthMissing() const;
  // True when the complete response leaves the connection open for another
  // request (keep-alive, and nothing stray after the response).
  bool ConnectionReusable() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace Velmar
