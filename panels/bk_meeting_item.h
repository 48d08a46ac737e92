#pragma once

#include <functional>

#include "nav/ship_meeting.h"
#include "s52/color.h"
#include "ui/group.h"
#include "ui/shelf.h"

namespace UI {

// The card of a meeting row: a group that shows one predicted meeting ship.
// The ship-information screens fill the maker. UI thread only.
class MeetingItemView : public Velmar::uiGroup {
 public:
  // Creates the card's children from info and the colours.
  virtual void Build() {}

  Velmar::ShipMeeting::ShipInfo info;
  // Background, text, hover and pressed colours, in that order.
  Velmar::Color colors[4];
};

using MeetingCardMaker = std::function<MeetingItemView*()>;
// Installs the maker of the cards; empty removes it.
void SetMeetingCardMaker(MeetingCardMaker maker);
// Returns a new card from the maker; null without one (the row then shows
// no card).
MeetingItemView* MakeMeetingCard();

// One row of the meeting list (key 0, 15 units high): a card filling the
// row that shows the row's record, refreshed before each paint. A click on
// the card hands a copy of the record to the select callback. A shelf's
// model owns the row. UI thread only.
class BkMeetingItem : public Velmar::uiBlock {
 public:
  static constexpr uint32_t kCardId = 500;

  float Width() const override;
  float Height() const override;

  // Creates the card with the record and the row's colours.
  void Build();

  Velmar::ShipMeeting::ShipInfo record;
  std::function<void(Velmar::ShipMeeting::ShipInfo)> onSelect;
};

}  // namespace UI
