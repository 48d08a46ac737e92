# Every CTest entry runs in a home of its own, never the user's data folder:
# HOME, the XDG folders and (unless the entry names its own) PELORIN_HOME
# point at build/test-homes/<entry>, emptied once at the start of each run.
# Two entries running at once then never share a settings store or a
# database. The test programs' own main does the same for each process
# (tests/support/test_main.cpp).
#
# Included once at the top, before any entry is added: add_test is wrapped so
# that each entry, once its directory has set its properties, gets its home.

set(PELORIN_TEST_HOMES "${CMAKE_BINARY_DIR}/test-homes")

function(_pelorin_give_test_a_home name)
  string(MAKE_C_IDENTIFIER "${name}" folder)
  set(home "${PELORIN_TEST_HOMES}/${folder}")
  set(changes "HOME=set:${home}" "XDG_DATA_HOME=set:${home}/data" "XDG_CONFIG_HOME=set:${home}/config"
              "XDG_CACHE_HOME=set:${home}/cache")
  get_test_property(${name} ENVIRONMENT environment)
  if(NOT environment MATCHES "(^|;)PELORIN_HOME=")
    list(APPEND changes "PELORIN_HOME=set:${home}/pelorin")
  endif()
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${changes})
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED pelorin_test_homes)
endfunction()

function(add_test)
  # Each argument forwarded whole: a command text may hold ';'.
  set(call "_add_test(")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE 0 ${last})
    string(APPEND call " [==[${ARGV${i}}]==]")
  endforeach()
  cmake_language(EVAL CODE "${call})")
  if(ARGC GREATER 1 AND ARGV0 STREQUAL "NAME" AND NOT ARGV1 STREQUAL "pelorin_test_homes")
    # At the end of the entry's directory, when its own properties are set.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _pelorin_give_test_a_home [==[${ARGV1}]==])")
  endif()
endfunction()

add_test(NAME pelorin_test_homes COMMAND ${CMAKE_COMMAND} -E rm -rf "${PELORIN_TEST_HOMES}")
set_tests_properties(pelorin_test_homes PROPERTIES FIXTURES_SETUP pelorin_test_homes)
