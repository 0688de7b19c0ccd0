# The wizard against a strict boot loader under Wine (Windows tree only): each test runs the wizard
# program on a desktop of its own against a qx470-sim of its own, with the pseudo-terminal shim.
if(NOT WIN32)
    # The damaged record lists for the start-up tests below.
    add_executable(startup_record_fixtures ${CMAKE_SOURCE_DIR}/tests/wine/startup_record_fixtures.cpp)
    target_include_directories(startup_record_fixtures PRIVATE ${CMAKE_SOURCE_DIR})
    set(fixture_dir ${CMAKE_BINARY_DIR}/package/startup)
    add_custom_command(
        OUTPUT ${fixture_dir}/records_empty.bin ${fixture_dir}/records_cut.bin ${fixture_dir}/records_long.bin
        COMMAND startup_record_fixtures ${ZORVANE_PACKAGE_DIR}/package_records.bin ${fixture_dir}
        DEPENDS startup_record_fixtures ${ZORVANE_PACKAGE_DIR}/package_records.bin
        COMMENT "Damaged record lists for the start-up tests"
        VERBATIM)
    add_custom_target(startup_record_fixture_files ALL
        DEPENDS ${fixture_dir}/records_empty.bin ${fixture_dir}/records_cut.bin ${fixture_dir}/records_long.bin)
    return()
endif()

zorvane_driver_tests(strict_loader_flow_tests ${CMAKE_SOURCE_DIR}/tests/wine/strict_loader_flow_tests.cpp SHIM
                     NEEDS wizard_app zdriver TIMEOUT 300)
# The instrument's own word after its restart, on the end page and on the failure page.
zorvane_driver_tests(after_boot_flow_tests ${CMAKE_SOURCE_DIR}/tests/wine/after_boot_flow_tests.cpp SHIM
                     NEEDS wizard_app zdriver TIMEOUT 300)

# Start-up with a damaged record list: each form is refused with "Ошибка чтения ресурсов.".
set(record_fixture_dir ${ZORVANE_NATIVE_DIR}/package/startup)
set(record_fixture_files
    ${record_fixture_dir}/records_empty.bin
    ${record_fixture_dir}/records_cut.bin
    ${record_fixture_dir}/records_long.bin)
add_custom_command(
    OUTPUT ${record_fixture_files}
    COMMAND ${CMAKE_COMMAND} --build ${ZORVANE_NATIVE_DIR} --target startup_record_fixture_files
    DEPENDS ${ZORVANE_PACKAGE_FILES}
    COMMENT "Damaged record lists for the start-up tests (native tree)"
    VERBATIM)
add_custom_target(strict_loader_record_fixtures DEPENDS ${record_fixture_files})
foreach(form empty cut long)
    startup_variant(records_${form} unreadable RECORDS ${record_fixture_dir}/records_${form}.bin)
    add_dependencies(startup_records_${form} strict_loader_record_fixtures)
endforeach()
