# Fails when a subsystem includes a header of a later subsystem, or when a file
# outside platform/ includes SDL, Cairo or Pango. Run as a test:
#   cmake -DSOURCE_DIR=<tree> -P cmake/CheckLayering.cmake
# Each library folder may include its own and earlier folders; tests/<folder>
# may include what <folder> may, plus tests/support. ui/ includes only core,
# platform, s52 and itself. The program, app/main.cpp, may include every
# library; program/ (the program's composition) comes after every subsystem,
# and any test may include it: the window tests start from the composition.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

set(order core platform net s52 chart view cloud nav layers ui app panels screens program)
# The toolkit needs no chart view: ui/ includes only these folders.
set(ui_allowed core platform s52 ui)

function(rank_of folder out)
  list(FIND order "${folder}" r)
  set(${out} ${r} PARENT_SCOPE)
endfunction()

set(failures "")
set(checked 0)
foreach(sub IN LISTS order)
  rank_of(${sub} own)
  foreach(base IN ITEMS "${sub}" "tests/${sub}")
    file(GLOB_RECURSE files "${SOURCE_DIR}/${base}/*.h" "${SOURCE_DIR}/${base}/*.cpp")
    foreach(f IN LISTS files)
      math(EXPR checked "${checked} + 1")
      file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
        if(header MATCHES "^(SDL2?/|SDL[_.]|cairo|pango/)" AND NOT sub STREQUAL "platform")
          list(APPEND failures "${rel}: ${header} (only platform/ includes SDL, Cairo and Pango)")
          continue()
        endif()
        if(NOT header MATCHES "^([a-z_]+)/")
          continue()
        endif()
        set(top "${CMAKE_MATCH_1}")
        if(top STREQUAL "tests")
          if(NOT base MATCHES "^tests/")
            list(APPEND failures "${rel}: ${header} (a library never includes tests)")
          endif()
          continue()
        endif()
        if(top STREQUAL "tools")
          list(APPEND failures "${rel}: ${header} (libraries and their tests never include tools)")
          continue()
        endif()
        if(top STREQUAL "program" AND base MATCHES "^tests/")
          continue()
        endif()
        rank_of(${top} theirs)
        # The program (app/main.cpp) links every library and registers the
        # later subsystems' parts with the shell.
        if(rel STREQUAL "app/main.cpp")
          continue()
        endif()
        if(theirs GREATER own)
          list(APPEND failures "${rel}: ${header} (${top} comes after ${sub})")
        elseif(sub STREQUAL "ui" AND theirs GREATER -1)
          list(FIND ui_allowed "${top}" allowed)
          if(allowed EQUAL -1)
            list(APPEND failures "${rel}: ${header} (the toolkit includes only core, platform and s52)")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes against the subsystem order:\n  ${text}")
endif()
message(STATUS "layering: ${checked} files follow the subsystem order")
