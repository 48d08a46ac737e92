#pragma once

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
  // a whole number within 1 to 65535, credentials ("USER:PASSWORD@HOST").
  // The why of a text holding '@' repeats nothing of it.
  static bool Parse(std::string_view text, uint16_t defaultPort, ServerAddress& out, std::string& why);
  // Reads a port alone: a whole number within 1 to 65535, digits only. The
  // why names the text without credentials (WithoutCredentials).
  static bool ParsePort(std::string_view text, uint16_t& port, std::string& why);

  // "host:port" as Parse reads it back (an IPv6 host in brackets); the host
  // alone while the port is 0.
  std::string Text() const;
};

// Returns the text with its user part written as "***": everything before
// its last '@', after a leading "scheme://" ("http://***@host/",
// "***@host"), so that a refused value can be named without a password it
// may carry. A text without '@' comes back as it is.
std::string WithoutCredentials(std::string_view text);

}  // namespace Velmar
