# Whole passes through zorvane.exe under Wine against the simulated instrument (Windows tree), and
# the randomized uploads through the core (native tree, on demand: scripts/soak).
if(NOT WIN32)
    add_executable(soak_core EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/soak_core.cpp)
    target_link_libraries(soak_core PRIVATE qx470_sim)
    target_compile_definitions(soak_core PRIVATE ${ZORVANE_TEST_DEFINES})
    return()
endif()

# The end-to-end tests run on a display of their own with the pseudo-terminal shim preloaded
# (RTS and the waits for line events on the simulator's pseudo-terminal).
# Each test sets the computer's port list (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) for its wizard, so
# they run one at a time in a prefix of their own. They are the longest tests: started first, they
# run beside the others instead of alone at the end.
zorvane_driver_tests(e2e_tests ${CMAKE_SOURCE_DIR}/tests/wine/e2e_tests.cpp SHIM PREFIX e2e
                     LIBS psapi advapi32 comctl32 NEEDS zorvane zorvane_counted zdriver TIMEOUT 900
                     PROPERTIES COST 1000)

# The search for an instrument, through the wizard against the simulated instrument.
# With a port whose open blocks too: a gateway whose name the shim takes ten seconds to resolve.
zorvane_driver_tests(find_tests ${CMAKE_SOURCE_DIR}/tests/wine/find_tests.cpp SHIM
                     LIBS psapi advapi32 comctl32 NEEDS zorvane zdriver wizard_app TIMEOUT 300
                     PREFIX find PROPERTIES COST 800 ENVIRONMENT ZORVANE_SLOW_HOST=slow.zorvane.test)
