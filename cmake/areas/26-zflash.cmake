# The resource reader of program files (native tests; the Windows tree runs them again on the wizard
# it built).
if(NOT WIN32)
    # The resource reader of program files; the Windows tree runs it again on the wizard it built.
    add_executable(pe_resources_tests ${CMAKE_SOURCE_DIR}/tests/native/pe_resources_test.cpp)
    target_link_libraries(pe_resources_tests PRIVATE zorvane_core GTest::gtest_main)
    target_compile_definitions(pe_resources_tests PRIVATE ${ZORVANE_TEST_DEFINES})
    add_dependencies(pe_resources_tests package)
    gtest_discover_tests(pe_resources_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)

    return()
endif()

# The native reader on the program this tree built.
add_test(NAME pe_resources.wizard_program
         COMMAND ${ZORVANE_NATIVE_DIR}/pe_resources_tests --gtest_filter=PeResourcesReal.*)
set_tests_properties(pe_resources.wizard_program PROPERTIES
    ENVIRONMENT "ZORVANE_WIZARD_EXE=$<TARGET_FILE:zorvane>"
    FAIL_REGULAR_EXPRESSION "SKIPPED|FAILED"
    TIMEOUT 60)

