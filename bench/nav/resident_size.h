#pragma once

// The process's resident size, for the benchmarks that report it.

#include <fstream>
#include <string>

namespace Velmar::bench {

// Returns the resident size in MiB from /proc/self/status; 0 when it cannot
// be read.
inline double ResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024;
    }
  }
  return 0;
}

}  // namespace Velmar::bench
