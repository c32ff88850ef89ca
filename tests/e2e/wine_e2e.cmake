# The Windows program under Wine, driven by clicks on an Xvfb of its own against kestrova-vendor-stub
# of a Linux build, which runs natively on loopback (Wine programs reach the host's 127.0.0.1).
add_executable(kestrova-sample-client sample_client.cpp)
add_library(kestrova-planted-library SHARED planted_library_win32.c)
set_target_properties(kestrova-planted-library PROPERTIES PREFIX "")

# Debian's own Python: the tests run as the unprivileged Wine user, who may not reach another one.
find_program(KESTROVA_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(e2e_python ${KESTROVA_SYSTEM_PYTHON})

set(e2e_environment
    "KESTROVA_E2E_INSTALLER=$<TARGET_FILE:kestrova-installer-e2e>"
    "KESTROVA_E2E_CLIENT=$<TARGET_FILE:kestrova-sample-client>"
    "KESTROVA_E2E_PLANTED_LIBRARY=$<TARGET_FILE:kestrova-planted-library>"
    "KESTROVA_E2E_STUB=${KESTROVA_E2E_HOST_BUILD}/tools/vendor-stub/kestrova-vendor-stub"
    "KESTROVA_E2E_PORT=${KESTROVA_E2E_PORT}"
    "KESTROVA_E2E_PACKAGE_MAKER=${PROJECT_SOURCE_DIR}/scripts/make-sample-package")
add_custom_target(kestrova_e2e ALL
    DEPENDS kestrova-installer-e2e kestrova-sample-client kestrova-planted-library)

# Windows looks for every load-time import that is not a known DLL in the program's folder first,
# before main runs: the release program and the test build may import none.
foreach(program kestrova-installer kestrova-installer-e2e)
    add_test(NAME windows.imports.${program}
        COMMAND ${KESTROVA_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/check-windows-imports
                $<TARGET_FILE:${program}>)
endforeach()

kestrova_add_e2e_flows(wine 420
    fresh_install update_mode install_failures single_instance welcome_gates planted_code)
# The display at 192 dpi: the window keeps its layout at 200 % and the clicks land.
kestrova_add_e2e_flows(wine 420 SCALE 2 fresh_install)
