#include "cloud/msgpack_body.h"

#include <string>

#include <nlohmann/json.hpp>

namespace Velmar {
namespace {

// Accepts every value and counts open arrays and objects; refusing one more
// level than allowed makes the library's reader stop before it descends.
class DepthLimit {
 public:
  using Json = nlohmann::json;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return Open(); }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool Open() { return ++depth_ <= kMaxMsgpackDepth; }
  bool Close() {
    --depth_;
    return true;
  }

  size_t depth_ = 0;
};

}  // namespace

bool ReadMsgpackBody(const std::vector<uint8_t>& bytes, nlohmann::json& out) {
  DepthLimit limit;
  if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &limit, nlohmann::json::input_format_t::msgpack)) {
    return false;
  }
  out = nlohmann::json::from_msgpack(bytes.begin(), bytes.end(), true, false);
  return !out.is_discarded();
}

}  // namespace Velmar
