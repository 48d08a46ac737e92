#pragma once

#include "chart/cs_table.h"

namespace Velmar {

// The table of the conditional symbology procedures (chart/cs_*.h) as the
// draw passes call them.
ConditionalProcedures PortrayalProcedures();

// Installs that table for the draw passes, and the light description for the
// texts of both passes. REQUIRES: no chart is being drawn (engine start-up).
void InstallPortrayalRules();

}  // namespace Velmar
