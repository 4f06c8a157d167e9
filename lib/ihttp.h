#pragma once
// Early-bound interfaces of the request and response views. The named
// accessors read and write the element of the held array at the listed index.
#include "platform/automation/object.h"

class QUELLON_API IHTTPView {
public:
    virtual quellon::Variant data() = 0;
    virtual void setData(const quellon::Variant& value) = 0;
    // The element at that absolute index of the held array; a view without an
    // array, or an index outside it, fails with an automation error.
    virtual quellon::Variant item(int32_t index) = 0;
    virtual void setItem(int32_t index, const quellon::Variant& value) = 0;

protected:
    ~IHTTPView() = default;
};

class QUELLON_API IHTTPRequest : public IHTTPView {
public:
    enum Index : int32_t {
        Content = 0, ContentEncoding, ContentFields, ContentLength, ContentType, ContentVersion, Cookie, CookieFields,
        Method, MethodType, PathInfo, Query, QueryFields, Accept, Authorization, CacheControl, Connection, Reserved17,
        Referer, From, Host, PathTranslated, ServerProtocol, RemoteAddr, RemoteHost, ServerPort, Title, Url, UserAgent,
        Size
    };

protected:
    ~IHTTPRequest() = default;
};

class QUELLON_API IHTTPResponse : public IHTTPView {
public:
    enum Index : int32_t {
        Content = 0, ContentEncoding, ContentLength, ContentStream, ContentType, ContentVersion, Cookies, StatusCode, Size
    };

protected:
    ~IHTTPResponse() = default;
};
