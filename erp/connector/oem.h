#pragma once
// Texts cross into C/FRONT in the OEM code page. A text that the code page
// cannot hold exactly is refused rather than sent with "?" in place of the
// missing characters: in a filter "?" is a wildcard, and in a field it is
// lost data.
#include <optional>
#include <string>
#include <string_view>

namespace quellon::cfgate {

std::optional<std::string> toOemExact(std::string_view utf8);
// For names that only identify something (server, user, company): as close as the code page allows.
std::string toOem(std::string_view utf8);
std::string fromOem(std::string_view oem);

}  // namespace quellon::cfgate
