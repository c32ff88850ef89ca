#pragma once
// Ed25519 key pairs made for one test run: no key is ever kept in the sources.

#include <QByteArray>

struct TestKeyPair {
    QByteArray privateKeyPem; // PKCS#8 PEM, as kestrova-sign keygen writes it
    QByteArray publicKey;     // the 32 raw bytes, as the build setting decodes to
};

TestKeyPair newTestKeyPair();
