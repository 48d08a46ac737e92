#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Velmar {

class ByteCursor;
class IReader;
class PresLib;
class Symbol;

// A box of four signed 16-bit edges: symbol units of a symbol's own coordinate
// system here, pixels relative to a pivot in the painter. All four zero means
// empty.
struct ShortRect {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;

  bool IsEmpty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  friend bool operator==(const ShortRect&, const ShortRect&) = default;
};

// A point in symbol units (hundredths of a millimetre, x right, y down).
struct ShortPoint {
  int16_t x = 0;
  int16_t y = 0;
  friend bool operator==(const ShortPoint&, const ShortPoint&) = default;
};

// One piece of a symbol's drawing: a path (type 1) or a call of another point
// symbol (type 2). Strokes are owned by their symbol.
class Stroke {
 public:
  static constexpr uint8_t kPath = 1;
  static constexpr uint8_t kSymbolCall = 2;

  explicit Stroke(uint8_t strokeType) : type(strokeType) {}
  virtual ~Stroke() = default;
  Stroke(const Stroke&) = delete;
  Stroke& operator=(const Stroke&) = delete;

  // Back to the empty state of the class.
  virtual void Reset() = 0;
  // Reads the stroke body (after its type byte); false when it does not fit.
  virtual bool ReadBinary(ByteCursor& in) = 0;
  // Appends the stroke body (without its type byte).
  virtual void WriteBinary(std::vector<uint8_t>& out) const = 0;
  // Loads from a JSON object; false (and reset) on a missing or bad key.
  virtual bool LoadJson(const nlohmann::json& obj) = 0;
  // Fills the keys of a JSON object.
  virtual void SaveJson(nlohmann::json& obj) const = 0;
  // Returns the box of the stroke's geometry in symbol units.
  virtual ShortRect Bounds(const PresLib* lib) const = 0;
  // Returns the box widened for the pen.
  virtual ShortRect PenBounds(const PresLib* lib) const = 0;

  const uint8_t type;
};

using StrokeList = std::vector<std::unique_ptr<Stroke>>;

// A path drawn with an optional pen and an optional brush. The command stream
// holds one letter per command (M, L, A, C, Q, E, Z), L followed by its point
// count and A by its two flag bytes; the values are the commands' operands in
// order. Both arrays hold at most 65535 entries, as the binary form counts them
// in 16 bits.
class SkPath : public Stroke {
 public:
  struct Pen {
    uint8_t alpha = 255;
    std::string colorName;
    uint8_t width = 1;  // units of 0.2 mm
    uint8_t cap = 1;    // 1 flat, 2 square, else round
    uint8_t join = 0;   // 1 miter, 2 bevel, else round
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  struct Brush {
    uint8_t alpha = 255;
    std::string colorName;
    friend bool operator==(const Brush&, const Brush&) = default;
  };

  SkPath() : Stroke(kPath) {}

  void Reset() override;
  bool ReadBinary(ByteCursor& in) override;
  void WriteBinary(std::vector<uint8_t>& out) const override;
  bool LoadJson(const nlohmann::json& obj) override;
  void SaveJson(nlohmann::json& obj) const override;
  ShortRect Bounds(const PresLib* lib) const override;
  ShortRect PenBounds(const PresLib* lib) const override;

  // Parses a text of the path language ("M10,20;L30,20,30,40;Z") into
  // commands and values; false (and both arrays emptied) on the first invalid
  // command.
  static bool ParsePathText(std::string_view text, std::vector<uint8_t>& commands, std::vector<int16_t>& coords);
  // Returns the path language text of the commands (the inverse of
  // ParsePathText, without blanks).
  std::string PathText() const;

  std::optional<Pen> pen;
  std::optional<Brush> brush;
  std::vector<uint8_t> commands;
  std::vector<int16_t> coords;
};

// One command of a path with its operands, as PathCursor hands it out.
struct PathCommand {
  char letter = 0;
  uint8_t largeArc = 0;             // A only
  uint8_t counterClockwise = 0;     // A only
  std::span<const int16_t> values;  // M 2, L 2n, A 3 (x, y, r), C 6, Q 4, E 4, Z 0
};

// Walks a path's commands. Bytes that are no command letter are skipped; the
// walk stops at a command whose extra bytes or values run past the arrays, so
// no caller reads beyond them.
class PathCursor {
 public:
  explicit PathCursor(const SkPath& path) : path_(path) {}
  // Returns the next command; false at the end or at a truncated command.
  bool Next(PathCommand& cmd);
  // True when the walk stopped at a truncated command.
  bool truncated() const { return truncated_; }

 private:
  const SkPath& path_;
  size_t command_ = 0;
  size_t value_ = 0;
  bool truncated_ = false;
};

// A call of a point symbol placed with its pivot at `at` (caller's units).
// Calls resolve in the point-symbol collection of the library, also from line
// styles and patterns. The library resolves each call once when it loads
// (`target`); a call that names no symbol, or that would close a cycle of
// calls or nest too deeply, stays unresolved and draws nothing.
class SkSC : public Stroke {
 public:
  SkSC() : Stroke(kSymbolCall) {}

  void Reset() override;
  bool ReadBinary(ByteCursor& in) override;
  void WriteBinary(std::vector<uint8_t>& out) const override;
  bool LoadJson(const nlohmann::json& obj) override;
  void SaveJson(nlohmann::json& obj) const override;
  ShortRect Bounds(const PresLib* lib) const override;
  ShortRect PenBounds(const PresLib* lib) const override;

  // Returns the called point symbol of lib, or null when the call is
  // unresolved (missing name, cycle, too deep) or lib is null.
  const Symbol* Called(const PresLib* lib) const;

  ShortPoint at;
  std::string symbolName;
  int32_t target = -1;  // index in the point-symbol collection; -1 unresolved
};

// A vector drawing with a name (unique in its collection), a pivot (the point
// placed on the feature) and its strokes, drawn in order.
class Symbol {
 public:
  Symbol() = default;
  virtual ~Symbol() = default;
  Symbol(const Symbol&) = delete;
  Symbol& operator=(const Symbol&) = delete;

  virtual void Reset();
  // Reads a symbol record; false (and reset) when it is malformed or does not
  // fit in the bytes.
  virtual bool ReadBinary(ByteCursor& in);
  virtual void WriteBinary(std::vector<uint8_t>& out) const;
  virtual bool LoadJson(const nlohmann::json& obj);
  virtual void SaveJson(nlohmann::json& obj) const;

  std::string name;
  ShortPoint pivot;
  StrokeList strokes;
};

// The repeated unit of a complex line: x runs along the line, the pivot's y is
// the line itself.
class Linestyle : public Symbol {};

// The unit tiled over an area, with its tiling parameters.
class Pattern : public Symbol {
 public:
  void Reset() override;
  bool ReadBinary(ByteCursor& in) override;
  void WriteBinary(std::vector<uint8_t>& out) const override;
  bool LoadJson(const nlohmann::json& obj) override;
  void SaveJson(nlohmann::json& obj) const override;

  uint8_t fillType = 0;   // 1 plain grid, else every second row staggered
  uint8_t spaceType = 0;  // 0 fixed spacing, else spacing follows the area
  int16_t horzMin = 0;
  int16_t horzMax = 0;
  int16_t vertMin = 0;
  int16_t vertMax = 0;
};

// A collection of symbols with a name index. Indices are positions in load
// order and stay stable, because nothing is added or removed after loading. A
// failed read or load leaves the collection empty.
class Symbols {
 public:
  Symbols() = default;
  virtual ~Symbols() = default;
  Symbols(const Symbols&) = delete;
  Symbols& operator=(const Symbols&) = delete;

  // Reads the collection framing (i32 count, then i32 length and record per
  // item) from the reader's position.
  bool ReadBinary(IReader& reader);
  // Writes the same framing to an open stdio file; false on a short write.
  bool WriteBinary(std::FILE* file) const;
  // Appends the same framing to out.
  void WriteBinary(std::vector<uint8_t>& out) const;
  // Loads a JSON array of symbol objects.
  bool LoadJson(const nlohmann::json& array);
  // Appends one object per item to a JSON array.
  void SaveJson(nlohmann::json& array) const;
  void Clear();

  // Returns the index of the named item, or -1.
  int32_t Find(std::string_view name) const;
  // Returns the item at index, or null when out of range.
  const Symbol* At(int32_t index) const;
  int32_t size() const { return static_cast<int32_t>(items.size()); }

  std::vector<std::unique_ptr<Symbol>> items;
  std::map<std::string, int32_t, std::less<>> nameIndex;

 protected:
  virtual std::unique_ptr<Symbol> NewItem() const { return std::make_unique<Symbol>(); }

 private:
  bool Append(std::unique_ptr<Symbol> item);
};

class Linestyles : public Symbols {
 protected:
  std::unique_ptr<Symbol> NewItem() const override { return std::make_unique<Linestyle>(); }
};

class Patterns : public Symbols {
 public:
  const Pattern* PatternAt(int32_t index) const { return static_cast<const Pattern*>(At(index)); }

 protected:
  std::unique_ptr<Symbol> NewItem() const override { return std::make_unique<Pattern>(); }
};

// Returns the union of the strokes' PenBounds; (0, 0, 0, 0) for an empty list.
// Empty boxes (such as those of unresolved calls) add nothing.
ShortRect SymbolBounds(const StrokeList& strokes, const PresLib* lib);

// Returns the box of the arc that the A command draws from start to end with
// radius r: both end points, plus each of the circle's rightmost, lowest,
// leftmost and highest points that lies on the arc.
ShortRect ArcBounds(ShortPoint start, ShortPoint end, int16_t r, bool largeArc, bool counterClockwise);

// The deepest nesting of symbol calls a library may hold; deeper calls are left
// unresolved, which bounds the drawing's recursion.
inline constexpr int kMaxSymbolCallDepth = 16;

}  // namespace Velmar
