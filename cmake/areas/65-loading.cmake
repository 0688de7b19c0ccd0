# The loading pages under Wine: the driver learns them, and the wizard uploads to the simulated
# instrument on a COM port of the prefix (Windows tree only).
if(NOT WIN32)
    return()
endif()

target_sources(wizard_driver PRIVATE ${CMAKE_SOURCE_DIR}/tools/driver/loading_driver.cpp)

# Each test runs the wizard program on a desktop of its own, against a qx470-sim of its own, with
# the pseudo-terminal shim preloaded into Wine (modem lines of the line).
set(loading_wine_run ${CMAKE_BINARY_DIR}/loading-wine-run)
file(WRITE ${loading_wine_run}
     "#!/bin/sh\n"
     "# Runs a loading test on a display of its own with the pseudo-terminal shim preloaded.\n"
     "export ZORVANE_WINE_PRELOAD=\"${ZORVANE_NATIVE_DIR}/libzorvane_pty_shim.so\"\n"
     "exec \"${ZORVANE_OWN_DISPLAY_RUN}\" \"$@\"\n")
add_executable(loading_flow_tests ${CMAKE_SOURCE_DIR}/tests/wine/loading_flow_tests.cpp)
target_link_libraries(loading_flow_tests PRIVATE wizard_driver GTest::gtest_main)
target_compile_definitions(loading_flow_tests PRIVATE ${ZORVANE_TEST_DEFINES})
add_dependencies(loading_flow_tests wizard_app zdriver)
set_target_properties(loading_flow_tests PROPERTIES CROSSCOMPILING_EMULATOR "/bin/sh;${loading_wine_run}")
gtest_discover_tests(loading_flow_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
