# The boot loader's side (probe and upload) against the simulated instrument: native tests, and
# the upload benchmark of both trees (built and run on demand by bench/upload).
add_executable(upload_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/upload_bench.cpp)
target_compile_definitions(upload_bench PRIVATE ${ZORVANE_TEST_DEFINES})
if(WIN32)
    target_link_libraries(upload_bench PRIVATE zorvane_core)
    return()
endif()
target_link_libraries(upload_bench PRIVATE qx470_sim zorvane_core)

file(GLOB loader_native_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/loader_*.cpp)
add_executable(loader_native_tests ${loader_native_sources})
target_link_libraries(loader_native_tests PRIVATE qx470_sim zorvane_core GTest::gtest_main)
target_compile_definitions(loader_native_tests PRIVATE ${ZORVANE_TEST_DEFINES})
gtest_discover_tests(loader_native_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
