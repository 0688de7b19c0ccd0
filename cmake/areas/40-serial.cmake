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
endif()
