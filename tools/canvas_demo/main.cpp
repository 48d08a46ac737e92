// A small form of the UI toolkit in a host window: a single-line and a
// multi-line text field, a list of rows and a view that follows drags. Every
// callback is printed as one JSON line. Without a window it draws the same
// form into a PNG file.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/arg_parser.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "platform/host_window.h"
#include "platform/pixel_bitmap.h"
#include "platform/synthetic_input.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/edit_view.h"
#include "ui/edit_view_ex.h"
#include "ui/root.h"
#include "ui/root_window.h"
#include "ui/view_paint.h"

namespace Velmar {
namespace {

// Printed through the ArgParser that main sets up. The exit statuses it promises are produced
// elsewhere: 1 by RunWindow when no window opens, 2 by CheckScreenshot when the pictures differ,
// so a change there has to be repeated in this text.
constexpr const char kHelp[] =
    R"(usage: canvas_demo [--frames N] [--capture out.png] [--check-screenshot] [--png out.png]

Shows a form with a single-line and a multi-line text field, a list and a
draggable view; prints every callback as a JSON line on standard output.
  (no options)         in a window, until the window is closed
  --frames N           in a window, for N turns of the event loop (10 ms
                       each), then closes the window through its event queue
  --capture out.png    with --frames: saves what the window presented last
  --check-screenshot   with --frames: compares the window's last picture with
                       the form drawn without a window (exit status 2 when
                       they differ)
  --png out.png        without a window: draws the form into a PNG file

A window needs a display (under Xvfb when there is no desktop); without one
the demo stops at once with exit status 1.
)";

// Size of both the window and the headless image. The two must stay equal, because CountDiffering
// treats pictures of different size as wholly different.
constexpr int kWidth = 640;
constexpr int kHeight = 420;
const Color kBackground(236, 239, 243);
const Color kPanel(255, 255, 255);
const Color kInk(30, 34, 40);
const Color kLine(190, 196, 204);
const Color kAccent(60, 120, 200);

// The flush after each line lets a program reading through a pipe see an event when it happens,
// not when the stdio buffer fills.
void Print(const nlohmann::json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

void PrintPoint(const std::string& view, const char* event, float x, float y) {
  Print({{"view", view}, {"event", event}, {"x", x}, {"y", y}});
}

// Takes r in root coordinates and turns it into a left anchor, a top anchor and a fixed size: {20,
// 44, 300, 80} becomes offsets 20 and 44 with a size of 280 by 36. Returning V* rather than
// uiView* lets callers go on to set members of the concrete type. The anchors take effect in the
// Layout call at the end of BuildForm.
template <class V = uiView>
V* Place(uiRoot& root, V* view, RectF r) {
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, r.left});
  view->SetLeftAnchor(a);
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, r.top});
  view->SetTopAnchor(a);
  view->SetSize(r.right - r.left, r.bottom - r.top, 0);
  root.AddView(view);
  return view;
}

void Label(uiRoot& root, RectF r, std::u16string text) {
  auto* v = Place(root, new uiView(), r);
  // The text is captured by value, since the callback runs at each draw, long after Label has
  // returned.
  v->OnDraw = [text](uiView* self, Canvas* c) {
    c->SetFont(u"Consolas", 15, false, true);
    c->SetTextColor(kInk);
    DrawAlignedText(c, text, self->frame, 0, 2, false);
  };
}

// Hooks the inner edit view, not the uiEditViewEx around it. Each handler holds its own copy of
// the name, which becomes the "view" value of its JSON lines.
void WatchField(uiEditViewEx* box, const std::string& name) {
  uiEditView* edit = box->editView();
  edit->OnBeginEdit = [name](uiEditView*) { Print({{"view", name}, {"event", "begin"}}); };
  edit->OnEndEdit = [name](uiEditView*) { Print({{"view", name}, {"event", "end"}}); };
  edit->OnEnter = [name](uiEditView*) { Print({{"view", name}, {"event", "enter"}}); };
  edit->OnKillFocus = [name](uiEditView*) { Print({{"view", name}, {"event", "killfocus"}}); };
  // Reports the whole content of the field at the time of the event, not the change, converted
  // from UTF-16 because the JSON strings are narrow.
  edit->OnTextChanged = [name](uiEditView* e) {
    Print({{"view", name}, {"event", "text"}, {"text", ToNarrow(e->text)}});
  };
}

void AddFields(uiRoot& root) {
  Label(root, {20, 16, 300, 40}, u"Name 名称");
  auto* single = Place(root, new uiEditViewEx(), {20, 44, 300, 80});
  single->placeholder = "type here 在此输入";
  WatchField(single, "single");
  Label(root, {20, 96, 300, 120}, u"Notes");
  auto* multi = Place(root, new uiEditViewEx(), {20, 124, 300, 240});
  // Set before SetText, so the text with its line break goes into a field that is already
  // multi-line. WatchField comes last, so its text handler is not yet in place while SetText runs.
  multi->editView()->multiLine = true;
  multi->SetText("two lines\r\nof notes");
  WatchField(multi, "multi");
}

void AddList(uiRoot& root) {
  Label(root, {340, 16, 620, 40}, u"Harbours 港口");
  const char16_t* rows[] = {u"Shanghai 上海", u"Ningbo 宁波", u"Qingdao 青岛", u"Dalian 大连", u"Xiamen 厦门"};
  for (int i = 0; i < 5; ++i) {
    // Rows are 36 high and touch without a gap: row 0 spans 44 to 80, row 4 spans 188 to 224.
    const float top = 44 + 36.0f * float(i);
    auto* row = Place(root, new uiView(), {340, top, 620, top + 36});
    const std::u16string text = rows[i];
    row->OnDraw = [text](uiView* self, Canvas* c) {
      // The pressed state is asked for at every draw, so the row's fill follows it without any
      // state kept here.
      DrawViewFrame(c, self, self->ShowsPressed() ? Color(210, 226, 246) : kPanel, kLine, 0.2f);
      c->SetFont(u"Consolas", 15, false, false);
      c->SetTextColor(kInk);
      // A copy of the frame, so the text can be inset by 10 without moving the row itself.
      RectF inner = self->frame;
      inner.left += 10;
      DrawAlignedText(c, text, inner, 0, 2, false);
    };
    const std::string name = "row" + std::to_string(i);
    row->OnClick = [name](uiView*, float x, float y) { PrintPoint(name, "click", x, y); };
    row->OnDoubleClick = [name](uiView*, float x, float y) { PrintPoint(name, "doubleclick", x, y); };
    row->OnLongPress = [name](uiView*, float x, float y) { PrintPoint(name, "longpress", x, y); };
  }
}

// Does not go through Place: the size and the starting point are handed to MakeDraggable, after
// the view has been added to the root. The drag handler prints the frame's corner as it stands
// when the callback runs, with the phase as a plain number.
void AddDraggable(uiRoot& root) {
  auto* handle = new uiView();
  handle->OnDraw = [](uiView* self, Canvas* c) {
    DrawViewFrame(c, self, kAccent, Color(20, 60, 120), 0.4f);
    c->SetFont(u"Consolas", 14, false, true);
    c->SetTextColor(Color(255, 255, 255));
    DrawAlignedText(c, u"drag me", self->frame, 1, 2, false);
  };
  handle->OnDrag = [](uiView* self, unsigned phase, const uiDragData&) {
    Print({{"view", "handle"},
           {"event", "drag"},
           {"phase", phase},
           {"left", self->frame.left},
           {"top", self->frame.top}});
  };
  root.AddView(handle);
  uiView::MakeDraggable(handle, 140, 60, PointF{360, 300}, 0);
}

// Used by both RunWindow and DrawHeadless, which is what makes the screenshot check meaningful: a
// view added for one path only would count as a difference. Layout runs once, after all views are
// in the root.
void BuildForm(uiRoot& root) {
  AddFields(root);
  AddList(root);
  AddDraggable(root);
  root.Layout();
}

// The form as the window shows it before any input.
bool DrawHeadless(Image& image) {
  uiRoot root;
  // Must precede BuildForm, whose Layout call resolves the views' anchors against the root group.
  root.rootGroup().frame = RectF{0, 0, kWidth, kHeight};
  BuildForm(root);
  Canvas canvas;
  // The order of the two tests matters, as the canvas can only begin on an image that has been
  // created.
  if (!image.Create(kWidth, kHeight) || !canvas.BeginImage(image)) return false;
  canvas.BeginDraw();
  // The same colour that RunWindow gives the window as its background; otherwise every uncovered
  // pixel would differ in the screenshot check.
  canvas.Clear(kBackground);
  root.Draw(&canvas);
  canvas.EndDraw();
  return true;
}

int DrawToPng(const std::string& path) {
  Image image;
  if (!DrawHeadless(image)) {
    std::fprintf(stderr, "canvas_demo: cannot make the image\n");
    return 1;
  }
  if (!image.bitmap->WritePng(path)) {
    std::fprintf(stderr, "canvas_demo: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

// Counts the pixels whose channels differ by more than a little (fonts are
// drawn by the same code, so only rounding may differ).
int64_t CountDiffering(PixelBitmap& a, PixelBitmap& b) {
  // A size mismatch yields one more than the pixel count of a, for example 268801 for a 640 by 420
  // picture, so it is never zero and cannot be mistaken for a count of differing pixels.
  if (a.Width() != b.Width() || a.Height() != b.Height()) return int64_t(a.Width()) * a.Height() + 1;
  a.BeginAccess();
  b.BeginAccess();
  int64_t differing = 0;
  for (int y = 0; y < a.Height(); ++y) {
    // Each bitmap is stepped by its own stride, as their rows may be padded differently.
    const uint8_t* p = a.Data() + size_t(y) * a.Stride();
    const uint8_t* q = b.Data() + size_t(y) * b.Stride();
    for (int x = 0; x < a.Width() * 4; x += 4) {
      // Compares the first three of a pixel's four bytes and ignores the fourth. A difference of 8
      // still passes, 9 counts; the break keeps a pixel from being counted more than once.
      for (int k = 0; k < 3; ++k) {
        if (std::abs(int(p[x + k]) - int(q[x + k])) > 8) {
          ++differing;
          break;
        }
      }
    }
  }
  a.EndAccess();
  b.EndAccess();
  return differing;
}

// The returned value becomes the exit status: 0 for a match, 2 for a difference, 1 when the
// reference picture cannot be drawn.
int CheckScreenshot(PixelBitmap& shot) {
  Image image;
  if (!DrawHeadless(image)) return 1;
  const int64_t differing = CountDiffering(shot, *image.bitmap);
  Print({{"event", "screenshot"}, {"differing", differing}, {"matches", differing == 0}});
  return differing == 0 ? 0 : 2;
}

int RunWindow(int64_t frames, const std::string& capture, bool check) {
  std::unique_ptr<uiRootWindow> window = uiRootWindow::Open(ToNarrow(Str::kProductName), kWidth, kHeight);
  if (!window) {
    std::fprintf(stderr, "canvas_demo: no window (is there a display?)\n");
    return 1;
  }
  window->background = kBackground;
  BuildForm(window->root());
  window->onUnhandledKey = [](uint32_t key) { Print({{"event", "key"}, {"key", key}}); };
  // A negative count runs until PumpOnce returns false. A count of 0 skips the loop and goes
  // straight to the capture and the close.
  for (int64_t frame = 0; frames < 0 || frame < frames; ++frame) {
    if (!window->PumpOnce(10)) break;
  }
  int status = 0;
  if (frames >= 0) {
    // Taken before the close is queued, while the window still has a presented picture.
    std::shared_ptr<PixelBitmap> shot = window->window().CapturePresented();
    if (!capture.empty() && (!shot || !shot->WritePng(capture))) {
      std::fprintf(stderr, "canvas_demo: cannot capture the window\n");
      return 1;
    }
    if (check) status = shot ? CheckScreenshot(*shot) : 1;
    // Ends the way a user's close does: through the window's event queue.
    SyntheticInput::Close(window->window());
    // Pumps until PumpOnce reports the end, so the queued close is handled before the "closed"
    // line is printed.
    while (window->PumpOnce(10)) {
    }
  }
  Print({{"event", "closed"}});
  return status;
}

}  // namespace
}  // namespace Velmar

int main(int argc, char** argv) {
  // Means no limit. The parser accepts only 0 and above, so a negative count arises only when
  // --frames is absent.
  int64_t frames = -1;
  std::string capture, png;
  bool check = false;
  Velmar::ArgParser args("canvas_demo", Velmar::kHelp);
  args.AddInteger("--frames", &frames, 0, INT32_MAX);
  args.AddText("--capture", &capture);
  args.AddFlag("--check-screenshot", &check);
  args.AddText("--png", &png);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  // --png takes precedence: no window is opened and the window options have no effect.
  if (!png.empty()) return Velmar::DrawToPng(png);
  return Velmar::RunWindow(frames, capture, check);
}
