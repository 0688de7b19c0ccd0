# The production line's loader zflash (both trees), its command-line tests (native tree) and its
# run under Wine (Windows tree).

# As with tulm, the same sources build the native zflash and the static console zflash.exe; the
# console entry point is tulm's too.
file(GLOB zflash_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/zflash/*.cpp)
list(APPEND zflash_sources ${tool_console_source})
add_executable(zflash ${zflash_sources})
target_link_libraries(zflash PRIVATE zorvane_core header_libraries)
if(WIN32)
    target_compile_options(zflash PRIVATE -municode)
    target_link_options(zflash PRIVATE -municode)
endif()

if(NOT WIN32)
    # The resource reader of program files; the Windows tree runs it again on the wizard it built.
    add_executable(pe_resources_tests ${CMAKE_SOURCE_DIR}/tests/native/pe_resources_test.cpp)
    target_link_libraries(pe_resources_tests PRIVATE zorvane_core GTest::gtest_main)
    target_compile_definitions(pe_resources_tests PRIVATE ${ZORVANE_TEST_DEFINES})
    add_dependencies(pe_resources_tests package)
    gtest_discover_tests(pe_resources_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)

    file(GLOB zflash_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/zflash_*.cpp)
    if(zflash_test_sources)
        add_executable(zflash_tests ${zflash_test_sources})
        target_link_libraries(zflash_tests PRIVATE qx470_sim GTest::gtest_main)
        target_compile_definitions(zflash_tests PRIVATE ${ZORVANE_TEST_DEFINES} ZFLASH_PATH="$<TARGET_FILE:zflash>"
                                   TULM_PATH="$<TARGET_FILE:tulm>"
                                   PTY_SHIM_PATH="$<TARGET_FILE:zorvane_pty_shim>")
        add_dependencies(zflash_tests zflash tulm zorvane_pty_shim package)
        gtest_discover_tests(zflash_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
    endif()
    return()
endif()

# The native reader on the program this tree built.
add_test(NAME pe_resources.wizard_program
         COMMAND ${ZORVANE_NATIVE_DIR}/pe_resources_tests --gtest_filter=PeResourcesReal.*)
set_tests_properties(pe_resources.wizard_program PROPERTIES
    ENVIRONMENT "ZORVANE_WIZARD_EXE=$<TARGET_FILE:zorvane>"
    FAIL_REGULAR_EXPRESSION "SKIPPED|FAILED"
    TIMEOUT 60)

# zflash.exe under Wine against simulated instruments on COM ports and behind ser2net, and its
# package read from the wizard program itself.
foreach(case load info gateway)
    add_test(NAME zflash_wine.${case}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/wine/zflash_wine_test.sh ${case} ${CMAKE_BINARY_DIR}/wine-run
                     $<TARGET_FILE:zflash> $<TARGET_FILE:zorvane> ${ZORVANE_NATIVE_DIR}/qx470-sim
                     ${ZORVANE_NATIVE_DIR}/libzorvane_pty_shim.so)
    set_tests_properties(zflash_wine.${case} PROPERTIES TIMEOUT 120)
endforeach()
