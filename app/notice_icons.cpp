/*
 * Places a notice's icon on the screen and finds the first notice whose icon covers a given point.
 */
#include "app/notice_icons.h"

#include "app/chart_ui_state.h"
#include "app/render_driver.h"
#include "core/engine_state.h"
#include "nav/notice_store.h"
#include "s52/image.h"
#include "ui/resource_image.h"
#include "view/chart.h"

namespace Velmar {
namespace {

constexpr uint32_t kNoticePinResource = 147;
constexpr float kNoticeIconHeightUnits = 8;

}  // namespace

RectF NoticeIconBox(double x, double y) {
  Image* pin = ImageFromResource(kNoticePinResource, u"PNG");
  if (!pin || pin->height <= 0) return RectF{};
  // At a display scale of 0.5, h is 16; a 30x60 image then gives w = 8, so the point (100, 200)
  // yields 96 to 104 across and 184 to 200 down.
  const float h = kNoticeIconHeightUnits / DisplayScale();
  const float w = h * float(pin->width) / float(pin->height);
  return RectF{float(x) - w / 2, float(y) - h, float(x) + w / 2, float(y)};
}

std::string HitTestMeetingPoint(float x, float y) {
  NoticeStore& store = Notices();
  if (TheChartUiState().noticesHidden || store.hidden.load()) return std::string();
  const ChartViewParams view = MainChart().Snapshot();
  // Held until the return, so that the text is copied out before the list can change.
  MutexLock lock(store.mutex);
  for (const auto& notice : store.notices) {
    const PointD p = ProjectToScreen(view, notice->anchorX, notice->anchorY);
    const RectF box = NoticeIconBox(p.x, p.y);
    // An empty box means no usable image, which all notices share, so the search ends here.
    if (box.right <= box.left) return std::string();
    if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) return notice->json;
  }
  return std::string();
}

}  // namespace Velmar
