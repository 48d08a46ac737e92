#pragma once

namespace Velmar {

// Tells the target-server client which part of the world the main chart
// shows: the ground on a metre of screen (metres) and the visible world
// rectangle (minimum x, minimum y, maximum x, maximum y, metres). The client
// asks again at once when either moved. (A file of its own: the client's
// cell keys and the chart catalogue's share a name.)
void PublishTargetServerView(double spanM, const double worldRect[4]);

}  // namespace Velmar
