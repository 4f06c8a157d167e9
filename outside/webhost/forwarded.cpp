#include "outside/webhost/forwarded.h"

#include <arpa/inet.h>

#include <algorithm>

#include "platform/text/casefold.h"

namespace quellon::webhost {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool isTrusted(const std::string& address, const std::vector<std::string>& trusted) {
    return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
}

}  // namespace

bool forwardedOverTls(const std::optional<std::string>& forwardedProto) {
    if (!forwardedProto) return false;
    std::string_view all = *forwardedProto;
    size_t comma = all.rfind(',');
    std::string_view last = trimmed(comma == std::string_view::npos ? all : all.substr(comma + 1));
    return text::iequals(last, "https");
}

std::optional<std::string> canonicalAddress(std::string_view text) {
    text = trimmed(text);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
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
        if (!address) return peer;
        client = std::move(*address);
        if (!isTrusted(client, trusted)) return client;
    }
    return client.empty() ? peer : client;
}

}  // namespace quellon::webhost
