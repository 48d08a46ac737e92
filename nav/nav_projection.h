#pragma once

namespace Velmar {

struct Ellipsoid;
struct Mercator;

// The projection records every part of the navigation state measures with:
// the chart catalogue's WGS-84 Mercator record and ellipsoid once a catalogue
// is loaded, else the built-in WGS-84 records with the same values. The
// catalogue changes its records only while it loads or clears, which happens
// on the UI thread with the renderer paused; the references stay valid for the
// whole run.
const Mercator& NavMercator();
const Ellipsoid& NavEllipsoid();

}  // namespace Velmar
