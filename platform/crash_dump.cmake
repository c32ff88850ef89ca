# Crash dumps. Qt-free, so that the Windows core build has them too.
if(PLATFORM_OS STREQUAL "posix")
    set(CRASH_DUMP_OS_SOURCES crash_dump_posix.cpp crash_dump_text_posix.h crash_dump_text_posix.cpp)
else()
    set(CRASH_DUMP_OS_SOURCES crash_dump_win32.cpp)
endif()
add_library(kestrova_crash_dump STATIC crash_dump.h crash_dump.cpp ${CRASH_DUMP_OS_SOURCES})
target_link_libraries(kestrova_crash_dump PUBLIC kestrova_platform_fs)
target_compile_definitions(kestrova_crash_dump PRIVATE KESTROVA_VERSION="${PROJECT_VERSION}")
