/*
 * Edits text for an attached view and draws it with caret, selection and input method composition.
 * Input handlers change the text, the anchor and the caret and mark the layout stale. Draw then
 * measures the cells, breaks them into lines, scrolls, paints and reports the caret's place to the
 * host window. Each text change is copied to the view before its callback runs. Callbacks may
 * destroy the view or release the field, so the code around them holds a reference to the field
 * and checks the view's alive token.
 */
#include "ui/edit_field.h"

#include <cmath>
#include <functional>
#include <utility>

#include "core/text_util.h"
#include "platform/window_event.h"
#include "s52/canvas.h"
#include "ui/edit_host.h"
#include "ui/edit_view.h"
#include "ui/root.h"

namespace Velmar {
namespace {

constexpr float kMarginPx = 2;
constexpr char16_t kPasswordChar = u'\u25CF';
const Color kSelectionColor{51, 153, 255, 255};
const Color kSelectedTextColor{255, 255, 255, 255};

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Calls a view callback on a copy, so the view may go during the call.
void Call(const std::function<void(uiEditView*)>& callback, uiEditView* view) {
  if (!callback) return;
  auto copy = callback;
  copy(view);
}

}  // namespace

uiEditField::uiEditField(uiRoot* root, bool multiLine) : root_(root), multiLine_(multiLine) {}

uiEditField::~uiEditField() {
  // Hide has already ended text input for a field that is no longer visible.
  if (visible_) {
    if (uiEditHost* host = FindHostWindow(root_)) host->EndTextInput();
  }
}

void uiEditField::SetFont(std::u16string_view family, int32_t heightPx) {
  if (family == fontFamily_ && heightPx == fontHeightPx_) return;
  fontFamily_ = family;
  fontHeightPx_ = heightPx;
  // The cached widths are keyed by text alone, so they hold for one font only. Line height 0 makes
  // the next layout with a canvas measure it again.
  widths_.clear();
  lineHeight_ = 0;
  layoutDirty_ = true;
}

void uiEditField::Show() {
  visible_ = true;
  UpdateTextInput();
  Invalidate();
}

void uiEditField::Hide() {
  const bool was = visible_;
  // Cleared before UpdateTextInput, which then ends text input instead of beginning it.
  visible_ = false;
  selecting_ = false;
  composition_.clear();
  layoutDirty_ = true;
  if (was) {
    UpdateTextInput();
    Invalidate();
  }
}

void uiEditField::Attach(uiEditView* view) {
  view_ = view;
  viewAlive_ = view ? view->aliveToken() : nullptr;
}

void uiEditField::Detach() {
  view_ = nullptr;
  viewAlive_.reset();
}

bool uiEditField::ViewAlive() const {
  // The token is tested before the view is touched, since view_ may point to a destroyed view. A
  // view outside a host window also counts as gone.
  if (!view_ || !viewAlive_ || !*viewAlive_) return false;
  return FindHostWindow(view_->root()) != nullptr;
}

bool uiEditField::Contains(float x, float y) const {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

void uiEditField::Invalidate() {
  if (root_) root_->redraw = true;
}

// ---- Text and selection ----------------------------------------------------------

void uiEditField::SetText(std::u16string text) {
  text_ = std::move(text);
  anchor_ = caret_ = 0;
  composition_.clear();
  scrollX_ = 0;
  firstLine_ = 0;
  // Setting text from code takes the same path as typing: the view's OnTextChanged runs, and a
  // field without a living view hides.
  TextChanged();
}

void uiEditField::SetSelection(int32_t start, int32_t end) {
  const int32_t length = int32_t(text_.size());
  // A negative or too large end means the end of the text, so (0, -1) selects everything and (2,
  // 99) in five units selects 2 to 5.
  if (end < 0 || end > length) end = length;
  start = std::clamp(start, 0, length);
  anchor_ = start;
  caret_ = end;
  Invalidate();
}

void uiEditField::ReplaceSelection(const std::u16string& insert) {
  // The callers check readOnly and apply Filter; this does neither. Replacing 2 to 4 of "abcdef"
  // by "XYZ" gives "abXYZef" with the caret at 5, and an empty insert deletes.
  const int32_t start = selectionStart();
  text_.replace(size_t(start), size_t(selectionEnd() - start), insert);
  anchor_ = caret_ = start + int32_t(insert.size());
  TextChanged();
}

// The change notification: the attached view takes the text over.
void uiEditField::TextChanged() {
  layoutDirty_ = true;
  scrollToCaret_ = true;
  Invalidate();
  // The callback may release the last owner of the field, and this reference keeps it until the
  // function returns. It is simply null when no shared pointer owns the field.
  auto keep = weak_from_this().lock();
  if (view_ && ViewAlive()) {
    uiEditView* view = view_;
    view->text = text_;
    Call(view->OnTextChanged, view);
    return;
  }
  // Without a living view there is nobody to take the text, so editing ends.
  Detach();
  Hide();
}

void uiEditField::MoveCaret(int32_t to, bool extend) {
  caret_ = std::clamp(to, 0, int32_t(text_.size()));
  // Leaving the anchor in place is what stretches the selection to the new caret.
  if (!extend) anchor_ = caret_;
  scrollToCaret_ = true;
  Invalidate();
  UpdateTextInput();
}

// The caret steps over surrogate pairs and line ends as wholes.
int32_t uiEditField::PreviousStop(int32_t index) const {
  if (index <= 0) return 0;
  int32_t prev = index - 1;
  // In "a\r\nb" the step back from 3 goes to 1, never between the two characters of the line end.
  if (prev > 0 && IsLowSurrogate(text_[size_t(prev)]) && IsHighSurrogate(text_[size_t(prev - 1)])) --prev;
  if (prev > 0 && text_[size_t(prev)] == u'\n' && text_[size_t(prev - 1)] == u'\r') --prev;
  return prev;
}

int32_t uiEditField::NextStop(int32_t index) const {
  const int32_t length = int32_t(text_.size());
  if (index >= length) return length;
  int32_t next = index + 1;
  if (next < length && IsHighSurrogate(text_[size_t(index)]) && IsLowSurrogate(text_[size_t(next)])) ++next;
  if (next < length && text_[size_t(index)] == u'\r' && text_[size_t(next)] == u'\n') ++next;
  return next;
}

// What typing or pasting may add at the selection: digits only where asked,
// one line in a single-line field, and no more than the limit allows.
std::u16string uiEditField::Filter(std::u16string typed) const {
  if (digitsOnly) std::erase_if(typed, [](char16_t c) { return c < u'0' || c > u'9'; });
  if (!multiLine_) {
    // A single-line field keeps only what comes before the first line end, so "ab\ncd" adds "ab".
    const size_t lineEnd = typed.find_first_of(u"\r\n");
    if (lineEnd != std::u16string::npos) typed.resize(lineEnd);
  } else {
    // Lone line feeds (as other programs put them on the clipboard) become
    // the field's own line ends.
    std::u16string lines;
    for (size_t i = 0; i < typed.size(); ++i) {
      if (typed[i] == u'\n' && (i == 0 || typed[i - 1] != u'\r')) lines += u'\r';
      lines += typed[i];
    }
    typed = std::move(lines);
  }
  if (limitUnits > 0) {
    // The selection is about to be replaced, so its units don't count against the limit. With a
    // limit of 10, nine units of text and two of them selected, three may be added.
    const int64_t kept = int64_t(text_.size()) - (selectionEnd() - selectionStart());
    const int64_t room = std::max<int64_t>(0, limitUnits - kept);
    if (int64_t(typed.size()) > room) {
      size_t cut = size_t(room);
      // Steps back one unit rather than keep the first half of a surrogate pair.
      if (cut > 0 && IsHighSurrogate(typed[cut - 1])) --cut;
      typed.resize(cut);
    }
  }
  return typed;
}

// ---- Input ------------------------------------------------------------------------

bool uiEditField::OnKey(uint32_t virtualKey, bool ctrl, bool shift) {
  // Control commands come first; a control key they don't know, such as Ctrl+Home, goes on to the
  // movement keys. False tells the caller that the key was not used.
  if (ctrl && OnControlKey(virtualKey)) return true;
  if (OnMoveKey(virtualKey, ctrl, shift)) return true;
  return OnEditKey(virtualKey);
}

bool uiEditField::OnControlKey(uint32_t virtualKey) {
  switch (virtualKey) {
    case 'A':
      SetSelection(0, -1);
      ScrollCaretIntoView();
      return true;
    case 'C': CopySelection(); return true;
    case 'X':
      // Cutting is refused altogether, because CopySelection copies nothing here and the text
      // would be lost.
      if (password) return true;
      CopySelection();
      if (!readOnly && selectionEnd() > selectionStart()) ReplaceSelection(u"");
      return true;
    case 'V': {
      if (readOnly) return true;
      uiEditHost* host = FindHostWindow(root_);
      if (!host) return true;
      const std::u16string pasted = Filter(ToWide(host->ClipboardText()));
      // When the filter leaves nothing, a selection is still deleted; without a selection the text
      // stays and no change is reported.
      if (!pasted.empty() || selectionEnd() > selectionStart()) ReplaceSelection(pasted);
      return true;
    }
    default: return false;
  }
}

// A password never leaves the field.
void uiEditField::CopySelection() {
  if (password || selectionEnd() <= selectionStart()) return;
  uiEditHost* host = FindHostWindow(root_);
  if (!host) return;
  host->SetClipboardText(
      ToNarrow(std::u16string_view(text_).substr(size_t(selectionStart()), size_t(selectionEnd() - selectionStart()))));
}

bool uiEditField::OnMoveKey(uint32_t virtualKey, bool ctrl, bool shift) {
  // With a selection, a plain left or right key goes to that edge of the selection instead of one
  // step from the caret.
  const bool collapse = !shift && selectionEnd() > selectionStart();
  switch (virtualKey) {
    case VirtualKey::kLeft: MoveCaret(collapse ? selectionStart() : PreviousStop(caret_), shift); return true;
    case VirtualKey::kRight: MoveCaret(collapse ? selectionEnd() : NextStop(caret_), shift); return true;
    case VirtualKey::kHome:
    case VirtualKey::kEnd: {
      const bool home = virtualKey == VirtualKey::kHome;
      if (ctrl || !multiLine_) {
        MoveCaret(home ? 0 : int32_t(text_.size()), shift);
        return true;
      }
      // Brings the lines up to date before they are indexed. The layout has at least one line, so
      // the lookup works for empty text too.
      Relayout(nullptr);
      const Line& line = lines_[LineOf(caret_)];
      MoveCaret(home ? line.startIndex : line.endIndex, shift);
      return true;
    }
    case VirtualKey::kUp:
    case VirtualKey::kDown: {
      if (!multiLine_) return true;
      Relayout(nullptr);
      const size_t line = LineOf(caret_);
      const bool up = virtualKey == VirtualKey::kUp;
      // The key counts as used at the first and last line, though the caret stays.
      if ((up && line == 0) || (!up && line + 1 >= lines_.size())) return true;
      const size_t target = up ? line - 1 : line + 1;
      const float x = LineLeft(lines_[line]) + XOf(lines_[line], caret_) - scrollX_;
      const float y = rect.top + kMarginPx + (float(target) - float(firstLine_) + 0.5f) * lineHeight_;
      MoveCaret(IndexAt(x, y), shift);
      return true;
    }
    default: return false;
  }
}

bool uiEditField::OnEditKey(uint32_t virtualKey) {
  if (virtualKey != VirtualKey::kBack && virtualKey != VirtualKey::kDelete) return false;
  if (readOnly) return true;
  // Without a selection the anchor moves over one stop, which makes a selection for
  // ReplaceSelection to delete. A surrogate pair or a "\r\n" therefore goes as a whole.
  if (selectionEnd() == selectionStart()) {
    if (virtualKey == VirtualKey::kBack) {
      anchor_ = PreviousStop(caret_);
    } else {
      anchor_ = NextStop(caret_);
    }
    // At the start or end of the text nothing is left to delete, so no change is reported.
    if (anchor_ == caret_) return true;
  }
  ReplaceSelection(u"");
  return true;
}

void uiEditField::OnText(std::string_view utf8) {
  // Committed text takes the place of the composition, which is dropped even if the filter then
  // refuses the text.
  composition_.clear();
  Invalidate();
  if (readOnly) return;
  const std::u16string typed = Filter(ToWide(utf8));
  if (typed.empty()) return;
  ReplaceSelection(typed);
}

void uiEditField::OnComposition(std::string_view utf8, int32_t caretUnits) {
  if (readOnly) return;
  // The composition stays outside text_ and is only shown at the caret, so the view and the limit
  // don't see it until OnText brings it.
  composition_ = ToWide(utf8);
  compositionCaret_ = std::clamp(caretUnits, 0, int32_t(composition_.size()));
  layoutDirty_ = true;
  scrollToCaret_ = true;
  Invalidate();
}

void uiEditField::OnPress(float x, float y, bool shift) {
  // IndexAt reads the lines and cells, which may be stale after an edit since the last Draw.
  Relayout(nullptr);
  MoveCaret(IndexAt(x, y), shift);
  selecting_ = true;
}

void uiEditField::OnDragTo(float x, float y) {
  if (!selecting_) return;
  Relayout(nullptr);
  MoveCaret(IndexAt(x, y), true);
}

// ---- End of editing ------------------------------------------------------------------

void uiEditField::KillFocus() {
  auto keep = weak_from_this().lock();
  if (view_ && ViewAlive()) {
    uiEditView* view = view_;
    // Detach resets the field's own token, so a copy is needed to check the view after the first
    // callback.
    const std::shared_ptr<bool> alive = viewAlive_;
    Call(view->OnKillFocus, view);
    // Detaches only if the callback has not attached the field to another view.
    if (view_ == view) Detach();
    if (*alive) Call(view->OnEndEdit, view);
  } else {
    Detach();
  }
  Hide();
}

void uiEditField::OnEnterKey() {
  auto keep = weak_from_this().lock();
  if (!view_ || !ViewAlive()) {
    Detach();
    Hide();
    return;
  }
  uiEditView* view = view_;
  const std::shared_ptr<bool> alive = viewAlive_;
  if (multiLine_) {
    Call(view->OnEnter, view);
    // OnEnter runs before the line end is inserted, and may destroy the view, move the field to
    // another one, hide it or make it read-only; each of these cancels the insertion.
    if (*alive && view_ == view && visible_ && !readOnly) {
      const std::u16string lineEnd = Filter(u"\r\n");
      if (!lineEnd.empty()) ReplaceSelection(lineEnd);
    }
    return;
  }
  // A single line ends here; the key goes no further.
  Detach();
  // The field is already detached, so either callback may attach it to the next view. The last
  // line hides the field only if none did.
  Call(view->OnEndEdit, view);
  if (*alive) Call(view->OnEnter, view);
  if (!view_) Hide();
}

void uiEditField::UpdateTextInput() {
  uiEditHost* host = FindHostWindow(root_);
  if (!host) return;
  // Draw calls this with a fresh caret rectangle, which keeps the host's input place beside the
  // caret. A read-only field takes no text input.
  if (visible_ && !readOnly) {
    host->BeginTextInput(caretRect_);
  } else {
    host->EndTextInput();
  }
}

// ---- Layout ----------------------------------------------------------------------------

float uiEditField::CellWidth(Canvas* canvas, const std::u16string& shown) {
  if (shown.empty()) return 0;
  auto it = widths_.find(shown);
  if (it != widths_.end()) return it->second;
  // Without a canvas the width is a guess, 12 px for a 20 px font. It is not cached, so the next
  // Draw measures the real one.
  if (!canvas) return float(fontHeightPx_) * 0.6f;
  const RectF box = canvas->MeasureText(0, 0, shown);
  const float width = box.right - box.left;
  widths_.emplace(shown, width);
  return width;
}

void uiEditField::BuildCells(Canvas* canvas) {
  cells_.clear();
  const int32_t length = int32_t(text_.size());
  // Composition cells carry the caret's index and the composing flag, which lets later steps tell
  // them from real text. A surrogate pair becomes one cell.
  auto addComposition = [&] {
    for (size_t k = 0; k < composition_.size(); ++k) {
      Cell cell{caret_, 1, std::u16string(1, composition_[k]), 0, true, false};
      if (IsHighSurrogate(composition_[k]) && k + 1 < composition_.size()) cell.shown += composition_[++k];
      cell.width = CellWidth(canvas, cell.shown);
      cells_.push_back(std::move(cell));
    }
  };
  for (int32_t i = 0; i < length;) {
    if (i == caret_) addComposition();
    const int32_t next = NextStop(i);
    Cell cell{i, next - i, text_.substr(size_t(i), size_t(next - i)), 0, false, false};
    const char16_t c = text_[size_t(i)];
    if (c == u'\r' || c == u'\n') {
      // Only "\n" and "\r\n" break a line, and only in a multi-line field; a single-line field
      // shows the line end as a space.
      cell.lineBreak = multiLine_ && (c == u'\n' || cell.units == 2);
      cell.shown = multiLine_ ? u"" : u" ";
    } else if (c == u'\t') {
      cell.shown = u" ";
    } else if (password) {
      cell.shown = std::u16string(1, kPasswordChar);
    }
    cell.width = CellWidth(canvas, cell.shown);
    cells_.push_back(std::move(cell));
    i = next;
  }
  // The loop never reaches an index equal to the length, so a composition at the end of the text
  // is added here.
  if (caret_ >= length) addComposition();
}

void uiEditField::BuildLines() {
  lines_.clear();
  const float inner = std::max(1.0f, rect.right - rect.left - 2 * kMarginPx);
  Line line;
  // Ends the current line and starts the next. At a line end the two indexes differ by its units,
  // so the End key stops before it; at a wrap they are equal.
  auto close = [&](size_t end, int32_t endIndex, size_t nextCell, int32_t nextIndex) {
    line.endCell = end;
    line.endIndex = endIndex;
    lines_.push_back(line);
    line = Line{nextCell, nextCell, nextIndex, nextIndex, 0};
  };
  for (size_t i = 0; i < cells_.size(); ++i) {
    const Cell& cell = cells_[i];
    if (cell.lineBreak) {
      close(i, cell.index, i + 1, cell.index + cell.units);
      continue;
    }
    // Requiring one cell on the line lets a cell wider than the field stand alone instead of
    // wrapping forever.
    if (multiLine_ && i > line.firstCell && line.width + cell.width > inner) {
      // Wrap after the last space of the line, else before this character.
      size_t breakAt = i;
      for (size_t k = i; k > line.firstCell + 1; --k) {
        if (cells_[k - 1].shown == u" ") {
          breakAt = k;
          break;
        }
      }
      const int32_t index = cells_[breakAt].index;
      close(breakAt, index, breakAt, index);
      // The loop has already passed the cells that move down, so their widths are added again.
      // With ten-pixel cells and room for 50, "ab cdef" overflows at "e", breaks after the space
      // and starts the new line with "cd" at 20.
      for (size_t k = breakAt; k < i; ++k) line.width += cells_[k].width;
    }
    line.width += cell.width;
  }
  // Closes the last line even when it has no cells, so empty text, or text after a final line end,
  // still has a line for the caret.
  close(cells_.size(), int32_t(text_.size()), cells_.size(), int32_t(text_.size()));
}

void uiEditField::Relayout(Canvas* canvas) {
  if (!canvas && !layoutDirty_ && !lines_.empty()) return;
  if (canvas && lineHeight_ <= 0) {
    const RectF box = canvas->MeasureText(0, 0, u"Ag");
    lineHeight_ = box.bottom - box.top;
  }
  BuildCells(canvas);
  BuildLines();
  // A layout made without a canvas may rest on guessed widths, so it stays stale until Draw.
  layoutDirty_ = canvas == nullptr;
}

float uiEditField::LineHeightOrEstimate() const { return lineHeight_ > 0 ? lineHeight_ : float(fontHeightPx_) * 1.2f; }

size_t uiEditField::LineOf(int32_t index) const {
  size_t found = 0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    // The last line starting at or before the index wins, so an index at a wrap belongs to the
    // lower line.
    if (lines_[i].startIndex <= index) found = i;
  }
  return found;
}

// Pixels from the line's left end to the place before the index; the
// composition sits at the caret.
float uiEditField::XOf(const Line& line, int32_t index) const {
  float x = 0;
  for (size_t i = line.firstCell; i < line.endCell; ++i) {
    const Cell& cell = cells_[i];
    // At the caret itself the composition is left out, giving its left end; only later indexes
    // count its width.
    if (cell.composing ? index > caret_ : cell.index < index) x += cell.width;
  }
  return x;
}

float uiEditField::LineLeft(const Line& line) const {
  const float inner = rect.right - rect.left - 2 * kMarginPx;
  // A line too wide for the field starts at the left margin even when right-aligned.
  return rect.left + kMarginPx + (rightAligned ? std::max(0.0f, inner - line.width) : 0.0f);
}

int32_t uiEditField::IndexAt(float x, float y) const {
  if (lines_.empty()) return 0;
  // Rounding down gives negative rows above the field, and the clamp below turns them into the
  // first line.
  const float row = std::floor((y - rect.top - kMarginPx) / LineHeightOrEstimate());
  const size_t line = size_t(std::clamp(float(firstLine_) + row, 0.0f, float(lines_.size() - 1)));
  const Line& l = lines_[line];
  float acc = LineLeft(l) - scrollX_;
  for (size_t i = l.firstCell; i < l.endCell; ++i) {
    const Cell& cell = cells_[i];
    if (cell.composing) continue;
    // The left half of a cell means the place before it, the right half the place after.
    if (x < acc + cell.width / 2) return cell.index;
    acc += cell.width;
  }
  return l.endIndex;
}

void uiEditField::ApplyScroll() {
  const float innerW = rect.right - rect.left - 2 * kMarginPx;
  const float innerH = rect.bottom - rect.top - 2 * kMarginPx;
  const size_t caretLine = LineOf(caret_);
  if (!multiLine_) {
    if (!scrollToCaret_) return;
    const Line& line = lines_[0];
    float caretX = XOf(line, caret_);
    // XOf stops before the composition, so its width is added to keep its end in view.
    for (const Cell& cell : cells_) {
      if (cell.composing) caretX += cell.width;
    }
    if (caretX - scrollX_ > innerW) scrollX_ = caretX - innerW;
    if (caretX < scrollX_) scrollX_ = caretX;
    // Limits the scroll so that no empty space opens after the line's end once text has been
    // deleted.
    scrollX_ = std::max(0.0f, std::min(scrollX_, std::max(0.0f, line.width - innerW)));
  } else {
    const size_t visible = std::max<size_t>(1, size_t(innerH / LineHeightOrEstimate()));
    if (scrollToCaret_) {
      if (caretLine < firstLine_) firstLine_ = caretLine;
      if (caretLine >= firstLine_ + visible) firstLine_ = caretLine + 1 - visible;
    }
    if (scrollToEnd_) firstLine_ = lines_.size() > visible ? lines_.size() - visible : 0;
    firstLine_ = std::min(firstLine_, lines_.size() - 1);
  }
  // The requests hold for one Draw, so later ones keep the scroll position until an edit or caret
  // move asks again.
  scrollToCaret_ = scrollToEnd_ = false;
}

// ---- Painting ----------------------------------------------------------------------------

void uiEditField::Draw(Canvas* canvas) {
  if (!visible_ || !canvas) return;
  canvas->Save();
  canvas->SetFont(fontFamily_, float(fontHeightPx_), false, false);
  canvas->SetTextAlign(Canvas::kAlignLeft);
  canvas->SetTextVAlign(Canvas::kAlignTop);
  canvas->SetTextEllipsis(false);
  // Scrolling needs the finished lines and the measured line height, so the layout comes first.
  Relayout(canvas);
  ApplyScroll();
  canvas->SetFillColor(background);
  canvas->DrawRect(rect, Canvas::kShapeFill);
  canvas->ClipRect(rect);
  const float lineHeight = LineHeightOrEstimate();
  for (size_t i = firstLine_; i < lines_.size(); ++i) {
    const float y = rect.top + kMarginPx + float(i - firstLine_) * lineHeight;
    if (y >= rect.bottom) break;
    DrawLine(canvas, lines_[i], y);
  }
  const size_t caretLine = LineOf(caret_);
  float caretX = LineLeft(lines_[caretLine]) + XOf(lines_[caretLine], caret_) - scrollX_;
  size_t composed = 0;
  for (const Cell& cell : cells_) {
    if (cell.composing && composed++ < size_t(compositionCaret_)) caretX += cell.width;
  }
  const float caretY = rect.top + kMarginPx + (float(caretLine) - float(firstLine_)) * lineHeight;
  // Kept in a member because UpdateTextInput hands it to the host, here and on caret moves before
  // the next Draw.
  caretRect_ = RectF{caretX, caretY, caretX + 1, caretY + lineHeight};
  if (selectionEnd() == selectionStart()) {
    canvas->SetFillColor(textColor);
    canvas->DrawRect(caretRect_, Canvas::kShapeFill);
  }
  canvas->Restore();
  UpdateTextInput();
}

void uiEditField::DrawLine(Canvas* canvas, const Line& line, float y) {
  const float left = LineLeft(line) - scrollX_;
  std::u16string shown, selected, composing;
  float x = left, selectedX = -1, composingX = -1, composingEnd = 0;
  for (size_t i = line.firstCell; i < line.endCell; ++i) {
    const Cell& cell = cells_[i];
    shown += cell.shown;
    const bool isSelected = !cell.composing && cell.index >= selectionStart() && cell.index < selectionEnd();
    if (isSelected) {
      if (selectedX < 0) selectedX = x;
      selected += cell.shown;
    }
    if (cell.composing) {
      if (composingX < 0) composingX = x;
      composingEnd = x + cell.width;
    }
    x += cell.width;
  }
  canvas->SetTextColor(textColor);
  canvas->DrawText(left, y, shown);
  const float lineHeight = LineHeightOrEstimate();
  if (!selected.empty()) {
    // The selected text is drawn a second time over the full line, so its box must first cover the
    // ordinary glyphs.
    const RectF box = canvas->MeasureText(selectedX, y, selected);
    canvas->SetFillColor(kSelectionColor);
    canvas->DrawRect(RectF{selectedX, y, selectedX + (box.right - box.left), y + lineHeight}, Canvas::kShapeFill);
    canvas->SetTextColor(kSelectedTextColor);
    canvas->DrawText(selectedX, y, selected);
  }
  if (composingX >= 0) {
    // The composition is underlined until the input method commits it.
    canvas->SetStrokeColor(textColor);
    canvas->SetStrokeWidth(1);
    canvas->DrawLine(composingX, y + lineHeight - 1.5f, composingEnd, y + lineHeight - 1.5f);
  }
}

// The place found by the last Draw; a later caret move shows here only after the next one.
RectF uiEditField::CaretRect() const { return caretRect_; }

}  // namespace Velmar
