/*
 * Works out, from the fields that proxies add to a request, who the client is, which host it
 * addressed and whether it came over TLS. Proxies append to such lists, so the rightmost value is
 * the nearest proxy's, and reading begins at that end. Only clientAddress checks the trusted list
 * itself; the TLS and host functions take their fields at face value, so their caller must first
 * know that the peer is trusted.
 */
#include "outside/webhost/forwarded.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "platform/text/casefold.h"

namespace quellon::webhost {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The parts between separators outside double quotes.
std::vector<std::string_view> partsOf(std::string_view all, char separator) {
    // There is at least one part, an empty one for empty input, so callers may use back()
    // unchecked. The parts are views into the argument's text and must not outlive it. Split at
    // ';', a=1;b="x;y" gives a=1 and b="x;y".
    std::vector<std::string_view> parts;
    bool quoted = false;
    size_t from = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        // Skips the escaped character, so that \" inside a quoted string does not end it.
        if (all[i] == '\\' && quoted) ++i;
        else if (all[i] == '"') quoted = !quoted;
        else if (all[i] == separator && !quoted) {
            parts.push_back(all.substr(from, i - from));
            from = i + 1;
        }
    }
    parts.push_back(all.substr(std::min(from, all.size())));
    return parts;
}

// What an HTTP Host field may hold: a name, an IPv4 or a bracketed IPv6 address, and a port.
bool plausibleHost(std::string_view host) {
    if (host.empty() || host.size() > 255) return false;
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '~' || c == ':' ||
              c == '[' || c == ']'))
            return false;
    return true;
}

bool isTrusted(const std::string& address, const std::vector<std::string>& trusted) {
    // Compares plain text, so both sides must already be in the form canonicalAddress gives.
    return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
}

}  // namespace

bool forwardedOverTls(const std::optional<std::string>& forwardedProto) {
    if (!forwardedProto) return false;
    std::string_view all = *forwardedProto;
    size_t comma = all.rfind(',');
    // For "http, https" this is "https"; without a comma the whole value counts.
    std::string_view last = trimmed(comma == std::string_view::npos ? all : all.substr(comma + 1));
    return text::iequals(last, "https");
}

std::optional<std::string> forwardedHost(const std::optional<std::string>& xForwardedHost,
                                         const std::optional<std::string>& forwarded) {
    if (xForwardedHost) {
        const std::string_view host = trimmed(partsOf(*xForwardedHost, ',').back());
        // A field that is present decides alone: when its last value is not plausible, Forwarded
        // is not asked.
        return plausibleHost(host) ? std::optional<std::string>(host) : std::nullopt;
    }
    if (!forwarded) return std::nullopt;
    // for=192.0.2.7;host=shop.example;proto=https, for=…: the pairs of the last element.
    for (std::string_view pair : partsOf(partsOf(*forwarded, ',').back(), ';')) {
        pair = trimmed(pair);
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos || !text::iequals(trimmed(pair.substr(0, equals)), "host")) continue;
        std::string_view host = trimmed(pair.substr(equals + 1));
        // A host with a port or an IPv6 address stands in quotes here, as in
        // host="[2001:db8::1]:8080"; plausibleHost would refuse the quotes.
        if (host.size() >= 2 && host.front() == '"' && host.back() == '"') host = host.substr(1, host.size() - 2);
        return plausibleHost(host) ? std::optional<std::string>(host) : std::nullopt;
    }
    return std::nullopt;
}

void takeForwardedHost(RequestHead& head) {
    std::optional<std::string> host = forwardedHost(head.field("X-Forwarded-Host"), head.field("Forwarded"));
    if (!host) return;
    auto& fields = head.fields;
    // Drops every Host field, however spelled, so that exactly one is left after the append.
    fields.erase(std::remove_if(fields.begin(), fields.end(), [](const auto& f) { return text::iequals(f.first, "Host"); }),
                 fields.end());
    fields.emplace_back("Host", std::move(*host));
}

std::optional<std::string> canonicalAddress(std::string_view text) {
    text = trimmed(text);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    // INET6_ADDRSTRLEN counts the terminating null, so a text of that length is already too long.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    const std::string s(text);
    char out[INET6_ADDRSTRLEN];
    in_addr v4{};
    if (inet_pton(AF_INET, s.c_str(), &v4) == 1) return std::string(inet_ntop(AF_INET, &v4, out, sizeof out));
    in6_addr v6{};
    if (inet_pton(AF_INET6, s.c_str(), &v6) != 1) return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::copy_n(v6.s6_addr + 12, 4, reinterpret_cast<unsigned char*>(&v4.s_addr));
        return std::string(inet_ntop(AF_INET, &v4, out, sizeof out));
    }
    return std::string(inet_ntop(AF_INET6, &v6, out, sizeof out));
}

std::string clientAddress(const std::string& peer, const std::optional<std::string>& forwardedFor,
                          const std::vector<std::string>& trusted) {
    if (!forwardedFor || !isTrusted(peer, trusted)) return peer;
    std::string_view rest = *forwardedFor;
    std::string client;
    while (!rest.empty()) {
        const size_t comma = rest.rfind(',');
        const std::string_view hop = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
        std::optional<std::string> address = canonicalAddress(hop);
        // An empty hop, as after a trailing comma, ends here too.
        if (!address) return peer;
        client = std::move(*address);
        if (!isTrusted(client, trusted)) return client;
    }
    return client.empty() ? peer : client;
}

}  // namespace quellon::webhost
