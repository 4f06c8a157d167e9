#include "platform/os/random.h"

#include <sys/random.h>

#include <stdexcept>
#include <vector>

#include "platform/text/hex.h"

namespace quellon::os {

std::string randomHex(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    for (std::size_t got = 0; got < count;) {
        const ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
        if (n < 0) throw std::runtime_error("no secure random source");
        got += static_cast<std::size_t>(n);
    }
    return text::hexOf(bytes.data(), bytes.size());
}

}  // namespace quellon::os
