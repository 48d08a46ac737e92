// nav_tool lists: the user's and the cloud's list files as the stores load
// them, and an EBL placed between two positions.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/home.h"
#include "core/arg_parser.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/log.h"
#include "core/mercator.h"
#include "core/rounding.h"
#include "nav/correction_store.h"
#include "nav/ebl_store.h"
#include "nav/nav_projection.h"
#include "nav/notice_store.h"
#include "nav/range_ring_store.h"
#include "nav/user_mark.h"
#include "tools/nav_tool/nav_modes.h"

namespace navtool {

// Prints stored list files as JSON lines, or adds one EBL and prints that. RunLists turns the home
// folder into a user folder and a data folder, then either checks four degree values and passes
// them to AddEbl, or runs the four printing functions in turn. Each of those builds its own store
// on the stack, loads it and holds the store's mutex while it walks the objects. The object lines
// go through Print, so they share one output form.
const char kListsSummary[] = "the user's marks and tools and the cloud's notices and corrections";

namespace {

using Json = nlohmann::json;

constexpr const char kUsage[] = R"(usage: nav_tool lists [--help] show
       nav_tool lists [--help] ebl LAT1 LON1 LAT2 LON2

show  prints {"userdb": ..., "data": ...}, the user folder and the cloud's
      data folder under the data folder ($PELORIN_HOME when set), then loads
      "usermark.lst" and "UserTool.lst" from the first and "announce.lst" and
      "correct.lst" from the second as the stores do and prints one JSON line
      per object: "record" is mark, notice, correction, ebl or rings, the
      other members are the object's fields (points in world centimetres,
      a notice's anchorX and anchorY in metres, a correction's label or null).
ebl   adds an EBL to "UserTool.lst" (made when missing) and moves it to the
      two positions (degrees); prints the EBL's line. Exit status 1 when it
      cannot be saved.
)";

// Starts from an explicit array so that an empty list prints as [] and not as null. Two points
// (1,2) and (3,4) become [[1,2],[3,4]].
Json Points(const std::vector<Velmar::IntPoint>& points) {
  Json out = Json::array();
  for (const Velmar::IntPoint& p : points) out.push_back({p.x, p.y});
  return out;
}

Json Point(Velmar::IntPoint p) { return Json::array({p.x, p.y}); }

// An indent of -1 keeps the object on one line, and the replace handler puts U+FFFD for bytes that
// are not UTF-8, where the default handler would throw. Json sorts its keys, so members come out
// alphabetically whatever order the callers list them in: an EBL line begins with "azimuth", and
// "record" comes last.
void Print(const Json& line) { std::printf("%s\n", line.dump(-1, ' ', false, Json::error_handler_t::replace).c_str()); }

// Shared by PrintTools and AddEbl, so a newly added EBL is printed in the same form as a loaded
// one.
Json EblLine(const Velmar::EBL& e) {
  return Json{{"record", "ebl"},           {"id", e.id},         {"distance", e.distanceM}, {"azimuth", e.azimuthDeg},
              {"origin", Point(e.origin)}, {"end", Point(e.end)}};
}

void PrintMarks(const std::string& userdb) {
  Velmar::UserMarkStore marks(userdb);
  marks.Load();
  // Held until the function returns, because the loop walks the store's own container and reads
  // through its pointers.
  Velmar::MutexLock lock(marks.mutex);
  for (const auto& m : marks.marks) {
    Print(Json{{"record", "mark"},
               {"id", m->id},
               {"kind", m->kind},
               {"name", m->name},
               {"markName", m->markName},
               {"markType", m->markType},
               {"toDistance", m->toDistance},
               {"points", Points(m->points)},
               {"minScale", m->minScale},
               {"last", m->last},
               {"active", m->active},
               {"radius", m->radius}});
  }
}

void PrintNotices(const std::string& data) {
  Velmar::NoticeStore notices;
  // The file name is appended as it stands, so data has to end in a slash, as RunLists builds it.
  notices.Load(data + Velmar::kNoticeFile);
  Velmar::MutexLock lock(notices.mutex);
  for (const auto& n : notices.notices) {
    Print(Json{{"record", "notice"},
               {"kind", n->kind},
               {"json", n->json},
               {"points", Points(n->points)},
               {"anchorX", n->anchorX},
               {"anchorY", n->anchorY}});
  }
}

void PrintCorrections(const std::string& data) {
  Velmar::CorrectionStore corrections;
  corrections.Load(data + Velmar::kCorrectionFile);
  Velmar::MutexLock lock(corrections.mutex);
  for (const auto& c : corrections.corrections) {
    // Stays null for a correction without a label, so the "label" member is present on every line
    // and a reader need not test for it.
    Json label = nullptr;
    if (c->label != nullptr) {
      const Velmar::CorrectionLabel& l = *c->label;
      label = Json{{"text", l.text},
                   {"size", l.size},
                   {"bold", l.bold},
                   {"italic", l.italic},
                   {"horizontal", l.horizontal},
                   {"vertical", l.vertical},
                   {"dx", l.dx},
                   {"dy", l.dy}};
    }
    Print(Json{{"record", "correction"},
               {"id", c->id},
               {"order", c->order},
               {"kind", c->kind},
               {"name", c->name},
               {"last", c->last},
               {"points", Points(c->points)},
               {"scaleLimit", c->scaleLimit},
               {"label", label}});
  }
}

void PrintTools(const std::string& userdb) {
  // The rings come first because the EBL store is constructed with a reference to them; being
  // destroyed in reverse order, the EBL store also goes before the rings it refers to.
  Velmar::FRMs rings(userdb);
  Velmar::EBLs lines(userdb, rings);
  lines.Load();
  rings.Load();
  {
    // The inner block releases this lock before the rings' mutex is taken, so the two are not held
    // together here.
    Velmar::MutexLock lock(lines.mutex);
    for (const auto& e : lines.lines) Print(EblLine(*e));
  }
  Velmar::MutexLock lock(rings.mutex);
  for (const auto& r : rings.sets) {
    Print(Json{{"record", "rings"},
               {"id", r->id},
               {"spacing", r->spacingNm},
               {"centre", Point(r->centre)},
               {"count", r->count}});
  }
}

// Forward takes longitude before latitude, the reverse of this function's parameters. Its metres
// are scaled to centimetres and rounded with halves going away from zero: 0.125 m is 12.5 and
// becomes 13, -0.125 m becomes -13. An int32 reaches about 21,474,836 m either side of zero in
// this unit.
Velmar::IntPoint WorldCm(double latDeg, double lonDeg) {
  double x = 0, y = 0;
  Velmar::NavMercator().Forward(lonDeg, latDeg, x, y);
  return Velmar::IntPoint{Velmar::RoundHalfAwayI32(x * 100), Velmar::RoundHalfAwayI32(y * 100)};
}

// v holds latitude and longitude of the first position, then of the second, already range-checked
// by RunLists. The stores are not loaded here by a separate call as PrintTools does.
int AddEbl(const std::string& userdb, const double (&v)[4]) {
  Velmar::FRMs rings(userdb);
  Velmar::EBLs lines(userdb, rings);
  const int32_t id = lines.Add();
  // Add reports failure by an id that is not positive, and Move is then skipped. Either failure
  // gives the same message and status 1.
  if (id <= 0 || !lines.Move(id, {WorldCm(v[0], v[1]), WorldCm(v[2], v[3])})) {
    std::fprintf(stderr, "nav_tool: the EBL could not be saved in %s%s\n", Velmar::QuoteControls(userdb).c_str(),
                 Velmar::kUserToolFile);
    return 1;
  }
  std::fprintf(stderr, "nav_tool: wrote %s%s\n", Velmar::QuoteControls(userdb).c_str(), Velmar::kUserToolFile);
  // The EBL is looked up again by id so that the line shows the distance, azimuth and points the
  // store now holds, not the words typed.
  Velmar::MutexLock lock(lines.mutex);
  for (const auto& e : lines.lines) {
    if (e->id == id) Print(EblLine(*e));
  }
  return 0;
}

}  // namespace

int RunLists(int argc, const char* const* argv) {
  Velmar::ArgParser args("nav_tool", kUsage);
  std::string action;
  std::string words[4];
  args.AddPositional("ACTION", &action);
  // The number of positionals depends on the action, so the action is looked at before parsing.
  // argv[0] is the mode name, which makes argv[1] the action; only "ebl" brings four more words.
  if (argc >= 2 && std::string(argv[1]) == "ebl") {
    for (std::string& w : words) args.AddPositional("POSITION", &w);
  }
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  const std::optional<Velmar::Home> home = Velmar::ToolHome("nav_tool");
  if (!home) return 1;
  const std::string base = *home->Path();
  Velmar::SetEngineBaseFolder(base);
  // Names are joined without adding a separator, so base must end in one. Both results end in "/"
  // because the stores' file names are appended in the same way.
  const std::string userdb = base + "userdb/";
  const std::string data = base + "data/";
  if (action == "ebl") {
    double v[4];
    for (int i = 0; i < 4; ++i) {
      // Even indexes are latitudes (-90 to 90), odd ones longitudes (-180 to 180). For "54 10 95
      // 11" the word at index 2 is refused as a latitude, although 95 would pass as a longitude.
      const auto x = Velmar::ArgParser::ToReal(words[i], i % 2 ? -180 : -90, i % 2 ? 180 : 90);
      if (!x) {
        std::fprintf(stderr, "nav_tool: \"%s\" is no latitude or longitude\n", Velmar::QuoteControls(words[i]).c_str());
        return 2;
      }
      v[i] = *x;
    }
    // Reached only when all four words are valid, so a mistyped position creates no folder.
    Velmar::EnsureDirectory(userdb, true);
    return AddEbl(userdb, v);
  }
  // Usage errors end with 2, while a missing home or a failed save ends with 1.
  if (action != "show") {
    std::fprintf(stderr, "nav_tool: unknown action \"%s\" (see nav_tool lists --help)\n",
                 Velmar::QuoteControls(action).c_str());
    return 2;
  }
  // A home whose name is not UTF-8 is shown with U+FFFD, not thrown at.
  std::printf("%s\n", nlohmann::ordered_json{{"userdb", userdb}, {"data", data}}
                          .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                          .c_str());
  PrintMarks(userdb);
  PrintNotices(data);
  PrintCorrections(data);
  PrintTools(userdb);
  return 0;
}

}  // namespace navtool
