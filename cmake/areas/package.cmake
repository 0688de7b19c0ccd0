# The firmware package: the package builder (native), the package it builds from res/package/, and
# the resources and start-up tests that carry it (Windows).
set(ZORVANE_PACKAGE_DESCRIPTION ${CMAKE_SOURCE_DIR}/res/package/qx470.pkg)
set(ZORVANE_PACKAGE_INPUTS
    ${ZORVANE_PACKAGE_DESCRIPTION}
    ${CMAKE_SOURCE_DIR}/res/package/description.rtf
    ${CMAKE_SOURCE_DIR}/res/package/connection.rtf)
# Built by the native tree; the Windows tree compiles them into the program's resources.
set(ZORVANE_PACKAGE_DIR ${ZORVANE_NATIVE_DIR}/package)
set(ZORVANE_PACKAGE_FILES
    ${ZORVANE_PACKAGE_DIR}/package_header.bin
    ${ZORVANE_PACKAGE_DIR}/package_records.bin
    ${ZORVANE_PACKAGE_DIR}/loader_query.bin
    ${ZORVANE_PACKAGE_DIR}/package_version.h)

if(NOT WIN32)
    add_executable(zpack ${CMAKE_SOURCE_DIR}/tools/zpack/main.cpp)
    target_link_libraries(zpack PRIVATE zorvane_core)

    add_custom_command(
        OUTPUT ${ZORVANE_PACKAGE_FILES}
        COMMAND zpack ${ZORVANE_PACKAGE_DESCRIPTION} ${ZORVANE_PACKAGE_DIR}
        DEPENDS zpack ${ZORVANE_PACKAGE_INPUTS}
        COMMENT "Building the firmware package"
        VERBATIM)
    add_custom_target(package ALL DEPENDS ${ZORVANE_PACKAGE_FILES})
    # The core tests read the supplied package.
    if(TARGET core_tests)
        add_dependencies(core_tests package)
    endif()
    add_test(NAME package.builder
             COMMAND ${CMAKE_COMMAND} -DZPACK=$<TARGET_FILE:zpack> -DDESCRIPTION=${ZORVANE_PACKAGE_DESCRIPTION}
                     -DREFERENCE=${ZORVANE_PACKAGE_DIR} -DWORK=${CMAKE_BINARY_DIR}/package_builder_check
                     -P ${CMAKE_SOURCE_DIR}/tests/native/package_zpack_check.cmake)
    return()
endif()

# Windows tree: the package comes from the native tree; rebuild it there when its sources change.
add_custom_command(
    OUTPUT ${ZORVANE_PACKAGE_FILES}
    COMMAND ${CMAKE_COMMAND} --build ${ZORVANE_NATIVE_DIR} --target package
    DEPENDS ${ZORVANE_PACKAGE_INPUTS}
    COMMENT "Building the firmware package in the native tree"
    VERBATIM)
add_custom_target(package DEPENDS ${ZORVANE_PACKAGE_FILES})

# Every .rc that includes res/package.rc or res/version.rc finds the built files on its include
# path and is compiled again when they change.
function(zorvane_package_resources rc_file)
    set_property(SOURCE ${rc_file} APPEND PROPERTY INCLUDE_DIRECTORIES ${ZORVANE_PACKAGE_DIR} ${CMAKE_SOURCE_DIR}/res)
    set_property(SOURCE ${rc_file} APPEND PROPERTY OBJECT_DEPENDS ${ZORVANE_PACKAGE_FILES})
endfunction()
zorvane_package_resources(${CMAKE_SOURCE_DIR}/res/zorvane.rc)
