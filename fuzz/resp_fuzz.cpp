// Feeds arbitrary bytes to the Redis reply parser, split into pieces whose
// sizes come from the first byte, and through the client's reply loop. Every
// completed reply must survive a write and a second parse unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/redis_cli.h"
#include "net/redis_value.h"
#include "net/resp_parser.h"

namespace {

void CheckRoundTrip(const Velmar::RedisValue& value) {
  std::string wire;
  Velmar::RedisValue::Write(value, wire);
  Velmar::RespParser parser;
  size_t consumed = 0;
  const auto status = parser.Parse(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), consumed);
  if (status != Velmar::RespParser::kComplete || consumed != wire.size() || !(parser.TakeValue() == value)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const size_t piece = 1 + data[0] % 64;
  ++data;
  --size;

  Velmar::RespParser parser(4096);
  size_t offset = 0;
  while (offset < size) {
    const size_t end = std::min(size, offset + piece);
    bool failed = false;
    while (offset < end) {
      size_t consumed = 0;
      const auto status = parser.Parse(data + offset, end - offset, consumed);
      if (consumed > end - offset) __builtin_trap();
      offset += consumed;
      if (status == Velmar::RespParser::kError) {
        failed = true;
        break;
      }
      if (status == Velmar::RespParser::kComplete) {
        CheckRoundTrip(parser.TakeValue());
        parser.Reset();
      } else if (offset != end) {
        __builtin_trap();
      }
    }
    if (failed) {
      break;
    }
  }

  // A subscribing client: the publish pushes among the replies reach
  // onReply, anything else unasked refuses the server.
  Velmar::RedisCli cli;
  cli.channels = {"space"};
  cli.onReply = [](const Velmar::RedisValue& v) { CheckRoundTrip(v); };
  for (size_t at = 0; at < size; at += piece) {
    cli.OnData(data + at, std::min(piece, size - at));
  }
  return 0;
}
