/*
 * Reads RESP as a state machine fed byte by byte, apart from the contents of bulk strings, which
 * are copied in runs. Parse moves step_ through the type byte, the line and its line end;
 * FinishLine then either has a value or opens a bulk string or an array. Finished values go
 * through Complete, which puts them into the innermost open array of frames_ or makes them the
 * reply. After kComplete the caller takes the value and calls Reset, since total_ and values_ are
 * not cleared between replies.
 */
#include "net/resp_parser.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Velmar {

namespace {

// The longest decimal text of a signed 64-bit value ("-9223372036854775808").
constexpr size_t kMaxNumberChars = 20;
// A header can declare far more than ever arrives, so no more than this is reserved up front; the
// rest grows as bytes come.
constexpr size_t kReserveBulkBytes = 64 * 1024;
constexpr int64_t kReserveElements = 1024;

}  // namespace

bool RespParseInt(std::string_view text, int64_t& out) {
  out = 0;
  bool negative = false;
  size_t i = 0;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    i = 1;
  }
  // Accumulate as a negative number so that INT64_MIN fits.
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      return false;
    }
    const int digit = c - '0';
    // Tests whether value * 10 - digit would pass the minimum, before computing it. With value at
    // -922337203685477580, a digit 8 passes and gives exactly INT64_MIN, while a 9 is refused.
    if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
      return false;
    }
    value = value * 10 - digit;
  }
  if (!negative) {
    // 9223372036854775808 without a sign has no positive 64-bit form, and negating the minimum
    // would overflow.
    if (value == std::numeric_limits<int64_t>::min()) {
      return false;
    }
    value = -value;
  }
  out = value;
  return true;
}

RespParser::RespParser(int64_t replyLimitBytes) : limitBytes_(replyLimitBytes) { text_.reserve(64); }

void RespParser::Reset() {
  step_ = Step::Type;
  type_ = 0;
  text_.clear();
  bulk_.clear();
  bulk_.shrink_to_fit();
  bulkRemaining_ = 0;
  values_ = 0;
  frames_.clear();
  value_ = RedisValue();
  total_ = 0;
  fault_ = Fault::kNone;
}

RedisValue RespParser::TakeValue() {
  RedisValue v = std::move(value_);
  // Moving leaves the old kind in place, so a fresh value is needed to make it null.
  value_ = RedisValue();
  return v;
}

bool RespParser::Complete(RedisValue value) {
  ++values_;
  // Closing an array may finish the one around it, hence the loop: in "*1\r\n*1\r\n:5\r\n" the
  // integer ends the inner array, that ends the outer one, and the reply is complete.
  for (;;) {
    if (frames_.empty()) {
      value_ = std::move(value);
      step_ = Step::Type;
      return true;
    }
    Frame& frame = frames_.back();
    frame.array.array.push_back(std::move(value));
    if (--frame.remaining > 0) {
      step_ = Step::Type;
      return false;
    }
    // Moved out before pop_back, which destroys the frame.
    value = std::move(frame.array);
    frames_.pop_back();
  }
}

RespParser::Status RespParser::Failed(Fault fault) {
  fault_ = fault;
  return kError;
}

RespParser::Status RespParser::FinishLine() {
  switch (type_) {
    case '+':
    case '-':
      return Complete(
                 RedisValue::String(std::move(text_), type_ == '+' ? RedisValue::kTypeSimple : RedisValue::kTypeError))
                 ? kComplete
                 : kNeedMore;
    case ':': {
      int64_t v = 0;
      if (!RespParseInt(text_, v)) return Failed(Fault::kNotProtocol);
      return Complete(RedisValue::Integer(v)) ? kComplete : kNeedMore;
    }
    case '$': {
      int64_t n = 0;
      if (!RespParseInt(text_, n)) return Failed(Fault::kNotProtocol);
      if (n == -1) return Complete(RedisValue()) ? kComplete : kNeedMore;
      // Checked before anything is set aside for it.
      if (n < 0) return Failed(Fault::kNotProtocol);
      if (n > limitBytes_) return Failed(Fault::kOverLimit);
      bulk_.clear();
      bulk_.reserve(static_cast<size_t>(std::min<int64_t>(n, kReserveBulkBytes)));
      bulkRemaining_ = n;
      // An empty bulk string has no contents to copy, but its closing CR LF still follows.
      step_ = n > 0 ? Step::Bulk : Step::BulkCr;
      return kNeedMore;
    }
    case '*': {
      int64_t n = 0;
      if (!RespParseInt(text_, n)) return Failed(Fault::kNotProtocol);
      if (n == -1) return Complete(RedisValue()) ? kComplete : kNeedMore;
      // Must not open a frame: Complete counts remaining down before testing it, so a frame of 0
      // would swallow the next value.
      if (n == 0) return Complete(RedisValue::Array({})) ? kComplete : kNeedMore;
      // With 256 arrays open, one more array with elements is refused.
      if (n < 0 || n > kMaxValues || frames_.size() >= kMaxDepth) return Failed(Fault::kNotProtocol);
      Frame frame;
      frame.remaining = n;
      frame.array.kind = RedisValue::Kind::Array;
      frame.array.array.reserve(static_cast<size_t>(std::min<int64_t>(n, kReserveElements)));
      frames_.push_back(std::move(frame));
      step_ = Step::Type;
      return kNeedMore;
    }
    default: return Failed(Fault::kNotProtocol);
  }
}

RespParser::Status RespParser::LineByte(uint8_t b) {
  const bool text = type_ == '+' || type_ == '-';
  if (b == '\r') {
    // Refused here because RespParseInt would read an empty text as 0.
    if (!text && text_.empty()) return Failed(Fault::kNotProtocol);
    step_ = Step::LineLf;
    return kNeedMore;
  }
  if (text) {
    if (b < 32 || b > 126) return Failed(Fault::kNotProtocol);
    // The 4096th byte is still taken; the 4097th fails.
    if (text_.size() >= kMaxLineBytes) return Failed(Fault::kLongLine);
  } else if (!((b >= '0' && b <= '9') || b == '-') || text_.size() >= kMaxNumberChars) {
    return Failed(Fault::kNotProtocol);
  }
  text_.push_back(static_cast<char>(b));
  return kNeedMore;
}

RespParser::Status RespParser::Parse(const uint8_t* data, size_t length, size_t& consumed) {
  size_t i = 0;
  Status status = kNeedMore;
  // Stops as soon as a reply ends or fails, leaving the bytes of the next reply unread for the
  // caller.
  while (i < length && status == kNeedMore) {
    const uint8_t b = data[i];
    switch (step_) {
      case Step::Type:
        ++i;
        if (b != '+' && b != '-' && b != ':' && b != '$' && b != '*') {
          status = Failed(Fault::kNotProtocol);
          break;
        }
        if (values_ >= kMaxValues) {
          status = Failed(Fault::kNotProtocol);
          break;
        }
        type_ = static_cast<char>(b);
        text_.clear();
        step_ = Step::Line;
        break;
      case Step::Line:
        ++i;
        status = LineByte(b);
        break;
      case Step::LineLf:
        ++i;
        status = b == '\n' ? FinishLine() : Failed(Fault::kNotProtocol);
        break;
      case Step::Bulk: {
        // Takes what the string still needs or what the input has, whichever is less: with 10
        // bytes missing and 4 at hand, 4 are copied and 6 remain for the next call.
        const size_t take = static_cast<size_t>(std::min<int64_t>(bulkRemaining_, static_cast<int64_t>(length - i)));
        bulk_.append(reinterpret_cast<const char*>(data + i), take);
        i += take;
        bulkRemaining_ -= static_cast<int64_t>(take);
        if (bulkRemaining_ == 0) {
          step_ = Step::BulkCr;
        }
        break;
      }
      case Step::BulkCr:
        ++i;
        if (b != '\r') {
          status = Failed(Fault::kNotProtocol);
        } else {
          step_ = Step::BulkLf;
        }
        break;
      case Step::BulkLf:
        ++i;
        if (b != '\n') {
          status = Failed(Fault::kNotProtocol);
        } else {
          std::string s = std::move(bulk_);
          bulk_ = std::string();
          status = Complete(RedisValue::String(std::move(s), RedisValue::kTypeBulk)) ? kComplete : kNeedMore;
        }
        break;
    }
  }
  consumed = i;
  total_ += static_cast<int64_t>(i);
  return status;
}

}  // namespace Velmar
