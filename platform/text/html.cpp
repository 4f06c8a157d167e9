#include "platform/text/html.h"

namespace quellon::text {

void appendEscapedHtml(std::string& out, std::string_view s) {
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char* rep = nullptr;
        switch (s[i]) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': rep = "&quot;"; break;
        case '\'': rep = "&#39;"; break;
        default: continue;
        }
        out.append(s.substr(start, i - start));
        out.append(rep);
        start = i + 1;
    }
    out.append(s.substr(start));
}

std::string escapeHtml(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    appendEscapedHtml(out, s);
    return out;
}

}  // namespace quellon::text
