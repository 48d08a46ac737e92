# The command line of the program and of every tool answers alike (see
# core/arg_parser.h). These tests run a program with one set of arguments and
# check its exit status and the one line it prints.

# pelorin_argument_test(<target> <case> <status> <regex> [args...]): runs the
# target with args; passes when the output (standard output and error) matches
# regex and is followed by the exit status.
function(pelorin_argument_test target case status regex)
  if(NOT PELORIN_TESTS)
    return()
  endif()
  set(name ${target}_arguments_${case})
  add_test(NAME ${name}
           COMMAND sh -c "\"$0\" \"$@\" 2>&1; echo \"exit status $?\"" $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "${regex}\nexit status ${status}\n$")
endfunction()

# pelorin_argument_tests(<target> [ARGS <words>] [MISSING_VALUE <option>]
#                        [MALFORMED <argument> <value> <words>]
#                        [MISSING_POSITIONAL <label> <words>]):
# the table of cases every command line has: --help prints the usage and exits
# 0; an unknown flag, an option given last without its value and a number with
# trailing text exit 2 with one line that names the argument. ARGS are words
# that make the rest of the command line valid (required positionals); the
# MALFORMED case runs <words>, which give the named argument the bad value;
# MISSING_POSITIONAL runs <words>, which lack the labelled positional argument.
function(pelorin_argument_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MISSING_VALUE" "ARGS;MALFORMED;MISSING_POSITIONAL")
  pelorin_argument_test(${target} help 0 "^usage: ${target}.*" --help)
  pelorin_argument_test(${target} unknown_flag 2 "^${target}: unknown argument \"--no-such-flag\" [^\n]*"
                        ${arg_ARGS} --no-such-flag)
  if(arg_MISSING_VALUE)
    pelorin_argument_test(${target} missing_value 2 "^${target}: ${arg_MISSING_VALUE} needs a value"
                          ${arg_ARGS} ${arg_MISSING_VALUE})
  endif()
  if(arg_MALFORMED)
    list(POP_FRONT arg_MALFORMED argument value)
    pelorin_argument_test(${target} malformed_number 2 "^${target}: ${argument}: \"${value}\" is not a [^\n]*"
                          ${arg_MALFORMED})
  endif()
  if(arg_MISSING_POSITIONAL)
    list(POP_FRONT arg_MISSING_POSITIONAL label)
    pelorin_argument_test(${target} missing_positional 2 "^${target}: missing ${label} [^\n]*"
                          ${arg_MISSING_POSITIONAL})
  endif()
endfunction()
