# qv_test(NAME SOURCES src... [LIBS lib...] LABEL label [SERIAL] [TIMEOUT seconds]
#         [DEPENDS target...] [PREFIX text])
# The one way to declare a test program: GoogleTest and the shared test support (tests/support)
# are always linked, the program lands in <build>/tests, and its cases are registered with CTest
# under LABEL. A misspelt source fails the configure step instead of dropping the test.
# SERIAL keeps the program's cases from running beside any other test (timing-sensitive or
# machine-loading ones); DEPENDS names what must be built before the tests run (the host, an
# engine); PREFIX goes before each case's name (a program built once per engine names its
# engine).
function(qv_test)
  cmake_parse_arguments(T "SERIAL" "NAME;LABEL;TIMEOUT;PREFIX" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(NOT T_NAME OR NOT T_SOURCES OR NOT T_LABEL)
    message(FATAL_ERROR "qv_test needs NAME, SOURCES and LABEL")
  endif()
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qv_test(${T_NAME}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  # A build that will not run the real-browser tests (the sanitizer build) does not make them.
  if(T_LABEL STREQUAL "browser" AND NOT QV_BROWSER_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qv_test_support GTest::gmock GTest::gtest
                                          GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # GoogleTest's and GoogleMock's headers take a good part of every test file's compile time:
  # the first test program precompiles them, with the standard headers most tests use, and every
  # later one reuses that.
  # Every program is compiled with -pthread (WebKit's flags bring it to some) so that one header
  # fits all; -Winvalid-pch makes a program that cannot use it fail instead of slowing down.
  target_compile_options(${T_NAME} PRIVATE -pthread -Winvalid-pch)
  get_property(pch_owner GLOBAL PROPERTY QV_TEST_PCH_OWNER)
  if(pch_owner)
    target_precompile_headers(${T_NAME} REUSE_FROM ${pch_owner})
  else()
    target_precompile_headers(${T_NAME} PRIVATE <gmock/gmock.h> <gtest/gtest.h> <algorithm>
                              <atomic> <chrono> <cstdlib> <filesystem> <fstream> <functional>
                              <memory> <optional> <sstream> <string> <thread> <vector>)
    set_property(GLOBAL PROPERTY QV_TEST_PCH_OWNER ${T_NAME})
  endif()
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  set(properties LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  if(T_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  # Cases are named by their suites' name generators; the parameter's bytes add nothing.
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_PREFIX "${T_PREFIX}"
                       PROPERTIES ${properties})
endfunction()
