/*
 * Finds text without regard to case and strips spaces from either end, leaving tabs and other
 * blanks alone.
 */
#include "components/basic/str_trim.h"

#include "platform/text/casefold.h"

namespace text = quellon::text;

size_t posText(std::string_view sub, std::string_view t) {
    // For "DATE" in "ŽTIME date" the match starts at byte 7, but six characters precede it, so the
    // answer is 7.
    std::string lowered = text::toLower(t);
    size_t at = lowered.find(text::toLower(sub));
    if (at == std::string::npos) return 0;
    // Lower-casing maps characters one to one, so character positions agree with t's.
    return text::charCount(std::string_view(lowered).substr(0, at)) + 1;
}

std::string trimLeftSpaces(std::string_view t) {
    size_t i = t.find_first_not_of(' ');
    return i == std::string_view::npos ? std::string() : std::string(t.substr(i));
}

std::string trimRightSpaces(std::string_view t) {
    size_t i = t.find_last_not_of(' ');
    return i == std::string_view::npos ? std::string() : std::string(t.substr(0, i + 1));
}
