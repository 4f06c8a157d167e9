/*
 * Writes the opening of a page as text. The form and body tags are prepared by their own
 * functions, and pageHead then joins finished pieces in order. Collected parameters and head lines
 * are used up by the call that writes them, so a second call does not repeat them.
 */
#include "runtime/session/helpers/page_head.h"

#include "platform/text/casefold.h"

namespace text = quellon::text;

// A form tag that is set wins, and qlscall is then ignored.
std::string formTagFor(const std::string& formTag, std::string qlscall) {
    if (!formTag.empty()) return formTag;
    if (qlscall.empty()) qlscall = "qlscall.dll";
    return "<form name=\"qlform\" id=\"qlform\" method=\"POST\" action=\"" + qlscall + "\">";
}

std::optional<std::string> bodyTagWith(std::string_view bodyTag, std::vector<std::string>& parameters) {
    std::string params;
    for (const std::string& p : parameters) {
        std::string_view t = text::trim(p);
        if (!t.empty()) {
            params += ' ';
            params += t;
        }
    }
    // The list is emptied even when the tag turns out unusable and nullopt is returned.
    parameters.clear();
    std::string_view value = text::trim(bodyTag);
    if (value.empty() || value.back() != '>') return std::nullopt;
    // "<body>" with the parameter " a=1 " becomes "<body a=1>".
    return std::string(value.substr(0, value.size() - 1)) + params + ">";
}

std::string pageHead(std::string_view titleLines, std::string_view htmlHeader, std::vector<std::string>& headLines,
                     std::string_view bodyTag, std::string_view formTag) {
    std::string headText;
    for (size_t i = 0; i < headLines.size(); ++i) {
        if (i) headText += "\r\n";
        headText += headLines[i];
    }
    headLines.clear();
    std::string page;
    page.reserve(4096);
    page += "<html>\r\n<head>\r\n";
    page += titleLines;
    page += text::trim(htmlHeader);
    page += "\r\n";
    page += text::trim(headText);
    page += "\r\n</head>\r\n\r\n";
    page += bodyTag;
    page += "\r\n";
    page += formTag;
    page += "\r\n";
    return page;
}
