#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "net/inflate.h"

namespace Velmar {

// Cuts a download reply into its frames as the pieces arrive: each frame is a
// 32-bit little-endian length n and n bytes. The first frame is the reply text;
// every later one is a gzip member, inflated as its bytes come, whose content
// goes to the sink in order. It holds no frame whole: the reply text (a few
// bytes) and what zlib needs, whatever the frames announce or inflate to. One
// thread at a time.
class StorageFrameReader {
 public:
  // Receives each inflated piece (count above 0).
  using Sink = std::function<void(const uint8_t* data, size_t count)>;

  // Frames longer than this are refused: no piece of a file is sent in one
  // that large, so such a length is no frame's.
  static constexpr uint64_t kMaxFrameBytes = 16u << 20;
  // The longest reply text taken: it is a small JSON object.
  static constexpr uint64_t kMaxReplyTextBytes = 64u << 10;

  // maxContentBytes bounds the inflated bytes of all frames together; 0 for
  // no bound.
  explicit StorageFrameReader(Sink sink, uint64_t maxContentBytes = 0)
      : sink_(std::move(sink)), maxContentBytes_(maxContentBytes) {}

  // Takes the next piece of the reply; a null piece or a count of 0 is ignored.
  // A frame that does not inflate whole gives the sink what inflated of it
  // before the damage, and nothing after (the file's hash tells). Returns
  // false once a frame longer than kMaxFrameBytes (or a reply text longer
  // than kMaxReplyTextBytes) has been announced, or the content has come to
  // its bound with more to inflate (the sink then has exactly the bound);
  // from then on every piece is dropped.
  bool Feed(const uint8_t* data, size_t count);

  bool replyTextRead() const { return replyTextRead_; }
  const std::string& replyText() const { return replyText_; }
  bool refused() const { return !refusal_.empty(); }
  // Why the reply was refused ("frame of more than 16 MiB refused", "content
  // of more than 256 MiB refused"); empty while it is not.
  const std::string& refusal() const { return refusal_; }
  // Returns the bytes taken of a frame that has not arrived whole: its
  // length field and what came of the frame.
  uint64_t pendingBytes() const;
  // True when the reply so far ends at a frame's end and every frame of
  // content inflated whole: what the sink was given is all the frames held.
  bool Whole() const { return !refused() && pendingBytes() == 0 && !damaged_; }

 private:
  // Stops taking pieces, for the reason given.
  void Refuse(std::string why);
  // Reads a frame's length from the front of the piece; false when refused.
  bool TakeLength(const uint8_t*& data, size_t& count);
  // Takes what the piece holds of the frame under way.
  void TakeReplyText(const uint8_t* data, size_t count);
  bool TakeContent(const uint8_t* data, size_t count);
  // Hands inflated bytes on, up to the content bound; false past it.
  bool Deliver(const uint8_t* data, size_t count);

  Sink sink_;
  const uint64_t maxContentBytes_;
  uint64_t contentBytes_ = 0;  // handed to the sink so far
  uint8_t length_[4] = {};
  size_t lengthHave_ = 0;     // bytes of the next frame's length read
  bool inFrame_ = false;      // a frame's length has been read
  uint64_t frameBytes_ = 0;   // the frame under way's length
  uint64_t frameLeft_ = 0;    // its bytes still to come
  bool frameBroken_ = false;  // its gzip member did not inflate
  bool damaged_ = false;      // a frame of content did not inflate whole
  StreamInflater inflater_{StreamInflater::Wrapper::kGzip};
  std::string replyText_;
  bool replyTextRead_ = false;
  std::string refusal_;
};

}  // namespace Velmar
