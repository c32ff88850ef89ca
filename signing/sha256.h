#pragma once
// SHA-256 of data that arrives in pieces. Qt-free.

#include <array>
#include <cstddef>
#include <memory>

namespace signing {

using Sha256Digest = std::array<unsigned char, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    // Forgets everything added so far.
    void restart();
    void add(const void *data, size_t size);
    // The digest of everything added since the last restart; false when the library failed.
    bool digest(Sha256Digest *out) const;

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace signing
