# The wizard at the display's scale, under Wine (Windows tree only): the manifest of every program,
# the common controls the wizard reports, every page photographed at 96 DPI and again in a prefix
# of its own at 144 DPI (the build's prefix stays at 96 for every other test), and the small things
# a person notices. Screenshots and figures go to <build>/screenshots/dpi-<DPI>/.
if(NOT WIN32)
    return()
endif()

add_executable(display_scale_tests ${CMAKE_SOURCE_DIR}/tests/wine/display_scale_tests.cpp
               ${CMAKE_SOURCE_DIR}/tests/wine/page_strings.rc)
target_link_libraries(display_scale_tests PRIVATE wizard_driver GTest::gtest_main)
target_compile_definitions(display_scale_tests PRIVATE ${ZORVANE_TEST_DEFINES})
add_dependencies(display_scale_tests wizard_app zorvane tulm zflash)

set(ZORVANE_PREFIX_144 ${CMAKE_BINARY_DIR}/wineprefix-144dpi)
add_test(NAME display_scale.prefix_144
         COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/wine-prefix-dpi.sh ${CMAKE_BINARY_DIR}/wine-run ${ZORVANE_PREFIX_144} 144)
set_tests_properties(display_scale.prefix_144 PROPERTIES TIMEOUT 180 FIXTURES_SETUP display_scale_prefix_144)

add_test(NAME display_scale.96 COMMAND ${CMAKE_BINARY_DIR}/wine-run --own-display $<TARGET_FILE:display_scale_tests>)
set_tests_properties(display_scale.96 PROPERTIES TIMEOUT 300 FIXTURES_SETUP display_scale_96)

add_test(NAME display_scale.144
         COMMAND ${CMAKE_COMMAND} -E env ZORVANE_WINEPREFIX=${ZORVANE_PREFIX_144} ${CMAKE_BINARY_DIR}/wine-run --own-display
                 $<TARGET_FILE:display_scale_tests> --gtest_filter=Wizard.DisplayScale*:Wizard.Reports*)
set_tests_properties(display_scale.144 PROPERTIES TIMEOUT 300
                     FIXTURES_REQUIRED "display_scale_prefix_144;display_scale_96")
