// nav_tool feed: raw receiver bytes through a sentence buffer and the input
// dispatcher, then the navigation state as JSON lines.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "core/arg_parser.h"
#include "core/clock.h"
#include "nav/input_dispatcher.h"
#include "nav/own_ship.h"
#include "nav/sentence_buffer.h"
#include "nav/target_registry.h"
#include "tools/nav_tool/nav_modes.h"

namespace navtool {

// Reads all of standard input, then passes it whole or in chunks to a SentenceBuffer, whose
// callback gives each frame to DispatchFrame. The results are read back from the globals g_ownShip
// and g_targetRegistry, each under its own mutex, and printed through JsonLine. A fixed clock,
// when asked for, has to be set before the first frame is dispatched and taken away before it is
// destroyed.
const char kFeedSummary[] = "receiver bytes through the dispatcher into the navigation state";

namespace {

constexpr const char kUsage[] = R"(usage: nav_tool feed [--help] [--chunks SEED] [--now SECONDS] < bytes

Reads raw receiver bytes (NMEA 0183 and AIS sentences, proprietary and binary
frames) on standard input, cuts them into frames with a sentence buffer and
dispatches every frame into the navigation state. At the end prints one JSON
line per record: the own ship (kind "own", with its "state"), then every
target ("target"), aid to navigation ("aton") and compact position
("compact") in the order they were created.

  --chunks SEED   hand the bytes to the buffer in pseudo-random chunks of 1 to
                  512 bytes drawn from SEED, instead of all at once
  --now SECONDS   run on a clock standing still at SECONDS since 1970, so the
                  times printed do not depend on when the tool ran
)";

// Appends a JSON object's members one by one.
class JsonLine {
 public:
  // Writing the kind first also opens the object, so each line starts like {"kind":"own".
  explicit JsonLine(const char* kind) { Text("kind", kind); }
  JsonLine& Int(const char* key, int64_t v) {
    Key(key);
    line_ += std::to_string(v);
    return *this;
  }
  JsonLine& Text(const char* key, std::string_view v) {
    Key(key);
    line_ += '"';
    for (const char c : v) Escape(c);
    line_ += '"';
    return *this;
  }
  // The closing brace goes only to the output; line_ itself stays open.
  void Print() const { std::printf("%s}\n", line_.c_str()); }

 private:
  // An empty line_ marks the first member, which gets the brace instead of a comma. Keys are
  // written unescaped, so they must be plain literals.
  void Key(const char* key) {
    line_ += line_.empty() ? "{\"" : ",\"";
    line_ += key;
    line_ += "\":";
  }
  void Escape(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      line_ += '\\';
      line_ += c;
    } else if (u < 0x20 || u >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", u);
      line_ += hex;
    } else {
      line_ += c;
    }
  }
  std::string line_;
};

// Shared by the own ship and the targets, so both kinds of line carry the same keys in the same
// order. Numbers are printed as stored, without scaling.
void AddTargetFields(JsonLine& j, const Velmar::Target& t) {
  j.Int("mmsi", t.mmsi).Int("time", t.time).Int("lat", t.lat).Int("lon", t.lon).Int("sog", t.sog);
  j.Int("cog", t.cog).Int("heading", t.heading).Int("rot", t.rot).Int("accuracy", t.accuracy);
  j.Int("navStatus", t.navStatus).Int("length", t.length).Int("width", t.width).Int("left", t.left);
  j.Int("trail", t.trail).Int("draught", t.draught).Int("imo", t.imo).Text("callSign", t.callSign);
  j.Text("name", t.name).Text("destination", t.destination).Int("shipType", t.shipType).Int("epfd", t.epfd);
  j.Int("source", t.origin);
}

void PrintOwnShip() {
  Velmar::OwnShip& ship = Velmar::g_ownShip;
  Velmar::MutexLock lock(ship.mutex);
  JsonLine j("own");
  j.Int("state", ship.state.load());
  AddTargetFields(j, ship.record);
  // The strnlen bound keeps the read inside the array even when talker fills it with no
  // terminating zero.
  j.Int("satellites", ship.satellitesInUse)
      .Text("talker", std::string_view(ship.talker, strnlen(ship.talker, sizeof ship.talker)));
  j.Print();
}

void PrintRegistry() {
  Velmar::TargetRegistry& reg = Velmar::g_targetRegistry;
  // One lock spans all three lists, so they are printed from the same state.
  Velmar::MutexLock lock(reg.mutex);
  for (const auto& t : reg.targets) PrintTargetLine(*t);
  for (const auto& a : reg.atons) {
    JsonLine j("aton");
    j.Int("mmsi", a->mmsi).Int("time", a->time).Int("aidType", a->aidType).Int("accuracy", a->accuracy);
    j.Int("lat", a->lat).Int("lon", a->lon).Int("length", a->length).Int("width", a->width).Int("left", a->left);
    j.Int("trail", a->trail).Int("epfd", a->epfd).Int("offPosition", a->offPosition);
    j.Int("virtualAid", a->virtualAid).Int("assignedMode", a->assignedMode).Text("name", a->name);
    j.Int("source", a->source).Print();
  }
  for (const auto& c : reg.compacts) {
    JsonLine("compact").Int("mmsi", c->mmsi).Int("time", c->time).Int("lat", c->lat).Int("lon", c->lon).Print();
  }
}

}  // namespace

// Takes no lock itself; PrintRegistry calls it with the registry's mutex held.
void PrintTargetLine(const Velmar::Target& t) {
  JsonLine j("target");
  AddTargetFields(j, t);
  j.Print();
}

// The two locks are taken one after the other, never together.
void PrintNavState() {
  PrintOwnShip();
  PrintRegistry();
}

namespace {

// Appends by count, so zero bytes in binary frames are kept. End of input and a read error both
// end the loop.
std::string ReadAll(std::FILE* in) {
  std::string bytes;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
  return bytes;
}

}  // namespace

int RunFeed(int argc, const char* const* argv) {
  Velmar::ArgParser args("nav_tool", kUsage);
  // Both defaults lie outside the ranges accepted below, so a negative value means the option was
  // not given.
  int64_t seed = -1;
  int64_t nowS = -1;
  // The upper limit is the largest uint32_t, so the cast for the generator loses nothing.
  args.AddInteger("--chunks", &seed, 0, 4294967295);
  args.AddInteger("--now", &nowS, 0, 253402300799);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;

  std::unique_ptr<Velmar::ManualClock> clock;
  if (nowS >= 0) {
    clock = std::make_unique<Velmar::ManualClock>(1000000, nowS * 1000);
    Velmar::SetClock(clock.get());
  }
  const std::string bytes = ReadAll(stdin);
  Velmar::SentenceBuffer buffer([](std::string_view frame) { Velmar::DispatchFrame(frame); });
  std::mt19937 rng(static_cast<uint32_t>(seed < 0 ? 0 : seed));
  for (size_t i = 0; i < bytes.size();) {
    // Chunking cuts frames at arbitrary places, and the same seed repeats the same cuts. A last
    // chunk may be drawn too long: with 10 bytes left and n = 300, substr gives 10 and i passes
    // the end, which stops the loop.
    const size_t n = seed < 0 ? bytes.size() : 1 + rng() % 512;
    buffer.Append(std::string_view(bytes).substr(i, n));
    i += n;
  }
  PrintNavState();
  // Must come before the return, as clock destroys the ManualClock there and SetClock was given
  // only a bare pointer.
  Velmar::SetClock(nullptr);
  return 0;
}

}  // namespace navtool
