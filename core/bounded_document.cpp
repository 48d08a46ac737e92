/*
 * Parses JSON and MessagePack in two passes over the same bytes. Read first runs the library's
 * event parser into a NodeBudget, which only counts, and calls the build step when that walk
 * succeeds. The counters left in the budget then tell a document beyond its bounds from one that
 * is malformed.
 */
#include "core/bounded_document.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <nlohmann/json.hpp>

namespace Velmar {
namespace {

using Json = nlohmann::json;

// Takes the library's parse events without keeping anything: counts every
// value and member name and the open arrays and objects, and stops the
// parse at the first one beyond the bounds.
class NodeBudget {
 public:
  explicit NodeBudget(uint64_t maxNodes) : maxNodes_(maxNodes) {}

  bool null() { return Node(); }
  bool boolean(bool) { return Node(); }
  bool number_integer(Json::number_integer_t) { return Node(); }
  bool number_unsigned(Json::number_unsigned_t) { return Node(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return Node(); }
  bool string(Json::string_t&) { return Node(); }
  bool binary(Json::binary_t&) { return Node(); }
  bool start_object(std::size_t) { return Open(); }
  bool key(Json::string_t&) { return Node(); }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(); }
  bool end_array() { return Close(); }
  // Stops the walk with both counters still within bounds, so Read reports the input as malformed
  // rather than refused.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool tooDeep() const { return depth_ > kMaxDocumentDepth; }
  bool tooMany() const { return nodes_ > maxNodes_; }

 private:
  // Returning false ends the parse with the count one past the limit, which is how tooMany later
  // recognises the cause. A count exactly at the limit passes.
  bool Node() { return ++nodes_ <= maxNodes_; }
  // Depth 64 is accepted; the 65th open bracket stops the walk and leaves depth_ at 65 for
  // tooDeep.
  bool Open() { return Node() && ++depth_ <= kMaxDocumentDepth; }
  bool Close() {
    --depth_;
    return true;
  }

  const uint64_t maxNodes_;
  uint64_t nodes_ = 0;
  size_t depth_ = 0;
};

// Walks the input with the budget and builds it only when the walk went
// through. Neither step throws a parse error; anything else the library
// throws refuses the input as well.
template <class Walk, class Build>
DocumentRead Read(uint64_t bytes, const char* format, Json& out, std::string& why, Walk walk, Build build) {
  // Set before anything can fail, so each early return leaves out discarded; why likewise starts
  // with the malformed wording.
  out = Json(Json::value_t::discarded);
  why = std::string("not ") + format;
  NodeBudget budget(MaxDocumentNodes(bytes));
  try {
    if (walk(budget)) out = build();
  } catch (const Json::exception&) {
    out = Json(Json::value_t::discarded);
    return DocumentRead::kMalformed;
  }
  if (budget.tooDeep()) {
    why = std::string(format) + " nested more than " + std::to_string(kMaxDocumentDepth) + " levels deep";
    return DocumentRead::kRefused;
  }
  if (budget.tooMany()) {
    why = std::string(format) + " of more than " + std::to_string(MaxDocumentNodes(bytes)) + " values for its " +
          std::to_string(bytes) + " bytes";
    return DocumentRead::kRefused;
  }
  // Reached with a discarded value when the walk met a parse error or the build itself failed.
  if (out.is_discarded()) return DocumentRead::kMalformed;
  why.clear();
  return DocumentRead::kRead;
}

}  // namespace

// The division rounds down: 1000 bytes add 31, giving 262175.
uint64_t MaxDocumentNodes(uint64_t bytes) { return kDocumentBaseNodes + bytes / kDocumentBytesPerNode; }

DocumentRead ReadBoundedJson(std::string_view text, nlohmann::json& out, std::string& why) {
  return Read(
      text.size(), "JSON", out, why,
      [text](NodeBudget& budget) {
        // The final true is strict mode: anything but blanks after the JSON value is an error.
        return Json::sax_parse(text.begin(), text.end(), &budget, Json::input_format_t::json, true);
      },
      [text] { return Json::parse(text.begin(), text.end(), nullptr, false); });
}

DocumentRead ReadBoundedMsgpack(std::span<const uint8_t> bytes, nlohmann::json& out, std::string& why) {
  return Read(
      bytes.size(), "MessagePack", out, why,
      [bytes](NodeBudget& budget) {
        return Json::sax_parse(bytes.begin(), bytes.end(), &budget, Json::input_format_t::msgpack, true);
      },
      [bytes] { return Json::from_msgpack(bytes.begin(), bytes.end(), true, false); });
}

void GiveBackDocumentMemory(uint64_t bytes) {
#if defined(__GLIBC__)
  if (bytes >= kGivenBackDocumentBytes) malloc_trim(0);
#else
  (void)bytes;
#endif
}

}  // namespace Velmar
