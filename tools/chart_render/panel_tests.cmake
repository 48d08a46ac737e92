# The information column in the whole main chart window (window_home, made by
# the window tests): a real receiver's log on a serial port fed through the
# input dispatcher and pointer moves delivered through the window. The last
# sentences give 10 mm/s over ground, no course (the receiver leaves it empty
# at rest) and 12 satellites in use from a GNSS receiver, so the column shows
# "串口设备", HDG and ROT "---" (GPS sentences give neither), SOG 0.0 kn, COG
# "---", ACC "---" (not an AIS fix) and 12 satellites; the last move
# (960, 540) places the cursor at the latitude and longitude under it. The
# window is tall enough for the cursor block to be painted.
add_test(NAME chart_render_window_panels
         COMMAND chart_render --home "${CMAKE_CURRENT_BINARY_DIR}/window-home" --center 38.9750,-76.4700
                 --scale 25000 --size 1600x1200 --date 2026-12-12 --window
                 --scene "${PROJECT_SOURCE_DIR}/tests/data/scenes/annapolis_panels.json"
                 --events "${PROJECT_SOURCE_DIR}/tests/data/scenes/annapolis_panel_events.json" --report
                 --out "${CMAKE_CURRENT_BINARY_DIR}/window_panels.png")
set_tests_properties(chart_render_window_panels PROPERTIES
  FIXTURES_REQUIRED window_home TIMEOUT 300 RESOURCE_LOCK window_home FAIL_REGULAR_EXPRESSION "chart_render:"
  PASS_REGULAR_EXPRESSION "{\"panel\":0,\"text\":\"12\",\"view\":12}\n{\"panel\":0,\"text\":\"串口设备\",\"view\":10}\n{\"panel\":0,\"text\":\"串口设备\",\"view\":10}\n{\"panel\":0,\"text\":\"[0-9]+s\",\"view\":10}\n{\"panel\":0,\"text\":\"ACC:\",\"view\":11}\n{\"panel\":0,\"text\":\"---\",\"view\":12}\n{\"panel\":1,\"text\":\"HDG\\(GPS\\)\",\"view\":10}\n{\"panel\":1,\"text\":\"ROT\\(AIS\\)\",\"view\":10}\n{\"panel\":1,\"text\":\"---\",\"view\":10}\n{\"panel\":1,\"text\":\"---\",\"view\":10}\n{\"panel\":1,\"text\":\"COG\",\"view\":10}\n{\"panel\":1,\"text\":\"SOG\",\"view\":10}\n{\"panel\":1,\"text\":\"---\",\"view\":10}\n{\"panel\":1,\"text\":\"°\",\"view\":10}\n{\"panel\":1,\"text\":\"0\\.0\",\"view\":10}\n{\"panel\":1,\"text\":\"kn\",\"view\":10}\n.*{\"panel\":7,\"text\":\"纬度 038°58\\.662N\",\"view\":0}\n{\"panel\":7,\"text\":\"经度 076°27\\.646W\",\"view\":0}")
# Without events the pointer sample lies where no mouse has been, far off a
# chart zoomed out to the whole world: no position, rather than a longitude
# beyond any 32-bit count of millionths.
add_test(NAME chart_render_window_panels_no_pointer
         COMMAND chart_render --home "${CMAKE_CURRENT_BINARY_DIR}/window-home" --center 0,0
                 --scale 100000000 --size 1600x1200 --date 2026-12-12 --window --report
                 --out "${CMAKE_CURRENT_BINARY_DIR}/window_panels_no_pointer.png")
set_tests_properties(chart_render_window_panels_no_pointer PROPERTIES
  FIXTURES_REQUIRED window_home TIMEOUT 300 RESOURCE_LOCK window_home FAIL_REGULAR_EXPRESSION "chart_render:"
  PASS_REGULAR_EXPRESSION "{\"panel\":7,\"text\":\"纬度 -\\.-\",\"view\":0}\n{\"panel\":7,\"text\":\"经度 -\\.-\",\"view\":0}")
pelorin_argument_test(chart_render events_without_window 2 "^chart_render: --events: needs --window"
                      --out x.png --events e.json)
# The route through Annapolis harbour selected in the shared store and the
# own ship turning at 5 kn between its first two waypoints, 40 m right of the
# leg: the route block shows the monitor's values (699.9 m to "Entrance" as
# 699 m, 274 s as 4m 34s, 1523.2 m to the end as 0.82 nm, the 592 s they take
# at 5 kn after the last report at 12:00:41 as 12-11 12:10, 39 m right of the
# track) and the berthing block the motion filter's (0.0 kn across at the bow
# and 0.7 kn at the stern, both to port, 5.0 kn ahead).
add_test(NAME chart_render_window_route_monitoring
         COMMAND chart_render --home "${CMAKE_CURRENT_BINARY_DIR}/window-home" --center 38.9680,-76.4800
                 --scale 25000 --size 1600x1200 --date 2026-12-12 --window
                 --scene "${PROJECT_SOURCE_DIR}/tests/data/scenes/annapolis_route_monitoring.json" --report
                 --out "${CMAKE_CURRENT_BINARY_DIR}/window_route_monitoring.png")
set_tests_properties(chart_render_window_route_monitoring PROPERTIES
  FIXTURES_REQUIRED window_home TIMEOUT 300 RESOURCE_LOCK window_home FAIL_REGULAR_EXPRESSION "chart_render:"
  ENVIRONMENT "TZ=UTC0"
  PASS_REGULAR_EXPRESSION "\"berthing\":\\[-0\\.01[0-9]*,-0\\.38[0-9]*,2\\.56[0-9]*\\],\"layer\":\"panelSources\",\"routeMonitor\":\\[\"39\\.2[0-9]*\",\"699\\.9[0-9]*\",\"274\",\"Entrance\",\"1523\\.1[0-9]*\",\"592\\.2[0-9]*\"\\]}\n.*{\"panel\":2,\"text\":\"m\",\"view\":14}\n{\"panel\":2,\"text\":\"nm\",\"view\":18}\n{\"panel\":2,\"text\":\"航线:\",\"view\":11}\n{\"panel\":2,\"text\":\"Annapolis\",\"view\":12}\n.*{\"panel\":2,\"text\":\"Entrance\",\"view\":40}\n.*{\"panel\":2,\"text\":\"39\",\"view\":10}\n{\"panel\":2,\"text\":\"\",\"view\":10}\n{\"panel\":2,\"text\":\"方位\",\"view\":10}\n{\"panel\":2,\"text\":\"54\\.2°\",\"view\":10}\n.*{\"panel\":2,\"text\":\"699\",\"view\":14}\n.*{\"panel\":2,\"text\":\"4m 34s\",\"view\":16}\n.*{\"panel\":2,\"text\":\"0\\.82\",\"view\":18}\n.*{\"panel\":2,\"text\":\"12-11 12:10\",\"view\":20}\n{\"panel\":3,\"text\":\"-\",\"view\":12}\n{\"panel\":3,\"text\":\"\\+\",\"view\":15}\n{\"panel\":3,\"text\":\"-\",\"view\":18}\n{\"panel\":3,\"text\":\"\",\"view\":11}\n{\"panel\":3,\"text\":\"0\\.0\",\"view\":12}\n{\"panel\":3,\"text\":\"5\\.0\",\"view\":15}\n{\"panel\":3,\"text\":\"0\\.7\",\"view\":18}\n{\"panel\":4,\"text\":\"60\\.0 x 12\\.0 / 4\\.2\",\"view\":12}")
# A home whose settings store holds the hull the pilot typed, with the manual
# switch on (100 m by 20 m, the antenna 5 m from the port side and 40 m from
# the stern, 6.5 m deep): the own-ship block shows it, not the 60 m by 12 m
# the own ship reports over AIS in the scene.
find_program(SQLITE3 sqlite3)
if(SQLITE3)
  set(hull_home "${CMAKE_CURRENT_BINARY_DIR}/hull-home")
  add_test(NAME chart_render_hull_home
           COMMAND sh -c "rm -rf \"$1\" && cp -r \"$0\" \"$1\" && \"$2\" \"$1/Velmar.Pilot/.velmar.cfg\" \"$3\""
                   "${real_home}" "${hull_home}" "${SQLITE3}"
                   "CREATE TABLE IF NOT EXISTS config(key TEXT NOT NULL UNIQUE,val TEXT,PRIMARY KEY(key)); INSERT OR REPLACE INTO config VALUES('Manual','1'),('Length','1000'),('Width','200'),('Left','50'),('Trail','400'),('Draught','6500');")
  set_tests_properties(chart_render_hull_home PROPERTIES
    FIXTURES_REQUIRED "real_cell_home;real_cell_route" FIXTURES_SETUP hull_home)
  add_test(NAME chart_render_window_typed_hull
           COMMAND chart_render --home "${hull_home}" --center 38.9750,-76.4700 --scale 25000 --size 1600x1200
                   --date 2026-12-12 --window --report
                   --scene "${PROJECT_SOURCE_DIR}/tests/data/scenes/annapolis_window.json"
                   --out "${CMAKE_CURRENT_BINARY_DIR}/window_typed_hull.png")
  set_tests_properties(chart_render_window_typed_hull PROPERTIES
    FIXTURES_REQUIRED hull_home TIMEOUT 300 FAIL_REGULAR_EXPRESSION "chart_render:"
    PASS_REGULAR_EXPRESSION "{\"panel\":4,\"text\":\"100\\.0 x 20\\.0 / 6\\.5\",\"view\":12}\n.*{\"panel\":4,\"text\":\"5\\.0\",\"view\":15}\n.*{\"panel\":4,\"text\":\"40\\.0\",\"view\":17}")
endif()
# An events file that is no array of events, or whose times go back, is
# refused with its reason before the window opens.
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/events_not_array.json" "{\"ms\": 0}")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/events_backwards.json"
     "[{\"ms\": 20, \"kind\": \"move\", \"x\": 1, \"y\": 1}, {\"ms\": 10, \"kind\": \"key\", \"key\": 27}]")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/events_unknown_kind.json" "[{\"ms\": 0, \"kind\": \"pinch\"}]")
foreach(case IN ITEMS "not_array|is not a JSON array" "backwards|the times go back at 10 ms"
                      "unknown_kind|unknown kind \\\"pinch\\\"")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 pattern)
  add_test(NAME chart_render_events_${name}
           COMMAND chart_render --home "${CMAKE_CURRENT_BINARY_DIR}/render-home" --size 64x64 --window --without-chart
                   --events "${CMAKE_CURRENT_BINARY_DIR}/events_${name}.json" --out x.png)
  set_tests_properties(chart_render_events_${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "chart_render: --events: [^\n]*${pattern}")
endforeach()
