# The TULM bus tool and its command-line tests (native tree).

if(NOT WIN32)
    add_executable(tulm ${CMAKE_SOURCE_DIR}/tools/tulm/main.cpp ${CMAKE_SOURCE_DIR}/tools/tulm/commands.cpp)
    target_link_libraries(tulm PRIVATE zorvane_core)

    file(GLOB tulm_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/tulm_*.cpp)
    if(tulm_test_sources)
        add_executable(tulm_tests ${tulm_test_sources})
        target_link_libraries(tulm_tests PRIVATE zorvane_core GTest::gtest_main)
        target_compile_definitions(tulm_tests PRIVATE ${ZORVANE_TEST_DEFINES} TULM_PATH="$<TARGET_FILE:tulm>")
        add_dependencies(tulm_tests tulm)
        gtest_discover_tests(tulm_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)
    endif()
endif()
