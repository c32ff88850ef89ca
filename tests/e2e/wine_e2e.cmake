# The Windows program under Wine, driven by clicks on an Xvfb of its own against kestrova-vendor-stub
# of a Linux build, which runs natively on loopback (Wine programs reach the host's 127.0.0.1).
add_executable(kestrova-sample-client sample_client.cpp)
add_library(kestrova-planted-library SHARED planted_library_win32.c)
set_target_properties(kestrova-planted-library PROPERTIES PREFIX "")
add_executable(kestrova-held-lock held_lock_win32.c)

# The programs under test are Authenticode-signed, as a release is, by a throw-away CA made once per
# build folder (trusted nowhere).
set(e2e_codesign ${CMAKE_BINARY_DIR}/codesign)
if(NOT EXISTS ${e2e_codesign}/signer.pem)
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-test-codesign-cert ${e2e_codesign}
        COMMAND_ERROR_IS_FATAL ANY)
endif()

# A release build as far as trust goes: no CA of its own, only the system's roots.
kestrova_add_build_settings(kestrova_e2e_release_trust_build_settings
    UPDATE_ORIGIN "${e2e_origin}"
    EVENT_ORIGIN "${e2e_origin}"
    AGREEMENT_ORIGIN "${e2e_origin}")
kestrova_add_installer(kestrova-installer-e2e-release-trust kestrova_e2e_release_trust_build_settings)

# The same program holding packages to the signing key of the Linux build's end-to-end tests, whose
# stand-in signs with its private key. The key is copied into this build folder, which the
# unprivileged Wine user owns when the tests run; the public key is the last 32 bytes of its DER
# form, which a 12-byte prefix keeps on a base64 boundary.
find_program(KESTROVA_HOST_OPENSSL openssl NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(e2e_host_sign_key ${KESTROVA_E2E_HOST_BUILD}/signing/e2e-package-key.pem)
if(NOT EXISTS ${e2e_host_sign_key})
    message(FATAL_ERROR "${e2e_host_sign_key} is missing: configure the Linux build first")
endif()
file(COPY ${e2e_host_sign_key} DESTINATION ${CMAKE_BINARY_DIR}/signing)
set(e2e_sign_key ${CMAKE_BINARY_DIR}/signing/e2e-package-key.pem)
execute_process(
    COMMAND ${KESTROVA_HOST_OPENSSL} pkey -in ${e2e_sign_key} -pubout -outform DER
            -out ${CMAKE_BINARY_DIR}/signing/e2e-package-key.der
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(
    COMMAND ${KESTROVA_HOST_OPENSSL} base64 -A -in ${CMAKE_BINARY_DIR}/signing/e2e-package-key.der
    OUTPUT_VARIABLE e2e_public_key_der OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(SUBSTRING "${e2e_public_key_der}" 16 -1 e2e_public_key)
kestrova_add_build_settings(kestrova_e2e_signed_build_settings
    UPDATE_ORIGIN "${e2e_origin}"
    EVENT_ORIGIN "${e2e_origin}"
    AGREEMENT_ORIGIN "${e2e_origin}"
    EXTRA_CA_FILE "${e2e_ca_file}"
    PACKAGE_KEY "${e2e_public_key}"
    PACKAGE_HOSTS "127.0.0.1")
kestrova_add_installer(kestrova-installer-e2e-signed kestrova_e2e_signed_build_settings)

foreach(program kestrova-installer-e2e kestrova-installer-e2e-release-trust
                kestrova-installer-e2e-signed)
    add_custom_command(TARGET ${program} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E env KESTROVA_SIGN_CERT=${e2e_codesign}/signer.pem
                KESTROVA_SIGN_KEY=${e2e_codesign}/signer.key
                ${PROJECT_SOURCE_DIR}/scripts/sign-windows-program $<TARGET_FILE:${program}> ${e2e_origin}
        VERBATIM)
endforeach()

# Debian's own Python: the tests run as the unprivileged Wine user, who may not reach another one.
find_program(KESTROVA_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(e2e_python ${KESTROVA_SYSTEM_PYTHON})

set(e2e_environment
    "KESTROVA_E2E_INSTALLER=$<TARGET_FILE:kestrova-installer-e2e>"
    "KESTROVA_E2E_RELEASE_TRUST_INSTALLER=$<TARGET_FILE:kestrova-installer-e2e-release-trust>"
    "KESTROVA_E2E_SIGNED_INSTALLER=$<TARGET_FILE:kestrova-installer-e2e-signed>"
    "KESTROVA_E2E_SIGN_KEY=${e2e_sign_key}"
    "KESTROVA_E2E_CA=${KESTROVA_E2E_HOST_BUILD}/tls/ca.pem"
    "KESTROVA_E2E_CLIENT=$<TARGET_FILE:kestrova-sample-client>"
    "KESTROVA_E2E_PLANTED_LIBRARY=$<TARGET_FILE:kestrova-planted-library>"
    "KESTROVA_E2E_HELD_LOCK=$<TARGET_FILE:kestrova-held-lock>"
    "KESTROVA_E2E_STUB=${KESTROVA_E2E_HOST_BUILD}/tools/vendor-stub/kestrova-vendor-stub"
    "KESTROVA_E2E_PORT=${KESTROVA_E2E_PORT}"
    "KESTROVA_E2E_PACKAGE_MAKER=${PROJECT_SOURCE_DIR}/scripts/make-sample-package")
add_custom_target(kestrova_e2e ALL
    DEPENDS kestrova-installer-e2e kestrova-installer-e2e-release-trust
            kestrova-installer-e2e-signed kestrova-sample-client
            kestrova-planted-library kestrova-held-lock)

# Windows looks for every load-time import that is not a known DLL in the program's folder first,
# before main runs: the release program and the test build may import none.
foreach(program kestrova-installer kestrova-installer-e2e kestrova-installer-e2e-release-trust)
    add_test(NAME windows.imports.${program}
        COMMAND ${KESTROVA_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/check-windows-imports
                $<TARGET_FILE:${program}>)
endforeach()

# The end-to-end tests run signed programs: the signature holds.
add_test(NAME windows.signed.kestrova-installer-e2e
    COMMAND osslsigncode verify -CAfile ${e2e_codesign}/ca.pem -in $<TARGET_FILE:kestrova-installer-e2e>)

kestrova_add_e2e_flows(wine 420
    fresh_install update_mode install_failures single_instance welcome_gates planted_code
    planted_root staged_update differential_update)
# The display at 192 dpi: the window keeps its layout at 200 % and the clicks land.
kestrova_add_e2e_flows(wine 420 SCALE 2 fresh_install)
