/*
 * Wraps one ship record in a list row whose card view comes from a replaceable maker function. The
 * row holds the record, and the card copies it at each paint and reports clicks back through
 * onSelect.
 */
#include "panels/bk_meeting_item.h"

#include <string>
#include <utility>

#include "core/engine_state.h"
#include "core/text_util.h"
#include "panels/block_layout.h"
#include "panels/info_block.h"
#include "s52/canvas.h"

namespace UI {
namespace {

constexpr float kRowHeightMm = 15;

MeetingCardMaker& CardMaker() {
  static MeetingCardMaker maker;
  return maker;
}

}  // namespace

void SetMeetingCardMaker(MeetingCardMaker maker) { CardMaker() = std::move(maker); }

// Null when no maker is set; Build then leaves the row without a card.
MeetingItemView* MakeMeetingCard() { return CardMaker() ? CardMaker()() : nullptr; }

float BkMeetingItem::Width() const { return shelf ? shelf->frame.right - shelf->frame.left : 0; }
// The scale acts as millimetres per pixel: at 0.25 a row is 60 pixels high.
float BkMeetingItem::Height() const { return kRowHeightMm / Velmar::DisplayScale(); }

void BkMeetingItem::Build() {
  MeetingItemView* card = MakeMeetingCard();
  if (!card) return;
  card->id = kCardId;
  PlaceView(card, EdgeOf(0, 0), EdgeOf(0, 1, 1), EdgeOf(0, 0), EdgeOf(0, 1, 1));
  if (!pack.AddView(card)) {
    delete card;
    return;
  }
  card->info = record;
  card->colors[0] = Velmar::Color(75, 73, 59, 232);
  card->colors[1] = Velmar::Color(255, 255, 255, 255);
  card->colors[2] = Velmar::Color(0, 162, 232, 200);
  card->colors[3] = Velmar::Color(0, 120, 232, 200);
  card->Build();
  card->OnClick = [this](Velmar::uiView*, float, float) {
    if (onSelect) {
      // Calling a copy keeps the callable alive even if the handler replaces onSelect.
      auto callback = onSelect;
      callback(record);
    }
  };
  // A record replaced by the list's refresh shows at the next paint.
  HookPaint(card, [this](Velmar::uiView* v, Velmar::Canvas*) { static_cast<MeetingItemView*>(v)->info = record; });
}

}  // namespace UI
