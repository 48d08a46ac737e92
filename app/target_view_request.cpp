/*
 * Passes the main chart's view on to the global client unchanged.
 */
#include "app/target_view_request.h"

#include "nav/ais_client.h"

namespace Velmar {

void PublishTargetServerView(double spanM, const double worldRect[4]) { g_aisClient.UpdateView(spanM, worldRect); }

}  // namespace Velmar
