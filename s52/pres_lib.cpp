#include "s52/pres_lib.h"

#include <algorithm>
#include <utility>

#include "core/reader.h"
#include "s52/byte_cursor.h"

namespace Velmar {

// ---------------------------------------------------------------------------
// ColorTable

bool ColorTable::Read(ByteCursor& in, const ColourAdjusterMap* adjusters) {
  paletteId = 0;
  colors.clear();
  uint8_t palette = 0;
  int32_t count = 0;
  if (!in.U8(palette) || !in.I32(count)) return false;
  if (count < 0 || static_cast<size_t>(count) != owner.names.size()) return false;
  if (in.remaining() / 3 < static_cast<size_t>(count)) return false;
  std::vector<Color> read(static_cast<size_t>(count));
  for (Color& c : read) {
    in.U8(c.r);
    in.U8(c.g);
    in.U8(c.b);
    c.a = 255;
  }
  if (adjusters != nullptr) {
    const auto it = adjusters->find(palette);
    if (it != adjusters->end() && it->second) {
      for (size_t i = 0; i < read.size(); ++i) read[i] = it->second(owner.names[i], read[i]);
    }
  }
  paletteId = palette;
  colors = std::move(read);
  return true;
}

const Color* ColorTable::At(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= colors.size()) return nullptr;
  return &colors[static_cast<size_t>(index)];
}

const Color* ColorTable::Find(std::string_view name) const { return At(owner.IndexOf(name)); }

// ---------------------------------------------------------------------------
// ColorSet

void ColorSet::Clear() {
  tables.clear();
  names.clear();
  nameIndex.clear();
}

void ColorSet::SetNames(std::vector<std::string> newNames) {
  Clear();
  names = std::move(newNames);
  for (size_t i = 0; i < names.size(); ++i) nameIndex[names[i]] = static_cast<int32_t>(i);
}

bool ColorSet::AddTable(uint8_t paletteId, std::vector<Color> colours) {
  if (colours.size() != names.size() || tables.count(paletteId) != 0) return false;
  auto table = std::make_unique<ColorTable>(*this);
  table->paletteId = paletteId;
  table->colors = std::move(colours);
  tables.emplace(paletteId, std::move(table));
  return true;
}

bool ColorSet::Read(IReader& reader, const ColourAdjusterMap* adjusters) {
  Clear();
  int32_t sectionLength = 0;
  std::vector<uint8_t> bytes;
  if (!ReadI32(reader, sectionLength) || sectionLength <= 0 ||
      !ReadExact(reader, static_cast<size_t>(sectionLength), bytes)) {
    return false;
  }
  ByteCursor names(bytes);
  int32_t nameCount = 0;
  if (!names.I32(nameCount) || nameCount < 0) return false;
  // Each name takes at least its two count bytes, which bounds the count by
  // the section before anything is allocated.
  if (names.remaining() / 2 < static_cast<size_t>(nameCount)) return false;
  std::vector<std::string> read(static_cast<size_t>(nameCount));
  for (std::string& name : read) {
    if (!names.Name(name)) return false;
  }
  SetNames(std::move(read));

  int32_t tableCount = 0;
  if (!ReadI32(reader, tableCount)) {
    Clear();
    return false;
  }
  for (int32_t i = 0; i < tableCount; ++i) {
    int32_t length = 0;
    if (!ReadI32(reader, length) || length <= 0 || !ReadExact(reader, static_cast<size_t>(length), bytes)) {
      Clear();
      return false;
    }
    auto table = std::make_unique<ColorTable>(*this);
    ByteCursor in(bytes);
    if (!table->Read(in, adjusters) || tables.count(table->paletteId) != 0) {
      Clear();
      return false;
    }
    const uint8_t id = table->paletteId;
    tables.emplace(id, std::move(table));
  }
  return true;
}

int32_t ColorSet::IndexOf(std::string_view name) const {
  const auto it = nameIndex.find(name);
  return it == nameIndex.end() ? -1 : it->second;
}

std::string_view ColorSet::NameOf(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return {};
  return names[static_cast<size_t>(index)];
}

const ColorTable* ColorSet::Table(uint8_t paletteId) const {
  const auto it = tables.find(paletteId);
  return it == tables.end() ? nullptr : it->second.get();
}

// ---------------------------------------------------------------------------
// PresLib

void PresLib::Clear() {
  version = 0;
  colors.Clear();
  symbols.Clear();
  linestyles.Clear();
  patterns.Clear();
}

bool PresLib::Read(IReader* reader) { return Read(reader, &ColourAdjusters()); }

bool PresLib::Read(IReader* reader, const ColourAdjusterMap* adjusters) {
  if (reader == nullptr || !reader->IsOpen()) return false;
  Clear();
  std::vector<uint8_t> header;
  if (!ReadExact(*reader, 8, header) || header[0] != 'P' || header[1] != 'S' || header[2] != 'L') {
    return false;
  }
  int32_t fileVersion = 0;
  ByteCursor(header, 4).I32(fileVersion);
  if (!colors.Read(*reader, adjusters) || !symbols.ReadBinary(*reader) || !linestyles.ReadBinary(*reader) ||
      !patterns.ReadBinary(*reader)) {
    Clear();
    return false;
  }
  version = fileVersion;
  ResolveSymbolCalls();
  return true;
}

namespace {

// Every symbol call of a collection's items.
template <typename Fn>
void ForEachCall(const Symbols& collection, Fn&& fn) {
  for (const auto& item : collection.items) {
    for (const auto& stroke : item->strokes) {
      if (stroke && stroke->type == Stroke::kSymbolCall) fn(*static_cast<SkSC*>(stroke.get()));
    }
  }
}

// The calls of each point symbol that name an existing symbol: the edges of
// the call graph, by calling symbol.
using CallGraph = std::vector<std::vector<SkSC*>>;

CallGraph CollectSymbolCalls(const Symbols& symbols) {
  CallGraph calls(symbols.items.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    for (const auto& stroke : symbols.items[i]->strokes) {
      if (stroke && stroke->type == Stroke::kSymbolCall) {
        auto* call = static_cast<SkSC*>(stroke.get());
        if (call->target >= 0) calls[i].push_back(call);
      }
    }
  }
  return calls;
}

// Strongly connected components of the call graph (Tarjan's algorithm,
// iterative so that a long chain in a hostile file cannot exhaust the stack).
// Returns each symbol's component; components are numbered in reverse
// topological order (callees first).
std::vector<int32_t> CallComponents(const CallGraph& calls, int32_t& components) {
  const size_t n = calls.size();
  constexpr int32_t kUnvisited = -1;
  std::vector<int32_t> index(n, kUnvisited), low(n, 0), component(n, -1);
  std::vector<bool> onStack(n, false);
  std::vector<size_t> stack;
  struct Frame {
    size_t node;
    size_t next;  // next call to follow
  };
  std::vector<Frame> frames;
  int32_t counter = 0;
  components = 0;
  for (size_t root = 0; root < n; ++root) {
    if (index[root] != kUnvisited) continue;
    frames.push_back(Frame{root, 0});
    index[root] = low[root] = counter++;
    stack.push_back(root);
    onStack[root] = true;
    while (!frames.empty()) {
      Frame& f = frames.back();
      const size_t v = f.node;
      if (f.next < calls[v].size()) {
        const size_t w = static_cast<size_t>(calls[v][f.next++]->target);
        if (index[w] == kUnvisited) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          onStack[w] = true;
          frames.push_back(Frame{w, 0});
        } else if (onStack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      if (low[v] == index[v]) {
        size_t w;
        do {
          w = stack.back();
          stack.pop_back();
          onStack[w] = false;
          component[w] = components;
        } while (w != v);
        ++components;
      }
      frames.pop_back();
      if (!frames.empty()) {
        const size_t parent = frames.back().node;
        low[parent] = std::min(low[parent], low[v]);
      }
    }
  }
  return component;
}

// Settles each symbol's nesting depth (0 without calls) in component order,
// cutting a call that would nest deeper than the limit. REQUIRES: the graph
// is acyclic.
std::vector<int32_t> LimitCallDepth(const CallGraph& calls, const std::vector<int32_t>& component, int32_t components) {
  const size_t n = calls.size();
  std::vector<std::vector<size_t>> members(static_cast<size_t>(components));
  for (size_t i = 0; i < n; ++i) members[static_cast<size_t>(component[i])].push_back(i);
  std::vector<int32_t> depth(n, 0);
  for (const auto& group : members) {
    for (size_t i : group) {
      for (SkSC* call : calls[i]) {
        if (call->target < 0) continue;
        const int32_t d = depth[static_cast<size_t>(call->target)] + 1;
        if (d > kMaxSymbolCallDepth) {
          call->target = -1;
        } else {
          depth[i] = std::max(depth[i], d);
        }
      }
    }
  }
  return depth;
}

}  // namespace

void PresLib::ResolveSymbolCalls() {
  // Name lookup first; every call that names a point symbol is an edge.
  auto lookUp = [this](SkSC& call) { call.target = symbols.Find(call.symbolName); };
  ForEachCall(symbols, lookUp);
  ForEachCall(linestyles, lookUp);
  ForEachCall(patterns, lookUp);

  // A call between two symbols of one component lies on a cycle and is cut.
  const CallGraph calls = CollectSymbolCalls(symbols);
  int32_t components = 0;
  const std::vector<int32_t> component = CallComponents(calls, components);
  for (size_t i = 0; i < calls.size(); ++i) {
    for (SkSC* call : calls[i]) {
      if (component[static_cast<size_t>(call->target)] == component[i]) call->target = -1;
    }
  }

  // The graph is now acyclic; a call that would nest too deep is cut too.
  const std::vector<int32_t> depth = LimitCallDepth(calls, component, components);
  // Line styles and patterns call point symbols and count as one more level.
  auto limit = [&](SkSC& call) {
    if (call.target >= 0 && depth[static_cast<size_t>(call.target)] + 1 > kMaxSymbolCallDepth) call.target = -1;
  };
  ForEachCall(linestyles, limit);
  ForEachCall(patterns, limit);
}

}  // namespace Velmar
