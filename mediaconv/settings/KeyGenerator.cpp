/*
 * Draws 16 random bytes four at a time, overwrites the six bits that mark version and variant, and
 * spells the bytes high nibble first.
 */
#include "KeyGenerator.h"

#include <cstdint>
#include <random>

namespace mc {

std::string GencreateKey() {
    std::random_device rd;
    unsigned char b[16];
    for (int i = 0; i < 16; i += 4) {
        const uint32_t r = rd();
        b[i] = static_cast<unsigned char>(r);
        b[i + 1] = static_cast<unsigned char>(r >> 8);
        b[i + 2] = static_cast<unsigned char>(r >> 16);
        b[i + 3] = static_cast<unsigned char>(r >> 24);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    // Only the low six bits stay random, so 0xFF becomes 0xBF and digit 17 is 8, 9, A or B.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    static const char* hex = "0123456789ABCDEF";
    std::string key;
    key.reserve(32);
    for (unsigned char c : b) {
        key += hex[c >> 4];
        key += hex[c & 0x0F];
    }
    return key;
}

} // namespace mc
