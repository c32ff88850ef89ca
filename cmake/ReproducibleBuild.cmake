# The same sources give the same program, byte for byte, wherever and whenever they are built, so
# that anyone can rebuild a release and compare it with the published file (scripts/check-reproducible).
#
# - no build folder in the program: the source and build folders (and the Windows dependency
#   prefixes, whose headers Qt's macros may name) are written as fixed names in file names that
#   the compiler keeps (__FILE__ of asserts, debug information);
# - no build date: -Wdate-time warns of __DATE__, __TIME__ and __TIMESTAMP__;
# - no link time in the Windows program's header;
# - link order: fixed by the CMake files (sources and libraries in the order they are listed).
# Qt's resource compiler writes each file's modification time unless told the oldest format, which
# has none (resources/CMakeLists.txt).
# The options go to the C and C++ compilers only, not to the resource compiler.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(reproducible_options -Wdate-time)
    set(index 0)
    foreach(prefix IN LISTS KESTROVA_WINDOWS_DEPS)
        list(APPEND reproducible_options "-ffile-prefix-map=${prefix}=/kestrova-deps/${index}")
        math(EXPR index "${index} + 1")
    endforeach()
    # The compiler tries the last-named map first: the build folder may lie inside the sources.
    list(APPEND reproducible_options
        "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/kestrova"
        "-ffile-prefix-map=${PROJECT_BINARY_DIR}=/kestrova-build")
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${reproducible_options}>")
endif()
if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
endif()
