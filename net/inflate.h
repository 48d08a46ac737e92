#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Velmar {

// Decompresses gzip data (a gzip header is required; zlib and raw deflate
// streams are refused) into out, from its start. An empty out is first made
// 1024 bytes; it grows in 1024-byte steps as needed, its room never past
// maxBytes and a step, and may end longer than the result. Returns the
// number of valid bytes, 0 for damaged or non-gzip input and for a result
// over maxBytes (out then grows no further).
uint32_t Inflate(const uint8_t* data, size_t length, std::vector<uint8_t>& out, size_t maxBytes);

// Inflates one compressed stream fed a piece at a time, handing what it
// inflates to a sink in pieces of at most kPieceBytes as they come. It keeps
// none of them: what a stream inflates to is bounded by what the sink keeps
// (a bomb of a few kilobytes that inflates to gigabytes costs nothing here).
// The reply parser, the storage download frames and the ships-database
// blocks inflate through it. One thread at a time.
class StreamInflater {
 public:
  // Which wrapper the stream must carry.
  enum class Wrapper : uint8_t { kGzip, kZlibOrGzip };
  // Receives each inflated piece (count above 0); false stops the stream.
  using Sink = std::function<bool(const uint8_t* data, size_t count)>;
  static constexpr size_t kPieceBytes = 16384;

  explicit StreamInflater(Wrapper wrapper);
  ~StreamInflater();
  StreamInflater(const StreamInflater&) = delete;
  StreamInflater& operator=(const StreamInflater&) = delete;

  // Starts a new stream (ending one under way); false when zlib cannot.
  bool Begin();
  // Ends the stream under way, if any.
  void End();
  bool active() const;

  // Inflates the next compressed bytes into the sink. Returns false for
  // damaged input or a sink that stopped. Bytes after the end of the
  // stream are not taken: trailingBytes() counts them.
  bool Feed(const uint8_t* data, size_t count, const Sink& sink);

  // True once the stream's end has been inflated.
  bool ended() const;
  // True once any compressed byte was fed since Begin.
  bool fed() const;
  // The inflated bytes handed to the sink since Begin.
  uint64_t total() const;
  // The bytes fed after the end of the stream since Begin.
  uint64_t trailingBytes() const;

 private:
  struct State;
  const Wrapper wrapper_;
  std::unique_ptr<State> state_;
};

}  // namespace Velmar
