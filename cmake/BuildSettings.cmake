# The vendor endpoints' origins: scheme, host and optional port, no trailing slash.
# A release build and a local test build differ only in the one translation unit made here.
set(KESTROVA_UPDATE_ORIGIN "https://update.zelvany.example" CACHE STRING "Origin of the update-information endpoint")
set(KESTROVA_EVENT_ORIGIN "https://api.zelvany.example" CACHE STRING "Origin of the install-event endpoint")
set(KESTROVA_AGREEMENT_ORIGIN "https://www.zelvany.example" CACHE STRING "Origin of the agreement pages")
# PEM certificates trusted in addition to the system's (local test and demo builds; empty for a release).
set(KESTROVA_EXTRA_CA_FILE "" CACHE FILEPATH "Extra trusted CA certificates (PEM)")

# kestrova_add_build_settings(TARGET UPDATE_ORIGIN u EVENT_ORIGIN e AGREEMENT_ORIGIN a [EXTRA_CA_FILE f])
# makes a static library that defines the buildsettings constants. Libraries only declare them
# (platform/build_settings.h); each program links exactly one such library.
function(kestrova_add_build_settings target)
    cmake_parse_arguments(ARG "" "UPDATE_ORIGIN;EVENT_ORIGIN;AGREEMENT_ORIGIN;EXTRA_CA_FILE" "" ${ARGN})
    foreach(origin UPDATE_ORIGIN EVENT_ORIGIN AGREEMENT_ORIGIN)
        if(NOT "${ARG_${origin}}" MATCHES "^https://[^/]+$")
            message(FATAL_ERROR "${target}: ${origin} must be https://host[:port] without a path or trailing slash, got '${ARG_${origin}}'")
        endif()
    endforeach()
    set(KESTROVA_UPDATE_ORIGIN "${ARG_UPDATE_ORIGIN}")
    set(KESTROVA_EVENT_ORIGIN "${ARG_EVENT_ORIGIN}")
    set(KESTROVA_AGREEMENT_ORIGIN "${ARG_AGREEMENT_ORIGIN}")
    set(KESTROVA_EXTRA_CA_FILE "${ARG_EXTRA_CA_FILE}")
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/platform/build_settings.cpp.in ${source} @ONLY)
    add_library(${target} STATIC ${source})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
