/*
 * Deciphers by XORing each byte with one drawn from three running keys, which each recovered byte
 * then advances, so data must arrive in order from the first byte, in chunks of any size.
 */
#include "archive/traditional_cipher.h"

#include <zlib.h>

namespace archive {

namespace {

uint32_t crc32Step(uint32_t crc, unsigned char byte)
{
    static const z_crc_t *const table = get_crc_table();
    return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

} // namespace

TraditionalCipher::TraditionalCipher(const char *password)
    : m_keys{0x12345678u, 0x23456789u, 0x34567890u}
{
    // An empty password leaves the starting keys unchanged.
    for (const char *p = password; *p; ++p)
        updateKeys(static_cast<unsigned char>(*p));
}

void TraditionalCipher::updateKeys(unsigned char plain)
{
    m_keys[0] = crc32Step(m_keys[0], plain);
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
    m_keys[2] = crc32Step(m_keys[2], static_cast<unsigned char>(m_keys[1] >> 24));
}

unsigned char TraditionalCipher::keyStreamByte() const
{
    // Kept in 32 bits, the product of two 16-bit values cannot overflow.
    const uint32_t temp = (m_keys[2] & 0xFFFF) | 2;
    return static_cast<unsigned char>(((temp * (temp ^ 1)) >> 8) & 0xFF);
}

void TraditionalCipher::decrypt(unsigned char *data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        const unsigned char plain = data[i] ^ keyStreamByte();
        // The keys advance on the plain byte, not the enciphered one.
        updateKeys(plain);
        data[i] = plain;
    }
}

} // namespace archive
