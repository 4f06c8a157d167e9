#pragma once
// Unpredictable values from the system's random source, for what an attacker must not guess
// (session IDs, a page's one-time tokens). No generator state is kept: a few bytes cost one call.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace quellon::os {

// count random bytes as upper-case hex digits (2 × count characters); throws when the
// system has no random source. A call that a signal interrupts is made again.
std::string randomHex(std::size_t count);

// What fills a buffer with random bytes, answering as getrandom(2) does: the bytes written, or
// -1 with errno set. Tests replace it to see what callers make of a source that fails; an empty
// function restores the system's own.
using RandomSource = std::function<ssize_t(void* buffer, std::size_t length)>;
void setRandomSource(RandomSource source);

}  // namespace quellon::os
