# Tests of the wizard under Wine: its texts and pictures, the window layer and text control, the
# pages driven from outside, the loading pages against the simulated instrument, and the wizard under
# the prefix's locale (Windows tree only).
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

# The upload worker's thread against a window that goes away before it ends (one process).
add_executable(upload_worker_tests ${CMAKE_SOURCE_DIR}/tests/wine/upload_worker_test.cpp)
target_link_libraries(upload_worker_tests PRIVATE zorvane_gui GTest::gtest_main)
gtest_discover_tests(upload_worker_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The whole wizard driven from outside, each test on its own Wine desktop; screenshots go to
# <build>/screenshots.
# Screenshots of a Wine desktop need a display no other test's desktop covers (tools/driver/README.md).
zorvane_driver_tests(wizard_flow_tests ${CMAKE_SOURCE_DIR}/tests/wine/wizard_flow_tests.cpp
                     NEEDS wizard_app TIMEOUT 180)

# The RT_RTF texts, icon and bitmaps, checked in a rich edit control of the test's own.
add_executable(texts_tests ${CMAKE_SOURCE_DIR}/tests/wine/texts_tests.cpp
               ${CMAKE_SOURCE_DIR}/tests/wine/texts_resources.rc)
target_include_directories(texts_tests PRIVATE ${CMAKE_SOURCE_DIR}/res)
target_compile_definitions(texts_tests PRIVATE ${ZORVANE_TEST_DEFINES})
target_link_libraries(texts_tests PRIVATE wizard_driver GTest::gtest_main)
# One process for the whole table: each case takes milliseconds, a Wine process start far longer.
add_test(NAME texts_tests COMMAND texts_tests)
zorvane_wine_test_run(texts_tests OWN_DISPLAY)
set_tests_properties(texts_tests PROPERTIES TIMEOUT 300)

# The begin-download and loading pages: each test runs the wizard program on a desktop of its own,
# against a qx470-sim of its own, with the pseudo-terminal shim preloaded into Wine (modem lines of
# the line).
zorvane_driver_tests(loading_flow_tests ${CMAKE_SOURCE_DIR}/tests/wine/loading_flow_tests.cpp SHIM
                     NEEDS wizard_app zdriver TIMEOUT 300)

# The wizard under the prefix's locale: its fonts, the platform's labels and every text read back
# from another process. Its cases run under the Russian locale of every Wine run and once more under
# an English one, since the program must work on any Windows.
add_executable(locale_tests ${CMAKE_SOURCE_DIR}/tests/wine/locale_tests.cpp ${CMAKE_SOURCE_DIR}/tests/wine/page_strings.rc)
target_include_directories(locale_tests PRIVATE ${CMAKE_SOURCE_DIR}/res)
target_compile_definitions(locale_tests PRIVATE ${ZORVANE_TEST_DEFINES})
target_link_libraries(locale_tests PRIVATE wizard_driver version GTest::gtest_main)
add_dependencies(locale_tests wizard_app)
zorvane_wine_test_run(locale_tests OWN_DISPLAY)
gtest_discover_tests(locale_tests NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
# The English pass: the same cases in one process, with the English locale.
add_test(NAME locale_tests.english COMMAND locale_tests)
set_tests_properties(locale_tests.english PROPERTIES ENVIRONMENT ZORVANE_WINE_LOCALE=en_US.UTF-8 TIMEOUT 300)

# The outcome pages' report: one pass through all five against a simulated instrument behind a
# batching converter, the clipboard read from outside, and nothing left in the registry; and the
# settings page on a computer without serial ports, which empties the port list for its run. Both
# in a prefix of their own.
zorvane_driver_tests(report_flow_tests ${CMAKE_SOURCE_DIR}/tests/wine/report_flow_tests.cpp SHIM PREFIX report
                     LIBS advapi32 NEEDS wizard_app zdriver TIMEOUT 300 PROPERTIES COST 500)
