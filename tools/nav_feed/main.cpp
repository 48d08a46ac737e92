// nav_feed: a made-up but plausible receiver on a loopback TCP port, for the
// demo and for tests. Once a second of its track (the own fix as often as
// asked) it sends what a pilot plug gives along the dredged approach to
// Annapolis: the own ship's RMC, GGA and VTG sentences and its own AIS
// reports (VDO: position reports with heading and rate of turn, static
// data), with AIS reports of a few vessels, or of a busy harbour's worth
// (VDM: position reports of types 1 and 18, static data of types 5 and 24).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/arg_parser.h"
#include "core/geodesy.h"

namespace {

constexpr const char kHelp[] =
    R"(usage: nav_feed [--port P] [--seconds S] [--speed N] [--fixes F] [--targets T]
                [--jump S [--jump-for D]] [--print]

Listens on 127.0.0.1:P (default 0: a free port) and prints "listening
127.0.0.1:P own ship at LAT,LON" (where the track starts). To every client
that connects it sends, once per second of its track, what a pilot plug
gives: the own ship's $GPRMC, $GPGGA and $GPVTG sentences and its own AIS
position report (!AIVDO type 1, with its heading and rate of turn), and AIS
reports (!AIVDM) of three vessels: two ships with position reports (type 1)
and static and voyage data (type 5), and a yacht with class B position
reports (type 18) and static data (type 24, parts A and B). Every ten seconds
the own ship's static and voyage data (!AIVDO type 5) and the vessels' static
data come too.

The own ship, SEVERN STAR (MMSI 366999100), comes in from the bay at 8 knots
up the dredged approach to Annapolis, past Greenbury Point into the mouth of
the Severn River, then starts over. Its head lies 2 degrees to port of the
track, as a set would turn it, swings 1.5 degrees either way over a minute
and follows the track round its bends. Times are the current UTC time.

  --seconds S   ends after S seconds of track (default: runs until stopped)
  --speed N     N seconds of track per second of real time (default 1)
  --fixes F     the own ship's fix (its GPS sentences and its own AIS
                position report) F times a second of track (default 1)
  --targets T   T more vessels (MMSI 367100000 on), at rest and under way
                within 3 nautical miles of the track's start, each with a
                position report (type 1) a second and static and voyage
                data (type 5) every ten seconds: a busy harbour
  --jump S      from second S of the track on, the own ship's fix (its GPS
                sentences and its own AIS reports) lies 2 km east of where
                the ship is, as a receiver's fix jumps near quays
  --jump-for D  the fix comes back to the ship after D seconds (default:
                it stays off)
  --print       writes the sentences to standard output instead of serving,
                at the same pace and for as long (--speed 1000 --seconds 60
                writes a minute of track in 60 ms)
)";

constexpr double kMetresPerDegree = Velmar::kMetresPerNm * 60.0;
constexpr double kOwnSpeedKn = 8.0;
constexpr double kJumpEastM = 2000.0;

// When the own ship's fix lies off: from second `from` for `seconds`
// seconds (-1: from then on); from -1: never.
struct FixJump {
  int64_t from = -1;
  int64_t seconds = -1;
  bool Off(int64_t second) const { return from >= 0 && second >= from && (seconds < 0 || second < from + seconds); }
};

struct LatLon {
  double lat, lon;
};

// The approach: from the bay north-west up the channel into the Severn River
// mouth, keeping to the charted deep water.
const LatLon kChannel[] = {
    {38.9400, -76.4340}, {38.9478, -76.4404}, {38.9600, -76.4468}, {38.9672, -76.4542}, {38.9715, -76.4653},
};

// A point moving at a steady speed along a polyline; loops at the end.
struct TrackPoint {
  LatLon at;
  double courseDeg;
};

double LegMetres(const LatLon& a, const LatLon& b) {
  const double dy = (b.lat - a.lat) * kMetresPerDegree;
  const double dx = (b.lon - a.lon) * kMetresPerDegree * std::cos(Velmar::DegToRad((a.lat + b.lat) / 2));
  return std::hypot(dx, dy);
}

TrackPoint AlongTrack(const std::vector<LatLon>& line, double metres) {
  double total = 0;
  for (size_t i = 1; i < line.size(); ++i) total += LegMetres(line[i - 1], line[i]);
  metres = std::fmod(metres, total);
  for (size_t i = 1; i < line.size(); ++i) {
    const LatLon& a = line[i - 1];
    const LatLon& b = line[i];
    const double leg = LegMetres(a, b);
    if (metres > leg && i + 1 < line.size()) {
      metres -= leg;
      continue;
    }
    const double f = leg > 0 ? std::min(metres / leg, 1.0) : 0;
    const double dy = b.lat - a.lat;
    const double dx = (b.lon - a.lon) * std::cos(Velmar::DegToRad((a.lat + b.lat) / 2));
    double course = Velmar::RadToDeg(std::atan2(dx, dy));
    if (course < 0) course += 360;
    return {{a.lat + dy * f, a.lon + (b.lon - a.lon) * f}, course};
  }
  return {line.front(), 0};
}

std::string WithChecksum(const std::string& body) {
  uint8_t sum = 0;
  for (size_t i = 1; i < body.size(); ++i) sum ^= static_cast<uint8_t>(body[i]);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return body + tail;
}

std::string Angle(double degrees, int degreeDigits, char positive, char negative) {
  const char hemisphere = degrees >= 0 ? positive : negative;
  degrees = std::fabs(degrees);
  const int whole = static_cast<int>(degrees);
  char text[32];
  std::snprintf(text, sizeof text, "%0*d%07.4f,%c", degreeDigits, whole, (degrees - whole) * 60, hemisphere);
  return text;
}

// The own fix at UTC time nowMs (milliseconds since 1970), its clock to the
// hundredth of a second.
void OwnShipSentences(const TrackPoint& p, int64_t nowMs, std::vector<std::string>& out) {
  const auto now = static_cast<std::time_t>(nowMs / 1000);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char whole[16], clock[24], date[16];
  std::strftime(whole, sizeof whole, "%H%M%S", &utc);
  std::snprintf(clock, sizeof clock, "%s.%02d", whole, static_cast<int>(nowMs % 1000 / 10));
  std::strftime(date, sizeof date, "%d%m%y", &utc);
  const std::string lat = Angle(p.at.lat, 2, 'N', 'S'), lon = Angle(p.at.lon, 3, 'E', 'W');
  char text[160];
  std::snprintf(text, sizeof text, "$GPRMC,%s,A,%s,%s,%.1f,%.1f,%s,,,A", clock, lat.c_str(), lon.c_str(), kOwnSpeedKn,
                p.courseDeg, date);
  out.push_back(WithChecksum(text));
  std::snprintf(text, sizeof text, "$GPGGA,%s,%s,%s,1,09,0.9,4.0,M,-34.0,M,,", clock, lat.c_str(), lon.c_str());
  out.push_back(WithChecksum(text));
  std::snprintf(text, sizeof text, "$GPVTG,%.1f,T,,M,%.1f,N,%.1f,K,A", p.courseDeg, kOwnSpeedKn, kOwnSpeedKn * 1.852);
  out.push_back(WithChecksum(text));
}

// The bits of one AIS message, armoured six at a time.
class AisBits {
 public:
  void Put(int64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
  }
  void Text(const std::string& text, int chars) {
    for (int i = 0; i < chars; ++i) {
      const char c = i < static_cast<int>(text.size()) ? text[size_t(i)] : '@';
      Put(c >= 64 ? c - 64 : c, 6);
    }
  }
  // One or two sentences of the kind ("VDM" another vessel, "VDO" the own
  // one), at most 60 characters of payload each.
  void Sentences(int sequence, std::vector<std::string>& out, const char* kind = "VDM") const {
    std::string payload;
    for (size_t i = 0; i < bits_.size(); i += 6) {
      int v = 0;
      for (size_t b = i; b < i + 6; ++b) v = v * 2 + (b < bits_.size() && bits_[b] ? 1 : 0);
      payload.push_back(static_cast<char>(v < 40 ? v + 48 : v + 56));
    }
    const int fill = static_cast<int>((6 - bits_.size() % 6) % 6);
    const size_t parts = (payload.size() + 59) / 60;
    for (size_t k = 0; k < parts; ++k) {
      const bool last = k + 1 == parts;
      char head[96];
      if (parts == 1) {
        std::snprintf(head, sizeof head, "!AI%s,1,1,,A,", kind);
      } else {
        std::snprintf(head, sizeof head, "!AI%s,%zu,%zu,%d,A,", kind, parts, k + 1, sequence);
      }
      out.push_back(WithChecksum(head + payload.substr(k * 60, 60) + "," + std::to_string(last ? fill : 0)));
    }
  }

 private:
  std::vector<bool> bits_;
};

int64_t Minutes(double degrees) { return std::llround(degrees * 600000.0); }

struct Vessel {
  int mmsi;
  std::string name;
  std::string callSign;
  int shipType;
  int bow, stern, port, starboard;
  double draughtM;
  std::string destination;
  bool classB;
  std::vector<LatLon> track;  // one point: at rest
  double speedKn;
};

// A class A position report (type 1): navigation status, the AIS rate-of-turn
// indicator, position, course over ground, heading in whole degrees and the
// UTC second of the report (60: not given).
void ClassAPosition(int mmsi, int navStatus, int rotIndicator, double speedKn, const TrackPoint& p, int headingDeg,
                    int utcSecond, std::vector<std::string>& out, const char* kind) {
  AisBits m;
  const int sog = static_cast<int>(std::lround(speedKn * 10));
  const int cog = static_cast<int>(std::lround(p.courseDeg * 10)) % 3600;
  m.Put(1, 6), m.Put(0, 2), m.Put(mmsi, 30), m.Put(navStatus, 4), m.Put(rotIndicator, 8);
  m.Put(sog, 10), m.Put(1, 1), m.Put(Minutes(p.at.lon), 28), m.Put(Minutes(p.at.lat), 27);
  m.Put(cog, 12), m.Put(headingDeg, 9), m.Put(utcSecond, 6), m.Put(0, 2), m.Put(0, 3), m.Put(0, 1), m.Put(0, 19);
  m.Sentences(0, out, kind);
}

void PositionReport(const Vessel& v, const TrackPoint& p, std::vector<std::string>& out) {
  const int heading = static_cast<int>(std::lround(p.courseDeg)) % 360;
  if (!v.classB) {
    ClassAPosition(v.mmsi, v.speedKn > 0 ? 0 : 5, 0, v.speedKn, p, heading, 60, out, "VDM");
    return;
  }
  AisBits m;
  const int sog = static_cast<int>(std::lround(v.speedKn * 10));
  const int cog = static_cast<int>(std::lround(p.courseDeg * 10)) % 3600;
  m.Put(18, 6), m.Put(0, 2), m.Put(v.mmsi, 30), m.Put(0, 8), m.Put(sog, 10), m.Put(1, 1);
  m.Put(Minutes(p.at.lon), 28), m.Put(Minutes(p.at.lat), 27), m.Put(cog, 12), m.Put(heading, 9), m.Put(60, 6);
  m.Put(0, 2), m.Put(1, 1), m.Put(0, 1), m.Put(1, 1), m.Put(1, 1), m.Put(0, 1), m.Put(0, 1), m.Put(0, 1);
  m.Put(0, 20);
  m.Sentences(0, out);
}

void StaticReports(const Vessel& v, int sequence, std::vector<std::string>& out, const char* kind = "VDM") {
  if (!v.classB) {
    AisBits m;
    m.Put(5, 6), m.Put(0, 2), m.Put(v.mmsi, 30), m.Put(0, 2), m.Put(0, 30), m.Text(v.callSign, 7);
    m.Text(v.name, 20), m.Put(v.shipType, 8), m.Put(v.bow, 9), m.Put(v.stern, 9), m.Put(v.port, 6);
    m.Put(v.starboard, 6), m.Put(1, 4), m.Put(0, 4), m.Put(0, 5), m.Put(24, 5), m.Put(60, 6);
    m.Put(static_cast<int>(std::lround(v.draughtM * 10)), 8), m.Text(v.destination, 20), m.Put(0, 1), m.Put(0, 1);
    m.Sentences(sequence, out, kind);
    return;
  }
  AisBits a;
  a.Put(24, 6), a.Put(0, 2), a.Put(v.mmsi, 30), a.Put(0, 2), a.Text(v.name, 20);
  a.Sentences(0, out);
  AisBits b;
  b.Put(24, 6), b.Put(0, 2), b.Put(v.mmsi, 30), b.Put(1, 2), b.Put(v.shipType, 8), b.Text("", 3), b.Put(0, 4);
  b.Put(0, 20), b.Text(v.callSign, 7), b.Put(v.bow, 9), b.Put(v.stern, 9), b.Put(v.port, 6), b.Put(v.starboard, 6);
  b.Put(0, 6);
  b.Sentences(0, out);
}

// The own ship: a 60 m passenger vessel bound for Annapolis.
Vessel OwnVessel() {
  Vessel v{366999100, "SEVERN STAR", "WDB7100", 60, 45, 15, 6, 6, 3.2, "ANNAPOLIS", false, {}, kOwnSpeedKn};
  v.track.assign(std::begin(kChannel), std::end(kChannel));
  return v;
}

constexpr double kOwnSpeedMPerS = kOwnSpeedKn * Velmar::kMetresPerNm / 3600.0;
// The head lies this far to starboard of the track (negative: to port), as a
// set would turn it, and swings this much either way over the period.
constexpr double kSetDeg = -2.0;
constexpr double kYawDeg = 1.5;
constexpr double kYawPeriodS = 60.0;
// The head follows the chord of the track this far behind and ahead, so that
// it turns round the bends rather than at the corners.
constexpr double kTurnChordM = 100.0;

double BearingDeg(const LatLon& a, const LatLon& b) {
  const double dx = (b.lon - a.lon) * std::cos(Velmar::DegToRad((a.lat + b.lat) / 2));
  const double bearing = Velmar::RadToDeg(std::atan2(dx, b.lat - a.lat));
  return bearing < 0 ? bearing + 360 : bearing;
}

// The own ship's head, 0 to 360 degrees, t seconds into its track.
double OwnHeadingDeg(double t) {
  const std::vector<LatLon> channel(std::begin(kChannel), std::end(kChannel));
  double total = 0;
  for (size_t i = 1; i < channel.size(); ++i) total += LegMetres(channel[i - 1], channel[i]);
  const double along = std::fmod(t * kOwnSpeedMPerS, total);
  const LatLon behind = AlongTrack(channel, std::max(along - kTurnChordM, 0.0)).at;
  const LatLon ahead = AlongTrack(channel, std::min(along + kTurnChordM, total)).at;
  const double yaw = kYawDeg * std::sin(Velmar::kTwoPi * t / kYawPeriodS);
  return std::fmod(BearingDeg(behind, ahead) + kSetDeg + yaw + 360.0, 360.0);
}

// The own ship's rate of turn in degrees per minute, to starboard positive,
// from its head half a second either side.
double OwnRateOfTurnDegPerMin(double t) {
  double turn = OwnHeadingDeg(t + 0.5) - OwnHeadingDeg(t - 0.5);
  if (turn > 180) turn -= 360;
  if (turn < -180) turn += 360;
  return turn * 60;
}

// The AIS rate-of-turn indicator: 4.733 times the square root of degrees per
// minute, with its sign; 127 and beyond mean a turn without a rate.
int RotIndicator(double degPerMin) {
  const int magnitude = std::min(126, static_cast<int>(std::lround(4.733 * std::sqrt(std::fabs(degPerMin)))));
  return degPerMin < 0 ? -magnitude : magnitude;
}

// A busy harbour's vessels round the track's start, spread evenly over a
// disc of 3 nautical miles (each at the golden angle from the one before):
// one in four at rest, the others going to and fro half a mile at 3 to 11
// knots.
void AddHarbour(int64_t count, std::vector<Vessel>& out) {
  constexpr double kRadiusNm = 3.0;
  constexpr double kGoldenAngleDeg = 137.50776;
  constexpr double kLegNm = 0.5;
  constexpr int kTypes[] = {70, 80, 52, 60, 30};
  const LatLon centre = kChannel[0];
  const double lonPerNm = 1.0 / (60.0 * std::cos(Velmar::DegToRad(centre.lat)));
  for (int64_t i = 0; i < count; ++i) {
    const double rNm = kRadiusNm * std::sqrt((static_cast<double>(i) + 0.5) / static_cast<double>(count));
    const double a = Velmar::DegToRad(std::fmod(static_cast<double>(i) * kGoldenAngleDeg, 360.0));
    const LatLon at{centre.lat + rNm * std::cos(a) / 60.0, centre.lon + rNm * std::sin(a) * lonPerNm};
    const bool atRest = i % 4 == 0;
    const double course = Velmar::DegToRad(static_cast<double>((i * 53) % 360));
    const LatLon to{at.lat + kLegNm * std::cos(course) / 60.0, at.lon + kLegNm * std::sin(course) * lonPerNm};
    char callSign[16];
    std::snprintf(callSign, sizeof callSign, "WH%05d", static_cast<int>(i % 100000));
    out.push_back(Vessel{367100000 + static_cast<int>(i), "HARBOUR " + std::to_string(i + 1), callSign, kTypes[i % 5],
                         40, 20, 5, 5, 5.0, "BALTIMORE", false,
                         atRest ? std::vector<LatLon>{at} : std::vector<LatLon>{at, to, at},
                         atRest ? 0.0 : 3.0 + static_cast<double>(i % 9)});
  }
}

// The three vessels of the approach, and `harbour` more.
std::vector<Vessel> Vessels(int64_t harbour) {
  // Outbound a cable to the north-east of the own ship's line, meeting it
  // within the first minutes.
  const std::vector<LatLon> outbound = {{38.9500, -76.4385}, {38.9430, -76.4330}, {38.9300, -76.4230}};
  std::vector<Vessel> vessels = {
      {366999101, "BAY TRADER", "WDB7101", 80, 120, 30, 10, 10, 7.5, "BALTIMORE", false, outbound, 9.0},
      {366999102, "SEVERN TUG", "WDB7102", 52, 20, 8, 5, 5, 3.0, "ANNAPOLIS", false, {{38.9435, -76.4330}}, 0},
      {338999103,
       "SEA BREEZE",
       "WYB7103",
       37,
       9,
       3,
       2,
       2,
       1.8,
       "",
       true,
       {{38.9380, -76.4420}, {38.9460, -76.4380}, {38.9380, -76.4420}},
       5.0},
  };
  AddHarbour(harbour, vessels);
  return vessels;
}

// What the feed sends: how often the own fix comes and which vessels report.
struct Feed {
  int64_t fixesPerSecond = 1;
  FixJump jump;
  std::vector<Vessel> vessels;
};

// The sentences of tick `tick` of the track (fixesPerSecond ticks a second),
// sent at UTC time nowMs: the own fix at every tick, the rest once a second.
void SentencesAt(const Feed& feed, int64_t tick, int64_t nowMs, std::vector<std::string>& out) {
  const int64_t second = tick / feed.fixesPerSecond;
  const double t = static_cast<double>(tick) / static_cast<double>(feed.fixesPerSecond);
  const Vessel own = OwnVessel();
  TrackPoint at = AlongTrack(own.track, t * kOwnSpeedMPerS);
  if (feed.jump.Off(second)) at.at.lon += kJumpEastM / (kMetresPerDegree * std::cos(Velmar::DegToRad(at.at.lat)));
  OwnShipSentences(at, nowMs, out);
  const auto now = static_cast<std::time_t>(nowMs / 1000);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const int heading = static_cast<int>(std::lround(OwnHeadingDeg(t))) % 360;
  ClassAPosition(own.mmsi, 0, RotIndicator(OwnRateOfTurnDegPerMin(t)), own.speedKn, at, heading, utc.tm_sec, out,
                 "VDO");
  if (tick % feed.fixesPerSecond != 0) return;
  int sequence = 0;
  if (second % 10 == 0) StaticReports(own, sequence = sequence % 9 + 1, out, "VDO");
  for (const Vessel& v : feed.vessels) {
    const TrackPoint p = v.track.size() == 1 ? TrackPoint{v.track[0], 90.0}
                                             : AlongTrack(v.track, second * v.speedKn * Velmar::kMetresPerNm / 3600.0);
    PositionReport(v, p, out);
    if (second % 10 == 0) StaticReports(v, sequence = sequence % 9 + 1, out);
  }
}

int Listen(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// A client and what it has yet to take of the sentences sent.
struct Client {
  int fd = -1;
  std::string pending;
};

// A client that takes nothing while this much waits for it is dropped.
constexpr size_t kMaxPendingBytes = 4 << 20;

// Adds the text to what every client has yet to take and sends what it
// takes now; a client that fails, or lets too much wait, is dropped.
void SendAll(std::vector<Client>& clients, const std::string& text) {
  for (auto it = clients.begin(); it != clients.end();) {
    it->pending += text;
    const ssize_t sent = ::send(it->fd, it->pending.data(), it->pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) it->pending.erase(0, static_cast<size_t>(sent));
    const bool failed = sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
    if (failed || it->pending.size() > kMaxPendingBytes) {
      ::close(it->fd);
      it = clients.erase(it);
    } else {
      ++it;
    }
  }
}

int Serve(uint16_t port, int64_t seconds, int64_t speed, const Feed& feed) {
  const int listener = Listen(port);
  if (listener < 0) {
    std::fprintf(stderr, "nav_feed: cannot listen on 127.0.0.1:%u: %s\n", unsigned(port), std::strerror(errno));
    return 1;
  }
  const TrackPoint first = AlongTrack({std::begin(kChannel), std::end(kChannel)}, 0);
  std::printf("listening 127.0.0.1:%u own ship at %.5f,%.5f\n", unsigned(port), first.at.lat, first.at.lon);
  std::fflush(stdout);
  std::vector<Client> clients;
  const auto start = std::chrono::steady_clock::now();
  const int64_t startUtcMs = static_cast<int64_t>(std::time(nullptr)) * 1000;
  const int64_t ticksPerSecond = speed * feed.fixesPerSecond;
  for (int64_t tick = 0; seconds < 0 || tick < seconds * feed.fixesPerSecond; ++tick) {
    const auto due = start + std::chrono::milliseconds(tick * 1000 / ticksPerSecond);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) > 0) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) clients.push_back(Client{client, {}});
        continue;
      }
      if (left.count() <= 0) break;
    }
    std::vector<std::string> sentences;
    SentencesAt(feed, tick, startUtcMs + tick * 1000 / feed.fixesPerSecond, sentences);
    std::string text;
    for (const std::string& s : sentences) text += s;
    SendAll(clients, text);
  }
  for (const Client& client : clients) ::close(client.fd);
  ::close(listener);
  return 0;
}

// Writes what a client would be sent, at the same pace, to standard output.
int Print(int64_t seconds, int64_t speed, const Feed& feed) {
  const auto start = std::chrono::steady_clock::now();
  const int64_t startUtcMs = static_cast<int64_t>(std::time(nullptr)) * 1000;
  const int64_t ticksPerSecond = speed * feed.fixesPerSecond;
  for (int64_t tick = 0; seconds < 0 || tick < seconds * feed.fixesPerSecond; ++tick) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(tick * 1000 / ticksPerSecond));
    std::vector<std::string> sentences;
    SentencesAt(feed, tick, startUtcMs + tick * 1000 / feed.fixesPerSecond, sentences);
    for (const std::string& s : sentences) std::fwrite(s.data(), 1, s.size(), stdout);
    // Each second as it comes, also into a pipe; a reader that went away
    // ends the feed.
    if (std::fflush(stdout) != 0) {
      std::fprintf(stderr, "nav_feed: cannot write to standard output: %s\n", std::strerror(errno));
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t port = 0, seconds = -1, speed = 1, harbour = 0;
  Feed feed;
  bool print = false;
  Velmar::ArgParser args("nav_feed", kHelp);
  args.AddInteger("--port", &port, 0, 65535);
  args.AddInteger("--seconds", &seconds, 0, 365LL * 86400);
  args.AddInteger("--speed", &speed, 1, 1000);
  args.AddInteger("--fixes", &feed.fixesPerSecond, 1, 50);
  args.AddInteger("--targets", &harbour, 0, 10000);
  args.AddInteger("--jump", &feed.jump.from, 0, 365LL * 86400);
  args.AddInteger("--jump-for", &feed.jump.seconds, 1, 365LL * 86400);
  args.AddFlag("--print", &print);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  if (feed.jump.seconds >= 0 && feed.jump.from < 0) {
    std::fprintf(stderr, "nav_feed: --jump-for needs --jump\n");
    return 2;
  }
  feed.vessels = Vessels(harbour);
  if (print) return Print(seconds, speed, feed);
  return Serve(static_cast<uint16_t>(port), seconds, speed, feed);
}
