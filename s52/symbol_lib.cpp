/*
 * Keeps symbols and patterns in memory, converts them to and from binary records and JSON, and
 * computes their boxes. Symbols reads a list item by item: NewItem makes an object, the object
 * loads its own strokes, and Append registers it under its name; one bad item empties the whole
 * list. A path keeps its command bytes and its coordinates in two arrays, which PathCursor walks
 * in step for both the text form and the boxes. A symbol call stores a name, and its boxes stay
 * empty until its target index is set to match the library.
 */
#include "s52/symbol_lib.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/geodesy.h"
#include "core/reader.h"
#include "core/rounding.h"
#include "s52/byte_cursor.h"
#include "s52/inst_parser.h"
#include "s52/pres_lib.h"

namespace Velmar {

using json = nlohmann::json;

namespace {

constexpr size_t kMaxArrayEntries = 0xFFFF;  // counted in 16 bits in the binary form

// Works in 64 bits and saturates: 40000 becomes 32767, where a plain cast would give -25536.
int16_t ClampI16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

int16_t ClampRoundI16(double v) { return ClampI16(RoundHalfAwayI64(v)); }

// Extends a box by a point.
void Extend(ShortRect& box, int16_t x, int16_t y) {
  box.left = std::min(box.left, x);
  box.top = std::min(box.top, y);
  box.right = std::max(box.right, x);
  box.bottom = std::max(box.bottom, y);
}

void Extend(ShortRect& box, const ShortRect& other) {
  Extend(box, other.left, other.top);
  Extend(box, other.right, other.bottom);
}

// The union of non-empty boxes; an empty box contributes nothing.
void Unite(ShortRect& box, bool& any, const ShortRect& other) {
  if (other.IsEmpty()) return;
  if (!any) {
    box = other;
    any = true;
  } else {
    Extend(box, other);
  }
}

// An empty box comes back unmoved. The sums are made in 64 bits, so a box pushed past the 16-bit
// range stops at its edge instead of wrapping round.
ShortRect Shift(const ShortRect& box, int32_t dx, int32_t dy) {
  if (box.IsEmpty()) return box;
  return ShortRect{ClampI16(int64_t(box.left) + dx), ClampI16(int64_t(box.top) + dy), ClampI16(int64_t(box.right) + dx),
                   ClampI16(int64_t(box.bottom) + dy)};
}

// Reads "x,y" (exactly two pieces) into a point.
bool ParsePointText(const std::string& text, ShortPoint& out) {
  std::vector<std::string> pieces;
  if (SplitAndTrim(text, ",", pieces) != 2) return false;
  out.x = static_cast<int16_t>(ParseDecimalInt(pieces[0]));
  out.y = static_cast<int16_t>(ParseDecimalInt(pieces[1]));
  return true;
}

std::string PointText(ShortPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// Returns the string member key of obj: absent gives nullopt through `present`,
// a value of another type fails.
enum class Member { kAbsent, kWrongType, kOk };
// Writes out only for kOk. Telling kAbsent from kWrongType lets a path omit pen or brush, yet be
// refused when either is not a string.
Member StringMember(const json& obj, const char* key, std::string& out) {
  const auto it = obj.find(key);
  if (it == obj.end()) return Member::kAbsent;
  if (!it->is_string()) return Member::kWrongType;
  out = it->get<std::string>();
  return Member::kOk;
}

// Appends values joined by ',' to out.
void AppendValues(std::string& out, std::span<const int16_t> values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(values[i]);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Path cursor

bool PathCursor::Next(PathCommand& cmd) {
  // Commands and coordinates are two separate streams; the letter, and for L the count byte after
  // it, says how many values belong to a command. L followed by 2 takes four values, which are two
  // points.
  const auto& commands = path_.commands;
  const auto& coords = path_.coords;
  auto take = [&](size_t n) -> bool {
    // As value_ moves only after this check, it never passes the end and the subtraction cannot
    // wrap. The span handed out points into the path and lasts only until its coordinates change.
    if (coords.size() - value_ < n) return false;
    cmd.values = std::span<const int16_t>(coords.data() + value_, n);
    value_ += n;
    return true;
  };
  while (!truncated_ && command_ < commands.size()) {
    const uint8_t letter = commands[command_];
    cmd = PathCommand{};
    cmd.letter = static_cast<char>(letter);
    bool ok = true;
    switch (letter) {
      case 'M':
        ++command_;
        ok = take(2);
        break;
      case 'L': {
        if (command_ + 1 >= commands.size()) {
          ok = false;
          break;
        }
        const size_t n = commands[command_ + 1];
        command_ += 2;
        ok = take(2 * n);
        break;
      }
      case 'A':
        if (command_ + 2 >= commands.size()) {
          ok = false;
          break;
        }
        cmd.largeArc = commands[command_ + 1];
        cmd.counterClockwise = commands[command_ + 2];
        command_ += 3;
        ok = take(3);
        break;
      case 'C':
        ++command_;
        ok = take(6);
        break;
      case 'Q':
      case 'E':
        ++command_;
        ok = take(4);
        break;
      case 'Z':
        ++command_;
        cmd.values = {};
        break;
      default:
        ++command_;  // not a command letter: skipped
        continue;
    }
    if (!ok) {
      // Remembered, so that later calls end at once too instead of reading on out of step.
      truncated_ = true;
      return false;
    }
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// SkPath

void SkPath::Reset() {
  pen.reset();
  brush.reset();
  commands.clear();
  coords.clear();
}

// A presence byte stands before the pen and before the brush; after them come the counted command
// bytes and the counted coordinates. A failure leaves what was read so far, and Symbol::ReadBinary
// throws the stroke away.
bool SkPath::ReadBinary(ByteCursor& in) {
  Reset();
  uint8_t present = 0;
  if (!in.U8(present)) return false;
  if (present != 0) {
    Pen p;
    if (!in.U8(p.alpha) || !in.Name(p.colorName) || !in.U8(p.width) || !in.U8(p.cap) || !in.U8(p.join)) {
      return false;
    }
    pen = std::move(p);
  }
  if (!in.U8(present)) return false;
  if (present != 0) {
    Brush b;
    if (!in.U8(b.alpha) || !in.Name(b.colorName)) return false;
    brush = std::move(b);
  }
  uint16_t n = 0;
  if (!in.U16(n) || !in.Bytes(n, commands)) return false;
  // The space for all n values is tested before the resize, so the reads below need no check of
  // their own. With 5 bytes left, 2 values pass and 3 fail.
  if (!in.U16(n) || in.remaining() / 2 < n) return false;
  coords.resize(n);
  for (auto& v : coords) in.I16(v);
  return true;
}

void SkPath::WriteBinary(std::vector<uint8_t>& out) const {
  PutU8(out, pen ? 1 : 0);
  if (pen) {
    PutU8(out, pen->alpha);
    PutName(out, pen->colorName);
    PutU8(out, pen->width);
    PutU8(out, pen->cap);
    PutU8(out, pen->join);
  }
  PutU8(out, brush ? 1 : 0);
  if (brush) {
    PutU8(out, brush->alpha);
    PutName(out, brush->colorName);
  }
  // The loaders keep both arrays within 16-bit counts; a count written here
  // always matches the entries that follow it.
  const size_t nc = std::min(commands.size(), kMaxArrayEntries);
  PutU16(out, static_cast<uint16_t>(nc));
  out.insert(out.end(), commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(nc));
  const size_t nv = std::min(coords.size(), kMaxArrayEntries);
  PutU16(out, static_cast<uint16_t>(nv));
  for (size_t i = 0; i < nv; ++i) PutI16(out, coords[i]);
}

// Turns text into the two arrays: M0,0;L10,0,10,5;Z gives the commands M, L, 2, Z and the
// coordinates 0, 0, 10, 0, 10, 5. Each coordinate keeps its low 16 bits. A wrong count of numbers
// or an unknown letter empties both arrays and fails.
bool SkPath::ParsePathText(std::string_view text, std::vector<uint8_t>& cmds, std::vector<int16_t>& vals) {
  cmds.clear();
  vals.clear();
  std::vector<std::string> pieces;
  SplitAndTrim(text, ";", pieces);
  auto fail = [&] {
    cmds.clear();
    vals.clear();
    return false;
  };
  for (const std::string& piece : pieces) {
    const char letter = piece[0];
    if (letter == 'Z') {
      if (piece.size() != 1) return fail();
      cmds.push_back('Z');
      continue;
    }
    std::vector<std::string> parts;
    SplitAndTrim(std::string_view(piece).substr(1), ",", parts);
    std::vector<int32_t> v;
    v.reserve(parts.size());
    for (const auto& p : parts) v.push_back(ParseDecimalInt(p));
    auto push = [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) vals.push_back(static_cast<int16_t>(v[i]));
    };
    switch (letter) {
      case 'M':
        if (v.size() != 2) return fail();
        cmds.push_back('M');
        push(0, 2);
        break;
      case 'L': {
        if (v.size() % 2 != 0) return fail();
        const size_t points = v.size() / 2;
        for (size_t done = 0; done < points;) {
          // The count of points is one byte, so a longer run is split: 600 points become three L
          // commands of 255, 255 and 90.
          const size_t n = std::min<size_t>(255, points - done);
          cmds.push_back('L');
          cmds.push_back(static_cast<uint8_t>(n));
          push(2 * done, 2 * (done + n));
          done += n;
        }
        break;
      }
      case 'A':
        if (v.size() != 5) return fail();
        cmds.push_back('A');
        // The two flags go in among the command bytes, the end point and radius among the
        // coordinates: A10,0,5,0,1 gives A, 0, 1 and 10, 0, 5.
        cmds.push_back(static_cast<uint8_t>(v[3]));
        cmds.push_back(static_cast<uint8_t>(v[4]));
        push(0, 3);
        break;
      case 'C':
        if (v.size() != 6) return fail();
        cmds.push_back('C');
        push(0, 6);
        break;
      case 'Q':
      case 'E':
        if (v.size() != 4) return fail();
        cmds.push_back(static_cast<uint8_t>(letter));
        push(0, 4);
        break;
      default: return fail();
    }
  }
  // The command count includes the point counts and arc flags. A path too long for the 16-bit
  // counts is refused here, as WriteBinary would otherwise cut it short.
  if (cmds.size() > kMaxArrayEntries || vals.size() > kMaxArrayEntries) return fail();
  return true;
}

// Reads through the cursor, so a path whose arrays end early gives text up to its last complete
// command.
std::string SkPath::PathText() const {
  std::string text;
  PathCursor cursor(*this);
  PathCommand cmd;
  bool first = true;
  while (cursor.Next(cmd)) {
    switch (cmd.letter) {
      case 'M':
      case 'E':
        if (!first) text += ';';
        text += cmd.letter;
        AppendValues(text, cmd.values);
        break;
      case 'A':
        text += ";A";
        AppendValues(text, cmd.values);
        text += ',' + std::to_string(cmd.largeArc) + ',' + std::to_string(cmd.counterClockwise);
        break;
      case 'L':
      case 'C':
      case 'Q':
        text += ';';
        text += cmd.letter;
        AppendValues(text, cmd.values);
        break;
      case 'Z': text += ";Z"; break;
    }
    first = false;
  }
  return text;
}

bool SkPath::LoadJson(const json& obj) {
  Reset();
  if (!obj.is_object()) return false;
  try {
    std::string penText, brushText, pathText;
    const Member penState = StringMember(obj, "pen", penText);
    const Member brushState = StringMember(obj, "brush", brushText);
    if (penState == Member::kAbsent && brushState == Member::kAbsent) return false;
    if (penState == Member::kWrongType || brushState == Member::kWrongType) return false;
    if (StringMember(obj, "path", pathText) != Member::kOk) return false;

    if (penState == Member::kOk) {
      std::vector<std::string> pieces;
      const int n = SplitAndTrim(penText, ",", pieces);
      // Either alpha, colour and width, or these with cap and join. Nothing has been stored yet at
      // this point, so the return needs no Reset.
      if (n != 3 && n != 5) return false;
      Pen p;
      p.alpha = static_cast<uint8_t>(ParseDecimalInt(pieces[0]));
      p.colorName = pieces[1];
      p.width = static_cast<uint8_t>(ParseDecimalInt(pieces[2]));
      if (n == 5) {
        p.cap = static_cast<uint8_t>(ParseDecimalInt(pieces[3]));
        p.join = static_cast<uint8_t>(ParseDecimalInt(pieces[4]));
      }
      pen = std::move(p);
    }
    if (brushState == Member::kOk) {
      std::vector<std::string> pieces;
      if (SplitAndTrim(brushText, ",", pieces) != 2) {
        Reset();
        return false;
      }
      brush = Brush{static_cast<uint8_t>(ParseDecimalInt(pieces[0])), pieces[1]};
    }
    if (!ParsePathText(pathText, commands, coords)) {
      Reset();
      return false;
    }
    return true;
  } catch (const json::exception&) {
    Reset();
    return false;
  }
}

void SkPath::SaveJson(json& obj) const {
  if (pen) {
    std::string text = std::to_string(pen->alpha) + "," + pen->colorName + "," + std::to_string(pen->width);
    // Cap 1 and join 0 are left out, and the loader then keeps the values Pen starts with; the two
    // have to agree for a pen to come back unchanged.
    if (pen->cap != 1 || pen->join != 0) {
      text += "," + std::to_string(pen->cap) + "," + std::to_string(pen->join);
    }
    obj["pen"] = std::move(text);
  }
  if (brush) obj["brush"] = std::to_string(brush->alpha) + "," + brush->colorName;
  // Always written, also for a path without commands or values: the loader
  // requires the key, so leaving it out would make the written library fail to
  // load again.
  obj["path"] = PathText();
}

// Box of the geometry without the pen's width. The pairs of C and Q are all taken as points,
// without following the curve; only arcs are traced, starting from the point held in current.
ShortRect SkPath::Bounds(const PresLib*) const {
  ShortRect box;
  if (commands.empty() || coords.empty()) return box;
  PathCursor cursor(*this);
  PathCommand cmd;
  bool first = true;
  ShortPoint current;
  while (cursor.Next(cmd)) {
    const auto& v = cmd.values;
    switch (cmd.letter) {
      case 'M':
        // The first point replaces the initial box; extending it would draw in corners that the
        // path never touches.
        if (first) {
          box = ShortRect{v[0], v[1], v[0], v[1]};
        } else {
          Extend(box, v[0], v[1]);
        }
        current = ShortPoint{v[0], v[1]};
        break;
      case 'L':
      case 'C':
      case 'Q':
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
          Extend(box, v[i], v[i + 1]);
          current = ShortPoint{v[i], v[i + 1]};
        }
        break;
      case 'E':
        if (first) {
          box = ShortRect{v[0], v[1], v[0], v[1]};
        } else {
          Extend(box, v[0], v[1]);
        }
        Extend(box, v[2], v[3]);
        break;
      case 'A': {
        const ShortPoint end{v[0], v[1]};
        Extend(box, ArcBounds(current, end, v[2], cmd.largeArc != 0, cmd.counterClockwise != 0));
        current = end;
        break;
      }
      default: break;
    }
    first = false;
  }
  return box;
}

// Widens the box by half the pen's width, so that the stroke fits as well as its geometry. A width
// of 0 counts as 1, which gives a margin of 10 units of 0.01 mm, or 100 with join 1. Without a pen
// the plain box is returned.
ShortRect SkPath::PenBounds(const PresLib* lib) const {
  ShortRect box = Bounds(lib);
  if (!pen) return box;
  float w = pen->width == 0 ? 1.0f : static_cast<float>(pen->width);
  if (pen->join == 1) w *= 10.0f;
  // Single precision in this order, as the painter sizes its images: a width
  // of 3 gives 31 units, not 30.
  const float halfMm = w * 0.5f * 0.2f;
  const int32_t m = static_cast<int32_t>(std::ceil(halfMm / 0.01f));
  return ShortRect{ClampI16(int64_t(box.left) - m), ClampI16(int64_t(box.top) - m), ClampI16(int64_t(box.right) + m),
                   ClampI16(int64_t(box.bottom) + m)};
}

// ---------------------------------------------------------------------------
// SkSC

void SkSC::Reset() {
  at = ShortPoint{};
  symbolName.clear();
  // Marks the call as unresolved: At returns null for -1, so Called finds nothing and both boxes
  // are empty.
  target = -1;
}

bool SkSC::ReadBinary(ByteCursor& in) {
  Reset();
  return in.I16(at.x) && in.I16(at.y) && in.Name(symbolName);
}

void SkSC::WriteBinary(std::vector<uint8_t>& out) const {
  PutI16(out, at.x);
  PutI16(out, at.y);
  PutName(out, symbolName);
}

bool SkSC::LoadJson(const json& obj) {
  Reset();
  if (!obj.is_object()) return false;
  try {
    std::string atText, name;
    if (StringMember(obj, "at", atText) != Member::kOk) return false;
    if (StringMember(obj, "symbolName", name) != Member::kOk) return false;
    if (!ParsePointText(atText, at)) {
      Reset();
      return false;
    }
    symbolName = std::move(name);
    return true;
  } catch (const json::exception&) {
    Reset();
    return false;
  }
}

void SkSC::SaveJson(json& obj) const {
  obj["at"] = PointText(at);
  obj["symbolName"] = symbolName;
}

const Symbol* SkSC::Called(const PresLib* lib) const {
  if (lib == nullptr) return nullptr;
  const Symbol* s = lib->symbols.At(target);
  // The index belongs to the library that resolved it; a call handed another
  // library finds nothing rather than a wrong symbol.
  if (s == nullptr || s->name != symbolName) return nullptr;
  return s;
}

// Unites the boxes of the called symbol's strokes and moves the result so that its pivot falls on
// the call's point: with the pivot at 100,100 and the call at 150,120 the box moves by 50,20. The
// strokes can be calls themselves, which makes this recursive. REQUIRES: the calls among symbols
// form no cycle.
ShortRect SkSC::Bounds(const PresLib* lib) const {
  const Symbol* s = Called(lib);
  if (s == nullptr) return ShortRect{};
  ShortRect box;
  bool any = false;
  for (const auto& stroke : s->strokes) {
    if (stroke) Unite(box, any, stroke->Bounds(lib));
  }
  return Shift(box, int32_t(at.x) - s->pivot.x, int32_t(at.y) - s->pivot.y);
}

ShortRect SkSC::PenBounds(const PresLib* lib) const {
  const Symbol* s = Called(lib);
  if (s == nullptr) return ShortRect{};
  return Shift(SymbolBounds(s->strokes, lib), int32_t(at.x) - s->pivot.x, int32_t(at.y) - s->pivot.y);
}

// ---------------------------------------------------------------------------
// Symbol

void Symbol::Reset() {
  name.clear();
  pivot = ShortPoint{};
  strokes.clear();
}

// The strokes stand one after another without lengths, each led by a type byte. An unknown type
// therefore fails the whole symbol: nothing tells where the next stroke begins. Each failure
// resets the symbol, so no half-read one is left.
bool Symbol::ReadBinary(ByteCursor& in) {
  Reset();
  uint16_t count = 0;
  if (!in.Name(name) || !in.I16(pivot.x) || !in.I16(pivot.y) || !in.U16(count)) {
    Reset();
    return false;
  }
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t type = 0;
    if (!in.U8(type)) {
      Reset();
      return false;
    }
    std::unique_ptr<Stroke> stroke;
    if (type == Stroke::kPath) {
      stroke = std::make_unique<SkPath>();
    } else if (type == Stroke::kSymbolCall) {
      stroke = std::make_unique<SkSC>();
    } else {
      Reset();
      return false;
    }
    if (!stroke->ReadBinary(in)) {
      Reset();
      return false;
    }
    strokes.push_back(std::move(stroke));
  }
  return true;
}

void Symbol::WriteBinary(std::vector<uint8_t>& out) const {
  PutName(out, name);
  PutI16(out, pivot.x);
  PutI16(out, pivot.y);
  // The count is written before the strokes, so null ones, which are skipped below, must be left
  // out of it first.
  size_t n = 0;
  for (const auto& s : strokes) n += s ? 1 : 0;
  n = std::min(n, kMaxArrayEntries);
  PutU16(out, static_cast<uint16_t>(n));
  size_t written = 0;
  for (const auto& s : strokes) {
    if (!s || written == n) continue;
    PutU8(out, s->type);
    s->WriteBinary(out);
    ++written;
  }
}

bool Symbol::LoadJson(const json& obj) {
  Reset();
  if (!obj.is_object()) return false;
  try {
    std::string text;
    if (StringMember(obj, "name", text) != Member::kOk) return false;
    name = std::move(text);
    if (StringMember(obj, "pivot", text) != Member::kOk || !ParsePointText(text, pivot)) {
      Reset();
      return false;
    }
    const auto it = obj.find("strokes");
    if (it == obj.end() || !it->is_array() || it->size() > kMaxArrayEntries) {
      Reset();
      return false;
    }
    for (const json& el : *it) {
      if (!el.is_object()) {
        Reset();
        return false;
      }
      std::unique_ptr<Stroke> stroke;
      // The path key alone decides the kind: an element without it is loaded as a symbol call, and
      // then needs at and symbolName.
      if (el.contains("path")) {
        stroke = std::make_unique<SkPath>();
      } else {
        stroke = std::make_unique<SkSC>();
      }
      if (!stroke->LoadJson(el)) {
        Reset();
        return false;
      }
      strokes.push_back(std::move(stroke));
    }
    return true;
  } catch (const json::exception&) {
    Reset();
    return false;
  }
}

void Symbol::SaveJson(json& obj) const {
  obj["name"] = name;
  obj["pivot"] = PointText(pivot);
  json list = json::array();
  for (const auto& s : strokes) {
    if (!s) continue;
    json so = json::object();
    s->SaveJson(so);
    list.push_back(std::move(so));
  }
  obj["strokes"] = std::move(list);
}

// ---------------------------------------------------------------------------
// Pattern

void Pattern::Reset() {
  Symbol::Reset();
  fillType = spaceType = 0;
  horzMin = horzMax = vertMin = vertMax = 0;
}

bool Pattern::ReadBinary(ByteCursor& in) {
  Reset();
  // The pattern's own fields have no fixed offset: they begin where the strokes end, so the symbol
  // part is read first from the same cursor.
  if (!Symbol::ReadBinary(in) || !in.U8(fillType) || !in.U8(spaceType) || !in.I16(horzMin) || !in.I16(horzMax) ||
      !in.I16(vertMin) || !in.I16(vertMax)) {
    Reset();
    return false;
  }
  return true;
}

void Pattern::WriteBinary(std::vector<uint8_t>& out) const {
  Symbol::WriteBinary(out);
  PutU8(out, fillType);
  PutU8(out, spaceType);
  PutI16(out, horzMin);
  PutI16(out, horzMax);
  PutI16(out, vertMin);
  PutI16(out, vertMax);
}

bool Pattern::LoadJson(const json& obj) {
  Reset();
  if (!Symbol::LoadJson(obj)) {
    Reset();
    return false;
  }
  try {
    static constexpr const char* kKeys[6] = {"fillType", "spaceType", "horzMin", "horzMax", "vertMin", "vertMax"};
    int64_t v[6] = {};
    for (int i = 0; i < 6; ++i) {
      const auto it = obj.find(kKeys[i]);
      // All six keys are required. Unsigned numbers pass this test too, but one written as 3.0 is
      // a float and fails.
      if (it == obj.end() || !it->is_number_integer()) {
        Reset();
        return false;
      }
      // Unsigned values above the signed range wrap like the signed ones: only
      // the field's low bits are kept.
      v[i] = it->is_number_unsigned() ? static_cast<int64_t>(it->get<uint64_t>()) : it->get<int64_t>();
    }
    fillType = static_cast<uint8_t>(v[0]);
    spaceType = static_cast<uint8_t>(v[1]);
    horzMin = static_cast<int16_t>(v[2]);
    horzMax = static_cast<int16_t>(v[3]);
    vertMin = static_cast<int16_t>(v[4]);
    vertMax = static_cast<int16_t>(v[5]);
    return true;
  } catch (const json::exception&) {
    Reset();
    return false;
  }
}

void Pattern::SaveJson(json& obj) const {
  Symbol::SaveJson(obj);
  obj["fillType"] = fillType;
  obj["spaceType"] = spaceType;
  obj["horzMin"] = horzMin;
  obj["horzMax"] = horzMax;
  obj["vertMin"] = vertMin;
  obj["vertMax"] = vertMax;
}

// ---------------------------------------------------------------------------
// Symbols

void Symbols::Clear() {
  items.clear();
  nameIndex.clear();
}

// Takes ownership; a refused item is destroyed. The index stored is the item's position, which
// holds because items are only added at the end. A repeated name is refused and makes the loaders
// fail. REQUIRES: item is not null, and its name stays as it is, since Find goes by the name
// registered here.
bool Symbols::Append(std::unique_ptr<Symbol> item) {
  if (items.size() >= static_cast<size_t>(INT32_MAX)) return false;
  if (nameIndex.find(item->name) != nameIndex.end()) return false;
  nameIndex.emplace(item->name, static_cast<int32_t>(items.size()));
  items.push_back(std::move(item));
  return true;
}

// Each record is read whole and parsed by a cursor of its own, so bytes left over after an item
// cannot shift the next record. A count of zero or less gives an empty list and succeeds.
bool Symbols::ReadBinary(IReader& reader) {
  Clear();
  int32_t count = 0;
  if (!ReadI32(reader, count)) return false;
  std::vector<uint8_t> record;
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0;
    if (!ReadI32(reader, length) || length <= 0 || !ReadExact(reader, static_cast<size_t>(length), record)) {
      Clear();
      return false;
    }
    auto item = NewItem();
    ByteCursor in(record);
    if (!item->ReadBinary(in) || !Append(std::move(item))) {
      Clear();
      return false;
    }
  }
  return true;
}

void Symbols::WriteBinary(std::vector<uint8_t>& out) const {
  PutI32(out, static_cast<int32_t>(items.size()));
  std::vector<uint8_t> record;
  for (const auto& item : items) {
    record.clear();
    item->WriteBinary(record);
    PutI32(out, static_cast<int32_t>(record.size()));
    out.insert(out.end(), record.begin(), record.end());
  }
}

// Writes at the file's current position and neither flushes nor closes it, so true means that the
// stream took all the bytes, not that they are on disk.
bool Symbols::WriteBinary(std::FILE* file) const {
  if (file == nullptr) return false;
  std::vector<uint8_t> bytes;
  WriteBinary(bytes);
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool Symbols::LoadJson(const json& array) {
  Clear();
  if (!array.is_array()) return false;
  try {
    for (const json& el : array) {
      auto item = NewItem();
      if (!item->LoadJson(el) || !Append(std::move(item))) {
        Clear();
        return false;
      }
    }
    return true;
  } catch (const json::exception&) {
    Clear();
    return false;
  }
}

void Symbols::SaveJson(json& array) const {
  if (!array.is_array()) array = json::array();
  for (const auto& item : items) {
    json obj = json::object();
    item->SaveJson(obj);
    array.push_back(std::move(obj));
  }
}

// The -1 for an unknown name gives null from At, so the two can be chained without a test.
int32_t Symbols::Find(std::string_view name) const {
  const auto it = nameIndex.find(name);
  return it == nameIndex.end() ? -1 : it->second;
}

const Symbol* Symbols::At(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return nullptr;
  return items[static_cast<size_t>(index)].get();
}

// ---------------------------------------------------------------------------
// Boxes

ShortRect SymbolBounds(const StrokeList& strokes, const PresLib* lib) {
  ShortRect box;
  bool any = false;
  for (const auto& s : strokes) {
    if (s) Unite(box, any, s->PenBounds(lib));
  }
  return box;
}

// Starts with the box of the two ends and adds those of the circle's four extreme points that the
// arc passes. A clockwise half circle of radius 10 from -10,0 to 10,0 passes the top at 0,-10 and
// gives -10, -10, 10, 0.
ShortRect ArcBounds(ShortPoint start, ShortPoint end, int16_t r, bool largeArc, bool counterClockwise) {
  ShortRect box{std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x), std::max(start.y, end.y)};
  const double x1 = start.x, y1 = start.y, x2 = end.x, y2 = end.y, rad = r;
  const double hx = (x1 - x2) / 2, hy = (y1 - y2) / 2;
  const double half2 = hx * hx + hy * hy;
  // Without a usable radius, with equal ends or with ends too far apart, only the box of the ends
  // is left. Ends 30 apart with radius 10 are too far, since 15 squared exceeds 100.
  if (r < 1 || half2 == 0 || half2 > rad * rad) return box;

  // The centre as the drawing finds it (an elliptical arc with equal radii):
  // y runs down, so a clockwise sweep is the positive angle direction.
  const bool sweepPositive = !counterClockwise;
  double coef = std::sqrt(std::max(0.0, (rad * rad - half2) / half2));
  // Two circles of the radius pass through both ends, one on each side of the chord; the sign
  // picks one. From 0,0 to 10,10 clockwise with radius 10 the short arc has its centre at 0,10,
  // the long one at 10,0.
  if (largeArc == sweepPositive) coef = -coef;
  const double cx = coef * hy + (x1 + x2) / 2;
  const double cy = -coef * hx + (y1 + y2) / 2;

  const double a1 = std::atan2(y1 - cy, x1 - cx);
  const double a2 = std::atan2(y2 - cy, x2 - cx);
  double sweep = a2 - a1;
  // The angles from atan2 lie between -pi and pi, so their difference can have the wrong sign for
  // the direction; one full turn puts it right.
  if (sweepPositive && sweep < 0) sweep += kTwoPi;
  if (!sweepPositive && sweep > 0) sweep -= kTwoPi;

  auto onArc = [&](double angle) {
    // The angle travelled from the start in the drawing direction, brought into one turn, must not
    // exceed the sweep. The 1e-9 keeps rounding from dropping an extreme point that lies right at
    // the end of the arc.
    double d = sweepPositive ? angle - a1 : a1 - angle;
    d = std::fmod(d, kTwoPi);
    if (d < 0) d += kTwoPi;
    return d <= std::fabs(sweep) + 1e-9;
  };
  const double angles[4] = {0, kHalfPi, kPi, 3 * kHalfPi};
  const double px[4] = {cx + rad, cx, cx - rad, cx};
  const double py[4] = {cy, cy + rad, cy, cy - rad};
  for (int i = 0; i < 4; ++i) {
    if (onArc(angles[i])) Extend(box, ClampRoundI16(px[i]), ClampRoundI16(py[i]));
  }
  return box;
}

}  // namespace Velmar
