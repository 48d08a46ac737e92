#include "core/server_address.h"

#include <cstddef>

#include "core/text_util.h"
#include "core/value_ranges.h"

namespace Velmar {
namespace {

constexpr uint32_t kMaxPort = 65535;
// A longer run of letters before "://" is no scheme ValueForLog repeats.
constexpr size_t kMaxShownSchemeBytes = 16;
// Where a URL's path, query or fragment begins.
constexpr std::string_view kTailMarks = "/?#";
// What a refused value shows in place of what it does not repeat.
constexpr char kHidden[] = "***";
// The most digits a port shown in the log has.
constexpr size_t kMaxPortDigits = 5;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return text;
}

bool HexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A dotted IPv4 address: four numbers 0 to 255 without leading zeros.
bool DottedQuad(std::string_view text) {
  int parts = 0;
  while (parts < 4) {
    size_t n = 0;
    uint32_t value = 0;
    while (n < text.size() && n < 4 && text[n] >= '0' && text[n] <= '9') value = value * 10 + uint32_t(text[n++] - '0');
    if (n == 0 || n > 3 || value > 255 || (n > 1 && text[0] == '0')) return false;
    text.remove_prefix(n);
    if (++parts < 4) {
      if (text.empty() || text[0] != '.') return false;
      text.remove_prefix(1);
    }
  }
  return text.empty();
}

// Counts the 16-bit groups of a run of "h:h:...:h" (the last may be a dotted
// IPv4 address, two groups); -1 when the run is malformed. An empty run has
// none.
int GroupCount(std::string_view run, bool lastMayBeQuad) {
  if (run.empty()) return 0;
  int groups = 0;
  while (true) {
    const size_t colon = run.find(':');
    const std::string_view group = run.substr(0, colon);
    if (colon == std::string_view::npos && lastMayBeQuad && group.find('.') != std::string_view::npos) {
      return DottedQuad(group) ? groups + 2 : -1;
    }
    if (group.empty() || group.size() > 4) return -1;
    for (const char c : group) {
      if (!HexDigit(c)) return -1;
    }
    ++groups;
    if (colon == std::string_view::npos) return groups;
    run.remove_prefix(colon + 1);
  }
}

// An IPv6 address in its text form (eight groups, or fewer around one "::").
bool Ipv6Address(std::string_view text) {
  const size_t gap = text.find("::");
  if (gap == std::string_view::npos) return GroupCount(text, true) == 8;
  if (text.find("::", gap + 1) != std::string_view::npos) return false;
  const int before = GroupCount(text.substr(0, gap), false);
  const int after = GroupCount(text.substr(gap + 2), true);
  return before >= 0 && after >= 0 && before + after <= 7;
}

// The length of a leading "scheme://"; 0 when the text has none.
size_t SchemeLength(std::string_view text) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !letter(text[0])) return 0;
  size_t n = 1;
  while (n < text.size() && (letter(text[n]) || (text[n] >= '0' && text[n] <= '9') || text[n] == '+' ||
                             text[n] == '-' || text[n] == '.')) {
    ++n;
  }
  return text.substr(n, 3) == "://" ? n + 3 : 0;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

bool AsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A host as a refused value may repeat it: ASCII letters, digits, dots and
// hyphens, or a bracketed IPv6 address of hex digits and colons; at most
// kShownHostBytes of it, then "…". Anything else is "***".
std::string ShownHost(std::string_view host) {
  if (host.empty()) return {};
  bool plain = true;
  if (host.front() == '[') {
    plain = host.size() >= 3 && host.back() == ']';
    for (const char c : host.substr(1, host.size() - 2)) plain = plain && (HexDigit(c) || c == ':');
  } else {
    for (const char c : host) plain = plain && (AsciiLetter(c) || Digit(c) || c == '.' || c == '-');
  }
  if (!plain) return std::string(kHidden);
  if (host.size() <= kShownHostBytes) return std::string(host);
  return std::string(host.substr(0, kShownHostBytes)) + "\u2026";
}

// A port as a refused value may repeat it: one to five digits; "***" for
// anything else, nothing for nothing.
std::string ShownPort(std::string_view port) {
  bool digits = port.size() <= kMaxPortDigits;
  for (const char c : port) digits = digits && Digit(c);
  return digits ? std::string(port) : std::string(kHidden);
}

// Why a text holding a user part or a scheme is refused; empty when it
// holds neither. Asked first, so that no reason after it repeats a password.
std::string_view UserPartOrScheme(std::string_view text) {
  if (text.find('@') != std::string_view::npos) return "a user part (USER@HOST) is not taken";
  if (SchemeLength(Trimmed(text)) > 0) return "a scheme (such as http://) is not taken";
  return {};
}

// Why a host given apart from its port is refused; empty when it is taken.
// An IPv6 address comes back without its brackets.
std::string_view HostAloneRefusal(std::string_view& host) {
  if (host.empty()) return "no host";
  if (Trimmed(host) != host) return "a blank or line break around the host";
  if (host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return "\"[\" without \"]\" around an IPv6 address";
    host = host.substr(1, host.size() - 2);
    return Ipv6Address(host) ? std::string_view() : "what is in brackets is not an IPv6 address";
  }
  if (Ipv6Address(host)) return {};
  if (!HostRefusal(host).empty()) return "the host is not a valid host name or address";
  if (host.find(':') != std::string_view::npos) {
    return "a \":\" outside an IPv6 address: the host is given alone, its port apart";
  }
  return {};
}

}  // namespace

std::string ValueForLog(std::string_view text) {
  text = Trimmed(text);
  size_t scheme = SchemeLength(text);
  if (scheme > kMaxShownSchemeBytes + 3) scheme = 0;
  std::string out(text.substr(0, scheme));
  std::string_view rest = text.substr(scheme);
  const size_t tail = rest.find_first_of(kTailMarks);
  // A user part may run on past a path mark: an '@' after one leaves
  // nothing after the scheme to show.
  if (tail != std::string_view::npos && rest.find('@', tail) != std::string_view::npos) return out + kHidden;
  std::string_view hostPort = rest.substr(0, tail);
  if (const size_t at = hostPort.rfind('@'); at != std::string_view::npos) {
    out += kHidden;
    out += '@';
    hostPort.remove_prefix(at + 1);
  }
  std::string_view host = hostPort;
  std::string_view afterHost;
  if (!hostPort.empty() && hostPort[0] == '[') {
    const size_t close = hostPort.find(']');
    host = hostPort.substr(0, close == std::string_view::npos ? close : close + 1);
    if (close != std::string_view::npos) afterHost = hostPort.substr(close + 1);
  } else if (const size_t colon = hostPort.find(':'); colon != std::string_view::npos) {
    host = hostPort.substr(0, colon);
    afterHost = hostPort.substr(colon);
  }
  out += ShownHost(host);
  if (!afterHost.empty()) out += afterHost[0] == ':' ? ":" + ShownPort(afterHost.substr(1)) : std::string(kHidden);
  if (tail != std::string_view::npos) {
    out += rest[tail];
    out += kHidden;
  }
  return out;
}

std::string QuotedForLog(std::string_view text) { return QuotedForLog(text, ValueForLog(text)); }

std::string QuotedForLog(std::string_view text, std::string_view shown) {
  std::string named = "\"" + std::string(shown) + "\"";
  if (text.size() > kShownHostBytes) named += " (" + std::to_string(text.size()) + " bytes)";
  return named;
}

std::string QuotedNameForLog(std::string_view name) {
  return QuotedForLog(name, name.substr(0, Utf8PrefixBytes(name, kShownHostBytes)));
}

std::string PortForLog(std::string_view text) { return ShownPort(text); }

std::string WithoutCredentials(std::string_view text) {
  const size_t at = text.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, SchemeLength(text))) + "***" + std::string(text.substr(at));
}

bool ServerAddress::Parse(std::string_view text, uint16_t defaultPort, ServerAddress& out, std::string& why) {
  out = ServerAddress{};
  if (const std::string_view refusal = UserPartOrScheme(text); !refusal.empty()) {
    why = std::string(refusal) + ": a server is given as HOST, HOST:PORT or [IPv6]:PORT";
    return false;
  }
  text = Trimmed(text);
  std::string_view host, port;
  bool hasPort = false;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) {
      why = "\"[\" without \"]\" around an IPv6 address";
      return false;
    }
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') {
      why = "what follows the IPv6 address is not \":PORT\"";
      return false;
    }
    hasPort = !rest.empty();
    if (hasPort) port = rest.substr(1);
    if (!Ipv6Address(host)) {
      why = "what is in brackets is not an IPv6 address";
      return false;
    }
  } else {
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) {
      why = "more than one \":\" (an IPv6 address goes in brackets: [ADDRESS]:PORT)";
      return false;
    }
    host = text.substr(0, colon);
    hasPort = colon != std::string_view::npos;
    if (hasPort) port = text.substr(colon + 1);
    if (host.empty()) {
      why = "no host";
      return false;
    }
    if (!HostRefusal(host).empty()) {
      why = "the host is not a valid host name or address";
      return false;
    }
  }
  uint16_t number = defaultPort;
  if (hasPort && !ParsePort(port, number, why)) return false;
  out.host = std::string(host);
  out.port = number;
  return true;
}

bool ServerAddress::FromHost(std::string_view host, uint16_t port, ServerAddress& out, std::string& why) {
  out = ServerAddress{};
  if (const std::string_view refusal = UserPartOrScheme(host); !refusal.empty()) {
    why = std::string(refusal) + ": the host is given alone, its port apart";
    return false;
  }
  if (const std::string_view refusal = HostAloneRefusal(host); !refusal.empty()) {
    why = refusal;
    return false;
  }
  if (port == 0) {
    why = "the port is not a whole number within 1 to 65535";
    return false;
  }
  out.host = std::string(host);
  out.port = port;
  return true;
}

bool ServerAddress::ParsePort(std::string_view text, uint16_t& port, std::string& why) {
  uint32_t value = 0;
  bool digits = !text.empty() && text.size() <= 5;
  for (const char c : text) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) value = value * 10 + uint32_t(c - '0');
  }
  if (!digits || value == 0 || value > kMaxPort) {
    why = "the port is not a whole number within 1 to 65535";
    return false;
  }
  port = static_cast<uint16_t>(value);
  return true;
}

std::string_view TcpSourceRefusal(std::string_view host, int64_t port, ServerAddress& out, std::string& why) {
  out = ServerAddress{};
  if (host.empty()) {
    why = "no host";
    return Ranges::kHostMissing;
  }
  // Any port stands in until the host is judged: a host's fault is said first.
  ServerAddress taken;
  if (!ServerAddress::FromHost(host, 1, taken, why)) return Ranges::kHostInvalid;
  if (!Ranges::kTcpPort.Holds(double(port))) {
    why = "the port is not a whole number within 1 to 65535";
    return Ranges::kTcpPort.refusal;
  }
  out = ServerAddress{taken.host, static_cast<uint16_t>(port)};
  return {};
}

std::string_view RequestPathRefusal(std::string_view path) {
  if (path.empty() || path.front() != '/') return "the path does not begin with \"/\"";
  if (path.size() > kMaxRequestPathBytes) return "the path is longer than 2048 bytes";
  for (const char c : path) {
    // Visible ASCII only: '!' to '~'.
    if (c < '!' || c > '~') return "a blank, control or byte outside ASCII in the path";
    if (c == '#') return "a fragment ('#') in the path";
  }
  return {};
}

bool ParseHttpUrl(std::string_view text, HttpUrl& out, std::string& why) {
  out = HttpUrl{};
  constexpr std::string_view kPlain = "http://";
  constexpr std::string_view kTls = "https://";
  out.tls = text.substr(0, kTls.size()) == kTls;
  if (!out.tls && text.substr(0, kPlain.size()) != kPlain) {
    why = "not an http:// or https:// URL";
    return false;
  }
  const std::string_view rest = text.substr(out.tls ? kTls.size() : kPlain.size());
  const size_t slash = rest.find('/');
  // A user part may hide behind a path mark: Parse sees it either way.
  const std::string_view authority = rest.find('@') != std::string_view::npos ? rest : rest.substr(0, slash);
  if (!ServerAddress::Parse(authority, out.tls ? 443 : 80, out.address, why)) return false;
  if (slash != std::string_view::npos) {
    if (const std::string_view refusal = RequestPathRefusal(rest.substr(slash)); !refusal.empty()) {
      out.address = ServerAddress{};
      why = refusal;
      return false;
    }
    out.path = std::string(rest.substr(slash));
  }
  return true;
}

std::string ServerAddress::Text() const {
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return port == 0 ? shown : shown + ":" + std::to_string(port);
}

}  // namespace Velmar
