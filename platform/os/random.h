#pragma once
// Unpredictable values from the system's random source, for what an attacker must not guess
// (session IDs, a page's one-time tokens). No generator state is kept: a few bytes cost one call.
#include <cstddef>
#include <string>

namespace quellon::os {

// count random bytes as upper-case hex digits (2 × count characters); throws when the
// system has no random source.
std::string randomHex(std::size_t count);

}  // namespace quellon::os
