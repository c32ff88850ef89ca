/*
 * Generates a fresh Ed25519 pair on each call and copies it into Qt byte arrays; a failed
 * generation marks the calling test as failed.
 */
#include "tests/worker/test_keys.h"

#include <gtest/gtest.h>
#include <string>

#include "signing/ed25519.h"

TestKeyPair newTestKeyPair()
{
    std::string pem;
    signing::Ed25519PublicKey publicKey{};
    EXPECT_TRUE(signing::generateEd25519Key(&pem, &publicKey)) << "no key pair for the test";
    return {QByteArray::fromStdString(pem),
            QByteArray(reinterpret_cast<const char *>(publicKey.data()),
                       static_cast<int>(publicKey.size()))};
}
