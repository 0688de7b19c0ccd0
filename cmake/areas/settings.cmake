# The settings page: its instrument check against the simulated instrument (native tree); the
# table, its editors and the page under Wine, with programs built for the other row layouts.

# Packages of the other three kinds: the carried description with another interface code and
# protocol identification flag, built by the package builder in the native tree.
set(settings_layouts "iface1:1:1" "flag0:0:0" "iface1_flag0:1:0")
set(settings_layout_dir ${ZORVANE_NATIVE_DIR}/package/layouts)

if(NOT WIN32)
    add_executable(settings_native_tests ${CMAKE_SOURCE_DIR}/tests/native/settings_identify_test.cpp)
    target_link_libraries(settings_native_tests PRIVATE qx470_sim zorvane_core GTest::gtest_main)
    target_compile_definitions(settings_native_tests PRIVATE ${ZORVANE_TEST_DEFINES})
    gtest_discover_tests(settings_native_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

    # The search's benchmark, built and run on demand by bench/find (not part of the test command).
    add_executable(find_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/find_bench.cpp)
    target_link_libraries(find_bench PRIVATE qx470_sim zorvane_core)
    target_compile_definitions(find_bench PRIVATE ${ZORVANE_TEST_DEFINES})

    # The search for instruments sets the port to a parity: on a pseudo-terminal that takes the shim.
    add_executable(settings_scan_native_tests ${CMAKE_SOURCE_DIR}/tests/native/settings_scan_test.cpp)
    target_link_libraries(settings_scan_native_tests PRIVATE qx470_sim zorvane_core GTest::gtest_main)
    target_compile_definitions(settings_scan_native_tests PRIVATE ${ZORVANE_TEST_DEFINES})
    add_dependencies(settings_scan_native_tests zorvane_pty_shim)
    set_target_properties(settings_scan_native_tests PROPERTIES CROSSCOMPILING_EMULATOR "/bin/sh;${serial_shim_run}")
    gtest_discover_tests(settings_scan_native_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120)

    file(READ ${ZORVANE_PACKAGE_DESCRIPTION} carried)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZORVANE_PACKAGE_DESCRIPTION})
    set(layout_headers "")
    foreach(layout ${settings_layouts})
        string(REPLACE ":" ";" parts ${layout})
        list(GET parts 0 name)
        list(GET parts 1 interface_code)
        list(GET parts 2 flag)
        set(text "${carried}")
        string(REGEX REPLACE "\ninterface_code = [0-9]+" "\ninterface_code = ${interface_code}" text "${text}")
        string(REGEX REPLACE "\nprotocol_identification = [0-9]+" "\nprotocol_identification = ${flag}" text
                             "${text}")
        string(REPLACE "\ndescription = " "\ndescription = ${CMAKE_SOURCE_DIR}/res/package/" text "${text}")
        string(REPLACE "\nconnection = " "\nconnection = ${CMAKE_SOURCE_DIR}/res/package/" text "${text}")
        file(WRITE ${settings_layout_dir}/${name}.pkg "${text}")
        add_custom_command(
            OUTPUT ${settings_layout_dir}/${name}/package_header.bin
            COMMAND zpack ${settings_layout_dir}/${name}.pkg ${settings_layout_dir}/${name}
            DEPENDS zpack ${settings_layout_dir}/${name}.pkg ${ZORVANE_PACKAGE_INPUTS}
            COMMENT "Building the ${name} test package"
            VERBATIM)
        list(APPEND layout_headers ${settings_layout_dir}/${name}/package_header.bin)
    endforeach()
    # The carried package with its last records made factory settings, offered to the user: an
    # optional region the upload writes or leaves out.
    set(text "${carried}")
    string(REGEX REPLACE "\nfactory_settings = [0-9]+" "\nfactory_settings = 1" text "${text}")
    string(REPLACE "\ndescription = " "\ndescription = ${CMAKE_SOURCE_DIR}/res/package/" text "${text}")
    string(REPLACE "\nconnection = " "\nconnection = ${CMAKE_SOURCE_DIR}/res/package/" text "${text}")
    file(WRITE ${settings_layout_dir}/factory.pkg "${text}\nregion = 900, Заводские, 1\n")
    add_custom_command(
        OUTPUT ${settings_layout_dir}/factory/package_header.bin ${settings_layout_dir}/factory/package_records.bin
        COMMAND zpack ${settings_layout_dir}/factory.pkg ${settings_layout_dir}/factory
        DEPENDS zpack ${settings_layout_dir}/factory.pkg ${ZORVANE_PACKAGE_INPUTS}
        COMMENT "Building the factory-settings test package"
        VERBATIM)
    list(APPEND layout_headers ${settings_layout_dir}/factory/package_header.bin)
    add_custom_target(settings_layout_packages ALL DEPENDS ${layout_headers})
    return()
endif()

# The same programs as zorvane.exe, each carrying one of the other packages' headers (the factory
# package its records too: they differ).
set(layout_programs "")
foreach(layout ${settings_layouts} factory)
    string(REPLACE ":" ";" parts ${layout})
    list(GET parts 0 name)
    set(header ${settings_layout_dir}/${name}/package_header.bin)
    set(records package_records.bin)
    set(outputs ${header})
    if(name STREQUAL "factory")
        set(records ${settings_layout_dir}/factory/package_records.bin)
        list(APPEND outputs ${records})
    endif()
    add_custom_command(
        OUTPUT ${outputs}
        COMMAND ${CMAKE_COMMAND} --build ${ZORVANE_NATIVE_DIR} --target settings_layout_packages
        DEPENDS ${ZORVANE_PACKAGE_INPUTS}
        COMMENT "The ${name} test package (native tree)"
        VERBATIM)
    set(rc "#pragma code_page(65001)\n#include <windows.h>\n#include \"resource.h\"\n")
    string(APPEND rc "#include \"strings.rc\"\n#include \"wizard.rc\"\n#include \"texts.rc\"\n#include \"version.rc\"\n")
    string(APPEND rc "LANGUAGE LANG_RUSSIAN, SUBLANG_DEFAULT\n")
    string(APPEND rc "IDR_PACKAGE_HEADER RT_RCDATA_INFO \"${header}\"\n")
    string(APPEND rc "IDR_PACKAGE_RECORDS RT_RCDATA_INFO \"${records}\"\n")
    string(APPEND rc "IDR_LOADER_QUERY RT_RCDATA_INFO \"loader_query.bin\"\n")
    set(rc_file ${CMAKE_BINARY_DIR}/layouts/settings_${name}.rc)
    file(CONFIGURE OUTPUT ${rc_file} CONTENT "${rc}" @ONLY)
    zorvane_package_resources(${rc_file})
    set_property(SOURCE ${rc_file} APPEND PROPERTY OBJECT_DEPENDS ${outputs} ${texts_resource_files})
    add_executable(settings_${name} WIN32 ${CMAKE_SOURCE_DIR}/wizard/main.cpp ${rc_file})
    target_compile_options(settings_${name} PRIVATE -municode)
    target_link_options(settings_${name} PRIVATE -municode)
    target_link_libraries(settings_${name} PRIVATE zorvane_gui)
    list(APPEND layout_programs settings_${name})
endforeach()

# The table control and its editors in a window of the test's own, with pictures of its drawing.
zorvane_driver_tests(settings_table_tests ${CMAKE_SOURCE_DIR}/tests/wine/settings_table_tests.cpp
                     LIBS zorvane_gui TIMEOUT 120)

# The page in the wizard, worked through the driver against the simulated instrument on a COM port
# published in the registry. The wizard reaches the line through the pseudo-terminal shim. One case
# empties the computer's port list for its run, so the page's cases have a prefix of their own.
zorvane_driver_tests(settings_page_tests ${CMAKE_SOURCE_DIR}/tests/wine/settings_page_tests.cpp SHIM
                     PREFIX settings LIBS advapi32 NEEDS zorvane zdriver ${layout_programs} TIMEOUT 240)
