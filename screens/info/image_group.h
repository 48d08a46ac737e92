#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/group.h"

namespace UI {

class TextView;

// The point group of a point card (view 500, on the card's left): the
// bearing as a title over the distance and the time to go. Its texts are set
// by the card's feeder before every paint; the views only draw them. Font
// sizes are in layout units. UI thread only.
class ImageGroup : public Velmar::uiGroup {
 public:
  static constexpr uint32_t kId = 500;
  // Child ids are the group's id plus these.
  static constexpr uint32_t kCornerOffset = 3000;
  static constexpr uint32_t kBackgroundOffset = 3001;
  static constexpr uint32_t kTitleOffset = 3002;
  static constexpr uint32_t kDistanceOffset = 3003;
  static constexpr uint32_t kTimeOffset = 3004;

  ImageGroup();
  ~ImageGroup() override;

  // Makes the corner, background, title, distance and time views.
  // REQUIRES: the group is in a pack.
  void Build();

  std::function<void()> onClick;
  std::u16string title;
  uint32_t titleColour = 0;  // red in the low byte; 0: the secondary text colour and titleFont
  std::u16string distanceText;
  std::u16string distanceUnit;
  std::u16string timeText;
  std::u16string timeUnit;
  TextView* background = nullptr;  // the views belong to the view tree
  Velmar::uiView* titleView = nullptr;
  Velmar::uiView* distanceView = nullptr;
  Velmar::uiView* timeView = nullptr;
  float titleFont = 0;  // layout units
  float valueFont = 0;

 private:
  Velmar::uiView* Add(Velmar::uiView* view);
};

}  // namespace UI
