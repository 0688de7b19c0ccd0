# The end-to-end driver learns the settings table: rows, cells, editors (Windows tree only).
if(NOT WIN32)
    return()
endif()
target_sources(wizard_driver PRIVATE ${CMAKE_SOURCE_DIR}/tools/driver/table_driver.cpp)
