#pragma once

// The history tests' surroundings: a data folder of their own, the registry
// and own ship fresh, a manual clock in UTC, and helpers that place the own
// ship and targets, read back day files and drive the playback clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/feature_cursor.h"
#include "core/geodesy.h"
#include "nav/history_db.h"
#include "nav/history_files.h"
#include "nav/history_playback.h"
#include "nav/history_recorder.h"
#include "nav/nav_projection.h"
#include "tests/support/own_ship_fixture.h"

namespace Velmar::test {

// A row as a day file holds it.
struct StoredRow {
  int64_t t = 0;
  uint32_t mmsi = 0;
  std::vector<uint8_t> d;
};

class HistoryTest : public OwnShipTest {
 protected:
  void SetUp() override {
    OwnShipTest::SetUp();
    ASSERT_FALSE(home_.path().empty());
  }
  void TearDown() override {
    History::StopRecorder();
    History::SetCommitObserver({});
    History::LeavePlaybackMode();
    History::SetRowObserver({});
    History::SetStepObserver({});
    History::SetSpeed(1);
    OwnShipTest::TearDown();
  }

  // Places the own ship (from GPS) at a position at the clock's second.
  static void MoveOwn(double latDeg, double lonDeg, uint32_t mmsi = 0) {
    OwnShip& s = g_ownShip;
    s.state = OwnShip::kFromGps;
    MutexLock lock(s.mutex);
    s.record.mmsi = mmsi;
    s.record.sog = 500;
    s.record.UpdatePositionNow(true, Micro(lonDeg), Micro(latDeg), NavMercator());
  }
  // Moves a registry target at the clock's second.
  static void MoveTarget(uint32_t mmsi, double latDeg, double lonDeg, uint16_t sog = 1000) {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(mmsi);
    t->sog = sog;
    t->UpdatePositionNow(false, Micro(lonDeg), Micro(latDeg), NavMercator());
  }
  // The stored own-ship block of a row of that kind, at latMicro and
  // longitude 5°.
  static std::vector<uint8_t> OwnRowBlock(int32_t latMicro, uint8_t kind = 1, uint32_t mmsi = 0) {
    Target t;
    t.mmsi = mmsi;
    t.lat = latMicro;
    t.lon = 5000000;
    std::vector<uint8_t> out;
    t.WriteOwnDynamic(kind, out);
    return out;
  }
  static int32_t Micro(double deg) { return static_cast<int32_t>(std::lround(deg * 1e6)); }

  // Returns the latitude reached going north from latDeg by metres on the
  // ellipsoid the recorder measures with (ground metres along a meridian in
  // Mercator terms).
  static double NorthBy(double latDeg, double lonDeg, double metres) {
    const Mercator& m = NavMercator();
    double x = 0;
    double y = 0;
    m.Forward(lonDeg, latDeg, x, y);
    const double dy = metres * m.a / m.ParallelRadius(latDeg);
    double lon = 0;
    double lat = 0;
    m.Inverse(x, y + dy, lon, lat);
    return lat;
  }

  std::string DayPath(const std::string& stem) const { return home_.path() + "/Velmar.Pilot/hisdb/" + stem + ".hdb"; }

  // Reads a table of a day file: own (t, d), oth (i, t, d) or sta (i, d).
  std::vector<StoredRow> Rows(const std::string& stem, const std::string& table) const {
    std::vector<StoredRow> rows;
    HistoryDb db;
    if (!db.OpenDay(DayPath(stem), false)) return rows;
    FeatureTable* handle = db.FindTable(table);
    FeatureCursor cursor;
    FeatureFilter filter;
    filter.orderBy = "ORDER BY VELMAR_ID";
    if (handle == nullptr || !handle->Query(filter, cursor, handle->Fields(), false, false)) return rows;
    while (cursor.Next()) {
      const auto d = cursor.GetBlob("d");
      rows.push_back({cursor.GetInt64("t"), static_cast<uint32_t>(cursor.GetInt("i")), {d.begin(), d.end()}});
    }
    return rows;
  }

  // Lets the manual clock run while the playback plays, one second per few
  // milliseconds, until it finishes.
  void PlayToEnd() {
    for (int i = 0; i < 20000 && !History::PlaybackFinished(); ++i) {
      clock_.AdvanceMs(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  testdata::TempFolder home_{"pelorin-history"};
  testdata::ScopedEnv homeEnv_{"PELORIN_HOME", home_.path()};
};

}  // namespace Velmar::test
