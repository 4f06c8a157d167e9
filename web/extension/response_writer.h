#pragma once
// Turns the session's response array into the header block and the body bytes.
#include <string>

#include "outside/webhost/extension_api.h"
#include "platform/automation/variant.h"

struct ResponseFlags {
    std::string appKey;
    std::string sid;
    bool debug = false;
    bool stressTool = false;
    bool secure = false;  // the request came over TLS: the cookies go back only that way
    // False for a page served under an ID renewed moments ago: the browser keeps the renewal's cookies.
    bool sessionCookies = true;
};

// A session's page, an error page included, is its user's alone: no browser or proxy keeps it.
inline constexpr const char* noStore = "Cache-Control: no-store\r\n";

const char* ReasonPhrase(int32_t status);
quellon::HRESULT ContentBytes(const quellon::Variant& response, std::string& body);
quellon::HRESULT FormatResponseHeader(const quellon::Variant& response, std::string& header, size_t bodyLength,
                                      const ResponseFlags& flags, int32_t& status);
// The cookie lines of the response and of the extension itself; raises PlainError.
std::string WriteCookies(const quellon::Variant& cookies, const ResponseFlags& flags);
// One cookie record's line; over TLS it goes back only that way.
std::string FormatCookie(const quellon::Variant& record, bool overTls = false);
// Sends header and body; raises PlainError when either cannot be built.
void WriteResponse(ExtensionControlBlock* ecb, const quellon::Variant& response, const ResponseFlags& flags);
