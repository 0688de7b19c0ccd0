# Start-up under Wine: the program built with a missing or damaged package, or without its version
# resource, must show the right message box (or the wizard) through the real resource path.
set(startup_fixture_dir ${ZORVANE_NATIVE_DIR}/package/startup)
set(startup_fixture_files
    ${startup_fixture_dir}/header_size135.bin
    ${startup_fixture_dir}/header_size137.bin
    ${startup_fixture_dir}/header_negative_timeout.bin
    ${startup_fixture_dir}/header_cut.bin
    ${startup_fixture_dir}/header_empty.bin)

if(NOT WIN32)
    add_executable(startup_fixtures ${CMAKE_SOURCE_DIR}/tests/wine/startup_fixtures.cpp)
    target_include_directories(startup_fixtures PRIVATE ${CMAKE_SOURCE_DIR})
    add_custom_command(
        OUTPUT ${startup_fixture_files}
        COMMAND startup_fixtures ${ZORVANE_PACKAGE_DIR}/package_header.bin ${startup_fixture_dir}
        DEPENDS startup_fixtures ${ZORVANE_PACKAGE_DIR}/package_header.bin
        COMMENT "Damaged package headers for the start-up tests"
        VERBATIM)
    add_custom_target(startup_fixture_files ALL DEPENDS ${startup_fixture_files})
    return()
endif()

add_custom_command(
    OUTPUT ${startup_fixture_files}
    COMMAND ${CMAKE_COMMAND} --build ${ZORVANE_NATIVE_DIR} --target startup_fixture_files
    DEPENDS ${ZORVANE_PACKAGE_FILES}
    COMMENT "Damaged package headers for the start-up tests (native tree)"
    VERBATIM)

add_executable(startup_check ${CMAKE_SOURCE_DIR}/tests/wine/startup_check.cpp)
target_compile_options(startup_check PRIVATE -municode)
target_link_options(startup_check PRIVATE -municode)
target_link_libraries(startup_check PRIVATE zorvane_core version user32)

# Windows path of a file of this machine, as the program under Wine sees it.
function(startup_windows_path out path)
    string(REPLACE "/" "\\" p "${path}")
    set(${out} "Z:${p}" PARENT_SCOPE)
endfunction()

# One variant of the program: its .rc is the program's own with the package resources replaced.
#   startup_variant(NAME MODE [HEADER file] [RECORDS file] [NO_HEADER] [NO_RECORDS] [NO_VERSION])
function(startup_variant name mode)
    cmake_parse_arguments(V "NO_HEADER;NO_RECORDS;NO_VERSION" "HEADER;RECORDS" "" ${ARGN})
    set(rc "#pragma code_page(65001)\n#include <windows.h>\n#include \"resource.h\"\n")
    string(APPEND rc "#include \"strings.rc\"\n#include \"wizard.rc\"\n#include \"texts.rc\"\n")
    if(NOT V_NO_VERSION)
        string(APPEND rc "#include \"version.rc\"\n")
    endif()
    string(APPEND rc "LANGUAGE LANG_RUSSIAN, SUBLANG_DEFAULT\n")
    set(depends ${ZORVANE_PACKAGE_FILES})
    if(NOT V_NO_HEADER)
        if(NOT V_HEADER)
            set(V_HEADER ${ZORVANE_PACKAGE_DIR}/package_header.bin)
        endif()
        string(APPEND rc "IDR_PACKAGE_HEADER RT_RCDATA_INFO \"${V_HEADER}\"\n")
        list(APPEND depends ${V_HEADER})
    endif()
    if(V_RECORDS)
        string(APPEND rc "IDR_PACKAGE_RECORDS RT_RCDATA_INFO \"${V_RECORDS}\"\n")
        list(APPEND depends ${V_RECORDS})
    elseif(NOT V_NO_RECORDS)
        string(APPEND rc "IDR_PACKAGE_RECORDS RT_RCDATA_INFO \"package_records.bin\"\n")
    endif()
    string(APPEND rc "IDR_LOADER_QUERY RT_RCDATA_INFO \"loader_query.bin\"\n")
    set(rc_file ${CMAKE_BINARY_DIR}/startup/${name}.rc)
    file(CONFIGURE OUTPUT ${rc_file} CONTENT "${rc}" @ONLY)
    zorvane_package_resources(${rc_file})
    set_property(SOURCE ${rc_file} APPEND PROPERTY OBJECT_DEPENDS ${depends})

    set(exe startup_${name})
    add_executable(${exe} WIN32 ${CMAKE_SOURCE_DIR}/wizard/main.cpp ${rc_file})
    target_compile_options(${exe} PRIVATE -municode)
    target_link_options(${exe} PRIVATE -municode)
    target_link_libraries(${exe} PRIVATE zorvane_gui)
    startup_add_test(${name} ${CMAKE_BINARY_DIR}/${exe}.exe ${mode})
endfunction()

function(startup_add_test name exe mode)
    startup_windows_path(checker ${CMAKE_BINARY_DIR}/startup_check.exe)
    startup_windows_path(program ${exe})
    add_test(NAME startup.${name}
             COMMAND ${CMAKE_BINARY_DIR}/wine-run explorer /desktop=zstartup_${name},800x600 ${checker}
                     ${program} ${mode})
    set_tests_properties(startup.${name} PROPERTIES
        PASS_REGULAR_EXPRESSION "startup-check: PASS"
        FAIL_REGULAR_EXPRESSION "startup-check: FAIL"
        TIMEOUT 120)
endfunction()

startup_variant(missing_package not-found NO_HEADER)
startup_variant(header_size_135 unreadable HEADER ${startup_fixture_dir}/header_size135.bin)
startup_variant(header_size_137 unreadable HEADER ${startup_fixture_dir}/header_size137.bin)
startup_variant(header_cut unreadable HEADER ${startup_fixture_dir}/header_cut.bin)
startup_variant(negative_timeout invalid-argument HEADER ${startup_fixture_dir}/header_negative_timeout.bin)
# A package that would upload part of its image, or none of it, is not read.
startup_variant(no_records unreadable NO_RECORDS)
# These still run the wizard.
startup_variant(empty_header wizard HEADER ${startup_fixture_dir}/header_empty.bin)
startup_variant(no_version wizard-untitled NO_VERSION)
# The program itself.
startup_add_test(program ${CMAKE_BINARY_DIR}/zorvane.exe wizard)
