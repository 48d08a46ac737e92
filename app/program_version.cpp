#include "app/program_version.h"

namespace Velmar {

std::string GetProgramVersion() { return PELORIN_VERSION; }

}  // namespace Velmar
