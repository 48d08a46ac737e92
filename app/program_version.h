#pragma once

#include <string>

namespace Velmar {

// The program's one version, as the build gives it in four parts
// ("1.2.3.4"): what the About box, the about page, the agreement and
// --version show and what the update check compares.
std::string GetProgramVersion();

}  // namespace Velmar
