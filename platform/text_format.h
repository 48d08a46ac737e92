#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

struct _PangoContext;
struct _PangoLayout;
struct _PangoFontDescription;

namespace Velmar {

// Where a laid-out text sits in its layout box, in canvas units: left and top
// of the text relative to the box, the text's size, and the box width used.
struct TextMetrics {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  float layoutWidth = 0;
};

enum class TextAlignment { kLeading, kTrailing, kCenter };
enum class ParagraphAlignment { kNear, kFar, kCenter };

// A font with paragraph settings (wrapping, ellipsis trimming, horizontal and
// vertical alignment in the layout box) and the layouts of the texts it laid
// out last (up to kKeptLayouts, all dropped when a setting changes), so that
// measuring and then drawing a text, or drawing the same labels frame after
// frame, lays each out once. Used on the thread that made it.
class TextFormat {
 public:
  static constexpr size_t kKeptLayouts = 2048;

  // Returns a format of the family at size canvas units, weight 700 when bold
  // else 400, italic or upright; new formats wrap nothing and align leading
  // and near. The program's font names map to installed fonts ("Consolas" to
  // DejaVu Sans Mono, "Arial Narrow" to Liberation Sans Narrow) and Chinese
  // falls back to Noto Sans CJK. Null when the size is not a positive number
  // or the thread's text context cannot be made.
  static std::unique_ptr<TextFormat> Create(std::u16string_view family, float size, bool bold, bool italic);

  ~TextFormat();
  TextFormat(const TextFormat&) = delete;
  TextFormat& operator=(const TextFormat&) = delete;

  // Wrapping on breaks lines at word boundaries, inside words when a word
  // does not fit. Ellipsis trimming keeps each line whole and cuts it at the
  // box width with a trailing ellipsis; it is meant for unwrapped formats.
  void SetWordWrapping(bool wrap);
  void SetEllipsisTrimming(bool on);
  void SetTextAlignment(TextAlignment alignment);
  void SetParagraphAlignment(ParagraphAlignment alignment);
  bool WordWrapping() const { return wrap_; }
  bool EllipsisTrimming() const { return ellipsis_; }
  TextAlignment GetTextAlignment() const { return align_; }
  ParagraphAlignment GetParagraphAlignment() const { return paragraph_; }

  // Returns the metrics of utf8 laid out in a box of maxWidth x maxHeight;
  // all zero for text that is not valid UTF-8.
  TextMetrics Measure(std::string_view utf8, float maxWidth, float maxHeight);

  // Lays the text out for a box and returns the layout with the offset of its
  // origin from the box's top-left; null for text that is not valid UTF-8.
  // For the drawing backend.
  _PangoLayout* LayoutFor(std::string_view utf8, float maxWidth, float maxHeight, float& dx, float& dy);

 private:
  struct KeptLayout {
    _PangoLayout* layout = nullptr;  // owned
    float dx = 0;
    float dy = 0;
    TextMetrics metrics;
  };
  using LayoutKey = std::tuple<std::string, float, float>;

  TextFormat() = default;
  void Invalidate();
  void DropKeptLayouts();
  // Lays the text out for the box in a layout of its own; false when it
  // cannot be made.
  bool NewLayout(std::string_view utf8, float maxWidth, float maxHeight, KeptLayout& out);

  _PangoContext* context_ = nullptr;  // not owned
  _PangoLayout* layout_ = nullptr;    // the last one laid out; owned by kept_
  std::map<LayoutKey, KeptLayout> kept_;
  _PangoFontDescription* font_ = nullptr;
  bool wrap_ = false;
  bool ellipsis_ = false;
  TextAlignment align_ = TextAlignment::kLeading;
  ParagraphAlignment paragraph_ = ParagraphAlignment::kNear;

  // The last layout, reused while text and box stay the same.
  bool laidOut_ = false;
  std::string text_;
  float boxWidth_ = 0;
  float boxHeight_ = 0;
  float dx_ = 0;
  float dy_ = 0;
  TextMetrics metrics_;
};

}  // namespace Velmar
