# qv_test_folder(PREFIX LABEL LIBS...): one test program per *_test.cpp of the calling folder,
# named PREFIX_<file>, linked to LIBS and GoogleTest, labelled LABEL. One program per file, so
# that one file's breakage never hides another's results.
function(qv_test_folder prefix label)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    set(target ${prefix}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${target} PRIVATE QV_TEST_BIN_DIR="${QV_OUTPUT_DIR}"
                               QV_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
  endforeach()
endfunction()
