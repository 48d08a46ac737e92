/*
 * Chooses the projection records anew on each call, by whether the chart catalogue has a root; the
 * built-in Mercator is made once, on the first NavMercator call.
 */
#include "nav/nav_projection.h"

#include "chart/chart_catalog.h"
#include "core/ellipsoid.h"
#include "core/mercator.h"

namespace Velmar {

namespace {

bool CatalogLoaded() { return ChartCatalog::Instance().root() != nullptr; }

}  // namespace

const Mercator& NavMercator() {
  static const Mercator builtIn = Mercator::Wgs84();
  return CatalogLoaded() ? ChartCatalog::Instance().mercator() : builtIn;
}

const Ellipsoid& NavEllipsoid() { return CatalogLoaded() ? ChartCatalog::Instance().ellipsoid() : g_wgs84; }

}  // namespace Velmar
