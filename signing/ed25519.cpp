/*
 * Wraps OpenSSL's EVP calls to make Ed25519 key pairs, sign messages and verify signatures.
 * Private keys pass in and out as PEM text, while public keys and signatures are raw arrays of
 * fixed size. Each OpenSSL object is held by a unique_ptr, so an early return still frees it. No
 * state is kept between calls, and a library failure comes back as false.
 */
#include "signing/ed25519.h"

#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace signing {

namespace {

struct FreeKey {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct FreeDigestContext {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
struct FreeKeyContext {
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
struct FreeBio {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, FreeDigestContext>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, FreeKeyContext>;
using Bio = std::unique_ptr<BIO, FreeBio>;

// An encrypted key is refused instead of asking for its pass phrase on the terminal.
int noPassPhrase(char *, int, int, void *)
{
    return 0;
}

bool publicKeyOf(EVP_PKEY *key, Ed25519PublicKey *publicKey)
{
    // Goes in as the room available and comes out as the bytes written, so the comparison below
    // refuses any key that is not exactly 32 bytes.
    size_t length = publicKey->size();
    return EVP_PKEY_get_raw_public_key(key, publicKey->data(), &length) == 1 &&
           length == publicKey->size();
}

} // namespace

bool verifyEd25519(const Ed25519PublicKey &publicKey, const unsigned char *message, size_t size,
                   const Ed25519Signature &signature)
{
    const Key key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    // Both allocations may give null; the chain below tests them before use. Only a result of
    // exactly 1 counts as verified, since a mismatch and an error give other values.
    const DigestContext context(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself: no separate digest is named.
    return key && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(), message, size) == 1;
}

bool generateEd25519Key(std::string *privateKeyPem, Ed25519PublicKey *publicKey)
{
    const KeyContext context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY *generated = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &generated) != 1)
        return false;
    // Ownership starts only here, once key generation has succeeded and filled the raw pointer.
    const Key key(generated);
    const Bio pem(BIO_new(BIO_s_mem()));
    if (!pem ||
        PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1 ||
        !publicKeyOf(key.get(), publicKey))
        return false;
    // The text belongs to the memory BIO and has no terminating zero, so it is copied by length
    // before pem is freed.
    char *text = nullptr;
    const long length = BIO_get_mem_data(pem.get(), &text);
    privateKeyPem->assign(text, static_cast<size_t>(length));
    return true;
}

bool signEd25519(const std::string &privateKeyPem, const unsigned char *message, size_t size,
                 Ed25519Signature *signature, Ed25519PublicKey *publicKey)
{
    const Bio pem(BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
    const Key key(pem ? PEM_read_bio_PrivateKey(pem.get(), nullptr, noPassPhrase, nullptr)
                      : nullptr);
    // The PEM reader accepts other key types too, hence the type check. publicKey is filled before
    // signing, so it may be set even when the result is false.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519 || !publicKeyOf(key.get(), publicKey))
        return false;
    const DigestContext context(EVP_MD_CTX_new());
    size_t length = signature->size();
    return context &&
           EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestSign(context.get(), signature->data(), &length, message, size) == 1 &&
           length == signature->size();
}

} // namespace signing
