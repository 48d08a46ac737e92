/*
 * Builds RESP values and turns them into the bytes sent to a server or into words for the log.
 * FromCommand and Write are used as a pair to send a command.
 */
#include "net/redis_value.h"

#include <utility>

namespace Velmar {

// Fields foreign to the kind keep their defaults here and in the other makers, so the defaulted
// operator== finds equal values equal.
RedisValue RedisValue::Integer(int64_t v) {
  RedisValue r;
  r.kind = Kind::Integer;
  r.integer = v;
  return r;
}

RedisValue RedisValue::String(std::string s, uint8_t type) {
  RedisValue r;
  r.kind = Kind::String;
  r.type = type;
  r.str = std::move(s);
  return r;
}

RedisValue RedisValue::Array(std::vector<RedisValue> elements) {
  RedisValue r;
  r.kind = Kind::Array;
  r.array = std::move(elements);
  return r;
}

// The words "GET" and "a" are written as "*2\r\n$3\r\nGET\r\n$1\r\na\r\n".
RedisValue RedisValue::FromCommand(const std::vector<std::string>& words) {
  std::vector<RedisValue> elements;
  elements.reserve(words.size());
  for (const std::string& w : words) {
    elements.push_back(String(w, kTypeBulk));
  }
  return Array(std::move(elements));
}

size_t RedisValue::Write(const RedisValue& value, std::string& out) {
  const size_t before = out.size();
  switch (value.kind) {
    case Kind::Null: out += "$-1\r\n"; break;
    case Kind::Integer:
      out += ':';
      out += std::to_string(value.integer);
      out += "\r\n";
      break;
    case Kind::String:
      if (value.type == kTypeError || value.type == kTypeSimple) {
        out += value.type == kTypeError ? '-' : '+';
        // No length goes before this text, so it must hold no CR or LF, which would end the line
        // early.
        out += value.str;
        out += "\r\n";
      } else if (value.type == kTypeBulk) {
        out += '$';
        // The length counts bytes, so a bulk string may hold any byte, line ends included.
        out += std::to_string(value.str.size());
        out += "\r\n";
        out += value.str;
        out += "\r\n";
      }
      break;
    case Kind::Array:
      out += '*';
      out += std::to_string(value.array.size());
      out += "\r\n";
      for (const RedisValue& e : value.array) {
        // Recursion goes as deep as the arrays nest.
        Write(e, out);
      }
      break;
  }
  return out.size() - before;
}

std::string RedisValueKind(const RedisValue& value) {
  switch (value.kind) {
    case RedisValue::Kind::Null: return "a null";
    case RedisValue::Kind::Integer: return "an integer";
    case RedisValue::Kind::Array: return "an array";
    case RedisValue::Kind::String: break;
  }
  // Only strings get here; one of type 0 is called a bulk string too.
  switch (value.type) {
    case RedisValue::kTypeSimple: return "a simple string";
    case RedisValue::kTypeError: return "an error";
    default: return "a bulk string";
  }
}

}  // namespace Velmar
