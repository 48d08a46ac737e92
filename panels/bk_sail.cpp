#include "panels/bk_sail.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/geodesy.h"
#include "core/mutex.h"
#include "nav/history_hooks.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "nav/target.h"
#include "panels/bk_parallel.h"
#include "panels/block_layout.h"
#include "ui/trans_shelf.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::uiView;

constexpr int32_t kRotLimit = 6500;      // hundredths of a degree per second
constexpr int32_t kAisSource = 1, kGpsSource = 2;
const std::string kDegreeSign = "°";
constexpr char16_t kHistoryTag[] = u"(历史)";

// The status holds the record's values widened; each is checked by the one
// rule of what was sent (nav/target.h).
bool Within(int32_t value, uint16_t largest) { return value >= 0 && value <= largest; }

// Degrees with one decimal, at least four characters, zero-padded.
std::string PaddedDegrees(int32_t centiDeg) {
  char text[32];
  std::snprintf(text, sizeof text, "%04.1f", centiDeg / 100.0);
  return text;
}

std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::u16string HeadingTag(const std::vector<int32_t>& status) {
  if (Velmar::History::PlaybackMode()) return kHistoryTag;
  return status[7] == kAisSource ? u"(AIS)" : status[7] == kGpsSource ? u"(GPS)" : u"(---)";
}

std::u16string RotTag(const std::vector<int32_t>& status) {
  if (Velmar::History::PlaybackMode()) return kHistoryTag;
  if (status[0] == -1) return u"(---)";
  uint8_t source = 0;
  {
    Velmar::MutexLock lock(Velmar::g_ownShip.mutex);
    source = Velmar::g_ownShip.rotSource;
  }
  return source == Velmar::OwnShip::kRotFromAis        ? u"(AIS)"
         : source == Velmar::OwnShip::kRotFromSentence ? u"(设备)"
                                                       : u"(推算)";
}

// Wraps the row's paint with a hook that fills it first.
void Hook(BkParallel* row, void (*fill)(BkParallel&)) {
  uiView& root = row->pack.rootGroup();
  root.OnDraw = [row, fill, draw = std::move(root.OnDraw)](uiView* self, Canvas* c) {
    fill(*row);
    if (draw) draw(self, c);
  };
}

}  // namespace

BkSail::BkSail() {
  auto* shelf = new TransShelf();
  shelf->id = kRowsShelfId;
  PlaceView(shelf, EdgeOf(0, 0), EdgeOf(0, 1, 1), EdgeOf(0, 0), EdgeOf(0, 1, 1));
  pack.AddView(shelf);
  heading_ = new BkParallel(0);
  Hook(heading_, &BkSail::FillHeading);
  shelf->shelfModel()->Append(heading_);
  course_ = new BkParallel(0);
  Hook(course_, &BkSail::FillCourse);
  shelf->shelfModel()->Append(course_);
  shelf->Reload();
}

// The values stand for the ship now only with a current fix; a value its
// source never gave (GPS sentences carry no heading and no rate of turn) is
// not available either, rather than a zero that reads as heading north.
void BkSail::FillHeading(BkParallel& row) {
  const std::vector<int32_t> status = Velmar::GetOwnShipStatus();
  if (status.size() != 8) return;
  const bool fresh = Velmar::HasFreshFix(status);
  row.label1 = u"HDG" + HeadingTag(status);
  if (fresh && Velmar::g_ownShip.headingGiven() && Within(status[5], Velmar::kLargestHeadingCentiDeg)) {
    row.value1 = PaddedDegrees(status[5]);
    row.unit1 = kDegreeSign;
  } else {
    row.value1 = "---";
  }
  row.label2 = u"ROT" + RotTag(status);
  const int32_t rot = status[6];
  // Not signed while not available, so that the panel shows the dashes
  // instead of reading them as 0.0.
  row.signed2 = fresh && Velmar::g_ownShip.rateOfTurnGiven();
  if (!row.signed2) {
    row.value2 = "---";
  } else if (rot >= -kRotLimit && rot <= kRotLimit) {
    row.value2 = OneDecimal(rot * 60 / 100.0);
    row.unit2.clear();
  } else {
    row.value2 = "-.-";
  }
}

void BkSail::FillCourse(BkParallel& row) {
  const std::vector<int32_t> status = Velmar::GetOwnShipStatus();
  if (status.size() != 8) return;
  const bool fresh = Velmar::HasFreshFix(status);
  row.label1 = u"COG";
  row.value1 = fresh && Within(status[4], Velmar::kLargestCogCentiDeg) ? PaddedDegrees(status[4]) : "---";
  row.unit1Placement = 0;
  row.unit1 = kDegreeSign;
  row.label2 = u"SOG";
  row.value2 = fresh && Within(status[3], Velmar::kLargestSogMmPerS)
                   ? OneDecimal(float(status[3]) * 3600.0f / float(Velmar::kMetresPerNm * 1000))
                   : "---";
  row.unit2Placement = 2;
  row.unit2 = "kn";
}

}  // namespace UI
