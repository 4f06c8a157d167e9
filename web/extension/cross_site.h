#pragma once
// Whether a request that would change something was sent by a page of another
// site: a form there can make the browser send it here with the user's cookies.
// The browser names the page's site in Origin (or, from older browsers, in
// Referer); a request without either is a program's, not a forged one.
#include <string_view>

// host: the Host the client sent (behind a trusted proxy, the one it forwarded); secure: whether
// the request came over TLS (to the host or to a proxy it trusts), so that this site is https.
bool CrossSiteRequest(std::string_view origin, std::string_view referer, std::string_view host, bool secure);
