# The simulated QX470 with its boot loader (native only): a library for tests that serve a line
# in-process, and the program qx470-sim.
if(WIN32)
    return()
endif()

file(GLOB sim_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/*.cpp)
list(FILTER sim_sources EXCLUDE REGEX "/sim/main\\.cpp$")
add_library(qx470_sim STATIC ${sim_sources})
target_link_libraries(qx470_sim PUBLIC zorvane_core PRIVATE header_libraries)
# The boot loader is made for this build's package: its description and the query the package
# builder writes.
target_compile_definitions(qx470_sim PRIVATE
    QX470_SIM_PACKAGE_DESCRIPTION="${CMAKE_SOURCE_DIR}/res/package/qx470.pkg"
    QX470_SIM_LOADER_QUERY="${CMAKE_BINARY_DIR}/package/loader_query.bin")

add_executable(qx470-sim ${CMAKE_SOURCE_DIR}/sim/main.cpp)
target_link_libraries(qx470-sim PRIVATE qx470_sim)
if(TARGET package)
    add_dependencies(qx470_sim package)
endif()

file(GLOB sim_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/sim_*.cpp)
if(sim_test_sources)
    add_executable(sim_tests ${sim_test_sources})
    target_link_libraries(sim_tests PRIVATE qx470_sim GTest::gtest_main)
    target_compile_definitions(sim_tests PRIVATE ${ZORVANE_TEST_DEFINES}
        QX470_SIM_PROGRAM="$<TARGET_FILE:qx470-sim>")
    add_dependencies(sim_tests qx470-sim)
    gtest_discover_tests(sim_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
