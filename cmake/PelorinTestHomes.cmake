# Every CTest entry runs in a folder of its own, never the user's data
# folder: tests/support/own_folder.sh makes it under TMPDIR with a unique name
# when the entry starts and removes it when it ends, and points HOME, the XDG
# folders and (unless the entry names its own) PELORIN_HOME into it. "@TEST_DIR@"
# in a command's argument or in a variable of the entry's ENVIRONMENT stands
# for that folder. Two entries, or two runs of the suite on one build, then
# never share a settings store, a database or a scratch file. The test
# programs' own main does the same for each process
# (tests/support/test_main.cpp).
#
# Included once at the top, before any entry is added: add_test is wrapped so
# that each entry's command runs through the launcher.

set(PELORIN_OWN_FOLDER "${CMAKE_CURRENT_LIST_DIR}/../tests/support/own_folder.sh")

# The variables the launcher sets come from nowhere else: PELORIN_HOME is
# unset unless the entry names its own.
function(_pelorin_keep_test_home_own name)
  get_test_property(${name} ENVIRONMENT environment)
  if(NOT environment MATCHES "(^|;)PELORIN_HOME=")
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION "PELORIN_HOME=unset:")
  endif()
endfunction()

function(add_test)
  # Each argument forwarded whole: a command text may hold ';'. The first word
  # of the command, when it names a target, becomes that target's file, as
  # add_test would make it.
  set(call "_add_test(")
  math(EXPR last "${ARGC} - 1")
  set(after_command FALSE)
  set(launched FALSE)
  foreach(i RANGE 0 ${last})
    set(arg "${ARGV${i}}")
    if(after_command)
      if(TARGET "${arg}")
        set(arg "$<TARGET_FILE:${arg}>")
      endif()
      string(APPEND call " sh [==[${PELORIN_OWN_FOLDER}]==]")
      set(after_command FALSE)
      set(launched TRUE)
    elseif(arg STREQUAL "COMMAND" AND NOT launched)
      set(after_command TRUE)
    endif()
    string(APPEND call " [==[${arg}]==]")
  endforeach()
  cmake_language(EVAL CODE "${call})")
  if(ARGC GREATER 1 AND ARGV0 STREQUAL "NAME")
    # At the end of the entry's directory, when its own properties are set.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _pelorin_keep_test_home_own [==[${ARGV1}]==])")
  endif()
endfunction()

# An entry that needs an X server runs its command through
# tests/support/own_display.sh, given the screen as WIDTHxHEIGHTxDEPTH: a
# server of its own on a display no other process holds.
set(PELORIN_OWN_DISPLAY_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/../tests/support/own_display.sh")
set(PELORIN_OWN_DISPLAY sh "${PELORIN_OWN_DISPLAY_SCRIPT}")
