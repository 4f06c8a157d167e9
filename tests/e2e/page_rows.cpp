#include "tests/e2e/page_rows.h"

#include <regex>

std::vector<std::string> rowsOf(const std::string& page) {
    static const std::regex row("<tr class=data><td(?: class=\"link\"><button [^>]*)?>([^<]*)</");
    std::vector<std::string> keys;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
        keys.push_back((*it)[1]);
    return keys;
}

std::string withFormTokens(const std::string& page, const std::string& body, bool language) {
    static const std::regex token("<input type=\"hidden\" name=\"([A-Za-z]+\\.form|lang)\" value=\"([0-9A-Za-z-]+)\">");
    std::string sent = body;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), token); it != std::sregex_iterator(); ++it)
        if (body.find((*it)[1].str() + "=") == std::string::npos && (language || (*it)[1] != "lang")) sent += "&" + (*it)[1].str() + "=" + (*it)[2].str();
    return sent;
}
