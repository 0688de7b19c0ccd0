# Serial port, exchange engine and device link: their tests, the pseudo-terminal shim and benches.

if(NOT WIN32)
    # Test-only LD_PRELOAD library: modem lines and parity for pseudo-terminals (see the source).
    # Never sanitized: it is preloaded into Wine, which carries no sanitizer runtime.
    add_library(zorvane_pty_shim SHARED ${CMAKE_SOURCE_DIR}/tests/shim/pty_shim.c)
    target_compile_options(zorvane_pty_shim PRIVATE -fno-sanitize=all)
    target_link_options(zorvane_pty_shim PRIVATE -fno-sanitize=all)
    target_link_libraries(zorvane_pty_shim PRIVATE dl)

    file(GLOB serial_native_sources CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/tests/native/serial_*.cpp ${CMAKE_SOURCE_DIR}/tests/native/exchange_*.cpp)
    list(FILTER serial_native_sources EXCLUDE REGEX "_shim_[^/]*\\.cpp$")
    add_executable(serial_native_tests ${serial_native_sources})
    target_link_libraries(serial_native_tests PRIVATE qx470_sim zorvane_core GTest::gtest_main)
    target_compile_definitions(serial_native_tests PRIVATE ${ZORVANE_TEST_DEFINES})
    gtest_discover_tests(serial_native_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120)

    # Tests that need modem lines and line errors on a pseudo-terminal run with the shim preloaded.
    set(serial_shim_dir ${CMAKE_BINARY_DIR}/serial-shim)
    file(MAKE_DIRECTORY ${serial_shim_dir})
    set(serial_shim_run ${CMAKE_BINARY_DIR}/serial-shim-run)
    string(CONCAT serial_shim_script
           "#!/bin/sh\n"
           "# Runs a native serial test with the pseudo-terminal shim preloaded.\n"
           "export LD_PRELOAD=\"$<TARGET_FILE:zorvane_pty_shim>\${LD_PRELOAD:+:\$LD_PRELOAD}\"\n"
           "export ZORVANE_SHIM_DIR=\"${serial_shim_dir}\"\n"
           "export ASAN_OPTIONS=\"verify_asan_link_order=0\${ASAN_OPTIONS:+:\$ASAN_OPTIONS}\"\n"
           "exec \"\$@\"\n")
    file(GENERATE OUTPUT ${serial_shim_run} CONTENT "${serial_shim_script}")
    add_executable(serial_shim_native_tests ${CMAKE_SOURCE_DIR}/tests/native/serial_shim_test.cpp)
    target_link_libraries(serial_shim_native_tests PRIVATE zorvane_core GTest::gtest_main)
    add_dependencies(serial_shim_native_tests zorvane_pty_shim)
    set_target_properties(serial_shim_native_tests PROPERTIES CROSSCOMPILING_EMULATOR "/bin/sh;${serial_shim_run}")
    gtest_discover_tests(serial_shim_native_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120)

    # The serial cases every backend passes alike (tests/contract/), here on the POSIX port against
    # qx470-sim run as a program, with the shim preloaded as under Wine.
    add_executable(serial_contract_native_tests ${CMAKE_SOURCE_DIR}/tests/contract/serial_contract_test.cpp
                   ${CMAKE_SOURCE_DIR}/tests/support/simulated_line_posix.cpp)
    target_link_libraries(serial_contract_native_tests PRIVATE zorvane_core GTest::gtest_main)
    target_compile_definitions(serial_contract_native_tests PRIVATE ${ZORVANE_TEST_DEFINES})
    add_dependencies(serial_contract_native_tests zorvane_pty_shim qx470-sim)
    set_target_properties(serial_contract_native_tests PROPERTIES CROSSCOMPILING_EMULATOR "/bin/sh;${serial_shim_run}")
    gtest_discover_tests(serial_contract_native_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120)
endif()

if(WIN32)
    # The serial cases every backend passes alike (tests/contract/), here on the Win32 port against
    # the simulator published as a COM port.
    add_executable(serial_contract_wine_tests ${CMAKE_SOURCE_DIR}/tests/contract/serial_contract_test.cpp
                   ${CMAKE_SOURCE_DIR}/tests/support/simulated_line_win32.cpp)
    target_link_libraries(serial_contract_wine_tests PRIVATE zorvane_core GTest::gtest_main)
    target_compile_definitions(serial_contract_wine_tests PRIVATE ${ZORVANE_TEST_DEFINES})
    zorvane_wine_test_run(serial_contract_wine_tests SHIM)
    gtest_discover_tests(serial_contract_wine_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES TIMEOUT 120)

    # The serial tests under Wine reach the simulator's pseudo-terminal through the shim.
    add_executable(serial_wine_tests ${CMAKE_SOURCE_DIR}/tests/wine/serial_wine_test.cpp)
    target_link_libraries(serial_wine_tests PRIVATE zorvane_core GTest::gtest_main advapi32)
    target_compile_definitions(serial_wine_tests PRIVATE ${ZORVANE_TEST_DEFINES})
    zorvane_wine_test_run(serial_wine_tests SHIM)
    gtest_discover_tests(serial_wine_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES TIMEOUT 120)

    # The Win32 port once more, its comm event calls routed to a model of the Windows driver's
    # rule for characters queued before the mask (see tests/wine/comm_event_model.h). Its object
    # stands in for the core's port in this executable only.
    add_executable(serial_queue_wine_tests ${CMAKE_SOURCE_DIR}/tests/wine/serial_queue_test.cpp
                   ${CMAKE_SOURCE_DIR}/tests/wine/serial_queue_port.cpp ${CMAKE_SOURCE_DIR}/tests/wine/comm_event_model.cpp)
    target_link_libraries(serial_queue_wine_tests PRIVATE zorvane_core GTest::gtest_main)
    target_compile_definitions(serial_queue_wine_tests PRIVATE ${ZORVANE_TEST_DEFINES})
    zorvane_wine_test_run(serial_queue_wine_tests SHIM)
    gtest_discover_tests(serial_queue_wine_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES TIMEOUT 120)

    # The same once more with the port's I/O calls routed to a model of a driver whose device goes
    # away or whose writes stick (see tests/wine/port_error_model.h).
    add_executable(port_vanish_wine_tests ${CMAKE_SOURCE_DIR}/tests/wine/port_vanish_test.cpp
                   ${CMAKE_SOURCE_DIR}/tests/wine/port_error_port.cpp ${CMAKE_SOURCE_DIR}/tests/wine/port_error_model.cpp)
    target_link_libraries(port_vanish_wine_tests PRIVATE zorvane_core GTest::gtest_main)
    target_compile_definitions(port_vanish_wine_tests PRIVATE ${ZORVANE_TEST_DEFINES})
    zorvane_wine_test_run(port_vanish_wine_tests SHIM)
    gtest_discover_tests(port_vanish_wine_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES TIMEOUT 120)
endif()

# Benchmarks, built and run on demand by bench/run (not part of the test command).
if(NOT WIN32)
    add_executable(serial-bench-peer EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/serial_peer.cpp)
    target_link_libraries(serial-bench-peer PRIVATE zorvane_core)
endif()
add_executable(serial_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/serial_bench.cpp)
target_link_libraries(serial_bench PRIVATE zorvane_core)
target_compile_definitions(serial_bench PRIVATE ${ZORVANE_TEST_DEFINES})
