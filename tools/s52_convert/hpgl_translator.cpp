/*
 * Turns one drawing's semicolon-separated plotter instructions into a list of strokes, and reads
 * the letter-to-colour map that goes with it. Translate hands the text to a Translation, which
 * keeps the plotter's state (colour, width, fill alpha, current point) and gathers path text in
 * one PathBuilder for the open stroke and a second for the polygon being recorded. The open stroke
 * grows while its pen or brush text stays the same; it goes to the output when that text changes,
 * when a fill or symbol call must follow it, or at the end. The first failing instruction stops
 * the run and empties the output.
 */
#include "tools/s52_convert/hpgl_translator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/rounding.h"

namespace Velmar {

namespace {

constexpr int kMinCoord = INT16_MIN;
constexpr int kMaxCoord = INT16_MAX;
// A pen width unit is 0.2 mm, that is 20 symbol units; a dot is a disc of the
// pen's width.
constexpr int kPenUnitSymbolUnits = 20;
// Arcs are cut into pieces of at most this sweep, so that no piece is ambiguous
// between its smaller and larger arc.
constexpr double kMaxArcPieceDeg = 90.0;

struct Pt {
  int x = 0;
  int y = 0;
  friend bool operator==(const Pt&, const Pt&) = default;
};

std::string PointText(Pt p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Reads a comma-separated list of decimal integers; false on anything else.
bool ParseIntegers(std::string_view text, std::vector<int>& out) {
  out.clear();
  text = Trim(text);
  // No text is a valid empty list, because PD, PU and PM without operands have meanings of their
  // own.
  if (text.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    std::string_view piece =
        Trim(text.substr(start, comma == std::string_view::npos ? text.size() - start : comma - start));
    bool negative = false;
    if (!piece.empty() && (piece.front() == '-' || piece.front() == '+')) {
      negative = piece.front() == '-';
      piece.remove_prefix(1);
    }
    // Nine digits at most keep the value below 1,000,000,000, so it cannot overflow an int. An
    // empty piece, as in "10,,20" or after a trailing comma, fails here too.
    if (piece.empty() || piece.size() > 9) return false;
    int value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    out.push_back(negative ? -value : value);
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// Accumulates the path-language text of one path: figures of lines and arcs,
// ellipses and closings. Consecutive line points go into one L command.
class PathBuilder {
 public:
  bool Empty() const { return pieces_.empty() && pending_.empty(); }

  // True when a figure is open and its pen stands at p.
  bool OpenAt(Pt p) const { return figureOpen_ && last_ == p; }

  void MoveTo(Pt p) {
    FlushLines();
    pieces_.push_back("M" + PointText(p));
    figureOpen_ = true;
    last_ = p;
  }
  // Only queues the point; FlushLines writes the run later, so a move to 0,0 and lines to 10,0 and
  // 10,10 become "M0,0;L10,0,10,10".
  void LineTo(Pt p) {
    pending_.push_back(p);
    last_ = p;
  }
  void ArcTo(Pt end, int radius, bool counterClockwise) {
    FlushLines();
    pieces_.push_back("A" + PointText(end) + "," + std::to_string(radius) + ",0," + (counterClockwise ? "1" : "0"));
    last_ = end;
  }
  // An ellipse is a figure of its own, so figureOpen_ is cleared and a line after it has to begin
  // with a new M.
  void Ellipse(Pt topLeft, Pt bottomRight) {
    FlushLines();
    pieces_.push_back("E" + PointText(topLeft) + "," + PointText(bottomRight));
    figureOpen_ = false;
  }
  void Close() {
    FlushLines();
    pieces_.push_back("Z");
    figureOpen_ = false;
  }
  // Appends the text of a finished path whose figures are all closed.
  void AppendClosed(const std::string& text) {
    FlushLines();
    if (!text.empty()) pieces_.push_back(text);
    figureOpen_ = false;
  }
  std::string Take() {
    FlushLines();
    std::string text;
    for (size_t i = 0; i < pieces_.size(); ++i) {
      if (i > 0) text += ';';
      text += pieces_[i];
    }
    pieces_.clear();
    figureOpen_ = false;
    return text;
  }

 private:
  void FlushLines() {
    if (pending_.empty()) return;
    std::string piece = "L";
    for (size_t i = 0; i < pending_.size(); ++i) {
      if (i > 0) piece += ',';
      piece += PointText(pending_[i]);
    }
    pieces_.push_back(std::move(piece));
    pending_.clear();
  }

  std::vector<std::string> pieces_;
  // Line points not yet written to pieces_. Every other command flushes them first, which keeps
  // the pieces in drawing order.
  std::vector<Pt> pending_;
  bool figureOpen_ = false;
  Pt last_;
};

// Good for one Run, since the drawing state is not reset. It holds references to the colour map
// and the output, so both must outlive it.
class Translation {
 public:
  Translation(const ColourRefs& refs, std::vector<DrawingStroke>& out) : refs_(refs), out_(out) {}

  // Blank pieces between semicolons are not counted, so in "SPA;;PD" the PD is instruction 2 in a
  // message.
  bool Run(std::string_view hpgl, std::string& error) {
    size_t start = 0;
    int index = 0;
    while (start <= hpgl.size()) {
      const size_t semi = hpgl.find(';', start);
      const std::string_view token =
          Trim(hpgl.substr(start, semi == std::string_view::npos ? hpgl.size() - start : semi - start));
      if (!token.empty()) {
        ++index;
        if (!Instruction(token)) {
          error = "instruction " + std::to_string(index) + " \"" + std::string(token.substr(0, 40)) + "\": " + error_;
          return false;
        }
      }
      if (semi == std::string_view::npos) break;
      start = semi + 1;
    }
    if (inPolygon_) {
      error = "a polygon is not ended (PM2 missing)";
      return false;
    }
    // The last stroke is still open when the text ends and would be lost without this.
    CloseStroke();
    return true;
  }

 private:
  // Pen strokes hold lines, arcs, circles and polygon outlines; brush strokes hold dots. Area
  // fills bypass this state, as FP pushes its stroke straight to the output.
  enum class Kind { kNone, kPen, kBrush };

  bool Fail(std::string what) {
    error_ = std::move(what);
    return false;
  }

  // Every new value of pos_ passes this check before it is stored, so arithmetic on the current
  // point fits an int.
  bool CheckPoint(int x, int y) {
    if (x < kMinCoord || x > kMaxCoord || y < kMinCoord || y > kMaxCoord) {
      return Fail("coordinate beyond the signed 16-bit range");
    }
    return true;
  }

  bool NeedColour() {
    if (colour_.empty()) return Fail("drawing before a pen colour is selected (SP)");
    return true;
  }

  // Also serves as the stroke's key: a new colour or width changes the text, which makes UseStroke
  // begin a new stroke at the next drawing instruction. Width 2 in CHBLK gives "255,CHBLK,2,0,0".
  std::string PenText() const {
    return "255," + colour_ + "," + std::to_string(width_) + ",0,0";  // round cap and join
  }

  void CloseStroke() {
    if (kind_ != Kind::kNone && !builder_.Empty()) {
      DrawingStroke s;
      (kind_ == Kind::kPen ? s.pen : s.brush) = key_;
      s.path = builder_.Take();
      out_.push_back(std::move(s));
    }
    builder_ = PathBuilder();
    kind_ = Kind::kNone;
    key_.clear();
  }

  // Makes the open stroke one of this kind and key, closing another.
  void UseStroke(Kind kind, const std::string& key) {
    if (kind_ == kind && key_ == key) return;
    CloseStroke();
    kind_ = kind;
    key_ = key;
  }

  // Ensures the open pen path has a figure standing at the current point.
  void PenAtCurrent() {
    UseStroke(Kind::kPen, PenText());
    if (!builder_.OpenAt(pos_)) builder_.MoveTo(pos_);
  }

  // Checking two opposite corners covers the whole box.
  bool Circle(Pt centre, int radius, Pt& topLeft, Pt& bottomRight) {
    if (radius <= 0) return Fail("the radius must be above 0");
    if (!CheckPoint(centre.x - radius, centre.y - radius) || !CheckPoint(centre.x + radius, centre.y + radius)) {
      return false;
    }
    topLeft = {centre.x - radius, centre.y - radius};
    bottomRight = {centre.x + radius, centre.y + radius};
    return true;
  }

  // Ends the polygon outline being recorded, closing it when it has segments.
  void EndOutline() {
    // With no segments drawn there is nothing to close, so no stray Z is written. PU sets pos_
    // before it calls this, because pos_ becomes the start of the next outline.
    if (outlineSegments_ > 0) polygon_.Close();
    outlineSegments_ = 0;
    outlineStart_ = pos_;
  }

  // Call before adding a segment. The M is written with an outline's first segment, so moves
  // without lines leave no empty figures.
  void OutlineBegin() {
    if (outlineSegments_ == 0) polygon_.MoveTo(outlineStart_);
    ++outlineSegments_;
  }

  // The current point fixes the radius and start angle, and ends up at the arc's end. From 100,0
  // round 0,0 with a sweep of 90, the angle goes from 0 to -90 degrees and the end is 0,-100,
  // above the centre. The optional chord is accepted but not used.
  bool Arc(const std::vector<int>& v) {
    if (v.size() != 3 && v.size() != 4) return Fail("AA takes a centre, a sweep and an optional chord");
    const Pt centre{v[0], v[1]};
    if (!CheckPoint(centre.x, centre.y)) return false;
    const double sweepDeg = v[2];
    const double dx = pos_.x - centre.x;
    const double dy = pos_.y - centre.y;
    const double radius = std::hypot(dx, dy);
    if (radius < 0.5 || sweepDeg == 0) return true;  // draws nothing
    if (std::abs(sweepDeg) > 360) return Fail("the sweep lies beyond a full circle");
    const int r = RoundHalfAwayI32(radius);
    // Points within range can still lie on too large a circle: a centre at x -32768 and a point at
    // x 32767 on the same height give 65535.
    if (r > kMaxCoord) return Fail("the radius is beyond the signed 16-bit range");
    // y runs downwards, so a sweep counter-clockwise as seen lowers the angle.
    const double startRad = std::atan2(dy, dx);
    // A sweep of 100 degrees gives 2 pieces of 50, a full circle 4 of 90.
    const int pieces = static_cast<int>(std::ceil(std::abs(sweepDeg) / kMaxArcPieceDeg));
    const bool ccw = sweepDeg > 0;
    if (inPolygon_)
      OutlineBegin();
    else
      PenAtCurrent();
    for (int i = 1; i <= pieces; ++i) {
      // Each end is worked out from the start angle and the unrounded radius, so rounding does not
      // add up from piece to piece.
      const double a = startRad - sweepDeg * std::numbers::pi / 180.0 * i / pieces;
      const Pt end{RoundHalfAwayI32(centre.x + radius * std::cos(a)),
                   RoundHalfAwayI32(centre.y + radius * std::sin(a))};
      if (!CheckPoint(end.x, end.y)) return false;
      (inPolygon_ ? polygon_ : builder_).ArcTo(end, r, ccw);
      pos_ = end;
    }
    return true;
  }

  bool Instruction(std::string_view token) {
    if (token.size() < 2) return Fail("not an instruction");
    const std::string op{static_cast<char>(std::toupper(static_cast<unsigned char>(token[0]))),
                         static_cast<char>(std::toupper(static_cast<unsigned char>(token[1])))};
    const std::string_view rest = token.substr(2);

    // SP and SC are handled before ParseIntegers because their operands are a letter and a name,
    // not numbers.
    if (op == "SP") {
      const std::string_view letter = Trim(rest);
      if (letter.size() != 1) return Fail("SP takes one pen letter");
      const auto it = refs_.find(letter[0]);
      if (it == refs_.end()) return Fail(std::string("pen letter '") + letter[0] + "' has no colour reference");
      // The open stroke is left alone: selecting the same colour again keeps adding to it.
      colour_ = it->second;
      return true;
    }
    if (op == "SC") {
      // Only the text up to the first comma is the name; the rest is dropped.
      std::string_view name = Trim(rest.substr(0, rest.find(',')));
      if (name.empty()) return Fail("SC takes a symbol name");
      CloseStroke();
      DrawingStroke call;
      call.isCall = true;
      call.callX = pos_.x;
      call.callY = pos_.y;
      call.symbolName = std::string(name);
      out_.push_back(std::move(call));
      return true;
    }

    std::vector<int> v;
    if (!ParseIntegers(rest, v)) return Fail("operands must be integers separated by ','");

    if (op == "SW") {
      if (v.size() != 1 || v[0] < 1 || v[0] > 255) return Fail("SW takes a width of 1 to 255");
      width_ = v[0];
      return true;
    }
    if (op == "ST") {
      if (v.size() != 1 || v[0] < 0 || v[0] > 4) return Fail("ST takes a transparency level of 0 to 4");
      fillAlpha_ = HpglTranslator::kFillAlpha[v[0]];
      return true;
    }
    if (op == "PU") {
      if (v.size() % 2 != 0) return Fail("PU takes pairs of coordinates");
      // A bare PU changes nothing, so inside a polygon the outline simply goes on.
      if (v.empty()) return true;
      if (!CheckPoint(v[v.size() - 2], v.back())) return false;
      pos_ = {v[v.size() - 2], v.back()};
      if (inPolygon_) EndOutline();
      return true;
    }
    if (op == "PD") {
      if (v.size() % 2 != 0) return Fail("PD takes pairs of coordinates");
      for (size_t i = 0; i < v.size(); i += 2) {
        if (!CheckPoint(v[i], v[i + 1])) return false;
      }
      // No colour is needed while recording, as FP or EP supplies it later. A bare PD adds nothing
      // here.
      if (inPolygon_) {
        for (size_t i = 0; i < v.size(); i += 2) {
          OutlineBegin();
          pos_ = {v[i], v[i + 1]};
          polygon_.LineTo(pos_);
        }
        return true;
      }
      if (!NeedColour()) return false;
      if (v.empty()) {
        // The pen touches the paper where it stands: a dot of its width.
        const int r = std::max(1, width_ * kPenUnitSymbolUnits / 2);
        Pt tl, br;
        if (!Circle(pos_, r, tl, br)) return false;
        UseStroke(Kind::kBrush, "255," + colour_);
        builder_.Ellipse(tl, br);
        return true;
      }
      PenAtCurrent();
      for (size_t i = 0; i < v.size(); i += 2) {
        pos_ = {v[i], v[i + 1]};
        builder_.LineTo(pos_);
      }
      return true;
    }
    if (op == "CI") {
      if (v.size() != 1 && v.size() != 2) return Fail("CI takes a radius and an optional chord");
      Pt tl, br;
      if (!Circle(pos_, v[0], tl, br)) return false;
      if (inPolygon_) {
        // The circle is a closed figure, so an outline in progress is closed first; the next one
        // starts at the circle's centre.
        EndOutline();
        polygon_.Ellipse(tl, br);
        return true;
      }
      if (!NeedColour()) return false;
      UseStroke(Kind::kPen, PenText());
      builder_.Ellipse(tl, br);
      return true;
    }
    if (op == "AA") {
      if (!inPolygon_ && !NeedColour()) return false;
      return Arc(v);
    }
    if (op == "PM") {
      const int mode = v.empty() ? 0 : v[0];
      if (v.size() > 1 || mode < 0 || mode > 2) return Fail("PM takes a mode of 0, 1 or 2");
      if (mode == 0) {
        if (inPolygon_) return Fail("PM0 inside a polygon");
        inPolygon_ = true;
        polygon_ = PathBuilder();
        outlineSegments_ = 0;
        outlineStart_ = pos_;
        return true;
      }
      if (!inPolygon_) return Fail("PM" + std::to_string(mode) + " outside a polygon");
      EndOutline();
      if (mode == 2) {
        inPolygon_ = false;
        // Kept until the next PM2, so FP followed by EP fills and outlines the same polygon. Its
        // figures are all closed, which AppendClosed relies on.
        lastPolygon_ = polygon_.Take();
      }
      return true;
    }
    if (op == "FP" || op == "EP") {
      if (!v.empty()) return Fail(op + " takes no operands");
      if (inPolygon_) return Fail(op + " inside a polygon (PM2 missing)");
      if (lastPolygon_.empty()) return true;  // nothing recorded: nothing to draw
      if (!NeedColour()) return false;
      if (op == "FP") {
        // Closing the open stroke first keeps the output in the order of the instructions.
        CloseStroke();
        DrawingStroke fill;
        fill.brush = std::to_string(fillAlpha_) + "," + colour_;
        fill.path = lastPolygon_;
        out_.push_back(std::move(fill));
      } else {
        UseStroke(Kind::kPen, PenText());
        builder_.AppendClosed(lastPolygon_);
      }
      return true;
    }
    return Fail("unknown instruction " + op);
  }

  const ColourRefs& refs_;
  std::vector<DrawingStroke>& out_;
  std::string error_;

  std::string colour_;
  int width_ = 1;
  int fillAlpha_ = 255;
  Pt pos_;

  Kind kind_ = Kind::kNone;
  std::string key_;  // pen or brush text of the open stroke
  PathBuilder builder_;

  bool inPolygon_ = false;
  PathBuilder polygon_;
  // 0 means that the current outline's M is not written yet; outlineStart_ then equals pos_.
  int outlineSegments_ = 0;
  Pt outlineStart_;
  std::string lastPolygon_;
};

}  // namespace

// "ACHMGDBCHBLK" has 12 characters and gives A the token CHMGD and B the token CHBLK. Empty text
// succeeds with an empty map, and refs is left empty on failure.
bool ParseColourRefs(std::string_view text, ColourRefs& refs, std::string& error) {
  refs.clear();
  text = Trim(text);
  if (text.size() % 6 != 0) {
    error = "colour reference \"" + std::string(text) + "\" is not a series of letter and five-letter token";
    return false;
  }
  for (size_t i = 0; i < text.size(); i += 6) {
    if (!refs.emplace(text[i], std::string(text.substr(i + 1, 5))).second) {
      error = "colour reference \"" + std::string(text) + "\" names pen letter '" + text[i] + "' twice";
      refs.clear();
      return false;
    }
  }
  return true;
}

// The output is emptied at the start and again on failure, so a caller never gets half a drawing.
bool HpglTranslator::Translate(std::string_view hpgl, const ColourRefs& refs, std::vector<DrawingStroke>& out,
                               std::string& error) {
  out.clear();
  Translation t(refs, out);
  if (!t.Run(hpgl, error)) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace Velmar
