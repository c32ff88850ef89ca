/*
 * Hashes data in pieces through one OpenSSL context that restart() prepares, add() feeds and
 * digest() reads. They share one ok flag: after a failed restart() or add(), further data is
 * ignored and digest() returns false until a restart() succeeds.
 */
#include "signing/sha256.h"

#include <openssl/evp.h>

namespace signing {

struct Sha256::Context {
    EVP_MD_CTX *running = EVP_MD_CTX_new();
    bool ok = false;
    ~Context() { EVP_MD_CTX_free(running); }
};

Sha256::Sha256() : m_context(std::make_unique<Context>())
{
    restart();
}

Sha256::~Sha256() = default;

void Sha256::restart()
{
    m_context->ok =
        m_context->running && EVP_DigestInit_ex(m_context->running, EVP_sha256(), nullptr) == 1;
}

void Sha256::add(const void *data, size_t size)
{
    // Empty pieces never reach OpenSSL, so data may be null when size is 0.
    if (m_context->ok && size > 0)
        m_context->ok = EVP_DigestUpdate(m_context->running, data, size) == 1;
}

bool Sha256::digest(Sha256Digest *out) const
{
    if (!m_context->ok)
        return false;
    // Finished on a copy, so that more data may still follow.
    EVP_MD_CTX *copy = EVP_MD_CTX_new();
    unsigned int length = 0;
    const bool ok = copy && EVP_MD_CTX_copy_ex(copy, m_context->running) == 1 &&
                    EVP_DigestFinal_ex(copy, out->data(), &length) == 1 && length == out->size();
    EVP_MD_CTX_free(copy);
    return ok;
}

} // namespace signing
