# The boot loader's side (probe and upload) against the simulated instrument (native tree).
if(WIN32)
    return()
endif()

file(GLOB loader_native_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/loader_*.cpp)
add_executable(loader_native_tests ${loader_native_sources})
target_link_libraries(loader_native_tests PRIVATE qx470_sim zorvane_core GTest::gtest_main)
target_compile_definitions(loader_native_tests PRIVATE ${ZORVANE_TEST_DEFINES})
gtest_discover_tests(loader_native_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
