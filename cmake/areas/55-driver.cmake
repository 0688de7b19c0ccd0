# The end-to-end driver: a library that finds and works the wizard's windows from another process,
# and the zdriver console program over it. Windows tree only.
if(NOT WIN32)
    return()
endif()

# Tests that take screenshots of a Wine desktop run on a display of their own: use
# ${ZORVANE_OWN_DISPLAY_RUN} as the test target's CROSSCOMPILING_EMULATOR.
set(ZORVANE_OWN_DISPLAY_RUN ${CMAKE_BINARY_DIR}/wine-run-own-display)
configure_file(${CMAKE_SOURCE_DIR}/tools/driver/wine-run-own-display.in ${ZORVANE_OWN_DISPLAY_RUN} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)

add_library(wizard_driver STATIC ${CMAKE_SOURCE_DIR}/tools/driver/wizard_driver.cpp)
target_include_directories(wizard_driver PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(wizard_driver PUBLIC user32 gdi32 comctl32)

add_executable(zdriver ${CMAKE_SOURCE_DIR}/tools/driver/zdriver.cpp)
target_compile_options(zdriver PRIVATE -municode)
target_link_options(zdriver PRIVATE -municode)
target_link_libraries(zdriver PRIVATE wizard_driver)

# The driver's tests work a small wizard of their own and the zdriver program.
add_executable(driver_fixture WIN32 ${CMAKE_SOURCE_DIR}/tests/wine/driver_fixture.cpp
               ${CMAKE_SOURCE_DIR}/tests/wine/driver_fixture.rc)
target_compile_options(driver_fixture PRIVATE -municode)
target_link_options(driver_fixture PRIVATE -municode)
target_link_libraries(driver_fixture PRIVATE wizard_driver comctl32)

add_executable(driver_tests ${CMAKE_SOURCE_DIR}/tests/wine/driver_tests.cpp)
target_compile_definitions(driver_tests PRIVATE ${ZORVANE_TEST_DEFINES})
target_link_libraries(driver_tests PRIVATE wizard_driver ole32 windowscodecs uuid GTest::gtest_main)
add_dependencies(driver_tests driver_fixture zdriver)
set_target_properties(driver_tests PROPERTIES CROSSCOMPILING_EMULATOR ${ZORVANE_OWN_DISPLAY_RUN})
gtest_discover_tests(driver_tests NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The RT_RTF texts, icon and bitmaps, checked in a rich edit control of the test's own.
add_executable(texts_tests ${CMAKE_SOURCE_DIR}/tests/wine/texts_tests.cpp
               ${CMAKE_SOURCE_DIR}/tests/wine/texts_resources.rc)
target_include_directories(texts_tests PRIVATE ${CMAKE_SOURCE_DIR}/res)
target_compile_definitions(texts_tests PRIVATE ${ZORVANE_TEST_DEFINES})
target_link_libraries(texts_tests PRIVATE wizard_driver GTest::gtest_main)
# One process for the whole table: each case takes milliseconds, a Wine process start far longer.
add_test(NAME texts_tests COMMAND texts_tests)
set_target_properties(texts_tests PROPERTIES CROSSCOMPILING_EMULATOR ${ZORVANE_OWN_DISPLAY_RUN})
set_tests_properties(texts_tests PROPERTIES TIMEOUT 300)

# The resource compiler reads the RT_RTF documents and pictures itself; make both resource scripts
# that carry them depend on those files.
file(GLOB texts_resource_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/rtf/*.rtf
     ${CMAKE_SOURCE_DIR}/res/images/*.ico ${CMAKE_SOURCE_DIR}/res/images/*.bmp)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/res/zorvane.rc ${CMAKE_SOURCE_DIR}/tests/wine/texts_resources.rc
             APPEND PROPERTY OBJECT_DEPENDS ${texts_resource_files} ${CMAKE_SOURCE_DIR}/res/texts.rc)

# The shipped wizard worked through the zdriver program.
add_executable(driver_zorvane_tests ${CMAKE_SOURCE_DIR}/tests/wine/driver_zorvane_tests.cpp)
target_compile_definitions(driver_zorvane_tests PRIVATE ${ZORVANE_TEST_DEFINES})
target_link_libraries(driver_zorvane_tests PRIVATE wizard_driver GTest::gtest_main)
add_dependencies(driver_zorvane_tests zorvane zdriver)
set_target_properties(driver_zorvane_tests PROPERTIES CROSSCOMPILING_EMULATOR ${ZORVANE_OWN_DISPLAY_RUN})
gtest_discover_tests(driver_zorvane_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180)
