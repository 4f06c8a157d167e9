#include "tests/e2e/page_rows.h"

#include <regex>

std::string withFormTokens(const std::string& page, const std::string& body) {
    static const std::regex token("<input type=\"hidden\" name=\"([A-Za-z]+\\.form)\" value=\"([0-9A-Za-z_.-]+)\">");
    std::string sent = body;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), token); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        if (body.find(name + "=") == std::string::npos) sent += "&" + name + "=" + (*it)[2].str();
    }
    return sent;
}

std::vector<std::string> rowsOf(const std::string& page) {
    static const std::regex row("<tr class=data><td(?: class=\"link\"><button [^>]*)?>([^<]*)</");
    std::vector<std::string> keys;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
        keys.push_back((*it)[1]);
    return keys;
}

std::string boxValue(const std::string& page, const std::string& name) {
    std::smatch m;
    return std::regex_search(page, m, std::regex("name=\"" + name + "\"[^>]* value=\"([^\"]*)\"")) ? m[1].str() : "<none>";
}
