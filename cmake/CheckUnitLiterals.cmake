# Fails when a source outside core/ writes the metres in a nautical mile
# (1852) or M_PI itself: core/geodesy.h names them once (kMetresPerNm, kPi,
# DegToRad, RadToDeg), so that every conversion reads the same value. Tests
# and benchmarks may hold such numbers as data and are not scanned. Run as a
# test:
#   cmake -DSOURCE_DIR=<tree> -P cmake/CheckUnitLiterals.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

set(folders platform net s52 chart view cloud nav layers ui resources app panels screens fuzz tools)

set(failures "")
set(checked 0)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(f IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(READ "${f}" text)
    if(text MATCHES "1852|M_PI")
      file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
      list(APPEND failures "${rel}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "1852 or M_PI written out instead of taken from core/geodesy.h "
                      "(grep -n '1852\\|M_PI' shows where):\n  ${text}")
endif()
message(STATUS "unit literals: ${checked} files take their unit constants from core/")
