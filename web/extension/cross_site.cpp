#include "web/extension/cross_site.h"

#include "platform/text/casefold.h"

namespace {

// host[:port] of an address such as http://shop.example:8080/x, without the
// port that its scheme implies; "" when it has none.
std::string_view authorityOf(std::string_view address, std::string_view& scheme) {
    size_t colon = address.find("://");
    if (colon == std::string_view::npos) return {};
    scheme = address.substr(0, colon);
    std::string_view rest = address.substr(colon + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

std::string_view withoutDefaultPort(std::string_view authority, std::string_view scheme) {
    using quellon::text::iequals;
    auto strip = [&](std::string_view port) {
        return authority.size() > port.size() && authority.substr(authority.size() - port.size()) == port
                   ? authority.substr(0, authority.size() - port.size())
                   : authority;
    };
    if (iequals(scheme, "http")) return strip(":80");
    if (iequals(scheme, "https")) return strip(":443");
    return authority;
}

}  // namespace

bool CrossSiteRequest(std::string_view origin, std::string_view referer, std::string_view host, bool secure) {
    std::string_view from = origin.empty() ? referer : origin;
    if (from.empty()) return false;
    std::string_view scheme;
    std::string_view authority = authorityOf(from, scheme);
    if (authority.empty()) return true;  // "null": a page that would not say where it came from
    // A site is its scheme, host and port: a page served over the other scheme is another's.
    const std::string_view ours = secure ? "https" : "http";
    if (!quellon::text::iequals(scheme, ours)) return true;
    // Host names no scheme: the port that ours implies may be left out on either side.
    return !quellon::text::iequals(withoutDefaultPort(authority, ours), withoutDefaultPort(host, ours));
}
