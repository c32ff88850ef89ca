#pragma once
// The zip format's traditional (PKWARE) stream cipher, decryption side.

#include <cstddef>
#include <cstdint>

namespace archive {

class TraditionalCipher {
public:
    static constexpr size_t kHeaderSize = 12;

    explicit TraditionalCipher(const char *password);
    // Deciphers data in place.
    void decrypt(unsigned char *data, size_t size);

private:
    void updateKeys(unsigned char plain);
    unsigned char keyStreamByte() const;

    uint32_t m_keys[3];
};

} // namespace archive
