# Configures a small project per case with kestrova_add_build_settings and checks that the package
# key and hosts are refused at configure time when they are unusable, and normalised when not.
# cmake -DPROJECT_ROOT=<sources> -DWORK=<scratch folder> -P build_settings_check.cmake
cmake_minimum_required(VERSION 3.25)

set(good_key "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=")
# name | key | hosts | expected: "refused" or the kPackageHosts text
set(cases
    "no settings|||"
    "key and hosts|${good_key}| 127.0.0.1 , .Zelvany.Example |127.0.0.1,.zelvany.example"
    "key too short|11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUR=||refused"
    "key not canonical|11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURp=||refused"
    "key in url-safe base64|11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo=||refused"
    "host with a path||cdn.zelvany.example/packages|refused"
    "host with a scheme||https://cdn.zelvany.example|refused"
    "empty host between commas||a.example,,b.example|refused"
    "empty label||cdn..zelvany.example|refused")

set(failures "")
foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 key)
    list(GET fields 2 hosts)
    list(GET fields 3 expected)
    set(project ${WORK}/project)
    file(REMOVE_RECURSE ${WORK})
    file(MAKE_DIRECTORY ${project})
    file(WRITE ${project}/CMakeLists.txt "
cmake_minimum_required(VERSION 3.25)
project(build_settings_check NONE)
set(PROJECT_SOURCE_DIR \"${PROJECT_ROOT}\")
include(\"${PROJECT_ROOT}/cmake/BuildSettings.cmake\")
# Only the generated source matters here.
function(add_library)
endfunction()
function(target_include_directories)
endfunction()
kestrova_add_build_settings(settings UPDATE_ORIGIN https://a.example EVENT_ORIGIN https://a.example
    AGREEMENT_ORIGIN https://a.example PACKAGE_KEY \"${key}\" PACKAGE_HOSTS \"${hosts}\")
")
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${WORK}/build
        RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    if(expected STREQUAL "refused")
        if(result EQUAL 0)
            string(APPEND failures "${name}: accepted\n")
        endif()
        continue()
    endif()
    if(NOT result EQUAL 0)
        string(APPEND failures "${name}: refused: ${errors}\n")
        continue()
    endif()
    file(READ ${WORK}/build/settings.cpp source)
    if(NOT source MATCHES "kPackageHosts\\[\\] = \"${expected}\";" OR
       NOT source MATCHES "kPackageKey\\[\\] = \"${key}\";")
        string(APPEND failures "${name}: unexpected settings:\n${source}\n")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
