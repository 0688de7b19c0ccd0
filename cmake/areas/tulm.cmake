# The TULM bus tool (both trees), its command-line tests (native tree) and tulm.exe under Wine
# against the simulated instrument (Windows tree).

# The same sources build the native tulm and the Windows console tulm.exe; only the serial backend
# and the port list in the core differ.
# The console entry point (UTF-8 arguments, Ctrl-C) is shared with zflash.
set(tool_console_source ${CMAKE_SOURCE_DIR}/tools/console${ZORVANE_PLATFORM_SUFFIX}.cpp)
file(GLOB tulm_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/tulm/*.cpp)
add_executable(tulm ${tulm_sources} ${tool_console_source})
target_link_libraries(tulm PRIVATE zorvane_core header_libraries)
if(WIN32)
    target_compile_options(tulm PRIVATE -municode)
    target_link_options(tulm PRIVATE -municode)
endif()

if(NOT WIN32)

    file(GLOB tulm_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/tulm_*.cpp)
    if(tulm_test_sources)
        add_executable(tulm_tests ${tulm_test_sources})
        target_link_libraries(tulm_tests PRIVATE zorvane_core GTest::gtest_main)
        target_compile_definitions(tulm_tests PRIVATE ${ZORVANE_TEST_DEFINES} TULM_PATH="$<TARGET_FILE:tulm>")
        add_dependencies(tulm_tests tulm)
        gtest_discover_tests(tulm_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)
    endif()
endif()

if(NOT WIN32)
    return()
endif()
foreach(case read silent ports)
    add_test(NAME tulm_wine.${case}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/wine/tulm_wine_test.sh ${case} ${CMAKE_BINARY_DIR}/wine-run
                     $<TARGET_FILE:tulm> ${ZORVANE_NATIVE_DIR}/qx470-sim
                     ${ZORVANE_NATIVE_DIR}/libzorvane_pty_shim.so)
    set_tests_properties(tulm_wine.${case} PROPERTIES TIMEOUT 60)
endforeach()
