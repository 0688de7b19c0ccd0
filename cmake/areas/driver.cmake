# The end-to-end driver: a library that finds and works the wizard's windows from another process,
# the zdriver console program over it, and their tests. Windows tree only.
if(NOT WIN32)
    return()
endif()

# The desktops and their pictures, the wizard's windows, the settings table, the loading pages and
# the session's and the computer's messages to the sheet.
add_library(wizard_driver STATIC
            ${CMAKE_SOURCE_DIR}/tools/driver/desktop.cpp
            ${CMAKE_SOURCE_DIR}/tools/driver/png_writer.cpp
            ${CMAKE_SOURCE_DIR}/tools/driver/wizard_driver.cpp
            ${CMAKE_SOURCE_DIR}/tools/driver/display_driver.cpp
            ${CMAKE_SOURCE_DIR}/tools/driver/table_driver.cpp
            ${CMAKE_SOURCE_DIR}/tools/driver/loading_driver.cpp
            ${CMAKE_SOURCE_DIR}/tools/driver/session_driver.cpp
            ${CMAKE_SOURCE_DIR}/tools/driver/find_driver.cpp)
# The core for the one UTF-8/UTF-16 conversion and the ids the wizard shares with its driver.
target_link_libraries(wizard_driver PUBLIC zorvane_core user32 gdi32 comctl32)

add_executable(zdriver ${CMAKE_SOURCE_DIR}/tools/driver/zdriver.cpp)
target_compile_options(zdriver PRIVATE -municode)
target_link_options(zdriver PRIVATE -municode)
target_link_libraries(zdriver PRIVATE wizard_driver header_libraries)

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
zorvane_wine_test_run(driver_tests OWN_DISPLAY)
gtest_discover_tests(driver_tests NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The shipped wizard worked through the zdriver program.
zorvane_driver_tests(driver_zorvane_tests ${CMAKE_SOURCE_DIR}/tests/wine/driver_zorvane_tests.cpp
                     NEEDS zorvane zdriver TIMEOUT 180)
