# tulm.exe under Wine against the simulated instrument (Windows tree).
if(NOT WIN32)
    return()
endif()
foreach(case read silent ports)
    add_test(NAME tulm_wine.${case}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/wine/tulm_wine_test.sh ${case} ${CMAKE_BINARY_DIR}/wine-run
                     $<TARGET_FILE:tulm> ${ZORVANE_NATIVE_DIR}/qx470-sim
                     ${ZORVANE_NATIVE_DIR}/libzorvane_pty_shim.so)
    set_tests_properties(tulm_wine.${case} PROPERTIES TIMEOUT 60)
endforeach()
