# The four numbers of the Windows version resource (FILEVERSION, PRODUCTVERSION and their texts):
# the project's version, its missing parts 0.
set(KESTROVA_WINDOWS_VERSION "")
foreach(part MAJOR MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
        list(APPEND KESTROVA_WINDOWS_VERSION 0)
    else()
        list(APPEND KESTROVA_WINDOWS_VERSION "${PROJECT_VERSION_${part}}")
    endif()
endforeach()
