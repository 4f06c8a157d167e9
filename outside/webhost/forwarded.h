#pragma once
// The client's address of a request behind a load balancer. A balancer passes
// the address it took the request from in X-Forwarded-For; anyone can send that
// field, so it counts only on a connection from a proxy the configuration
// trusts (TrustedProxies), and only as far as trusted proxies wrote it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellon::webhost {

// The address in its one written form ("127.0.0.1", "::1"; an IPv4 address
// mapped into IPv6 as IPv4), or nullopt when the text is no IP address.
std::optional<std::string> canonicalAddress(std::string_view text);

// peer: the connection's address (canonical); forwardedFor: the X-Forwarded-For
// fields joined by ", " (nullopt when there are none); trusted: canonical
// addresses. The hops are read from the right: the first one that is not a
// trusted proxy is the client (when every hop is one, the leftmost). A peer
// that is not trusted, or a hop that is no address, leaves the peer's address.
std::string clientAddress(const std::string& peer, const std::optional<std::string>& forwardedFor,
                          const std::vector<std::string>& trusted);

// Whether a trusted proxy took the request over TLS: the X-Forwarded-Proto
// value that the proxy nearest to the host wrote (the last of a list) is https.
bool forwardedOverTls(const std::optional<std::string>& forwardedProto);

}  // namespace quellon::webhost
