#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

// One value of the Redis serialisation protocol (RESP): null, a 64-bit
// integer, a byte string or an array of values. `type` is the RESP type the
// value came as: 0 integers, arrays and null; 1 simple string; 2 error;
// 3 bulk string.
struct RedisValue {
  enum class Kind : uint8_t { Null, Integer, String, Array };
  enum : uint8_t { kTypeNone = 0, kTypeSimple = 1, kTypeError = 2, kTypeBulk = 3 };

  Kind kind = Kind::Null;
  uint8_t type = kTypeNone;
  int64_t integer = 0;
  std::string str;
  std::vector<RedisValue> array;

  static RedisValue Integer(int64_t v);
  static RedisValue String(std::string s, uint8_t type);
  static RedisValue Array(std::vector<RedisValue> elements);

  bool IsBulk() const { return kind == Kind::String && type == kTypeBulk; }

  // Returns an array of the words as bulk strings: a command to send.
  static RedisValue FromCommand(const std::vector<std::string>& words);

  // Appends the RESP form of the value to `out`; returns the bytes appended.
  // Null is written as a null bulk string; a string of type 0 writes nothing.
  static size_t Write(const RedisValue& value, std::string& out);

  bool operator==(const RedisValue& other) const = default;
};

// What kind of value it is, for a log line: "a simple string", "an error",
// "an integer", "a bulk string", "an array" or "a null".
std::string RedisValueKind(const RedisValue& value);

}  // namespace Velmar
