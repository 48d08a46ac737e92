#include "core/log.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace Velmar {

void LogLine(std::string_view text) {
  std::string line = program_invocation_short_name;
  line += ": ";
  line += text;
  line += '\n';
  // One write per line, so lines from several threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace Velmar
