#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Velmar {

// A server's host and port as a deployment names it: "HOST", "HOST:PORT",
// "[IPv6]" or "[IPv6]:PORT". The host is a name or an IPv4 address of
// letters, digits, '.', '-' and '_', or an IPv6 address, which goes in
// brackets so that its colons are not read as the port's.
struct ServerAddress {
  std::string host;  // without the brackets
  uint16_t port = 0;

  // Reads the text (blanks around it allowed); a text without a port takes
  // defaultPort (0 where the caller's services each have their own). False,
  // with why in words for the log, for anything else: an empty host, a host
  // a name cannot be, an IPv6 address without brackets, a port that is not
  // a whole number within 1 to 65535, credentials ("USER:PASSWORD@HOST"), a
  // scheme ("http://HOST"). The why of a text holding '@' repeats nothing of
  // it; any other repeats the part it names as ValueForLog writes it.
  static bool Parse(std::string_view text, uint16_t defaultPort, ServerAddress& out, std::string& why);
  // Reads a port alone: a whole number within 1 to 65535, digits only. The
  // why names the text as ValueForLog writes it.
  static bool ParsePort(std::string_view text, uint16_t& port, std::string& why);

  // "host:port" as Parse reads it back (an IPv6 host in brackets); the host
  // alone while the port is 0.
  std::string Text() const;
};

// The most bytes of a value's host part that ValueForLog repeats.
inline constexpr size_t kShownHostBytes = 64;

// Returns how a value from outside that may carry a secret (a server
// address, a URL) is named in the log: a leading "scheme://" and the host
// and port as given, at most kShownHostBytes of them (then "…"); but the
// user part up to the last '@' or percent-encoded "%40" as "***", a path,
// query, fragment or parameter from the first '/', '?', '#', ';', '&' or
// '=' on as that character and "***", and all after the scheme as "***"
// when it holds another '%' (an encoded part may hide a user name or a
// password) or an '@' after such a mark: "http://***@host:8080/***",
// "127.0.0.1:7?***", "***%40host".
// At most kShownHostBytes + 40 bytes, whatever the value.
std::string ValueForLog(std::string_view text);

// Returns the text with its user part written as "***": everything before
// its last '@', after a leading "scheme://" ("http://***@host/",
// "***@host"), so that a refused value can be named without a password it
// may carry. A text without '@' comes back as it is.
std::string WithoutCredentials(std::string_view text);

}  // namespace Velmar
