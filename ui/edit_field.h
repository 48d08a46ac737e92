#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "s52/color.h"

namespace Velmar {

class Canvas;
class uiEditHost;
class uiEditView;
class uiRoot;

// The text field laid over an edit view while the user types into it: one
// per root, drawn by the host window after the root's tree, in window pixels.
// It keeps the text with caret, selection and the input method's composition,
// scrolls (a single line sideways, several lines up and down), wraps several
// lines at the field's width, and knows read-only, digits-only and password
// fields and a limit in UTF-16 units. Its text flows back into the attached
// view (uiEditView) on every change. UI thread only.
class uiEditField : public std::enable_shared_from_this<uiEditField> {
 public:
  uiEditField(uiRoot* root, bool multiLine);
  ~uiEditField();
  uiEditField(const uiEditField&) = delete;
  uiEditField& operator=(const uiEditField&) = delete;

  bool multiLine() const { return multiLine_; }
  uiRoot* root() const { return root_; }

  // Options, set by the view that begins editing.
  bool readOnly = false;
  bool digitsOnly = false;
  bool password = false;
  bool rightAligned = false;
  bool verticalScrollBar = false;
  int32_t limitUnits = 0;  // 0: no limit of our own
  Color background{255, 255, 255, 255};
  Color textColor{0, 0, 0, 255};
  void SetFont(std::u16string_view family, int32_t heightPx);
  int32_t fontHeightPx() const { return fontHeightPx_; }
  const std::u16string& fontFamily() const { return fontFamily_; }

  // Where it lies, window pixels.
  RectF rect;
  bool visible() const { return visible_; }
  void Show();
  // Hides the field, drops the composition and ends text input.
  void Hide();

  // The view it edits, or null; Attach keeps a token to learn of its end.
  uiEditView* view() const { return view_; }
  void Attach(uiEditView* view);
  void Detach();
  // The attached view still exists and sits in a pack whose root has a host.
  bool ViewAlive() const;

  const std::u16string& text() const { return text_; }
  // Replaces the whole text (caret at the start, nothing selected) and
  // reports the change; the limit does not apply.
  void SetText(std::u16string text);
  // Selects [start, end) in UTF-16 units; end -1 is the end of the text.
  void SetSelection(int32_t start, int32_t end);
  int32_t selectionStart() const { return std::min(anchor_, caret_); }
  int32_t selectionEnd() const { return std::max(anchor_, caret_); }
  int32_t caret() const { return caret_; }
  const std::u16string& composition() const { return composition_; }
  // Scrolling takes effect at the next paint, which knows the text's extent.
  void ScrollCaretIntoView() { scrollToCaret_ = true; }
  void ScrollToEnd() { scrollToEnd_ = true; }

  // A key press by virtual-key number (Enter is the view's business, see
  // uiEditView); true when the field used it.
  bool OnKey(uint32_t virtualKey, bool ctrl, bool shift);
  // Committed text from the keyboard or the input method.
  void OnText(std::string_view utf8);
  // The input method's composition so far; empty ends it.
  void OnComposition(std::string_view utf8, int32_t caretUnits);
  // A press and a drag of the left button inside the field (window pixels).
  void OnPress(float x, float y, bool shift);
  void OnDragTo(float x, float y);
  void OnRelease() { selecting_ = false; }
  bool selecting() const { return selecting_; }
  bool Contains(float x, float y) const;

  // Runs the field's reactions to the end of editing: a lost focus (the
  // view's OnKillFocus, then OnEndEdit) and Enter (see uiEditView).
  void KillFocus();
  void OnEnterKey();

  void Draw(Canvas* canvas);
  // The caret as last drawn, window pixels.
  RectF CaretRect() const;

 private:
  // One drawn character: its units in the text (or in the composition) and
  // its width in pixels.
  struct Cell {
    int32_t index = 0;  // in the text; the composition's cells take the caret's index
    int32_t units = 1;
    std::u16string shown;
    float width = 0;
    bool composing = false;
    bool lineBreak = false;
  };
  struct Line {
    size_t firstCell = 0;
    size_t endCell = 0;
    int32_t startIndex = 0;  // text units
    int32_t endIndex = 0;
    float width = 0;
  };

  void ReplaceSelection(const std::u16string& insert);
  void TextChanged();
  void Invalidate();
  void MoveCaret(int32_t to, bool extend);
  int32_t PreviousStop(int32_t index) const;
  int32_t NextStop(int32_t index) const;
  bool OnEditKey(uint32_t virtualKey);
  bool OnMoveKey(uint32_t virtualKey, bool ctrl, bool shift);
  bool OnControlKey(uint32_t virtualKey);
  void CopySelection();
  std::u16string Filter(std::u16string typed) const;
  void UpdateTextInput();

  float CellWidth(Canvas* canvas, const std::u16string& shown);
  void BuildCells(Canvas* canvas);
  void BuildLines();
  // Lays the text out again when it changed; without a canvas, characters
  // never measured get an estimate until the next paint.
  void Relayout(Canvas* canvas);
  void ApplyScroll();
  size_t LineOf(int32_t index) const;
  float XOf(const Line& line, int32_t index) const;
  float LineHeightOrEstimate() const;
  int32_t IndexAt(float x, float y) const;
  float LineLeft(const Line& line) const;
  void DrawLine(Canvas* canvas, const Line& line, float y);

  uiRoot* root_;
  bool multiLine_;
  bool visible_ = false;
  uiEditView* view_ = nullptr;
  std::shared_ptr<bool> viewAlive_;
  std::u16string fontFamily_ = u"Consolas";
  int32_t fontHeightPx_ = 19;
  std::u16string text_;
  int32_t anchor_ = 0;
  int32_t caret_ = 0;
  std::u16string composition_;
  int32_t compositionCaret_ = 0;
  bool selecting_ = false;
  bool scrollToCaret_ = false;
  bool scrollToEnd_ = false;
  bool layoutDirty_ = true;

  // Layout of the last paint.
  std::unordered_map<std::u16string, float> widths_;
  float lineHeight_ = 0;
  std::vector<Cell> cells_;
  std::vector<Line> lines_;
  float scrollX_ = 0;
  size_t firstLine_ = 0;
  RectF caretRect_;
};

}  // namespace Velmar
