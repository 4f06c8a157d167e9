#pragma once
// Bytes written as hex digits, two to a byte, the high digit first.
#include <cstddef>
#include <string>

namespace quellon::text {

enum class HexLetters { Upper, Lower };

std::string hexOf(const unsigned char* bytes, std::size_t count, HexLetters letters = HexLetters::Upper);

}  // namespace quellon::text
