# Whole passes through zorvane.exe under Wine against the simulated instrument (Windows tree), and
# the randomized uploads through the core (native tree, on demand: scripts/soak).
if(NOT WIN32)
    add_executable(soak_core EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/soak_core.cpp)
    target_link_libraries(soak_core PRIVATE qx470_sim)
    target_compile_definitions(soak_core PRIVATE ${ZORVANE_TEST_DEFINES})
    return()
endif()

# The end-to-end tests run on a display of their own with the pseudo-terminal shim preloaded
# (RTS and the waits for line events on the simulator's pseudo-terminal).
add_executable(e2e_tests ${CMAKE_SOURCE_DIR}/tests/wine/e2e_tests.cpp)
target_compile_definitions(e2e_tests PRIVATE ${ZORVANE_TEST_DEFINES})
target_link_libraries(e2e_tests PRIVATE wizard_driver psapi advapi32 comctl32 GTest::gtest_main)
add_dependencies(e2e_tests zorvane zdriver)
zorvane_wine_test_run(e2e_tests OWN_DISPLAY SHIM)
# Each test sets the computer's port list (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) for its wizard, so
# no other test runs beside it.
gtest_discover_tests(e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
