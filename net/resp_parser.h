#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/redis_value.h"

namespace Velmar {

// Parses "[-]digits" into `out`. An empty text or a lone '-' gives 0. Returns
// false for any other character or a value outside the signed 64-bit range.
bool RespParseInt(std::string_view text, int64_t& out);

// Incremental parser of RESP replies. Bytes may arrive split anywhere; the
// parser keeps its state between calls and stops right after each complete
// top-level reply, so one call completes at most one reply.
class RespParser {
 public:
  enum Status : int { kComplete = 0, kNeedMore = 1, kError = 2 };

  // The limit for one reply, in bytes.
  static constexpr int64_t kDefaultReplyLimitBytes = 20 * 1024 * 1024;
  // Arrays nested deeper than this are refused: real replies nest a few
  // levels, and deeper values would be freed and written by deep recursion.
  static constexpr size_t kMaxDepth = 256;
  // Values in one reply; bounds the memory of a reply made of tiny elements.
  static constexpr int64_t kMaxValues = 1 << 20;
  // The longest simple string or error taken: a status or an error message
  // is a short line; a longer one is no answer of the server.
  static constexpr size_t kMaxLineBytes = 4096;

  // Why the last kError came.
  enum class Fault : uint8_t {
    kNone,
    kNotProtocol,  // a byte the protocol does not allow there
    kOverLimit,    // a bulk string declared longer than the limit (nothing set aside for it)
    kLongLine,     // a simple string or error longer than kMaxLineBytes
  };

  explicit RespParser(int64_t replyLimitBytes = kDefaultReplyLimitBytes);

  // Forgets any partial reply.
  void Reset();

  // Consumes bytes of the current reply. Returns kComplete when a reply ended
  // (take it with TakeValue()), kNeedMore when all bytes were used and the
  // reply goes on, kError on a protocol violation (the parser must be Reset).
  // `consumed` receives the bytes used.
  Status Parse(const uint8_t* data, size_t length, size_t& consumed);

  // Returns the completed reply and leaves a null value behind.
  RedisValue TakeValue();

  // Returns the bytes consumed so far for the current reply.
  int64_t total() const { return total_; }
  // Why the last kError came; kNone before any.
  Fault fault() const { return fault_; }

 private:
  enum class Step : uint8_t { Type, Line, LineLf, Bulk, BulkCr, BulkLf };
  struct Frame {
    int64_t remaining = 0;
    RedisValue array;
  };

  // Handles the end of a header or simple line; returns kError, kComplete or
  // kNeedMore (more of this reply follows).
  Status FinishLine();
  // Takes one byte of a line; kError for a byte the line cannot hold.
  Status LineByte(uint8_t b);
  // Records why the parse failed; returns kError.
  Status Failed(Fault fault);
  // Places a finished value; returns true when it completed the reply.
  bool Complete(RedisValue value);

  const int64_t limitBytes_;
  Step step_ = Step::Type;
  char type_ = 0;
  std::string text_;  // the line being read
  std::string bulk_;  // the bulk string being read
  int64_t bulkRemaining_ = 0;
  int64_t values_ = 0;
  std::vector<Frame> frames_;  // open arrays, innermost last
  RedisValue value_;
  int64_t total_ = 0;
  Fault fault_ = Fault::kNone;
};

}  // namespace Velmar
