# The wizard itself: Windows tree only.
if(NOT WIN32)
    return()
endif()

# Window-side code: the ui/ layer, the wizard's pages, and the gui/ subfolders of the other areas.
# wizard/main.cpp is the program's entry point and stays out of the library, so that test programs
# can link the library with their own entry point.
set(gui_sources "")
foreach(dir ui wizard wizard/pages settings/gui)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND gui_sources ${dir_sources})
endforeach()
list(FILTER gui_sources EXCLUDE REGEX "/wizard/main\\.cpp$")
add_library(zorvane_gui STATIC ${gui_sources})
target_link_libraries(zorvane_gui PUBLIC zorvane_core comctl32 comdlg32 version gdi32 user32 shell32 ole32
                      oleaut32 uuid msimg32 advapi32)

# Resources are compiled with the package's built binaries on the include path (see package.cmake).
set(ZORVANE_RC ${CMAKE_SOURCE_DIR}/res/zorvane.rc)
add_executable(zorvane WIN32 ${CMAKE_SOURCE_DIR}/wizard/main.cpp ${ZORVANE_RC})
target_compile_options(zorvane PRIVATE -municode)
target_link_options(zorvane PRIVATE -municode)
target_link_libraries(zorvane PRIVATE zorvane_gui)

# The wizard once more with a counting operator new and delete (tests/wine/live_heap.cpp): the
# end-to-end tests read its own live heap, apart from Wine's, after each upload.
add_executable(zorvane_counted WIN32 ${CMAKE_SOURCE_DIR}/wizard/main.cpp ${CMAKE_SOURCE_DIR}/tests/wine/live_heap.cpp
                                     ${ZORVANE_RC})
target_compile_options(zorvane_counted PRIVATE -municode)
target_link_options(zorvane_counted PRIVATE -municode)
target_link_libraries(zorvane_counted PRIVATE zorvane_gui)

# The resource compiler reads the RT_RTF documents and pictures itself, and the scripts and id
# headers that zorvane.rc includes are not tracked either; make the resource scripts that carry
# them depend on those files.
file(GLOB texts_resource_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/rtf/*.rtf
     ${CMAKE_SOURCE_DIR}/res/images/*.ico ${CMAKE_SOURCE_DIR}/res/images/*.bmp)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/res/zorvane.rc ${CMAKE_SOURCE_DIR}/tests/wine/texts_resources.rc
                    ${CMAKE_SOURCE_DIR}/tests/wine/page_strings.rc
             APPEND PROPERTY OBJECT_DEPENDS ${texts_resource_files} ${CMAKE_SOURCE_DIR}/res/texts.rc
                                              ${CMAKE_SOURCE_DIR}/res/strings.rc ${CMAKE_SOURCE_DIR}/res/wizard.rc
                                              ${CMAKE_SOURCE_DIR}/res/ids_wizard.h ${CMAKE_SOURCE_DIR}/res/ids_texts.h)
