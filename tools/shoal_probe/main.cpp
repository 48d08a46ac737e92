// shoal_probe: runs the cloud client manager in the application folder against one
// service the way the shell does (start-up steps, a tick every 10 ms that
// keeps the subscription equal to the given space, Stop) and prints every
// event as one JSON line.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "cloud/identity_checks.h"
#include "cloud/shoal_manager.h"
#include "core/arg_parser.h"
#include "core/server_address.h"
#include "core/file_util.h"
#include "core/home.h"
#include "core/device_id.h"
#include "core/engine_state.h"
#include "core/kv_table.h"
#include "core/log.h"
#include "net/net_manager.h"

namespace {

using Velmar::Shoal::CacheEvent;
using Velmar::Shoal::Events;
using Velmar::Shoal::ShoalStatus;
using Json = nlohmann::ordered_json;

constexpr const char kHelp[] = R"(usage: shoal_probe --host H --port P --mobile M --space S [--code C] [--seconds N]

Opens the cloud cache in the application folder ($PELORIN_HOME/Velmar.Pilot/shoal/), connects to the
service at H:P, logs in with the mobile number M, keeps the space S
subscribed and ticks every 10 ms for N seconds (default 20). Every event of
the client is printed as one JSON line, e.g.
  {"event":"status","new":5,"old":4}
  {"event":"data","space":"S","id":101,"kind":2}
and last, before the client stops, {"event":"synced","value":true|false}.
When the status becomes 3 (login needed) and a verification code C is
given, the login is sent again once with it.
)";

// A braced list of pairs that each start with a string becomes a JSON object, and ordered_json
// keeps the keys as written, so "event" comes first. The flush hands each line on at once even
// when stdout is a pipe, which would otherwise be buffered in blocks.
void Print(Json line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

int Kind(CacheEvent kind) { return static_cast<int>(kind); }

// Prints every event table of the manager.
void ListenToAll(Events& e) {
  // The handlers here capture nothing, so they hold no reference to main's variables and need no
  // disconnecting before it returns.
  e.Get<Velmar::Shoal::kSpaceNamesEvent>().Connect([](int32_t result, const Velmar::Shoal::TextSet& names) {
    Print({{"event", "space-names"}, {"result", result}, {"names", names}});
  });
  e.Get<Velmar::Shoal::kUserEvent>().Connect([](int64_t id, auto, CacheEvent kind) {
    // An auto parameter takes a payload that is not printed, without naming its type; the line
    // carries only the identifying fields.
    Print({{"event", "user"}, {"id", id}, {"kind", Kind(kind)}});
  });
  e.Get<Velmar::Shoal::kUserSpacesEvent>().Connect([](const Velmar::Shoal::UserSpaces& s) {
    Print({{"event", "user-spaces"}, {"names", s.names}, {"version", s.version}});
  });
  e.Get<Velmar::Shoal::kSpaceEvent>().Connect([](const std::string& space, auto, CacheEvent kind) {
    Print({{"event", "space"}, {"space", space}, {"kind", Kind(kind)}});
  });
  e.Get<Velmar::Shoal::kMembersEvent>().Connect([](const std::string& space, auto, CacheEvent kind) {
    Print({{"event", "members"}, {"space", space}, {"kind", Kind(kind)}});
  });
  e.Get<Velmar::Shoal::kSubscribeResultEvent>().Connect([](int32_t result, const std::string& space) {
    Print({{"event", "subscribe-result"}, {"result", result}, {"space", space}});
  });
  e.Get<Velmar::Shoal::kResultEvent>().Connect([](int32_t op, int32_t result) {
    Print({{"event", "result"}, {"op", op}, {"result", result}});
  });
  e.Get<Velmar::Shoal::kUpdateDataEvent>().Connect([](int32_t result, const std::string& space, int64_t id) {
    Print({{"event", "update-data"}, {"result", result}, {"space", space}, {"id", id}});
  });
  e.Get<Velmar::Shoal::kDataEvent>().Connect([](const std::string& space, int64_t id, CacheEvent kind) {
    Print({{"event", "data"}, {"space", space}, {"id", id}, {"kind", Kind(kind)}});
  });
  e.Get<Velmar::Shoal::kSpaceLoadedEvent>().Connect([](const std::string& space) {
    Print({{"event", "space-loaded"}, {"space", space}});
  });
  e.Get<Velmar::Shoal::kQueryEvent>().Connect([](int32_t result, int64_t id) {
    Print({{"event", "query"}, {"result", result}, {"id", id}});
  });
  e.Get<Velmar::Shoal::kArchiveDataEvent>().Connect([](int32_t result, const std::string& space, int64_t id, auto) {
    Print({{"event", "archive-data"}, {"result", result}, {"space", space}, {"id", id}});
  });
  e.Get<Velmar::Shoal::kNewDataEvent>().Connect([](int32_t result, const std::string& space, int64_t id, auto&) {
    Print({{"event", "new-data"}, {"result", result}, {"space", space}, {"id", id}});
  });
  e.Get<Velmar::Shoal::kQuery2Event>().Connect([](const Velmar::Shoal::QueryData2Out& reply) {
    Print({{"event", "second-query"}, {"result", reply.result}});
  });
}

// The shell's step after each tick: the subscriptions follow the space name.
void FollowSpace(Velmar::Shoal::ShoalManager& m, const std::string& space) {
  // Nothing is done while the name is in the set, so calling this on each tick does not repeat the
  // request. If the name is missing, or disappears later, the other subscriptions are dropped
  // before this one is asked for. The reconnect flag is needed for the call only; its value is not
  // used.
  if (m.session().subscribedNames.count(space) != 0) return;
  bool reconnect = false;
  m.UnsubscribeAll(reconnect);
  m.Subscribe(space);
}

}  // namespace

// Exit status 2 means a refused or missing argument, 1 that the run could not start or did not
// reach its goal, and 0 that the space was synced. The arguments are checked before the settings
// store, the cache or the network is touched.
int main(int argc, char** argv) {
  std::string host;
  int64_t port = 0;
  std::string mobile;
  std::string space;
  std::string code;
  int64_t seconds = 20;
  Velmar::ArgParser args("shoal_probe", kHelp);
  args.AddText("--host", &host);
  // The range makes the later casts to uint16_t lossless. As 0 lies outside it, a port still 0
  // after parsing means that the option was not given.
  args.AddInteger("--port", &port, 1, 65535);
  args.AddText("--mobile", &mobile);
  args.AddText("--space", &space);
  args.AddText("--code", &code);
  args.AddInteger("--seconds", &seconds, 0, 86400);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  if (host.empty() || port == 0 || mobile.empty() || space.empty()) {
    std::fprintf(stderr, "shoal_probe: --host, --port, --mobile and --space are required\n");
    return 2;
  }
  Velmar::ServerAddress server;
  std::string why;
  if (!Velmar::ServerAddress::FromHost(host, static_cast<uint16_t>(port), server, why)) {
    std::fprintf(stderr, "shoal_probe: --host %s refused: %s\n", Velmar::QuotedForLog(host).c_str(), why.c_str());
    return 2;
  }
  // The program's rules for what it sends the service: a person's mobile
  // number, or most of one, is named by its option alone, as the program
  // names its variable.
  if (!Velmar::Shoal::IsMobileNumber(mobile)) {
    std::fprintf(stderr, "shoal_probe: --mobile refused: not an eleven-digit mobile number starting with 1\n");
    return 2;
  }
  if (!Velmar::Shoal::IsVerifyCode(code)) {
    std::fprintf(stderr, "shoal_probe: --code refused: not a verification code of 4 or 6 digits\n");
    return 2;
  }
  if (!Velmar::Shoal::IsServiceSpaceName(space)) {
    std::fprintf(stderr, "shoal_probe: --space %s refused: not a space name of 1 to 32 characters\n",
                 Velmar::QuoteControls(Velmar::QuotedNameForLog(space)).c_str());
    return 2;
  }

  const std::optional<Velmar::Home> home = Velmar::ToolHome("shoal_probe");
  if (!home) return 1;
  Velmar::SetEngineDeviceId(Velmar::MakeDeviceId());
  // Not fatal: the run goes on after the warning, only without a session kept for later.
  if (!Velmar::OpenAppSettingsStore().opened) {
    std::fprintf(stderr, "shoal_probe: the settings store in %s could not be opened; the session is not kept\n",
                 Velmar::QuoteControls(*home->Path()).c_str());
  }
  auto& m = Velmar::Shoal::ShoalManager::Instance();
  // Host, port and mobile number are all set before Connect is called. The host is the one
  // FromHost produced, not the text typed by the user.
  m.host = server.host;
  m.port = static_cast<uint16_t>(port);
  if (!m.SetMobileNumber(mobile)) {
    std::fprintf(stderr, "shoal_probe: --mobile refused: the cloud client does not take it\n");
    return 2;
  }
  m.OpenCache();
  Velmar::NetManager::Instance().Start();
  m.Connect();
  bool codeSent = false;
  bool reached = false;  // the service answered a connection at least once
  // The listener captures locals of main by reference, so it has to be removed before main
  // returns; the call with an empty listener near the end does that.
  Velmar::Shoal::SetStatusListener([&](ShoalStatus now, ShoalStatus before) {
    Print({{"event", "status"}, {"new", static_cast<int>(now)}, {"old", static_cast<int>(before)}});
    // Relies on the order of the enumerators: kConnected and whatever follows it count as an
    // answer. The flag is never reset, so a connection lost later still counts as reached.
    if (now >= ShoalStatus::kConnected) reached = true;
    // codeSent is set before Login, so the code goes out at most once even if the status comes
    // back to login needed, for example after a wrong code.
    if (now == ShoalStatus::kLoginNeeded && !code.empty() && !codeSent) {
      codeSent = true;
      m.Login(code);
    }
  });
  ListenToAll(m.events());

  // The steady clock keeps the run's length independent of changes to the system time. With the
  // default 20 seconds and a pause of at least 10 ms per turn, the loop makes at most 2000 turns;
  // with 0 seconds it may make none.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    m.Tick();
    FollowSpace(m, space);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Read while the client is still running, and kept, because the exit status is decided only
  // after everything has been stopped.
  const bool synced = m.IsSpaceSynced(space);
  Print({{"event", "synced"}, {"value", synced}});
  // The client is stopped before the network manager it was started after. The status listener is
  // removed only after both, so status changes during the shutdown can still be printed.
  m.Stop();
  Velmar::NetManager::Instance().Stop();
  Velmar::Shoal::SetStatusListener({});
  Velmar::CloseSettingsStore();
  // A script reads the status: what was asked (the space followed) did not
  // happen unless it synced.
  if (!reached) {
    std::fprintf(stderr, "shoal_probe: the service at %s:%lld was never reached in %lld s\n", server.host.c_str(),
                 static_cast<long long>(port), static_cast<long long>(seconds));
    return 1;
  }
  if (!synced) {
    std::fprintf(stderr, "shoal_probe: the space %s was not synced in %lld s\n",
                 Velmar::QuoteControls(Velmar::QuotedNameForLog(space)).c_str(), static_cast<long long>(seconds));
    return 1;
  }
  return 0;
}
