/*
 * Defines the process-wide ship display settings record and the curve-vector switch.
 */
#include "layers/ship_display_settings.h"

namespace Velmar {

constinit ShipDisplaySettings g_shipDisplaySettings;
constinit std::atomic<uint8_t> g_curveVector{0};

}  // namespace Velmar
