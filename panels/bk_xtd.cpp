/*
 * Holds the single registered row maker; a later registration replaces it, and each request calls
 * it afresh.
 */
#include "panels/bk_xtd.h"

#include <utility>

namespace UI {
namespace {

CrossTrackMaker& Maker() {
  static CrossTrackMaker maker;
  return maker;
}

}  // namespace

BkXTD::BkXTD() = default;

void SetCrossTrackMaker(CrossTrackMaker maker) { Maker() = std::move(maker); }

BkXTD* MakeCrossTrackBlock() { return Maker() ? Maker()() : nullptr; }

}  // namespace UI
