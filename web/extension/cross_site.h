#pragma once
// Whether a request that would change something was sent by a page of another
// site: a form there can make the browser send it here with the user's cookies.
// The browser names the page's site in Origin (or, from older browsers, in
// Referer); a request without either is a program's, not a forged one.
#include <cstddef>
#include <string_view>

// Whether the request's fields can act. The components act on the fields of
// the body, whatever the method says: a GET that carries a form's body acts as
// its POST would. The query only names the application, the session and the
// debug switches, so a link followed (a GET or HEAD without a body) acts on
// nothing; any other method is taken to act.
bool ActingRequest(std::string_view method, size_t bodyBytes);

// host: the Host the client sent (behind a trusted proxy, the one it forwarded).
bool CrossSiteRequest(std::string_view origin, std::string_view referer, std::string_view host);
