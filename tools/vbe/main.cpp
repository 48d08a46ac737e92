// vbe: turns the typed JSON form of a cloud value into its binary encoding
// and back, so messages and cache records can be written and read by hand.
//
//   vbe encode [--hex] [JSON]              JSON from the argument or standard input
//   vbe decode [--hex] [--as KIND] [HEX]   bytes from standard input, or hex text
//
// Typed form: {"u":n} unsigned, {"i":n} signed, {"t":"text"} UTF-8 text,
// {"tx":"hex"} text whose bytes are not UTF-8, {"b":"hex"} bytes, JSON arrays
// for arrays, true/false, null for nil. decode prints the first value and
// exits 2 when it is incomplete, 3 when it is malformed. With --as KIND
// (UserBasic, SpaceBasic, DataAll, SubSpace or Session) decode reads a stored
// cache record and prints it under its field names, bytes as hex; a value
// that is not such a record, or one nested deeper than any message, exits 3.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/shoal_message.h"
#include "cloud/vbe_array.h"
#include "cloud/vbe_bounds.h"
#include "cloud/vbe_slice.h"
#include "cloud/vbe_writer.h"
#include "tools/vbe/record_json.h"

namespace {

using Json = nlohmann::json;
using Bytes = std::vector<uint8_t>;
namespace VBE = Velmar::VBE;

constexpr int kExitUsage = 1;
constexpr int kExitIncomplete = 2;
constexpr int kExitMalformed = 3;

void PrintUsage(std::ostream& out) {
  out << "usage: vbe encode [--hex] [JSON]\n"
         "       vbe decode [--hex] [--as "
      << VbeTool::RecordKinds() << "] [HEX]\n";
}

// Names the argument that cannot be used, as the other tools do.
int Usage(const std::string& problem) {
  std::cerr << "vbe: " << problem << "\n";
  return kExitUsage;
}

std::string ToHex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads hex digits, skipping white space; false for any other character or
// an odd count of digits.
bool FromHex(const std::string& text, Bytes& out) {
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    const int d = HexDigit(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  return high < 0;
}

std::string ReadStdin() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

// --- encode

bool EncodeValue(const Json& v, VBE::Writer& w, std::string& error);

bool EncodeTagged(const Json& v, VBE::Writer& w, std::string& error) {
  if (v.size() != 1) {
    error = "an object must have exactly one of the keys u, i, t, tx, b";
    return false;
  }
  const auto it = v.begin();
  const std::string& key = it.key();
  const Json& value = it.value();
  if (key == "u" && value.is_number_unsigned()) {
    w.WriteUInt(value.get<uint64_t>());
  } else if (key == "i" && value.is_number_integer()) {
    w.WriteInt(value.get<int64_t>());
  } else if (key == "t" && value.is_string()) {
    w.WriteText(value.get_ref<const std::string&>());
  } else if ((key == "tx" || key == "b") && value.is_string()) {
    Bytes raw;
    if (!FromHex(value.get<std::string>(), raw)) {
      error = "\"" + key + "\" needs hexadecimal digits";
      return false;
    }
    if (key == "tx") {
      w.WriteText(raw.data(), raw.size());
    } else {
      w.WriteBytes(raw.data(), raw.size());
    }
  } else {
    error = "cannot encode " + v.dump();
    return false;
  }
  return true;
}

bool EncodeValue(const Json& v, VBE::Writer& w, std::string& error) {
  if (v.is_null()) {
    w.Command('N');
  } else if (v.is_boolean()) {
    w.WriteBool(v.get<bool>());
  } else if (v.is_array()) {
    w.Command('A');
    for (const Json& e : v) {
      if (!EncodeValue(e, w, error)) return false;
    }
    w.Command('C');
  } else if (v.is_object()) {
    return EncodeTagged(v, w, error);
  } else {
    error = "a bare " + std::string(v.type_name()) + " has no type; use {\"u\":n}, {\"i\":n} or {\"t\":...}";
    return false;
  }
  return true;
}

int Encode(bool hex, const std::string& text) {
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    std::cerr << "vbe: the input is not JSON\n";
    return kExitUsage;
  }
  VBE::Writer w;
  w.Reset();
  std::string error;
  if (!EncodeValue(doc, w, error)) {
    std::cerr << "vbe: " << error << "\n";
    return kExitUsage;
  }
  const Bytes& out = *VBE::Finish(w);
  if (hex) {
    std::cout << ToHex(out.data(), out.size()) << "\n";
  } else {
    std::cout.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  }
  return 0;
}

// --- decode

bool IsUtf8(const std::string& s) {
  try {
    (void)Json(s).dump(-1, ' ', false, Json::error_handler_t::strict);
    return true;
  } catch (const Json::exception&) {
    return false;
  }
}

// Returns the typed form of a complete value; false when an element inside
// an array is malformed or cut short.
bool DecodeValue(const VBE::Slice& v, Json& out) {
  VBE::Header h;
  if (VBE::MeasureHeader(v, h).status != VBE::MeasureStatus::kComplete) return false;
  switch (h.type) {
    case VBE::kNil: out = nullptr; return true;
    case VBE::kBool: out = v.GetBool(); return true;
    case VBE::kInt: out = Json{{"i", v.GetInt()}}; return true;
    case VBE::kUInt: out = Json{{"u", v.GetUInt()}}; return true;
    case VBE::kText: {
      const VBE::Slice t = v.GetText();
      const std::string s =
          t.empty() ? std::string() : std::string(reinterpret_cast<const char*>(t.data()), t.length());
      out = IsUtf8(s) ? Json{{"t", s}} : Json{{"tx", ToHex(t.data(), t.length())}};
      return true;
    }
    case VBE::kBytes: {
      const VBE::Slice b = v.GetBytes();
      out = Json{{"b", ToHex(b.data(), b.length())}};
      return true;
    }
    default: {
      const VBE::Array a(v);
      out = Json::array();
      for (uint32_t i = 0; i < a.Count(); ++i) {
        Json e;
        if (!DecodeValue(a.At(i), e)) return false;
        out.push_back(std::move(e));
      }
      return true;
    }
  }
}

int Decode(const Bytes& in, const std::string& recordKind) {
  const VBE::Slice v(in.data(), static_cast<uint32_t>(in.size()));
  const VBE::Measured m = VBE::Measure(v);
  if (m.status == VBE::MeasureStatus::kIncomplete) {
    std::cerr << "vbe: the value is incomplete\n";
    return kExitIncomplete;
  }
  if (!recordKind.empty() && m.status == VBE::MeasureStatus::kComplete) {
    std::string json;
    std::string error;
    if (!VbeTool::RecordToJson(recordKind, v, json, error)) {
      std::cerr << "vbe: " << error << "\n";
      return kExitMalformed;
    }
    std::cout << json << "\n";
    return 0;
  }
  // The typed form is written level by level: a value nested deeper than
  // any message is refused before it is walked.
  const std::string deep = VBE::CheckBounds(v, VBE::Bounds{Velmar::Shoal::kMessageBounds.maxDepth});
  if (!deep.empty()) {
    std::cerr << "vbe: the value holds " << deep << "\n";
    return kExitMalformed;
  }
  Json out;
  if (m.status == VBE::MeasureStatus::kMalformed || !DecodeValue(v, out)) {
    std::cerr << "vbe: the value is malformed\n";
    return kExitMalformed;
  }
  std::cout << out.dump() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("missing COMMAND (see --help)");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    PrintUsage(std::cout);
    return 0;
  }
  if (command != "encode" && command != "decode") return Usage("unknown argument \"" + command + "\" (see --help)");
  int arg = 2;
  bool hex = false;
  std::string recordKind;
  for (; arg < argc; ++arg) {
    const std::string option = argv[arg];
    if (option == "--hex") {
      hex = true;
    } else if (option == "--as" && command == "decode") {
      if (arg + 1 >= argc) return Usage("--as needs a value");
      recordKind = argv[++arg];
    } else if (option.size() > 1 && option[0] == '-' && option[1] == '-') {
      return Usage("unknown argument \"" + option + "\" (see --help)");
    } else {
      break;
    }
  }
  if (argc - arg > 1) return Usage("unknown argument \"" + std::string(argv[arg + 1]) + "\" (see --help)");
  const bool fromArg = arg < argc;
  if (command == "encode") {
    return Encode(hex, fromArg ? argv[arg] : ReadStdin());
  }
  if (!recordKind.empty() && !VbeTool::IsRecordKind(recordKind)) {
    return Usage("--as: unknown record kind \"" + recordKind + "\"");
  }
  const std::string input = fromArg ? argv[arg] : ReadStdin();
  Bytes bytes;
  if (!hex) {
    bytes.assign(input.begin(), input.end());
  } else if (!FromHex(input, bytes)) {
    std::cerr << "vbe: the input is not hexadecimal\n";
    return kExitUsage;
  }
  if (bytes.size() > UINT32_MAX) {
    std::cerr << "vbe: the input is too large\n";
    return kExitUsage;
  }
  return Decode(bytes, recordKind);
}
