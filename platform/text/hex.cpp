/*
 * Turns a byte buffer into text by looking up the high four bits, then the low four, so 0x3F gives
 * "3F".
 */
#include "platform/text/hex.h"

namespace quellon::text {

std::string hexOf(const unsigned char* bytes, std::size_t count, HexLetters letters) {
    const char* digits = letters == HexLetters::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace quellon::text
