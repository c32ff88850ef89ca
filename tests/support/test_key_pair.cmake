# Ed25519 key pairs for test and benchmark builds that hold packages to a signing key, made once per
# build folder and one way: the private key as kestrova-sign keygen writes it (PKCS#8 PEM), the
# public key as the build setting takes it (its 32 raw bytes in standard base64). The key is needed
# when the build is configured, before kestrova-sign exists, so the openssl command line makes it.
#
# In a CMake file: include() this, then kestrova_test_key_pair(PRIVATE_KEY_FILE PUBLIC_KEY_VARIABLE).
# From a script: cmake -DPRIVATE_KEY=FILE -P tests/support/test_key_pair.cmake prints the public key.

function(kestrova_test_key_pair private_key public_key_variable)
    find_program(KESTROVA_OPENSSL_PROGRAM openssl REQUIRED)
    if(NOT EXISTS ${private_key})
        get_filename_component(folder ${private_key} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        execute_process(COMMAND ${KESTROVA_OPENSSL_PROGRAM} genpkey -algorithm ed25519
                                -out ${private_key}
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
    # The DER form of the public key is a 12-byte prefix and the 32 key bytes: its base64 text
    # from the 17th character on is the key's own.
    execute_process(
        COMMAND ${KESTROVA_OPENSSL_PROGRAM} pkey -in ${private_key} -pubout -outform DER
        COMMAND ${KESTROVA_OPENSSL_PROGRAM} base64 -A
        OUTPUT_VARIABLE der OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(SUBSTRING "${der}" 16 -1 public_key)
    set(${public_key_variable} "${public_key}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED PRIVATE_KEY)
    kestrova_test_key_pair(${PRIVATE_KEY} public_key)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${public_key}")
endif()
