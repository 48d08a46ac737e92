#pragma once

#include "ui/shelf.h"

namespace UI {

// The shelf of the side panel, the settings pages and several blocks: a
// shelf with an opaque grey scroll indicator that always lets hit testing
// into its rows and takes a press only above the end of its content, so a
// press below the last row reaches what lies underneath (the chart).
class TransShelf : public Velmar::uiShelf {
 public:
  TransShelf();

  bool IsHitContainer() const override { return true; }
  bool HasMouseDownHandler() const override;
};

}  // namespace UI
