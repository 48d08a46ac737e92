#pragma once

#include <string>

namespace Velmar {

// The program's version, as the build gives it ("1.2.3").
std::string GetProgramVersion();

}  // namespace Velmar
