#pragma once

// A loopback position source for the whole program: an own ship sailing due
// east at a steady speed from a start position, its GPS fix (RMC, GGA) and
// heading (HDT) sent five times a second, stamped with the current UTC time,
// to each program that connects, one after another. The ship's position at
// any moment comes from the same straight line, worked out here on the WGS 84
// ellipsoid, so a test knows where the ship was without asking the program.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/nav_sentences.h"
#include "tests/support/net_thread_support.h"

namespace Velmar::test {

// Ground metres east and north of a point per degree of longitude and
// latitude there (the ellipsoid's parallel and meridian radii).
inline void MetresPerDegree(double latDeg, double& eastM, double& northM) {
  constexpr double kA = 6378137.0, kE2 = 0.00669437999014;
  const double phi = latDeg * M_PI / 180;
  const double w = 1 - kE2 * std::sin(phi) * std::sin(phi);
  eastM = kA / std::sqrt(w) * std::cos(phi) * M_PI / 180;
  northM = kA * (1 - kE2) / std::pow(w, 1.5) * M_PI / 180;
}

// The ground offset (metres east and north) of b from a, for points a few
// kilometres apart.
inline void GroundOffset(double latA, double lonA, double latB, double lonB, double& eastM, double& northM) {
  double perLonM = 0, perLatM = 0;
  MetresPerDegree((latA + latB) / 2, perLonM, perLatM);
  eastM = (lonB - lonA) * perLonM;
  northM = (latB - latA) * perLatM;
}

class SailingSource {
 public:
  SailingSource(double latDeg, double lonDeg, double knots) : lat_(latDeg), lon0_(lonDeg), knots_(knots) {
    lon_ = lon0_;
    if (server_.ok()) thread_ = std::thread([this] { Serve(); });
  }
  ~SailingSource() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  SailingSource(const SailingSource&) = delete;
  SailingSource& operator=(const SailingSource&) = delete;

  bool ok() const { return thread_.joinable(); }
  uint16_t port() const { return server_.port(); }
  int fixes() const { return fixes_.load(); }
  // Where the last fix sent put the ship (degrees; the start before any).
  void LastFix(double& latDeg, double& lonDeg) {
    std::lock_guard<std::mutex> lock(mutex_);
    latDeg = lat_;
    lonDeg = lon_;
  }
  // Ground metres the ship has sailed by its last fix.
  double SailedM() {
    std::lock_guard<std::mutex> lock(mutex_);
    double perLonM = 0, perLatM = 0;
    MetresPerDegree(lat_, perLonM, perLatM);
    return (lon_ - lon0_) * perLonM;
  }

 private:
  // A position as NMEA writes it: whole degrees (degreeDigits wide), minutes
  // with five decimals, then the hemisphere.
  static std::string DegreesMinutes(double deg, int degreeDigits, char positive, char negative) {
    const long long units = std::llround(std::fabs(deg) * 6000000);  // hundred-thousandths of a minute
    char text[40];
    std::snprintf(text, sizeof text, "%0*lld%02lld.%05lld,%c", degreeDigits, units / 6000000, units % 6000000 / 100000,
                  units % 100000, deg < 0 ? negative : positive);
    return text;
  }

  // The fix of the ship sailed eastM metres, stamped now.
  std::string Fix(double eastM) {
    double perLonM = 0, perLatM = 0;
    MetresPerDegree(lat_, perLonM, perLatM);
    const double lon = lon0_ + eastM / perLonM;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto hundredths =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char time[48], date[48], speed[16];
    std::snprintf(time, sizeof time, "%02d%02d%02d.%02d", utc.tm_hour, utc.tm_min, utc.tm_sec, int(hundredths));
    std::snprintf(date, sizeof date, "%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
    std::snprintf(speed, sizeof speed, "%.1f", knots_);
    const std::string at = DegreesMinutes(lat_, 2, 'N', 'S') + "," + DegreesMinutes(lon, 3, 'E', 'W');
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lon_ = lon;
    }
    return WithChecksum('$', std::string("GPRMC,") + time + ",A," + at + "," + speed + ",90.0," + date + ",,,A") +
           "\r\n" + WithChecksum('$', std::string("GPGGA,") + time + "," + at + ",1,10,0.8,3.0,M,-34.0,M,,") + "\r\n" +
           WithChecksum('$', "HEHDT,90.0,T") + "\r\n";
  }

  void Serve() {
    using namespace std::chrono_literals;
    const double metresPerSecond = knots_ * 1852.0 / 3600.0;
    const auto start = std::chrono::steady_clock::now();
    while (!stop_.load()) {
      const int fd = server_.Accept(200);
      if (fd < 0) continue;
      while (!stop_.load()) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WriteAll(fd, Fix(seconds * metresPerSecond))) break;
        fixes_.fetch_add(1);
        std::this_thread::sleep_for(200ms);
      }
      ::close(fd);
    }
  }

  std::mutex mutex_;
  const double lat_;
  const double lon0_;
  double lon_;
  const double knots_;
  LoopbackListener server_;
  std::atomic<bool> stop_{false};
  std::atomic<int> fixes_{0};
  std::thread thread_;
};

}  // namespace Velmar::test
