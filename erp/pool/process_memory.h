#pragma once
// How much private memory a connector process has committed, in kilobytes:
// the private pages it has in use (heap, stacks, data), resident or swapped
// out, without mapped files and without address space that is only reserved.
#include <cstdint>
#include <optional>

namespace quellon::nf20gate {

// nullopt when the process cannot be read (it has ended, or was never started).
std::optional<int64_t> committedPrivateKb(int32_t pid);

}  // namespace quellon::nf20gate
