#pragma once
// How slowly a request may arrive, and an answer be read. A client that
// trickles its header or body in, a byte every few seconds, would hold its
// connection for as long as it likes under a timeout between reads alone; so
// once a request's first byte came, its next bytes must come within
// readTimeout, and on average at least minReadRate bytes a second must have
// come, counted from that first byte with readTimeout of grace. A fast start
// earns no long pause: the timeout between reads still holds. An answer's
// bytes must go out at the same pace from its first write on, or a client
// that does not read would hold its connection and what is kept for it.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "outside/webhost/config.h"

namespace quellon::webhost {

// The moment by which the next bytes of a request must have come (of an
// answer must have gone): begun is when its first bytes came (it began to
// go out), received how many have come (gone) since.
inline std::chrono::steady_clock::time_point paceDeadline(const Limits& limits,
                                                          std::chrono::steady_clock::time_point begun,
                                                          uint64_t received,
                                                          std::chrono::steady_clock::time_point now) {
    auto deadline = now + limits.readTimeout;
    if (limits.minReadRate == 0) return deadline;
    // A request is at most a few GB: the microseconds stay far inside 64 bits.
    const auto earned = std::chrono::microseconds(std::min<uint64_t>(received, uint64_t(1) << 40) * 1000000 /
                                                  limits.minReadRate);
    return std::min(deadline, begun + limits.readTimeout + earned);
}

}  // namespace quellon::webhost
