# Windows resolves a program's load-time imports before main runs, from the program's own folder
# first for every library that is not one of the system's known DLLs. The installer runs elevated
# from the user's Downloads folder, where anything can be planted, so the libraries below (imported
# by Qt and OpenSSL) are linked for loading on first use instead: by then main has restricted the
# library search to System32.
#
# kestrova_use_delay_loaded_imports(), called before Qt is found, makes a delay-import library for
# each ("libdwmapi.a" in CMAKE_BINARY_DIR/delay-load) and has Qt's static link interface name it
# instead of the toolchain's import library (Qt's CMake files look each one up once, into the cache
# variables set here). kestrova_delay_load_imports(TARGET) also puts the folder first in TARGET's
# library search, for the "-lcrypt32" of the OpenSSL link flags.
set(KESTROVA_DELAY_LOADED_DLLS
    bcrypt crypt32 dwmapi iphlpapi netapi32 userenv uxtheme version winmm wtsapi32)
set(KESTROVA_DELAY_LOAD_FOLDER ${CMAKE_BINARY_DIR}/delay-load)

function(kestrova_use_delay_loaded_imports)
    set(folder ${KESTROVA_DELAY_LOAD_FOLDER})
    file(MAKE_DIRECTORY ${folder})
    find_program(KESTROVA_MINGW_NM ${KESTROVA_MINGW}-nm REQUIRED)
    find_program(KESTROVA_MINGW_DLLTOOL ${KESTROVA_MINGW}-dlltool REQUIRED)
    # Qt's modules and the support libraries of its Windows platform plugin.
    set(qt_modules Core Gui Widgets Network Test AccessibilitySupport EventDispatcherSupport
        FontDatabaseSupport ThemeSupport WindowsUIAutomationSupport)
    foreach(dll IN LISTS KESTROVA_DELAY_LOADED_DLLS)
        set(delay_library ${folder}/lib${dll}.a)
        if(NOT EXISTS ${delay_library})
            # The exports, read off the import library's "__imp_" symbols.
            execute_process(COMMAND ${KESTROVA_MINGW_NM} --defined-only --format=just-symbols
                                    /usr/${KESTROVA_MINGW}/lib/lib${dll}.a
                            OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
            string(REGEX MATCHALL "__imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
            list(TRANSFORM imports REPLACE "^__imp_" "")
            list(REMOVE_DUPLICATES imports)
            list(JOIN imports "\n" exports)
            file(WRITE ${folder}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
            execute_process(COMMAND ${KESTROVA_MINGW_DLLTOOL} --input-def ${folder}/${dll}.def
                                    --dllname ${dll}.dll --output-delaylib ${delay_library}
                            COMMAND_ERROR_IS_FATAL ANY)
        endif()
        foreach(module IN LISTS qt_modules)
            set(_Qt5${module}_RELEASE_${dll}_PATH ${delay_library} CACHE FILEPATH
                "Delay-loaded ${dll}.dll" FORCE)
        endforeach()
    endforeach()
endfunction()

function(kestrova_delay_load_imports target)
    target_link_directories(${target} BEFORE PRIVATE ${KESTROVA_DELAY_LOAD_FOLDER})
endfunction()
