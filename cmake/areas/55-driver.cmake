# The end-to-end driver: a library that finds and works the wizard's windows from another process,
# and the zdriver console program over it. Windows tree only.
if(NOT WIN32)
    return()
endif()

add_library(wizard_driver STATIC ${CMAKE_SOURCE_DIR}/tools/driver/wizard_driver.cpp)
target_include_directories(wizard_driver PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(wizard_driver PUBLIC user32 gdi32 comctl32)

add_executable(zdriver ${CMAKE_SOURCE_DIR}/tools/driver/zdriver.cpp)
target_compile_options(zdriver PRIVATE -municode)
target_link_options(zdriver PRIVATE -municode)
target_link_libraries(zdriver PRIVATE wizard_driver)
