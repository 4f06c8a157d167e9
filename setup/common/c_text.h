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
// The HRESULT form of the last system error (errno), as a signed number.
int32_t lastErrorResult(int error);

}  // namespace quellon::setup
