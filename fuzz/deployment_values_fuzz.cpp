// The values a deployment gives in its environment: the input read as a
// server address (HOST, HOST:PORT, [IPv6]:PORT), as a host given apart from
// its port (a configuration document's), as the position source a pilot
// gives (host and port), as a request path a peer names and as the text of
// a cell key. A
// taken address has a host and a port in range and reads back the same from
// its own text; a refused one says why on one line. A value named in the log
// keeps nothing of the user part before its last '@'; named as a refusal
// names it (ValueForLog), it is short whatever its length and repeats only a
// plain scheme, host and port. A taken key is the input's 48 hex digits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chart/cell_cipher_key.h"
#include "core/server_address.h"

namespace {

void CheckAddress(std::string_view text, uint16_t defaultPort) {
  Velmar::ServerAddress address;
  std::string why;
  if (!Velmar::ServerAddress::Parse(text, defaultPort, address, why)) {
    if (why.empty() || !address.host.empty()) std::abort();
    return;
  }
  if (address.host.empty() || (address.port == 0 && defaultPort != 0)) std::abort();
  Velmar::ServerAddress again;
  if (!Velmar::ServerAddress::Parse(address.Text(), defaultPort, again, why)) std::abort();
  if (again.host != address.host || again.port != address.port) std::abort();
}

// A host a configuration document gives apart from its port: a taken one
// is an address the deployment's variables take too, the same read back.
void CheckHostAlone(std::string_view text) {
  Velmar::ServerAddress address;
  std::string why;
  if (!Velmar::ServerAddress::FromHost(text, 6801, address, why)) {
    if (why.empty() || !address.host.empty()) std::abort();
    return;
  }
  Velmar::ServerAddress again;
  if (!Velmar::ServerAddress::Parse(address.Text(), 1, again, why)) std::abort();
  if (again.host != address.host || again.port != 6801) std::abort();
}

// A named value keeps at most a scheme before "***" and what follows its
// last '@'; nothing between them, where a password would be.
void CheckCredentialsHidden(std::string_view text) {
  const std::string shown = Velmar::WithoutCredentials(text);
  const size_t at = text.rfind('@');
  if (at == std::string_view::npos) {
    if (shown != text) std::abort();
    return;
  }
  const std::string_view tail = text.substr(at);
  if (shown.size() < tail.size() + 3 || shown.compare(shown.size() - tail.size(), tail.size(), tail) != 0) std::abort();
  const size_t kept = shown.size() - tail.size() - 3;
  if (shown.compare(kept, 3, "***") != 0 || text.substr(0, kept) != std::string_view(shown).substr(0, kept)) {
    std::abort();
  }
  if (kept > 0 && text.substr(kept - 3, 3) != "://") std::abort();
}

// What ValueForLog shows: at most a scheme copied from the value, "***@"
// for a user part, then only ASCII letters, digits, '.', '-', ':',
// brackets and "***", "…" after a cut host, and one mark of a path, query or
// fragment followed by "***" at the very end. What PortForLog shows is at
// most five digits or "***".
void CheckValueForLog(std::string_view text) {
  const std::string shown = Velmar::ValueForLog(text);
  if (shown.size() > Velmar::kShownHostBytes + 40) std::abort();
  std::string_view rest = shown;
  const size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos && scheme <= 16 && text.find(rest.substr(0, scheme + 3)) != std::string::npos) {
    rest.remove_prefix(scheme + 3);
  }
  if (rest.substr(0, 4) == "***@") rest.remove_prefix(4);
  if (const size_t mark = rest.find_first_of("/?#"); mark != std::string_view::npos) {
    if (rest.substr(mark + 1) != "***") std::abort();
    rest = rest.substr(0, mark);
  }
  constexpr std::string_view kEllipsis = "\u2026";
  if (rest.size() >= kEllipsis.size() && rest.substr(rest.size() - kEllipsis.size()) == kEllipsis) {
    rest.remove_suffix(kEllipsis.size());
  }
  for (const char c : rest) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == ':' || c == '[' || c == ']' || c == '*';
    if (!plain) std::abort();
  }
  const std::string port = Velmar::PortForLog(text);
  if (port != "***" && (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)) std::abort();
}

// The position source as the pilot gives it: a taken host is one FromHost
// takes, on the port given; a refused one says why in words for the log
// and a form's words besides.
void CheckTcpSource(std::string_view text, int64_t port) {
  Velmar::ServerAddress source;
  std::string why;
  const std::string_view refusal = Velmar::TcpSourceRefusal(text, port, source, why);
  if (!refusal.empty()) {
    if (why.empty() || !source.host.empty()) std::abort();
    return;
  }
  Velmar::ServerAddress alone;
  if (!Velmar::ServerAddress::FromHost(text, static_cast<uint16_t>(port), alone, why)) std::abort();
  if (alone.host != source.host || source.port != port || port < 1 || port > 65535) std::abort();
}

// A taken request path starts with '/' and holds only visible ASCII, no '#'.
void CheckRequestPath(std::string_view text) {
  if (!Velmar::RequestPathRefusal(text).empty()) return;
  if (text.empty() || text[0] != '/' || text.size() > Velmar::kMaxRequestPathBytes) std::abort();
  for (const char c : text) {
    if (c < '!' || c > '~' || c == '#') std::abort();
  }
}

void CheckKey(std::string_view text) {
  std::array<uint8_t, Velmar::CellCipherKey::kKeySize> key{};
  std::string why;
  if (!Velmar::ParseCellKeyText(text, key, why)) {
    if (why.empty()) std::abort();
    return;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t b : key) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
  }
  if (lower.find(hex) == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckAddress(text, 6379);
  CheckAddress(text, 0);
  CheckHostAlone(text);
  CheckTcpSource(text, 23999);
  CheckTcpSource(text, size > 0 ? int64_t(data[0]) * 300 - 2 : 0);
  CheckRequestPath(text);
  CheckCredentialsHidden(text);
  CheckValueForLog(text);
  CheckKey(text);
  return 0;
}
