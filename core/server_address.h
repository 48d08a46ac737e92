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
  // scheme ("http://HOST"). The why repeats nothing of the text: the log
  // names the text once, as ValueForLog writes it.
  static bool Parse(std::string_view text, uint16_t defaultPort, ServerAddress& out, std::string& why);
  // Reads a port alone: a whole number within 1 to 65535, digits only. The
  // why repeats nothing of the text (PortForLog names it).
  static bool ParsePort(std::string_view text, uint16_t& port, std::string& why);
  // Takes a host given apart from its port, as a configuration document
  // gives it: a name or IPv4 address as Parse takes one, or an IPv6 address
  // with or without its brackets, and nothing else: no blank or line break
  // around it, no port, user part, scheme, path or query in it. The port
  // must not be 0. False, with why in words that repeat nothing of the text
  // (the log names it as QuotedForLog does), for anything else.
  static bool FromHost(std::string_view host, uint16_t port, ServerAddress& out, std::string& why);

  // "host:port" as Parse reads it back (an IPv6 host in brackets); the host
  // alone while the port is 0.
  std::string Text() const;
};

// The Wi-Fi/TCP position source as the pilot gives it: a host alone, as
// FromHost takes one, and a port within 1 to 65535. The one rule of the
// position server form, of the source stored in the settings (read at
// start) and of the command line's --source. Returns the words a form
// shows for a refusal (Ranges::kHostMissing, Ranges::kHostInvalid or
// Ranges::kTcpPort.refusal), with why in words for the log that repeat
// nothing of the host; empty when both are taken, out then holding them.
std::string_view TcpSourceRefusal(std::string_view host, int64_t port, ServerAddress& out, std::string& why);

// The most bytes of a request path a peer may name.
inline constexpr size_t kMaxRequestPathBytes = 2048;

// Returns why a request path named by a peer (the version document's
// download path) is refused, in words that repeat nothing of it; empty when
// it is taken: it begins with '/', holds at most kMaxRequestPathBytes bytes
// and only visible ASCII characters other than '#': no blank, control or
// byte outside ASCII, which would end the request line or forge another.
std::string_view RequestPathRefusal(std::string_view path);

// An http:// or https:// URL as a tool's command line names one.
struct HttpUrl {
  bool tls = false;
  ServerAddress address;
  std::string path = "/";  // with its query
};
// Reads "http[s]://HOST[:PORT][/PATH]": the host and port as Parse takes
// them (no user part; the scheme's port, 80 or 443, when none is given) and
// the path as RequestPathRefusal takes it ("/" when none). False, with why
// in words that repeat nothing of the text, for anything else.
bool ParseHttpUrl(std::string_view text, HttpUrl& out, std::string& why);

// The most bytes of a value's host part that ValueForLog repeats.
inline constexpr size_t kShownHostBytes = 64;

// Returns how a refused value that may carry a secret (a server address, a
// URL) is named in the log. It repeats only a plain scheme ("redis://"), a
// plain host (ASCII letters, digits, dots and hyphens, or a bracketed IPv6
// address of hex digits and colons; at most kShownHostBytes of it, then
// "…") and a port of at most five digits, with the marks between them, and
// writes everything else as "***": a user part up to the last '@' (then
// "***@"), a path, query or fragment from the first '/', '?' or '#' (that
// mark and "***"), and any other piece that is not plain, such as a
// password where the port goes, a blank, a control or a look-alike of '@'
// before a secret, a host with a letter outside ASCII or an encoded part.
// "admin:S3cret" gives "admin:***", "127.0.0.1:8089\nS3cret" gives
// "127.0.0.1:***", "http://u:p@host:8080/x?k=S" gives "http://***@host:8080/***",
// "user%3AS3cret%40host" gives "***". At most kShownHostBytes + 40 bytes.
std::string ValueForLog(std::string_view text);

// Returns how a refused value is named in a log line: as shown
// (ValueForLog unless given), in quotes, followed by its length when it is
// longer than a shown host: "\"***@host\"", "\"aaaa…\" (130017 bytes)".
std::string QuotedForLog(std::string_view text);
std::string QuotedForLog(std::string_view text, std::string_view shown);
// Returns how a refused name that carries no secret (a space name) is named
// in a log line: in quotes, its first kShownHostBytes at most, followed by
// its length when longer.
std::string QuotedNameForLog(std::string_view name);

// Returns how a refused port is named in the log: its digits when it is one
// to five digits, else "***".
std::string PortForLog(std::string_view text);

// Returns the text with its user part written as "***": everything before
// its last '@', after a leading "scheme://" ("http://***@host/",
// "***@host"), so that a refused value can be named without a password it
// may carry. A text without '@' comes back as it is.
std::string WithoutCredentials(std::string_view text);

}  // namespace Velmar
