# The settings page: its instrument check against the simulated instrument (native tree).
if(NOT WIN32)
    add_executable(settings_native_tests ${CMAKE_SOURCE_DIR}/tests/native/settings_identify_test.cpp)
    target_link_libraries(settings_native_tests PRIVATE qx470_sim zorvane_core GTest::gtest_main)
    target_compile_definitions(settings_native_tests PRIVATE ${ZORVANE_TEST_DEFINES})
    gtest_discover_tests(settings_native_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
    return()
endif()
