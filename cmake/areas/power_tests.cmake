# Keeping the computer awake and a shutdown waiting while an upload runs, under Wine, through the
# recorder of the power calls (tests/wine/power_model.h). Windows tree only.
if(NOT WIN32)
    return()
endif()

set(power_recorder ${CMAKE_SOURCE_DIR}/tests/wine/power_model.cpp)

# The wizard test program once more, its power calls and its shutdown block recorded: the objects
# built from the same sources with the calls routed to the recorder stand in for the libraries'.
add_executable(power_wizard_app WIN32 ${CMAKE_SOURCE_DIR}/tests/wine/wizard_app.cpp
               ${CMAKE_SOURCE_DIR}/tests/wine/power_keep_awake.cpp
               ${CMAKE_SOURCE_DIR}/tests/wine/power_shutdown_block.cpp ${power_recorder} ${ZORVANE_WIZARD_RC})
target_compile_options(power_wizard_app PRIVATE -municode)
target_link_options(power_wizard_app PRIVATE -municode)
target_link_libraries(power_wizard_app PRIVATE zorvane_gui)

# zflash once more, its power calls recorded.
add_executable(power_zflash ${zflash_sources} ${CMAKE_SOURCE_DIR}/tests/wine/power_keep_awake.cpp
               ${power_recorder})
target_compile_options(power_zflash PRIVATE -municode)
target_link_options(power_zflash PRIVATE -municode)
target_link_libraries(power_zflash PRIVATE zorvane_core header_libraries)

zorvane_driver_tests(power_flow_tests ${CMAKE_SOURCE_DIR}/tests/wine/power_flow_tests.cpp SHIM
                     NEEDS power_wizard_app zdriver TIMEOUT 300)

add_test(NAME power_zflash_wine
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/wine/power_zflash_test.sh ${CMAKE_BINARY_DIR}/wine-run
                 $<TARGET_FILE:power_zflash> $<TARGET_FILE:zorvane> ${ZORVANE_NATIVE_DIR}/qx470-sim
                 ${ZORVANE_NATIVE_DIR}/libzorvane_pty_shim.so)
set_tests_properties(power_zflash_wine PROPERTIES TIMEOUT 120)
