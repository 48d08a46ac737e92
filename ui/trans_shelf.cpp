#include "ui/trans_shelf.h"

#include "ui/root.h"

namespace UI {

TransShelf::TransShelf() { barColor = Velmar::Color(0x80, 0x80, 0x80, 0xff); }

bool TransShelf::HasMouseDownHandler() const {
  if (!IsActive() || !OnMouseDown) return false;
  Velmar::uiPoint p;
  if (!root()->GetPrimaryPointer(p)) return false;
  // The content's end in root coordinates: it starts at the shelf's top.
  return p.y <= pack()->originY + frame.top + contentLength - offset;
}

}  // namespace UI
