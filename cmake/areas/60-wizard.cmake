# Tests of the wizard's window layer, text control and pages (Windows tree only).
if(NOT WIN32)
    return()
endif()

# The program's resources, compiled into the test programs as into the wizard itself.
set(ZORVANE_WIZARD_RC ${CMAKE_SOURCE_DIR}/res/zorvane.rc)

# The wizard program with a test-only start hook (jump to a page, post a text, set the boot
# loader's reported identity). Never shipped: the zorvane program has no such hook.
add_executable(wizard_app WIN32 ${CMAKE_SOURCE_DIR}/tests/wine/wizard_app.cpp ${ZORVANE_WIZARD_RC})
target_compile_options(wizard_app PRIVATE -municode)
target_link_options(wizard_app PRIVATE -municode)
target_link_libraries(wizard_app PRIVATE zorvane_gui)

# In-process tests on real windows: text control, placeholders, string table, handler results.
add_executable(wizard_text_tests ${CMAKE_SOURCE_DIR}/tests/wine/wizard_text_tests.cpp ${ZORVANE_WIZARD_RC})
target_link_libraries(wizard_text_tests PRIVATE zorvane_gui GTest::gtest_main)
target_compile_definitions(wizard_text_tests PRIVATE ${ZORVANE_TEST_DEFINES})
gtest_discover_tests(wizard_text_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The whole wizard driven from outside, each test on its own Wine desktop; screenshots go to
# <build>/screenshots.
add_executable(wizard_flow_tests ${CMAKE_SOURCE_DIR}/tests/wine/wizard_flow_tests.cpp)
target_link_libraries(wizard_flow_tests PRIVATE wizard_driver GTest::gtest_main)
target_compile_definitions(wizard_flow_tests PRIVATE ${ZORVANE_TEST_DEFINES})
add_dependencies(wizard_flow_tests wizard_app)
# Screenshots of a Wine desktop need a display no other test's desktop covers (tools/driver/README.md).
set_target_properties(wizard_flow_tests PROPERTIES CROSSCOMPILING_EMULATOR ${ZORVANE_OWN_DISPLAY_RUN})
gtest_discover_tests(wizard_flow_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180)
