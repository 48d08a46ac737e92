/*
 * Hands callers the version string the build defines, as a std::string.
 */
#include "app/program_version.h"

#include "app/build_version.h"  // generated

namespace Velmar {

std::string GetProgramVersion() { return PELORIN_BUILD_VERSION; }

}  // namespace Velmar
