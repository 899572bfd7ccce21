# Helpers that give every library, tool and test the same flags.
#
# Sources are collected per folder, sub-folders included: a new file joins
# its folder's target without touching any list. The sub-folders of a
# library are concepts for the reader; scripts/layers.sh keeps their
# includes in layer order.

set(VRD_WARNINGS -Wall -Wextra -Wno-unused-parameter)

if(VRD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # GCC 12 reports false "maybe uninitialized" warnings inside the standard
  # library under the sanitizers' instrumentation.
  list(APPEND VRD_WARNINGS -Wno-maybe-uninitialized)
  # A sanitized program spends about a quarter of its start relocating
  # itself when it is position independent; the suite starts thousands of
  # them.
  add_link_options(-no-pie)
  # Line tables are all a sanitizer's report and a backtrace need; full
  # debug information makes each test source a third slower to compile.
  if(NOT VRD_FULL_DEBUG_INFO)
    add_compile_options(-g1)
  endif()
endif()

if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  # Optimise a little: the randomised suites do real work even in Debug.
  # The tests' own sources compile at -Og (vrd_test): their work is mostly in
  # the product's code, and -O1 doubles the time their assertions take to
  # compile.
  add_compile_options(-O1)
endif()

# Link with lld where it is installed: the sanitizer build links many large
# test programs, which the default linker does on one core.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VRD_HAVE_LLD)
if(VRD_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

function(vrd_apply_flags target)
  target_compile_options(${target} PRIVATE ${VRD_WARNINGS})
  if(VRD_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# vrd_library(NAME [DEPS ...] [EXCLUDE file...]) : a static library of every
# .cpp in the current folder and its sub-folders. A sub-folder named "ui"
# holds the windows of an application layer: it is a target of its own
# (its CMakeLists calls vrd_library there), never part of the logic above
# it. Libraries that link Qt get AUTOMOC.
function(vrd_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(.*/)?ui/")
  list(FILTER hdrs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(.*/)?ui/")
  foreach(x ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs} ${hdrs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if("${ARG_DEPS}" MATCHES "Qt6::")
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
    vrd_apply_flags(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vrd_test(NAME DEPS ...) : one test program of every .cpp in the current
# folder and its sub-folders, each GoogleTest case registered with CTest.
function(vrd_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vrd_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  if("${ARG_DEPS}" MATCHES "Qt6::|app_")
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  vrd_apply_flags(${name})
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${name} PRIVATE -Og)
  endif()
  # Windows are drawn offscreen; screenshots of them go to the build's
  # artefacts (tests/support/build_paths.h). The leak suppressions name
  # third-party code only.
  # The label is the test tree's first folder (app, engine, platform, ...),
  # so one area's tests run alone with `ctest -L app`.
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" area "${rel}")
  # The cases are registered by suite, in batches of at most eight cases a
  # process (VrdTestBatches.cmake), when CTest starts and the program is
  # newer than its last listing.
  set(batches ${CMAKE_CURRENT_BINARY_DIR}/${name}_batches.cmake)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake CONTENT
"set(EXE [==[$<TARGET_FILE:${name}>]==])
set(OUT [==[${batches}]==])
if(NOT EXISTS \"\${EXE}\")
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
  return()
endif()
if(NOT EXISTS \"\${OUT}\" OR \"\${EXE}\" IS_NEWER_THAN \"\${OUT}\")
  set(WORKDIR [==[${CMAKE_CURRENT_SOURCE_DIR}]==])
  set(LABEL ${area})
  set(BATCH 8)
  set(TIMEOUT 1200)
  set(SUPPRESSIONS [==[${PROJECT_SOURCE_DIR}/tests/lsan.supp]==])
  include([==[${PROJECT_SOURCE_DIR}/cmake/VrdTestBatches.cmake]==])
endif()
include(\"\${OUT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
endfunction()
