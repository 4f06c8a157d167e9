#pragma once
// The client's address and the host it addressed, for a request behind a load
// balancer. A balancer passes the address it took the request from in
// X-Forwarded-For and the Host the client sent in X-Forwarded-Host (or in
// Forwarded: host=); anyone can send those fields, so they count only on a
// connection from a proxy the configuration trusts (TrustedProxies).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outside/webhost/request.h"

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

// The host the client addressed, as the proxy nearest to the host wrote it:
// the last X-Forwarded-Host value, else the host= of the last Forwarded
// element; nullopt when neither names a plausible host[:port].
std::optional<std::string> forwardedHost(const std::optional<std::string>& xForwardedHost,
                                         const std::optional<std::string>& forwarded);

// On a trusted proxy's request: the Host field becomes the host the client
// addressed, so that everything the extension reads of it (HTTP_HOST,
// SERVER_NAME, the origin check of a form) is the client's, not the proxy's.
void takeForwardedHost(RequestHead& head);

}  // namespace quellon::webhost
