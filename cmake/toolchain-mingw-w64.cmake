# Cross build for 64-bit Windows with Debian's mingw-w64: the whole program with a static Qt, or only
# the Qt-free core (-DKESTROVA_CORE_ONLY=ON). scripts/build-windows-deps builds what it links,
# scripts/test-windows builds it and runs the tests under Wine, scripts/package-windows makes the
# release program.
#
# KESTROVA_WINDOWS_DEPS: the prefixes (a CMake list) holding what the build links, made with this
# same toolchain: minizip and GoogleTest, OpenSSL, Qt. Nothing else is searched but the toolchain's
# own folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTROVA_MINGW x86_64-w64-mingw32)
# The posix thread model: the win32 one has no std::mutex or std::thread.
set(CMAKE_C_COMPILER ${KESTROVA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTROVA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTROVA_MINGW}-windres)

set(KESTROVA_WINDOWS_DEPS "" CACHE STRING "Prefixes with minizip, GoogleTest, OpenSSL and Qt for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTROVA_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${KESTROVA_MINGW} ${KESTROVA_WINDOWS_DEPS})

# A build folder remembers where it found each package (Qt5_DIR, OPENSSL_INCLUDE_DIR, ...). When it
# is given other prefixes (a Qt or OpenSSL built with other options), what it found under the ones
# it no longer has is forgotten, so that it links the new libraries and not the old ones.
if(DEFINED CACHE{KESTROVA_WINDOWS_DEPS_SEARCHED})
    set(kestrova_stale_prefixes "$CACHE{KESTROVA_WINDOWS_DEPS_SEARCHED}")
    if(KESTROVA_WINDOWS_DEPS)
        list(REMOVE_ITEM kestrova_stale_prefixes ${KESTROVA_WINDOWS_DEPS})
    endif()
    get_cmake_property(kestrova_cached_names CACHE_VARIABLES)
    foreach(prefix IN LISTS kestrova_stale_prefixes)
        foreach(name IN LISTS kestrova_cached_names)
            string(FIND "$CACHE{${name}}" "${prefix}/" at)
            if(at GREATER_EQUAL 0)
                unset(${name} CACHE)
            endif()
        endforeach()
    endforeach()
endif()
set(KESTROVA_WINDOWS_DEPS_SEARCHED "${KESTROVA_WINDOWS_DEPS}" CACHE INTERNAL "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The host's pkg-config would offer the host's minizip.
set(PKG_CONFIG_EXECUTABLE "" CACHE FILEPATH "" FORCE)

# Static executables: nothing to copy beside them, no runtime DLL to find under Wine or Windows.
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The test programs run under Wine, at test time as the user who runs the tests (Wine refuses a
# prefix that another user owns), so GoogleTest lists the cases then, not at build time.
find_program(KESTROVA_WINE wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KESTROVA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTROVA_WINE})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
