#pragma once
// Whether a request's fields can act. The components act on the fields of the
// body, whatever the method says: a GET that carries a form's body acts as its
// POST would. The query only names the application, the session and the debug
// switches, so a link followed (a GET or HEAD without a body) acts on nothing;
// any other method is taken to act. The web server extension and the outer
// session both ask it, so that one rule tells a request that acts.
#include <cstddef>
#include <string_view>

inline bool ActingRequest(std::string_view method, size_t bodyBytes) {
    return bodyBytes > 0 || (method != "GET" && method != "HEAD");
}
