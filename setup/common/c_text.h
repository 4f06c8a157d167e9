#pragma once
// Texts read the way the installer tools have always read them: numbers as
// the C run time reads decimal numbers, lists split as its tokenizer splits.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quellon::setup {

// Leading white space, an optional sign, then digits up to the first other
// character; no digits gives 0; beyond the 32-bit range the nearest limit.
int32_t readDecimal(std::string_view text);
// Parts between separators; a run of separators counts as one and leading or
// trailing ones give no empty part.
std::vector<std::string_view> splitSkippingEmpty(std::string_view text, char separator);
// Every part between separators, empty ones too.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator);
// The installer world's system error code for an errno (2 file not found, 5
// access denied, …; 31 for a failure it has no code for).
uint32_t systemErrorCode(int error);
// The HRESULT form of a system error (errno), as a signed number; 0 for none.
int32_t lastErrorResult(int error);

}  // namespace quellon::setup
