// libFuzzer target for what the login throttle finds in its file of the runtime folder: the first
// eight bytes of the input are the shift of its times (seconds, as after a reboot), the rest lies over
// one kind's memory from its start (the table's key, the records' copies, the slots), zeros after it.
// Whatever it holds, the table made on it reads no count below none and no pause beyond the longest
// from now, and takes records and gives them back as the throttle does.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo/control/failure_table.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr size_t kRecords = 64;
const auto kQuiet = std::chrono::seconds(900);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int64_t shift = 0;
    if (size >= sizeof shift) {
        std::memcpy(&shift, data, sizeof shift);
        data += sizeof shift;
        size -= sizeof shift;
    }
    shift %= int64_t{1} << 40;
    static std::vector<std::byte> memory(FailureTable::bytes(kRecords));
    std::fill(memory.begin(), memory.end(), std::byte{0});
    if (size > 0) std::memcpy(memory.data(), data, std::min(size, memory.size()));  // an empty input has no data
    const FailureTable::Time now{std::chrono::seconds(1'000'000)};
    FailureTable table(kQuiet, 5, kRecords, memory, std::chrono::seconds(shift), now);

    auto bounded = [&](const FailureTable::Kept& k) { return k.failures >= 0 && (k.failures == 0 || k.until <= now + kQuiet); };
    std::vector<std::pair<std::string, FailureTable::Copy>> records;
    for (int n = 0; n < 8; ++n) {
        const std::string key = "key" + std::to_string(n);
        check(bounded(table.read(key, now)));
        auto [kept, copy] = table.takeForRecord(key, now);
        check(bounded(kept));
        table.copy(copy, {kept.failures + 1, now + std::chrono::seconds(30)});
        records.emplace_back(key, copy);
    }
    for (const auto& [key, copy] : records) {
        table.keep(copy, {6, now + std::chrono::seconds(60)}, now);
        const FailureTable::Kept back = table.read(key, now);
        check(bounded(back));
    }
    return 0;
}
