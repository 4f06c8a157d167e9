#pragma once
#include <cstdint>
#include <string>

// The list's own text for a position outside it.
inline std::string boundsMessage(int32_t index) { return "List index out of bounds (" + std::to_string(index) + ")"; }
