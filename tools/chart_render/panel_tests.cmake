# The information column in the whole main chart window (window_home, made by
# the window tests): a real receiver's log fed through the input dispatcher
# and pointer moves delivered through the window. The last sentences decode
# (nmea_decode) to 10 mm/s over ground, course 0 and 12 satellites in use from
# a GNSS receiver, so the column shows SOG 0.0 kn, COG 00.0°, ACC "---" (not
# an AIS fix) and 12 satellites; the last move (960, 540) places the cursor
# at the latitude and longitude under it. The window is tall enough for the
# cursor block to be painted.
add_test(NAME chart_render_window_panels
         COMMAND chart_render --home "${CMAKE_CURRENT_BINARY_DIR}/window-home" --center 38.9750,-76.4700
                 --scale 25000 --size 1600x1200 --date 2026-12-12 --window
                 --scene "${PROJECT_SOURCE_DIR}/tests/data/scenes/annapolis_panels.json"
                 --events "${PROJECT_SOURCE_DIR}/tests/data/scenes/annapolis_panel_events.json" --report
                 --out "${CMAKE_CURRENT_BINARY_DIR}/window_panels.png")
set_tests_properties(chart_render_window_panels PROPERTIES
  FIXTURES_REQUIRED window_home TIMEOUT 300 RESOURCE_LOCK window_home FAIL_REGULAR_EXPRESSION "chart_render:"
  PASS_REGULAR_EXPRESSION "{\"panel\":0,\"text\":\"12\",\"view\":12}\n{\"panel\":0,\"text\":\"WIFI\",\"view\":10}\n{\"panel\":0,\"text\":\"ACC:\",\"view\":11}\n{\"panel\":0,\"text\":\"---\",\"view\":12}\n{\"panel\":1,\"text\":\"HDG\\(GPS\\)\",\"view\":10}\n.*{\"panel\":1,\"text\":\"COG\",\"view\":10}\n{\"panel\":1,\"text\":\"SOG\",\"view\":10}\n{\"panel\":1,\"text\":\"00\\.0\",\"view\":10}\n{\"panel\":1,\"text\":\"°\",\"view\":10}\n{\"panel\":1,\"text\":\"0\\.0\",\"view\":10}\n{\"panel\":1,\"text\":\"kn\",\"view\":10}\n.*{\"panel\":7,\"text\":\"纬度 038°58\\.662N\",\"view\":0}\n{\"panel\":7,\"text\":\"经度 076°27\\.646W\",\"view\":0}")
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
