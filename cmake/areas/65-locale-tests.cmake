# The wizard under the prefix's locale: its fonts, the platform's labels and every text read back
# from another process (Windows tree only). Its cases run under the Russian locale of every Wine run
# and once more under an English one, since the program must work on any Windows.
if(NOT WIN32)
    return()
endif()

add_executable(locale_tests ${CMAKE_SOURCE_DIR}/tests/wine/locale_tests.cpp)
target_include_directories(locale_tests PRIVATE ${CMAKE_SOURCE_DIR}/res)
target_compile_definitions(locale_tests PRIVATE ${ZORVANE_TEST_DEFINES})
target_link_libraries(locale_tests PRIVATE wizard_driver version GTest::gtest_main)
add_dependencies(locale_tests wizard_app)
set_target_properties(locale_tests PROPERTIES CROSSCOMPILING_EMULATOR ${ZORVANE_OWN_DISPLAY_RUN})
gtest_discover_tests(locale_tests NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
# The English pass: the same cases in one process, with the English locale.
add_test(NAME locale_tests.english COMMAND locale_tests)
set_tests_properties(locale_tests.english PROPERTIES ENVIRONMENT ZORVANE_WINE_LOCALE=en_US.UTF-8 TIMEOUT 300)
