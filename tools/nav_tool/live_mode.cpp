// nav_tool live: one live positioning or target source opened as the
// settings would open it, run for a while, then the navigation state as feed
// prints it.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/arg_parser.h"
#include "core/server_address.h"
#include "core/mercator.h"
#include "nav/ais_client.h"
#include "nav/serial_port.h"
#include "nav/wifi_client.h"
#include "net/net_manager.h"
#include "net/source_watch.h"
#include "tools/nav_tool/nav_modes.h"

namespace navtool {

// Runs one live source for a fixed time, then prints what it left in the navigation state. RunLive
// insists on exactly one source and opens it through OpenSerial or the NetManager, sleeps while
// the source works, shuts everything down and only then prints. After printing, the network
// sources are asked whether they delivered anything, which decides the exit status; a serial port
// is judged only by whether it opened. SplitHostPort is shared with other modes.
const char kLiveSummary[] = "a live serial, TCP or target-server source for some seconds";

namespace {

constexpr const char kUsage[] = R"(usage: nav_tool live [--help] SOURCE [--seconds S]

Opens one live source, lets it feed the navigation state for S seconds
(default 10) and prints the own ship and every registry record as JSON lines,
as "nav_tool feed" does. SOURCE is one of:

  --serial N|PATH [--baud B]   serial port COMn (1..1024) or a device path, at
                               B bits per second (default 4800), raw 8N1
  --tcp HOST:PORT              the NMEA/AIS stream of a TCP position source
  --target-server HOST:PORT --view LON1,LAT1,LON2,LAT2 --scale S
                               the target server, asked for the vessels of the
                               view (degrees, south-west then north-east
                               corner) at scale 1:S

Ends 1 when the source fed nothing: a TCP source not reached, a target server
that sent no frame (said with what it did).
)";

// Cuts the text at its commas and projects the two corners, leaving rect as west, south, east,
// north in projected units. On false rect is untouched, since it is written only after every
// check.
bool ParseView(const std::string& text, double rect[4]) {
  std::vector<double> v;
  size_t start = 0;
  // The "<=" lets an empty last piece be parsed too: in "1,2,3," the last comma is at 5, start
  // becomes 6, equal to the size, and the empty piece goes to ToReal instead of being dropped.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    // With no further comma the length is npos minus start, which substr cuts to the end of the
    // text.
    const auto d = Velmar::ArgParser::ToReal(text.substr(start, comma - start), -180, 180);
    if (!d) return false;
    v.push_back(*d);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The count is tested first, so the indexing is valid. West must be below east, which rules out
  // a view across the 180th meridian: "170,50,-170,60" is refused. Latitudes stop at 85 degrees
  // because Mercator northings grow without bound towards the poles.
  if (v.size() != 4 || v[0] >= v[2] || v[1] >= v[3] || v[1] < -85 || v[3] > 85) return false;
  const Velmar::Mercator m = Velmar::Mercator::Wgs84();
  m.Forward(v[0], v[1], rect[0], rect[1]);
  m.Forward(v[2], v[3], rect[2], rect[3]);
  return true;
}

// Returns the exit status so that a caller can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "nav_tool live: %s\n", message.c_str());
  return 1;
}

int OpenSerial(const std::string& port, int64_t baud) {
  // A whole number from 1 to 1024 selects a numbered port; other text, such as "/dev/ttyUSB0", is
  // opened as a device path.
  const auto number = Velmar::ArgParser::ToInteger(port, 1, 1024);
  const bool ok = number ? Velmar::OpenSerialPort(static_cast<int>(*number), static_cast<int>(baud))
                         : Velmar::OpenSerialDevice(port, static_cast<int>(baud));
  if (!ok) return Fail("cannot open serial port \"" + port + "\": " + Velmar::g_comPort.lastError());
  return 0;
}

}  // namespace

bool SplitHostPort(const std::string& text, std::string& host, int& port) {
  Velmar::ServerAddress address;
  std::string why;
  // The rule of every other address: no user part, scheme or path; a port.
  if (!Velmar::ServerAddress::Parse(text, 0, address, why) || address.port == 0) return false;
  // The outputs are assigned only after the check, so the caller's values survive a refusal.
  host = address.host;
  port = address.port;
  return true;
}

int RunLive(int argc, const char* const* argv) {
  Velmar::ArgParser args("nav_tool", kUsage);
  std::string serial, tcp, server, view;
  int64_t baud = 4800;
  int64_t seconds = 10;
  // Zero means the option was not given, since --scale itself accepts nothing below 1.
  double scale = 0;
  args.AddText("--serial", &serial);
  args.AddInteger("--baud", &baud, 50, 4000000);
  args.AddText("--tcp", &tcp);
  args.AddText("--target-server", &server);
  args.AddText("--view", &view);
  args.AddReal("--scale", &scale, 1, 1e9);
  args.AddInteger("--seconds", &seconds, 0, 86400);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  // Each non-empty option counts as one, so giving both --serial and --tcp makes 2 and is refused,
  // as is giving none.
  const int sources = !serial.empty() + !tcp.empty() + !server.empty();
  if (sources != 1) return Fail("give exactly one of --serial, --tcp and --target-server (see --help)");

  std::string host;
  int port = 0;
  if (!serial.empty()) {
    if (const int status = OpenSerial(serial, baud)) return status;
  } else if (!tcp.empty()) {
    if (!SplitHostPort(tcp, host, port)) return Fail("--tcp wants HOST:PORT, not " + Velmar::QuotedForLog(tcp));
    Velmar::NetManager::Instance().Start();
    Velmar::ConnectWifiSource(host, port);
  } else {
    double rect[4];
    if (!SplitHostPort(server, host, port))
      return Fail("--target-server wants HOST:PORT, not " + Velmar::QuotedForLog(server));
    if (!ParseView(view, rect)) return Fail("--view wants LON1,LAT1,LON2,LAT2 (south-west, north-east)");
    if (scale <= 0) return Fail("--target-server needs --scale");
    // The view is set before the client joins the running manager, so the client does not start
    // without an area to ask for.
    Velmar::g_aisClient.UpdateView(scale, rect);
    Velmar::NetManager::Instance().Start();
    Velmar::NetManager::Instance().Add(&Velmar::g_aisClient, host, static_cast<uint16_t>(port));
  }
  // This thread only waits; with --seconds 0 it goes straight on to closing.
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // Both closing calls are made whichever source ran, and before printing, so that the source is
  // no longer feeding the state while it is read.
  Velmar::CloseSerialPort();
  Velmar::NetManager::Instance().Stop();
  PrintNavState();
  // The reason has been logged by the source as each attempt failed.
  if (!tcp.empty() && !Velmar::g_wifiClient.Reached()) return Fail("tcp:" + tcp + " was not reached");
  // A target server that sent no frame (not reached, closing, answering
  // wrongly, silent) fed nothing: the empty state printed is no answer.
  if (!server.empty() && Velmar::g_aisClient.FramesDecoded() == 0) {
    const Velmar::SourceWatch::Standing standing = Velmar::g_aisClient.watch().LastStanding();
    return Fail("no frame came from the target server " + Velmar::QuotedForLog(server) + " in " +
                std::to_string(seconds) + " s: it " + Velmar::SourceWatch::StandingText(standing));
  }
  return 0;
}

}  // namespace navtool
