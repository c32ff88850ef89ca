# The vendor endpoints' origins: scheme, host and optional port, no trailing slash.
# A release build and a local test build differ only in the one translation unit made here.
set(KESTROVA_UPDATE_ORIGIN "https://update.zelvany.example" CACHE STRING "Origin of the update-information endpoint")
set(KESTROVA_EVENT_ORIGIN "https://api.zelvany.example" CACHE STRING "Origin of the install-event endpoint")
set(KESTROVA_AGREEMENT_ORIGIN "https://www.zelvany.example" CACHE STRING "Origin of the agreement pages")
# PEM certificates trusted in addition to the system's (local test and demo builds; empty for a release).
set(KESTROVA_EXTRA_CA_FILE "" CACHE FILEPATH "Extra trusted CA certificates (PEM)")
# The vendor's Ed25519 public key, its 32 bytes in standard base64: packages must carry its signature.
set(KESTROVA_PACKAGE_KEY "" CACHE STRING "Ed25519 public key that signs packages (base64 of 32 bytes; empty: no signature needed)")
# Hosts the package may come from, comma-separated; ".example.com" also admits its subdomains.
set(KESTROVA_PACKAGE_HOSTS "" CACHE STRING "Hosts a package may be downloaded from (empty: any)")

# kestrova_add_build_settings(TARGET UPDATE_ORIGIN u EVENT_ORIGIN e AGREEMENT_ORIGIN a [EXTRA_CA_FILE f]
#                             [PACKAGE_KEY k] [PACKAGE_HOSTS h])
# makes a static library that defines the buildsettings constants. Libraries only declare them
# (platform/build_settings.h); each program links exactly one such library.
function(kestrova_add_build_settings target)
    cmake_parse_arguments(ARG ""
        "UPDATE_ORIGIN;EVENT_ORIGIN;AGREEMENT_ORIGIN;EXTRA_CA_FILE;PACKAGE_KEY;PACKAGE_HOSTS" "" ${ARGN})
    foreach(origin UPDATE_ORIGIN EVENT_ORIGIN AGREEMENT_ORIGIN)
        if(NOT "${ARG_${origin}}" MATCHES "^https://[^/]+$")
            message(FATAL_ERROR "${target}: ${origin} must be https://host[:port] without a path or trailing slash, got '${ARG_${origin}}'")
        endif()
    endforeach()
    # 32 bytes are 43 base64 digits and one "="; the last digit ends in 2 bits of padding, which
    # must be zero for the text to be the one encoding of the key.
    string(LENGTH "${ARG_PACKAGE_KEY}" key_length)
    if(NOT key_length EQUAL 0 AND
       (NOT key_length EQUAL 44 OR NOT "${ARG_PACKAGE_KEY}" MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$"))
        message(FATAL_ERROR "${target}: PACKAGE_KEY must be an Ed25519 public key, its 32 bytes in standard base64 (44 characters, as kestrova-sign keygen prints it), got '${ARG_PACKAGE_KEY}'")
    endif()
    set(hosts "")
    string(REPLACE "," ";" entries "${ARG_PACKAGE_HOSTS}")
    foreach(entry IN LISTS entries)
        string(STRIP "${entry}" entry)
        string(TOLOWER "${entry}" entry)
        set(label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
        if(NOT entry MATCHES "^\\.?${label}(\\.${label})*$")
            message(FATAL_ERROR "${target}: PACKAGE_HOSTS takes host names separated by commas, each optionally starting with \".\" for a whole domain (international names in their xn-- form), got '${entry}' in '${ARG_PACKAGE_HOSTS}'")
        endif()
        list(APPEND hosts "${entry}")
    endforeach()
    if("${ARG_PACKAGE_HOSTS}" MATCHES "[^ ]" AND hosts STREQUAL "")
        message(FATAL_ERROR "${target}: PACKAGE_HOSTS names no host: '${ARG_PACKAGE_HOSTS}'")
    endif()
    list(JOIN hosts "," KESTROVA_PACKAGE_HOSTS)
    set(KESTROVA_UPDATE_ORIGIN "${ARG_UPDATE_ORIGIN}")
    set(KESTROVA_EVENT_ORIGIN "${ARG_EVENT_ORIGIN}")
    set(KESTROVA_AGREEMENT_ORIGIN "${ARG_AGREEMENT_ORIGIN}")
    set(KESTROVA_EXTRA_CA_FILE "${ARG_EXTRA_CA_FILE}")
    set(KESTROVA_PACKAGE_KEY "${ARG_PACKAGE_KEY}")
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/platform/build_settings.cpp.in ${source} @ONLY)
    add_library(${target} STATIC ${source})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
