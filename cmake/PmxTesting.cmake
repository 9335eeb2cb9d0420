include(GoogleTest)

# pmx_add_test(name SOURCES ... LIBS ... LABELS ...)
# One GoogleTest executable; every test case becomes a CTest test carrying the labels.
# Exactly one label: the discovery script flattens lists, so a second label would be read as a
# property name.
function(pmx_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    list(LENGTH ARG_LABELS labelCount)
    if(NOT labelCount EQUAL 1)
        message(FATAL_ERROR "pmx_add_test(${name}) needs exactly one label")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE pmx_root pmx_warnings ${ARG_LIBS}
                                          GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# pmx_add_bench(name SOURCES ... LIBS ...): a Google Benchmark executable in bench/.
function(pmx_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE pmx_root pmx_warnings ${ARG_LIBS}
                                          benchmark::benchmark_main)
endfunction()
