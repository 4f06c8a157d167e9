// libFuzzer target for the message decoder: any bytes either decode or are
// refused with DecodeError, and what decodes encodes to a stable form.
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DQUELLON_FUZZ=ON
//   cmake --build build-fuzz --target rpc_decoder_fuzz && build-fuzz/fuzz/rpc_decoder_fuzz -max_total_time=300
#include <cstdint>
#include <cstdlib>

#include "platform/rpc/message_codec.h"

using namespace quellon;
using namespace quellon::rpc;

namespace {
// Decoded objects are placeholders, which encode as themselves.
struct NoMarshal final : Marshaler {
    WireObject marshal(const Ref<Object>&) override { std::abort(); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Message first;
    try {
        first = decodeMessage(std::span<const uint8_t>(data, size));
    } catch (const DecodeError&) {
        return 0;
    }
    NoMarshal m;
    std::vector<uint8_t> once, twice;
    encodeMessage(once, first, m);
    if (decodeFrameLength(once.data()) != once.size() - 4) std::abort();
    Message second = decodeMessage(std::span<const uint8_t>(once).subspan(4));
    encodeMessage(twice, second, m);
    if (once != twice) std::abort();
    return 0;
}
