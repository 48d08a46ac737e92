// What a start reads from others when it finds its home held: a knock's
// reply (any process of this user may send any bytes), the lock file's line
// and the kernel's lock list. Any bytes are read without a fault; a reply's
// word never holds its separator, and a token read from a line is what
// stands between its first space and its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Velmar::KnockReply reply = Velmar::ParseKnockReply(text);
  if (reply.word.find_first_of(" \n") != std::string::npos || reply.token.find('\n') != std::string::npos) {
    std::abort();
  }
  const std::string token = Velmar::LockFileToken(text);
  if (!token.empty() && text.find(" " + token + "\n") == std::string_view::npos) std::abort();
  const long pid = Velmar::FlockLineHolder(std::string(text), 8, 1, 12345);
  if (pid < -1) std::abort();
  return 0;
}
