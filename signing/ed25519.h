#pragma once
// Ed25519 keys and signatures, as the vendor signs packages and the installer checks them. Qt-free.

#include <array>
#include <cstddef>
#include <string>

namespace signing {

using Ed25519PublicKey = std::array<unsigned char, 32>;
using Ed25519Signature = std::array<unsigned char, 64>;

// True when signature is publicKey's signature over message.
bool verifyEd25519(const Ed25519PublicKey &publicKey, const unsigned char *message, size_t size,
                   const Ed25519Signature &signature);

// A new private key in PKCS#8 PEM, as `openssl genpkey -algorithm ed25519` writes it, and its
// public key. False when the library failed.
bool generateEd25519Key(std::string *privateKeyPem, Ed25519PublicKey *publicKey);

// Signs message with a PKCS#8 PEM private key and gives its public key too. False when the text is
// no Ed25519 private key or the library failed.
bool signEd25519(const std::string &privateKeyPem, const unsigned char *message, size_t size,
                 Ed25519Signature *signature, Ed25519PublicKey *publicKey);

} // namespace signing
