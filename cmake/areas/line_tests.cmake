# The wizard on a line that misbehaves under Wine: a line that never falls silent, and an upload
# worker that outlives its stop (Windows tree only).
if(NOT WIN32)
    return()
endif()

# The wizard program with a test-only hold on its device link (see the source). Never shipped.
add_executable(line_app WIN32 ${CMAKE_SOURCE_DIR}/tests/wine/line_app.cpp ${ZORVANE_WIZARD_RC})
target_compile_options(line_app PRIVATE -municode)
target_link_options(line_app PRIVATE -municode)
target_link_libraries(line_app PRIVATE zorvane_gui)

# Each test runs a wizard on a desktop of its own against a qx470-sim of its own, with the
# pseudo-terminal shim preloaded into Wine.
zorvane_driver_tests(line_tests ${CMAKE_SOURCE_DIR}/tests/wine/line_tests.cpp SHIM
                     NEEDS line_app zorvane zdriver TIMEOUT 300)
