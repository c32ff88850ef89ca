# Start-up pieces the tests use as well: the single-instance guard and the style sheet.
add_library(kestrova_startup STATIC
    single_instance.h single_instance.cpp
    style_sheet.h style_sheet.cpp)
target_include_directories(kestrova_startup PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kestrova_startup PUBLIC Qt5::Widgets kestrova_platform_system)

add_executable(kestrova-installer main.cpp)
set_target_properties(kestrova-installer PROPERTIES WIN32_EXECUTABLE TRUE)
target_link_libraries(kestrova-installer PRIVATE
    kestrova_startup kestrova_window kestrova_platform_system kestrova_build_settings
    kestrova_crash_dump)
