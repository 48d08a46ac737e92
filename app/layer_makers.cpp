/*
 * Pairs ten layer classes with the names the factory's table uses and hands each pair to
 * SetLayerMaker, which replaces the maker held under that name.
 */
#include "app/layer_makers.h"

#include <memory>

#include "app/layer_factory.h"
#include "layers/correction_layer.h"
#include "layers/map_tips_layer.h"
#include "layers/meeting_layer.h"
#include "layers/notice_layer.h"
#include "layers/own_ship_layer.h"
#include "layers/pre_ship_layer.h"
#include "layers/route_layer.h"
#include "layers/ruler_layer.h"
#include "layers/tide_layer.h"
#include "layers/user_mark_layer.h"

namespace Velmar {
namespace {

template <class Layer>
void Register(const char* className) {
  SetLayerMaker(className, [] { return std::make_shared<Layer>(); });
}

}  // namespace

// Each name must match its table row letter for letter, because the factory looks makers up by
// that text; a maker under another spelling would never be called.
void RegisterLayerMakers() {
  Register<CORLyr>("Velmar::CORLyr");
  Register<RouteLayer>("Velmar::RouteLayer");
  Register<NoticeLayer>("Velmar::NoticeLayer");
  Register<UserMarkLayer>("Velmar::UserMarkLayer");
  Register<TideLayer>("Velmar::TideLayer");
  Register<OwnShipLayer>("Velmar::OwnShipLayer");
  Register<PreShipLayer>("Velmar::PreShipLayer");
  Register<RulerLayer>("Velmar::RulerLayer");
  Register<PPU::MapTipsLayer>("PPU::MapTipsLayer");
  Register<MeetingLayer>("Velmar::MeetingLayer");
}

}  // namespace Velmar
