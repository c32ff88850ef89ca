# Windows resolves a program's load-time imports before main runs, from the program's own folder
# first for every library that is not one of the system's known DLLs. The installer runs elevated
# from the user's Downloads folder, where anything can be planted, so the libraries below (imported
# by Qt and OpenSSL) are linked for loading on first use instead: by then main has restricted the
# library search to System32.
#
# kestrova_delay_load_imports(TARGET) gives TARGET a folder of delay-import libraries named like
# the toolchain's import libraries ("libdwmapi.a"), searched before the toolchain's own, so that
# every "-ldwmapi" of Qt's link interface picks the delayed form.
set(KESTROVA_DELAY_LOADED_DLLS
    bcrypt crypt32 dwmapi iphlpapi netapi32 userenv uxtheme version winmm wtsapi32)

function(kestrova_delay_load_imports target)
    set(folder ${CMAKE_BINARY_DIR}/delay-load)
    file(MAKE_DIRECTORY ${folder})
    find_program(KESTROVA_MINGW_NM ${KESTROVA_MINGW}-nm REQUIRED)
    find_program(KESTROVA_MINGW_DLLTOOL ${KESTROVA_MINGW}-dlltool REQUIRED)
    foreach(dll IN LISTS KESTROVA_DELAY_LOADED_DLLS)
        set(import_library /usr/${KESTROVA_MINGW}/lib/lib${dll}.a)
        set(delay_library ${folder}/lib${dll}.a)
        if(NOT EXISTS ${delay_library})
            # The exports, read off the import library's "__imp_" symbols.
            execute_process(COMMAND ${KESTROVA_MINGW_NM} --defined-only --format=just-symbols
                                    ${import_library}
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
    endforeach()
    target_link_directories(${target} PRIVATE ${folder})
endfunction()
