/*
 * Fills a table of function pointers or callables through which the draw passes reach the
 * conditional procedures, and installs it together with the light description. Most entries are
 * the procedures themselves. Small lambdas adapt those whose parameters differ from what the
 * passes hand over.
 */
#include "chart/portrayal_rules.h"

#include <utility>

#include "chart/conditional_symbology.h"
#include "chart/s57_draw_c.h"
#include "chart/s57_draw_t.h"

namespace Velmar {

namespace {

// The danger procedures work on their own item record; the passes keep the
// same fields in theirs.
DangerItemParams ToDangerParams(ObstructionItem& item) {
  DangerItemParams params;
  params.priority = item.priority;
  params.category = item.category;
  params.viewingGroup = item.viewingGroup;
  params.scamin = item.scamin;
  // The list is moved, not copied, so item has no usable list until FromDangerParams puts it back.
  params.list = std::move(item.list);
  return params;
}

void FromDangerParams(DangerItemParams& params, ObstructionItem& item) {
  item.priority = params.priority;
  item.category = params.category;
  item.viewingGroup = params.viewingGroup;
  item.scamin = params.scamin;
  item.list = std::move(params.list);
}

}  // namespace

ConditionalProcedures PortrayalProcedures() {
  ConditionalProcedures cs;
  cs.depare = CsDepare;
  cs.depcnt = CsDepcnt;
  cs.lights = CsLights;
  cs.obstrn = [](S57Draw& pass, int32_t objectClass, uint8_t geometry, ObstructionItem& item) {
    DangerItemParams params = ToDangerParams(item);
    // The result is held so that the fields and list go back into item before returning, even when
    // the procedure answers false.
    const bool shows = CsObstrn(pass, objectClass, geometry, params);
    FromDangerParams(params, item);
    return shows;
  };
  cs.wrecks = [](S57Draw& pass, uint8_t geometry, ObstructionItem& item) {
    DangerItemParams params = ToDangerParams(item);
    const bool shows = CsWrecks(pass, geometry, params);
    FromDangerParams(params, item);
    return shows;
  };
  cs.qualin = CsQualin;
  cs.quapnt = CsQuapnt;
  cs.resare = CsResare;
  cs.rescsp = [](uint32_t restrn) {
    bool values[32] = {};
    // Bit i becomes values[i]: a restrn of 5 sets values[0] and values[2] alone.
    for (int i = 0; i < 32; ++i) values[i] = (restrn >> i) & 1u;
    return CsRescsp(values);
  };
  cs.slconsLine = CsSlconsLine;
  cs.slconsArea = CsSlconsArea;
  cs.symins = CsSymins;
  cs.topmar = CsTopmar;
  cs.sndfrm = CsSndfrm;
  cs.isViewingGroupVisible = IsViewingGroupVisible;
  cs.isLookupVisible = IsLookupVisible;
  return cs;
}

void InstallPortrayalRules() {
  SetConditionalProcedures(PortrayalProcedures());
  // The text and the chart pass singletons each hold their own hook, so both must be set.
  S57DrawT::Instance().lightDescription = CsLitdsn;
  S57DrawC::Instance().lightDescription = CsLitdsn;
}

}  // namespace Velmar
