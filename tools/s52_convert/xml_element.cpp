/*
 * Turns XML text held in memory into a tree of XmlElement nodes and answers lookups on that tree.
 * ParseXml hands the text to a Parser, a recursive descent reader whose single cursor, pos_, only
 * moves forward, and ParseElement calls itself for a child element. The first failure sets
 * failed_; the parsing steps test it and unwind without reading further, so the message describes
 * the earliest problem. Names, values and text are copied into the tree, which therefore does not
 * depend on the input once parsing is over.
 */
#include "tools/s52_convert/xml_element.h"

#include <algorithm>
#include <cstdint>

namespace Velmar {

namespace {

// Bounds the recursion of ParseElement, so that deep nesting ends in an error and not in an
// exhausted stack. The root has depth 0, so depths 0 to 255 pass and a 257th level fails.
constexpr int kMaxDepth = 256;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes from 0x80 up are accepted unseen, which lets UTF-8 names through without decoding them;
// the cast is needed because plain char may be signed. A colon is an ordinary name character, so a
// prefix stays part of the name.
bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':' || u >= 0x80;
}

// Writes one to four bytes, by the size of cp. For 0x20AC the three-byte branch gives 0xE2, 0x82,
// 0xAC. The caller has already ruled out surrogates and values above 0x10FFFF; nothing is checked
// here.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  bool Run(XmlElement& root, std::string& error) {
    SkipProlog();
    if (!failed_ && (pos_ >= text_.size() || text_[pos_] != '<')) Fail("no root element");
    if (!failed_) ParseElement(root, 0);
    if (!failed_) {
      SkipMisc();
      if (pos_ < text_.size()) Fail("content after the root element");
    }
    if (failed_) {
      error = error_;
      return false;
    }
    return true;
  }

 private:
  void Fail(const std::string& what) {
    if (failed_) return;
    failed_ = true;
    const size_t upto = std::min(pos_, text_.size());
    const auto line = 1 + std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(upto), '\n');
    error_ = "line " + std::to_string(line) + ": " + what;
  }

  // Near the end substr yields a shorter view, which simply compares unequal. pos_ may equal the
  // text's size but must not exceed it, or substr throws.
  bool StartsWith(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }

  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }

  // Moves past the next occurrence of terminator; fails when there is none.
  bool SkipPast(std::string_view terminator, const char* what) {
    const size_t end = text_.find(terminator, pos_);
    if (end == std::string_view::npos) {
      Fail(std::string("unterminated ") + what);
      return false;
    }
    pos_ = end + terminator.size();
    return true;
  }

  // Blanks, comments and processing instructions between top-level items.
  void SkipMisc() {
    // Each turn either moves pos_ or returns. The return after a failed SkipPast matters, since
    // pos_ then still stands on the same opening and the loop would not end.
    for (;;) {
      SkipBlanks();
      if (StartsWith("<!--")) {
        if (!SkipPast("-->", "comment")) return;
      } else if (StartsWith("<?")) {
        if (!SkipPast("?>", "processing instruction")) return;
      } else {
        return;
      }
    }
  }

  void SkipProlog() {
    if (StartsWith("\xEF\xBB\xBF")) pos_ += 3;
    SkipMisc();
    // SkipMisc stops here because "<!D" opens neither a comment nor an instruction. Without this
    // test ParseElement would report a missing name instead.
    if (StartsWith("<!DOCTYPE")) {
      Fail("document type declarations are not supported");
    }
  }

  std::string ParseName() {
    const size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    if (pos_ == start) Fail("a name was expected");
    return std::string(text_.substr(start, pos_ - start));
  }

  // Decodes character data up to (not including) a stop character; entities
  // are resolved.
  void AppendDecoded(std::string_view raw, std::string& out) {
    size_t i = 0;
    while (i < raw.size()) {
      const char c = raw[i];
      if (c != '&') {
        out += c;
        ++i;
        continue;
      }
      // The distance limit leaves at most 11 characters between '&' and ';', so a stray ampersand
      // is reported instead of being paired with a semicolon far away. pos_ does not move in this
      // method, so an error names the line where the whole run or value begins.
      const size_t semi = raw.find(';', i);
      if (semi == std::string_view::npos || semi - i > 12) {
        Fail("unterminated entity");
        return;
      }
      const std::string_view entity = raw.substr(i + 1, semi - i - 1);
      if (entity == "lt") {
        out += '<';
      } else if (entity == "gt") {
        out += '>';
      } else if (entity == "amp") {
        out += '&';
      } else if (entity == "quot") {
        out += '"';
      } else if (entity == "apos") {
        out += '\'';
      } else if (entity.size() >= 2 && entity[0] == '#') {
        const bool hex = entity[1] == 'x';
        const std::string_view digits = entity.substr(hex ? 2 : 1);
        uint32_t cp = 0;
        bool ok = !digits.empty();
        for (char d : digits) {
          int v = -1;
          if (d >= '0' && d <= '9')
            v = d - '0';
          else if (hex && d >= 'a' && d <= 'f')
            v = d - 'a' + 10;
          else if (hex && d >= 'A' && d <= 'F')
            v = d - 'A' + 10;
          // Testing cp before the multiplication keeps the sum within 32 bits, however many digits
          // follow. For "&#x41;" cp goes 0, 4, 65 and 'A' is appended.
          if (v < 0 || cp > 0x10FFFF) {
            ok = false;
            break;
          }
          cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
        }
        if (!ok || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
          Fail("bad character reference");
          return;
        }
        AppendUtf8(out, cp);
      } else {
        Fail("unknown entity &" + std::string(entity) + ";");
        return;
      }
      i = semi + 1;
    }
  }

  void ParseAttributes(XmlElement& element, bool& selfClosing) {
    selfClosing = false;
    for (;;) {
      SkipBlanks();
      if (pos_ >= text_.size()) {
        Fail("unterminated start tag <" + element.name + ">");
        return;
      }
      if (text_[pos_] == '>') {
        ++pos_;
        return;
      }
      if (StartsWith("/>")) {
        pos_ += 2;
        selfClosing = true;
        return;
      }
      std::string key = ParseName();
      if (failed_) return;
      SkipBlanks();
      if (pos_ >= text_.size() || text_[pos_] != '=') {
        Fail("'=' expected after attribute " + key);
        return;
      }
      ++pos_;
      SkipBlanks();
      if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
        Fail("quoted value expected for attribute " + key);
        return;
      }
      const char quote = text_[pos_++];
      const size_t end = text_.find(quote, pos_);
      if (end == std::string_view::npos) {
        Fail("unterminated value of attribute " + key);
        return;
      }
      const std::string_view raw = text_.substr(pos_, end - pos_);
      // The test is on the raw value, before decoding, so "&lt;" is still accepted and yields '<'.
      if (raw.find('<') != std::string_view::npos) {
        Fail("'<' in the value of attribute " + key);
        return;
      }
      std::string value;
      AppendDecoded(raw, value);
      if (failed_) return;
      // Must come before key is moved into the list below. Refusing duplicates keeps names unique,
      // so Attribute can stop at its first match.
      if (element.Attribute(key) != nullptr) {
        Fail("attribute " + key + " given twice");
        return;
      }
      element.attributes.emplace_back(std::move(key), std::move(value));
      pos_ = end + 1;
    }
  }

  // Expects pos_ on the '<' of a start tag and, on success, leaves it just past the element's end.
  // Text around children is joined: "<a>x<b/>y</a>" gives a the text "xy".
  void ParseElement(XmlElement& element, int depth) {
    if (depth >= kMaxDepth) {
      Fail("elements nested too deeply");
      return;
    }
    ++pos_;  // '<'
    element.name = ParseName();
    if (failed_) return;
    bool selfClosing = false;
    ParseAttributes(element, selfClosing);
    if (failed_ || selfClosing) return;
    for (;;) {
      if (pos_ >= text_.size()) {
        Fail("element <" + element.name + "> is not closed");
        return;
      }
      if (text_[pos_] != '<') {
        // When no '<' follows, find returns npos, the largest value, and min turns it into the
        // text's size. The next turn then reports the unclosed element.
        const size_t end = std::min(text_.find('<', pos_), text_.size());
        AppendDecoded(text_.substr(pos_, end - pos_), element.text);
        if (failed_) return;
        pos_ = end;
        continue;
      }
      // Comments and CDATA also begin with "<!", so they have to be tested before the general "<!"
      // case that rejects other declarations. Whatever remains is taken as a child's start tag.
      if (StartsWith("<!--")) {
        if (!SkipPast("-->", "comment")) return;
      } else if (StartsWith("<![CDATA[")) {
        // Skips the nine characters of the opening. The content is appended without AppendDecoded,
        // so "&amp;" inside CDATA stays five characters.
        pos_ += 9;
        const size_t end = text_.find("]]>", pos_);
        if (end == std::string_view::npos) {
          Fail("unterminated CDATA section");
          return;
        }
        element.text.append(text_.substr(pos_, end - pos_));
        pos_ = end + 3;
      } else if (StartsWith("<?")) {
        if (!SkipPast("?>", "processing instruction")) return;
      } else if (StartsWith("</")) {
        pos_ += 2;
        const std::string closing = ParseName();
        if (failed_) return;
        SkipBlanks();
        if (pos_ >= text_.size() || text_[pos_] != '>') {
          Fail("'>' expected after </" + closing);
          return;
        }
        ++pos_;
        if (closing != element.name) Fail("</" + closing + "> closes <" + element.name + ">");
        return;
      } else if (StartsWith("<!")) {
        Fail("unsupported markup declaration");
        return;
      } else {
        auto child = std::make_unique<XmlElement>();
        ParseElement(*child, depth + 1);
        if (failed_) return;
        // A child joins its parent only once it is complete. Being held by unique_ptr, it keeps
        // its address when the vector grows, so pointers from Child and Children stay valid while
        // the tree lives.
        element.children.push_back(std::move(child));
      }
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  bool failed_ = false;
  std::string error_;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

const std::string* XmlElement::Attribute(std::string_view key) const {
  for (const auto& [k, v] : attributes) {
    if (k == key) return &v;
  }
  return nullptr;
}

const XmlElement* XmlElement::Child(std::string_view childName) const {
  for (const auto& c : children) {
    if (c->name == childName) return c.get();
  }
  return nullptr;
}

std::vector<const XmlElement*> XmlElement::Children(std::string_view childName) const {
  std::vector<const XmlElement*> out;
  for (const auto& c : children) {
    if (c->name == childName) out.push_back(c.get());
  }
  return out;
}

std::string XmlElement::ChildText(std::string_view childName) const {
  const XmlElement* c = Child(childName);
  return c == nullptr ? std::string() : std::string(Trim(c->text));
}

bool ParseXml(std::string_view text, XmlElement& root, std::string& error) {
  // Clearing first stops a reused root from keeping earlier attributes or children; clearing again
  // on failure discards the half-built tree. error is left untouched on success.
  root = XmlElement{};
  Parser parser(text);
  if (!parser.Run(root, error)) {
    root = XmlElement{};
    return false;
  }
  return true;
}

}  // namespace Velmar
