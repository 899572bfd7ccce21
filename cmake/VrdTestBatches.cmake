# Registers a GoogleTest program's cases with CTest in batches. CTest
# reads it just before it runs the tests, from the include file vrd_test
# makes, with EXE (the program), OUT (the file of CTest commands it writes),
# WORKDIR, LABEL, BATCH (cases at most per batch), TIMEOUT (seconds per
# batch) and SUPPRESSIONS (the leak suppressions) set.
#
# Each test suite of the program becomes one CTest test, "Suite", or
# several of at most BATCH cases each, "Suite#1", "Suite#2", ..., that run
# their cases in one process (--gtest_filter with their full names). A
# sanitizer build spends most of a short case starting and ending its
# process (loading the program, checking for leaks at its end), so one
# process per case made the suite several times slower on a small machine;
# batches keep that cost per suite and still let CTest spread the suites
# over the cores. Disabled cases are left out, as GoogleTest leaves them
# out of a run.

execute_process(COMMAND "${EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE result
                TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}")
endif()

# Suites and their cases, in the program's order. Case lines start with two
# blanks; a parameterised case or suite carries a "# GetParam() = ..." or
# "# TypeParam = ..." comment, which is not part of its name.
string(REGEX REPLACE "#[^\n]*" "" listing "${listing}")
string(REGEX REPLACE "[][;]" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([^ ]+)")
    set(case "${CMAKE_MATCH_1}")
    if(suite STREQUAL "" OR suite MATCHES "^DISABLED_" OR case MATCHES "^DISABLED_")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${suite}" key)
    if(NOT DEFINED cases_${key})
      list(APPEND suites "${suite}")
      set(cases_${key} "")
    endif()
    list(APPEND cases_${key} "${suite}.${case}")
  elseif(line MATCHES "^([^ #]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  list(LENGTH cases_${key} count)
  math(EXPR parts "(${count} + ${BATCH} - 1) / ${BATCH}")
  math(EXPR size "(${count} + ${parts} - 1) / ${parts}")
  set(part 0)
  set(filter "")
  set(in_part 0)
  set(index 0)
  foreach(case IN LISTS cases_${key})
    if(filter STREQUAL "")
      set(filter "${case}")
    else()
      string(APPEND filter ":${case}")
    endif()
    math(EXPR in_part "${in_part} + 1")
    math(EXPR index "${index} + 1")
    if(in_part EQUAL size OR index EQUAL count)
      math(EXPR part "${part} + 1")
      if(parts EQUAL 1)
        set(name "${suite}")
      else()
        set(name "${suite}#${part}")
      endif()
      string(APPEND script
        "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
        " TIMEOUT ${TIMEOUT} LABELS ${LABEL}"
        " ENVIRONMENT QT_QPA_PLATFORM=offscreen"
        " ENVIRONMENT_MODIFICATION [==[LSAN_OPTIONS=set:suppressions=${SUPPRESSIONS}]==])\n")
      set(filter "")
      set(in_part 0)
    endif()
  endforeach()
endforeach()
file(WRITE "${OUT}" "${script}")
