# TLS material for local test servers, made by the openssl command line when building (never kept in
# the sources): a test CA, a server certificate it signs for 127.0.0.1, ::1, localhost and
# vendor.kestrova.test (a name that only the tests' proxy resolves), and a self-signed certificate
# for the same names that nothing trusts.
find_program(KESTROVA_OPENSSL_PROGRAM openssl REQUIRED)

set(tls_dir ${CMAKE_BINARY_DIR}/tls)
file(MAKE_DIRECTORY ${tls_dir})
set(KESTROVA_TEST_CA_FILE ${tls_dir}/ca.pem CACHE INTERNAL "Test CA certificate (PEM)")
set(KESTROVA_TEST_SERVER_CERT ${tls_dir}/server.pem CACHE INTERNAL "Test server certificate, signed by the test CA (PEM)")
set(KESTROVA_TEST_SERVER_KEY ${tls_dir}/server.key CACHE INTERNAL "Key of the test server certificate (PEM)")
set(KESTROVA_TEST_UNTRUSTED_CERT ${tls_dir}/untrusted.pem CACHE INTERNAL "Self-signed server certificate that no test trusts (PEM)")
set(KESTROVA_TEST_UNTRUSTED_KEY ${tls_dir}/untrusted.key CACHE INTERNAL "Key of the untrusted certificate (PEM)")

set(KESTROVA_TEST_PROXIED_HOST vendor.kestrova.test CACHE INTERNAL "Vendor host name that only the test proxy resolves")
set(names "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost,DNS:${KESTROVA_TEST_PROXIED_HOST}")
set(new_key -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
add_custom_command(
    OUTPUT ${KESTROVA_TEST_CA_FILE} ${tls_dir}/ca.key
           ${KESTROVA_TEST_SERVER_CERT} ${KESTROVA_TEST_SERVER_KEY}
           ${KESTROVA_TEST_UNTRUSTED_CERT} ${KESTROVA_TEST_UNTRUSTED_KEY}
    COMMAND ${KESTROVA_OPENSSL_PROGRAM} req -x509 ${new_key} -days 3650
            -subj "/CN=Kestrova Test CA" -keyout ca.key -out ca.pem
            -addext "basicConstraints=critical,CA:TRUE"
            -addext "keyUsage=critical,keyCertSign,cRLSign"
    COMMAND ${KESTROVA_OPENSSL_PROGRAM} req ${new_key} -subj "/CN=127.0.0.1"
            -keyout server.key -out server.csr -addext ${names}
    COMMAND ${KESTROVA_OPENSSL_PROGRAM} x509 -req -in server.csr -CA ca.pem -CAkey ca.key
            -set_serial 2 -days 3650 -copy_extensions copy -out server.pem
    COMMAND ${KESTROVA_OPENSSL_PROGRAM} req -x509 ${new_key} -days 3650 -subj "/CN=127.0.0.1"
            -keyout untrusted.key -out untrusted.pem -addext ${names}
    # Made again when the names above change.
    DEPENDS ${CMAKE_CURRENT_LIST_FILE}
    WORKING_DIRECTORY ${tls_dir}
    COMMENT "Making the test TLS material in ${tls_dir}"
    VERBATIM)
add_custom_target(kestrova_test_tls
    DEPENDS ${KESTROVA_TEST_CA_FILE} ${KESTROVA_TEST_SERVER_CERT} ${KESTROVA_TEST_SERVER_KEY}
            ${KESTROVA_TEST_UNTRUSTED_CERT} ${KESTROVA_TEST_UNTRUSTED_KEY})

# What a program or test that uses the material links: the files' paths as compile definitions, and
# the files made before it builds.
add_library(kestrova_test_tls_settings INTERFACE)
target_compile_definitions(kestrova_test_tls_settings INTERFACE
    KESTROVA_TEST_CA_FILE="${KESTROVA_TEST_CA_FILE}"
    KESTROVA_TEST_SERVER_CERT="${KESTROVA_TEST_SERVER_CERT}"
    KESTROVA_TEST_SERVER_KEY="${KESTROVA_TEST_SERVER_KEY}"
    KESTROVA_TEST_UNTRUSTED_CERT="${KESTROVA_TEST_UNTRUSTED_CERT}"
    KESTROVA_TEST_UNTRUSTED_KEY="${KESTROVA_TEST_UNTRUSTED_KEY}")
add_dependencies(kestrova_test_tls_settings kestrova_test_tls)
