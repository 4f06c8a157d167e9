/*
 * Reads the demo's pages as text, with plain searches and patterns tied to the exact order and
 * quoting of the attributes in their HTML, so markup written another way is simply not found.
 */
#include "tests/e2e/page_rows.h"

#include <regex>

std::string withFormTokens(const std::string& page, const std::string& body) {
    // A plain search, not a regular expression: the benchmarks carry the tokens of every page they post.
    static const std::string open = "<input type=\"hidden\" name=\"";
    std::string sent = body;
    for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + open.size())) {
        const size_t nameAt = at + open.size(), nameEnd = page.find('"', nameAt);
        if (nameEnd == std::string::npos) break;
        const std::string name = page.substr(nameAt, nameEnd - nameAt);
        static const std::string valueOpen = "\" value=\"";
        // A token field has a name ending in ".form" with something before it, and its value
        // attribute follows at once: name "a.form" and value "17" add "&a.form=17" to the body.
        if (name.size() < 6 || name.compare(name.size() - 5, 5, ".form") != 0 ||
            page.compare(nameEnd, valueOpen.size(), valueOpen) != 0)
            continue;
        const size_t valueAt = nameEnd + valueOpen.size(), valueEnd = page.find('"', valueAt);
        if (valueEnd == std::string::npos) break;
        if (body.find(name + "=") == std::string::npos) sent += "&" + name + "=" + page.substr(valueAt, valueEnd - valueAt);
    }
    return sent;
}

std::vector<std::string> rowsOf(const std::string& page) {
    // The optional group steps over the button of a linked cell, so a plain cell showing 12 and a
    // button showing 12 both give "12".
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
